// The rich edit's behaviour table. It drives the control through a harness
// (the headless backend here; the GTK backend runs the same rows against
// its native text view), so both backends do the same.
//
// A row is a script of steps and what the control must show afterwards:
//   "type <text>"      user typing, one character at a time
//   "key <name> [ctrl] [shift]"   a key press: enter, back, delete, left,
//                      right, home, end, or a letter
//   "picture"          a new picture inserted at the selection
//   "undo", "redo"     through Ctrl+Z and Ctrl+Y
//   "clip <text>"      the clipboard holds the text (\u escapes allowed)
//   "limit <n>", "sel <start> <end>", "insert <text>", "replace <text>",
//   "remove <object index>", "readonly", "hook ctrl+enter"
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messages.h"
#include "platform/ui/rich_edit.h"

namespace platform::ui::testing {

class RichEditHarness {
 public:
  virtual ~RichEditHarness() = default;
  // A fresh, focused, empty control.
  virtual RichEdit& Reset() = 0;
  virtual void Type(const std::string& utf8) = 0;
  virtual void Key(uint32_t vk, uint32_t modifiers) = 0;
  // Lets what the last input caused run to its end.
  virtual void Settle() = 0;
};

struct RichEditRow {
  const char* name;
  std::vector<std::string> steps;
  std::wstring text;
  int sel_start, sel_end;
  std::vector<int> object_positions;
  int stopped;        // pictures of the row now stopped
  int hook_calls;     // key events the hook took
  int changes;        // text-changed callbacks (user edits only)
};

inline std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "\\u") == 0 && i + 6 <= s.size()) {
      AppendUtf8(out, std::stoul(s.substr(i + 2, 4), nullptr, 16));
      i += 5;
    } else {
      out += s[i];
    }
  }
  return out;
}

inline std::vector<RichEditRow> RichEditRows() {
  const std::string big(10005, 'x');
  return {
      {"typing and objects", {"type ab", "picture", "type c"}, L"ab\uFFFCc", 4, 4, {2}, 0, 0, 3},
      {"undo of a typing run is one step", {"type hello", "undo"}, L"", 0, 0, {}, 0, 0, 6},
      {"a moved caret starts a new run", {"type ab", "key left", "type X", "undo"}, L"ab", 1, 1, {}, 0, 0, 4},
      {"undo and redo of a picture",
       {"type a", "picture", "undo"}, L"a", 1, 1, {}, 1, 0, 2},
      {"redo puts the picture back", {"type a", "picture", "undo", "redo"}, L"a\uFFFC", 2, 2, {1}, 0, 0, 3},
      {"backspace over a picture, then undo", {"picture", "type z", "key left", "type \b", "undo"},
       L"\uFFFCz", 1, 1, {0}, 0, 0, 3},
      {"delete by code is undoable", {"type abc", "sel 0 2", "replace ", "undo"}, L"abc", 0, 2, {}, 0, 0, 4},
      {"typing replaces the selection", {"type abc", "sel 1 2", "type Z"}, L"aZc", 2, 2, {}, 0, 0, 4},
      {"paste at the limit is cut", {"limit 10000", "clip " + big, "key V ctrl"}, std::wstring(10000, L'x'), 10000,
       10000, {}, 0, 0, 1},
      {"typing at the limit inserts nothing", {"limit 3", "type abcd", "picture"}, L"abc", 3, 3, {}, 0, 0, 3},
      {"the placeholder never comes from input",
       {"clip a\\ufffcb", "key V ctrl", "type \\ufffc", "insert \\ufffcc"}, L"abc", 3, 3, {}, 0, 0, 1},
      {"ctrl+enter taken by the hook", {"hook ctrl+enter", "type a", "key enter ctrl"}, L"a", 1, 1, {}, 0, 1, 1},
      {"enter breaks the line", {"type a", "key enter", "type b"}, L"a\rb", 3, 3, {}, 0, 0, 3},
      {"shift extends, delete removes", {"type abcd", "key home", "key right shift", "key right shift", "key delete"},
       L"cd", 0, 0, {}, 0, 0, 5},
      {"select all and cut, then paste back", {"type ab", "key A ctrl", "key X ctrl", "key V ctrl", "key V ctrl"},
       L"abab", 4, 4, {}, 0, 0, 5},
      {"insert text at the selection start", {"type abc", "sel 1 3", "insert XY"}, L"aXYbc", 3, 3, {}, 0, 0, 3},
      {"remove an object", {"type a", "picture", "picture", "remove 0"}, L"a\uFFFC", 1, 1, {1}, 1, 0, 1},
      {"read-only takes no typing", {"type a", "readonly", "type b", "key V ctrl", "key Z ctrl"}, L"a", 1, 1, {}, 0,
       0, 1},
  };
}

inline uint32_t KeyCode(const std::string& name) {
  if (name == "enter") return VK_RETURN;
  if (name == "delete") return VK_DELETE;
  if (name == "left") return VK_LEFT;
  if (name == "right") return VK_RIGHT;
  if (name == "home") return VK_HOME;
  if (name == "end") return VK_END;
  return name.size() == 1 ? static_cast<uint32_t>(name[0]) : 0;
}

// Runs every row; each failure names its row.
inline void RunRichEditTable(RichEditHarness& h) {
  for (const RichEditRow& row : RichEditRows()) {
    SCOPED_TRACE(row.name);
    RichEdit& edit = h.Reset();
    std::vector<std::shared_ptr<EmbeddedPicture>> pictures;
    int hook_calls = 0, changes = 0;
    edit.SetTextChangedCallback([&] { ++changes; });
    for (const std::string& step : row.steps) {
      std::istringstream in(step);
      std::string verb;
      in >> verb;
      const std::string rest = step.size() > verb.size() ? Unescape(step.substr(verb.size() + 1)) : "";
      if (verb == "type") {
        h.Type(rest);
      } else if (verb == "key") {
        std::string name, mod;
        in >> name;
        uint32_t mods = 0;
        while (in >> mod) mods |= mod == "ctrl" ? kModControl : mod == "shift" ? kModShift : 0;
        h.Key(KeyCode(name), mods);
      } else if (verb == "picture") {
        auto p = std::make_shared<EmbeddedPicture>("/nowhere/p.png", Size{20, 20}, false);
        pictures.push_back(p);
        edit.InsertObject(p);
      } else if (verb == "undo" || verb == "redo") {
        h.Key(verb == "undo" ? 'Z' : 'Y', kModControl);
      } else if (verb == "clip") {
        auto clip = OpenClipboard();
        ASSERT_NE(clip, nullptr);
        clip->Empty();
        clip->SetText(Utf8ToWide(rest));
      } else if (verb == "limit") {
        edit.SetLimitText(std::stoi(rest));
      } else if (verb == "sel") {
        int a = 0, b = 0;
        in >> a >> b;
        edit.SetSel(a, b);
      } else if (verb == "insert") {
        edit.InsertText(Utf8ToWide(rest));
      } else if (verb == "replace") {
        edit.ReplaceSel(Utf8ToWide(rest));
      } else if (verb == "remove") {
        EXPECT_TRUE(edit.RemoveObject(std::stoi(rest)));
      } else if (verb == "readonly") {
        edit.SetReadOnly(true);
      } else if (verb == "hook") {
        edit.SetKeyHook([&](const UIEvent& e) {
          const bool take = e.type == EventType::kKeyDown && e.key == VK_RETURN && (e.modifiers & kModControl);
          hook_calls += take;
          return take;
        });
      } else {
        ADD_FAILURE() << "unknown step " << step;
      }
      h.Settle();
    }
    EXPECT_EQ(edit.GetWText(), row.text);
    EXPECT_EQ(edit.SelStart(), row.sel_start);
    EXPECT_EQ(edit.SelEnd(), row.sel_end);
    std::vector<int> positions;
    for (const auto& o : edit.GetObjects()) positions.push_back(o.position);
    EXPECT_EQ(positions, row.object_positions);
    EXPECT_EQ(edit.ObjectCount(), static_cast<int>(std::count(row.text.begin(), row.text.end(), kObjectChar)));
    int stopped = 0;
    for (const auto& p : pictures) stopped += p->IsStopped();
    EXPECT_EQ(stopped, row.stopped);
    EXPECT_EQ(hook_calls, row.hook_calls);
    EXPECT_EQ(changes, row.changes);
  }
}

}  // namespace platform::ui::testing
