/*
 * Keeps at most one popup menu open per thread and reports the outcome through a callback.
 * ShowPopupMenu stores the menu in thread-local state and tells the host to open it. A choice, a
 * dismissal, a newer menu or the owner's destruction all lead to Finish, which clears the state,
 * tells the host to close and posts the index to a hidden window. That window's message handler
 * runs the callback, with -1 standing for no choice.
 */
#include "platform/ui/popup_menu.h"

#include <cwctype>
#include <memory>

#include "platform/codepage/utf8.h"
#include "platform/ui/messages.h"
#include "platform/ui/service_log.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

constexpr uint32_t kDeliver = WM_USER + 1;

// Used when no host is installed: the menu then exists only in State and is answered through
// FinishPopupMenu or ChoosePopupMenuItem.
class HeadlessMenuHost : public MenuHost {
 public:
  void Open(const OpenMenu&) override {}
  void Close(const OpenMenu&) override {}
};

// The hidden window of one popup: the answer is posted to it, so `done` runs
// later on the UI thread, in order with every other popup's answer.
class MenuWindow : public Window {
 public:
  explicit MenuWindow(MenuDone done) : done_(std::move(done)) {}
  std::string GetWindowClassName() const override { return "CMenu"; }

 protected:
  int64_t HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam) override {
    if (code != kDeliver) return Window::HandleMessage(code, wparam, lparam);
    // Moved to the stack because destroying the window leads to OnFinalMessage, which deletes this
    // object; no member may be touched after DestroyWindow.
    MenuDone done = std::move(done_);
    done_ = nullptr;
    DestroyWindow();
    if (done) done(static_cast<int>(static_cast<int64_t>(wparam)));
    return 0;
  }
  void OnFinalMessage(WindowHandle) override { delete this; }

 private:
  MenuDone done_;
};

// `host` and `serial` outlast a menu; the other fields have meaning only while `open` is true.
struct State {
  MenuHost* host = nullptr;
  bool open = false;
  OpenMenu menu;
  WindowHandle deliver = 0;  // the open popup's MenuWindow
  uint64_t owner_hook = 0;
  uint64_t serial = 0;
};

State& TheState() {
  thread_local State s;
  return s;
}

MenuHost& Host() {
  static HeadlessMenuHost headless;
  State& s = TheState();
  return s.host ? *s.host : headless;
}

bool Choosable(const MenuItem& item) { return !item.separator && !item.disabled; }

Json::Value ItemsJson(const std::vector<MenuItem>& items) {
  Json::Value out(Json::arrayValue);
  for (const auto& item : items) {
    Json::Value j;
    if (item.separator) {
      j["separator"] = true;
    } else {
      const MenuText t = ParseMenuText(item.text);
      j["text"] = WideToUtf8(t.shown);
      j["mnemonic"] = t.mnemonic ? WideToUtf8(std::wstring(1, t.mnemonic)) : "";
      j["checked"] = item.checked;
      j["disabled"] = item.disabled;
    }
    out.append(j);
  }
  return out;
}

// Ends the open popup with `index` (already checked): takes it off screen,
// unhooks its owner and queues the answer.
void Finish(int index) {
  State& s = TheState();
  if (!s.open) return;
  // What is needed is copied out and the state cleared before any outside code is called, so a
  // call back into this code from the host's Close finds no open menu and cannot finish it twice.
  const OpenMenu menu = s.menu;
  const WindowHandle deliver = s.deliver;
  const uint64_t hook = s.owner_hook;
  s.open = false;
  s.menu = OpenMenu();
  s.deliver = 0;
  s.owner_hook = 0;
  if (hook)
    if (Window* owner = Window::FromHandle(menu.owner)) owner->RemoveProcedureHook(hook);
  Host().Close(menu);
  Json::Value e;
  e["serial"] = static_cast<Json::UInt64>(menu.serial);
  e["index"] = index;
  if (index >= 0) e["text"] = WideToUtf8(ParseMenuText(menu.items[static_cast<size_t>(index)].text).shown);
  RecordServiceUse("menu", index >= 0 ? "chosen" : "dismissed", e);
  if (Window* w = Window::FromHandle(deliver)) w->PostMessage(kDeliver, static_cast<uint64_t>(static_cast<int64_t>(index)));
}

}  // namespace

// "&File" shows "File" with mnemonic F; "Save && E&xit" shows "Save & Exit" with mnemonic X. Only
// the first marked character sets the mnemonic, though later marks are dropped from the text too.
MenuText ParseMenuText(const std::wstring& text) {
  MenuText out;
  out.shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') {
      out.shown += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone trailing mark shows nothing
    const wchar_t next = text[++i];
    if (next != L'&' && out.mnemonic == 0) out.mnemonic = static_cast<wchar_t>(std::towupper(next));
    out.shown += next;
  }
  return out;
}

void ShowPopupMenu(WindowHandle owner, Point at, std::vector<MenuItem> items, MenuDone done) {
  State& s = TheState();
  // The earlier menu's -1 is posted before the new one takes over the state.
  if (s.open) Finish(-1);

  auto* deliver = new MenuWindow(std::move(done));
  // Once created, the window deletes itself in OnFinalMessage; only a failed Create leaves it to
  // be deleted here.
  if (deliver->Create(0, "CMenuWnd", WindowStyle::kPopup | WindowStyle::kTool | WindowStyle::kNoActivate,
                      Rect{0, 0, 1, 1}) == 0) {
    delete deliver;
    Log(LogLevel::kError, "popup menu: its window could not be made");
    return;
  }
  OpenMenu menu;
  menu.serial = ++s.serial;
  menu.owner = owner;
  menu.at = at;
  menu.items = std::move(items);

  Json::Value e;
  e["serial"] = static_cast<Json::UInt64>(menu.serial);
  e["owner"] = static_cast<Json::UInt64>(owner);
  e["x"] = at.x;
  e["y"] = at.y;
  e["items"] = ItemsJson(menu.items);

  Window* owner_window = owner ? Window::FromHandle(owner) : nullptr;
  bool any = false;
  for (const auto& item : menu.items) any = any || Choosable(item);
  // Refuses a menu whose owner is gone or going, or that has nothing but separators and disabled
  // items. An owner of 0 is accepted and simply gets no hook. The callback still gets its -1, as
  // for a dismissal.
  if ((owner && (!owner_window || owner_window->IsDestroying())) || !any) {
    RecordServiceUse("menu", "refused", e);
    deliver->PostMessage(kDeliver, static_cast<uint64_t>(int64_t{-1}));
    return;
  }
  s.open = true;
  s.menu = std::move(menu);
  s.deliver = deliver->GetHWND();
  if (owner_window) {
    // The hook compares serials so that the end of this owner cannot close a later menu.
    const uint64_t serial = s.menu.serial;
    s.owner_hook = owner_window->AddProcedureHook([serial](WindowMessage& m, const ProcedureNext& next) {
      State& st = TheState();
      if (m.code == WM_DESTROY && st.open && st.menu.serial == serial) {
        st.owner_hook = 0;  // the owner's hooks go with it
        Finish(-1);
      }
      return next(m);
    });
  }
  RecordServiceUse("menu", "open", e);
  Host().Open(s.menu);
}

// Points into the thread's state, so the contents hold only until the menu finishes or another is
// shown.
const OpenMenu* CurrentPopupMenu() {
  State& s = TheState();
  return s.open ? &s.menu : nullptr;
}

// Any negative index dismisses and is reported as -1. An index out of range, or one of a separator
// or disabled item, returns false and leaves the menu open.
bool FinishPopupMenu(int index) {
  State& s = TheState();
  if (!s.open) return false;
  if (index >= 0 && (static_cast<size_t>(index) >= s.menu.items.size() ||
                     !Choosable(s.menu.items[static_cast<size_t>(index)])))
    return false;
  Finish(index < 0 ? -1 : index);
  return true;
}

// `shown` is compared without the & marks. The first match decides: if it is disabled the answer
// is false, and a later item with the same text is not tried.
bool ChoosePopupMenuItem(const std::wstring& shown) {
  State& s = TheState();
  if (!s.open) return false;
  for (size_t i = 0; i < s.menu.items.size(); ++i)
    if (!s.menu.items[i].separator && ParseMenuText(s.menu.items[i].text).shown == shown)
      return FinishPopupMenu(static_cast<int>(i));
  return false;
}

Json::Value PopupMenuJson() {
  const OpenMenu* m = CurrentPopupMenu();
  if (!m) return Json::Value();
  Json::Value j;
  j["serial"] = static_cast<Json::UInt64>(m->serial);
  j["owner"] = static_cast<Json::UInt64>(m->owner);
  j["x"] = m->at.x;
  j["y"] = m->at.y;
  j["items"] = ItemsJson(m->items);
  return j;
}

// Set per thread and held as a bare pointer, so the host must stay alive until it is replaced;
// null brings back the headless one.
void InstallMenuHost(MenuHost* host) { TheState().host = host; }

}  // namespace platform::ui
