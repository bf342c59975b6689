/*
 * Carries out JSON commands that play the user's part at popups, boxes, file dialogs, drags, tray
 * icons, hotkeys and the clipboard. FindServiceCommand turns a name into a handler, which checks
 * the request, acts through the matching service and puts its results in `answer`. On failure a
 * handler returns false and leaves a short code in `error`. Answers for boxes and file dialogs are
 * queued, while menu choices, drags, tray mouse messages and hotkeys are delivered during the
 * command.
 */
#include "platform/ui/service_commands.h"

#include <cstring>

#include "platform/codepage/utf8.h"
#include "platform/ui/automation.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/drop_target.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/hotkey.h"
#include "platform/ui/messages.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/service_log.h"
#include "platform/ui/tray.h"

namespace platform::ui::automation {
namespace {

// Gives false in every case, so a handler can end with it in one statement; a null `error` just
// drops the code.
bool Fail(std::string* error, const char* code) {
  if (error) *error = code;
  return false;
}

std::string Action(const Json::Value& r) { return r.get("action", "").asString(); }

Json::Value Uses(const char* service, const char* what) {
  Json::Value out(Json::arrayValue);
  for (const auto& e : ServiceUses(service))
    if (e["what"].asString() == what) out.append(e);
  return out;
}

bool Menu(const Json::Value& r, Json::Value* answer, std::string* error) {
  const std::string action = Action(r);
  if (action == "choose") {
    bool ok;
    // FinishPopupMenu takes -1 as a dismissal, so a negative index is sent as -2, which names no
    // item. Choosing -1 therefore gives not_available and leaves the popup open.
    if (r["index"].isInt()) ok = FinishPopupMenu(r["index"].asInt() < 0 ? -2 : r["index"].asInt());
    else if (r["text"].isString()) ok = ChoosePopupMenuItem(Utf8ToWide(r["text"].asString()));
    else return Fail(error, "bad_request");
    if (!ok) return Fail(error, "not_available");
  } else if (action == "dismiss") {
    if (!FinishPopupMenu(-1)) return Fail(error, "not_available");
  } else if (!action.empty() && action != "list") {
    return Fail(error, "bad_request");
  }
  (*answer)["menu"] = PopupMenuJson();
  return true;
}

bool Box(const Json::Value& r, Json::Value* answer, std::string* error) {
  const std::string action = Action(r);
  if (action == "answer") {
    BoxAnswer a;
    if (!r["answer"].isString() || !ParseBoxAnswer(r["answer"].asString(), &a)) return Fail(error, "bad_request");
    QueueBoxAnswer(a, Utf8ToWide(r.get("text", "").asString()));
  } else if (action != "list" && !action.empty()) {
    return Fail(error, "bad_request");
  }
  (*answer)["queued"] = static_cast<Json::UInt64>(QueuedBoxAnswers());
  (*answer)["boxes"] = Uses("box", "answered");
  return true;
}

bool File(const Json::Value& r, Json::Value* answer, std::string* error) {
  const std::string action = Action(r);
  if (action == "answer") {
    if (!r["path"].isString() || r["path"].asString().empty()) return Fail(error, "bad_request");
    QueueFileAnswer(Utf8ToWide(r["path"].asString()));
  } else if (action == "cancel") {
    // An empty optional stands for a cancelled dialog; an empty path is refused above, so the two
    // cannot be confused.
    QueueFileAnswer(std::nullopt);
  } else if (action != "list" && !action.empty()) {
    return Fail(error, "bad_request");
  }
  Json::Value dialogs(Json::arrayValue);
  for (const auto& e : ServiceUses("file"))
    if (e["what"].asString() != "open") dialogs.append(e);
  (*answer)["dialogs"] = dialogs;
  return true;
}

bool Drop(const Json::Value& r, Json::Value* answer, std::string* error) {
  DragPhase phase;
  // A const lookup of an absent key gives null, so these type tests catch missing fields as well
  // as wrong types. The window may also be a number, since that converts to the string FindWindow
  // takes.
  if (!r["phase"].isString() || !ParseDragPhase(r["phase"].asString(), &phase) || !r["x"].isInt() ||
      !r["y"].isInt() || !r["window"].isConvertibleTo(Json::stringValue))
    return Fail(error, "bad_request");
  std::vector<std::string> paths;
  if (r.isMember("paths")) {
    if (!r["paths"].isArray()) return Fail(error, "bad_request");
    for (const auto& p : r["paths"]) {
      if (!p.isString()) return Fail(error, "bad_request");
      paths.push_back(p.asString());
    }
  }
  Window* w = FindWindow(r["window"].asString(), error);
  if (!w) return false;
  (*answer)["effect"] = DeliverDrag(w->GetHWND(), phase, paths, Point{r["x"].asInt(), r["y"].asInt()},
                                    r.get("keys", 0).asUInt());
  return true;
}

bool Tray(const Json::Value& r, Json::Value* answer, std::string* error) {
  if (r.isMember("mouse")) {
    uint32_t mouse = 0;
    const Json::Value& m = r["mouse"];
    static const struct {
      const char* name;
      uint32_t code;
    } kNames[] = {{"mousemove", WM_MOUSEMOVE},
                  {"lbuttondown", WM_LBUTTONDOWN},
                  {"lbuttondblclk", WM_LBUTTONDBLCLK},
                  {"rbuttondown", WM_RBUTTONDOWN}};
    // A number is used as the message code itself; a name outside the table leaves mouse at 0,
    // which the test below refuses.
    if (m.isUInt()) {
      mouse = m.asUInt();
    } else if (m.isString()) {
      for (const auto& n : kNames)
        if (m.asString() == n.name) mouse = n.code;
    }
    if (mouse == 0 || !r["x"].isInt() || !r["y"].isInt()) return Fail(error, "bad_request");
    if (!DeliverTrayMouse(0, 0, mouse, Point{r["x"].asInt(), r["y"].asInt()})) return Fail(error, "not_available");
  }
  Json::Value icons(Json::arrayValue);
  // The icons are read after the mouse message is delivered, so a change its handler makes at once
  // shows in the answer.
  for (const auto& icon : TrayIcons()) {
    Json::Value j;
    j["owner"] = static_cast<Json::UInt64>(icon.owner);
    j["id"] = icon.id;
    j["icon"] = icon.icon_file.empty() ? Json::Value(icon.icon_number) : Json::Value(icon.icon_file);
    j["tooltip"] = WideToUtf8(icon.tooltip);
    j["present"] = true;
    icons.append(j);
  }
  (*answer)["icons"] = icons;
  return true;
}

bool HotKey(const Json::Value& r, Json::Value* answer, std::string* error) {
  uint32_t mods = 0;
  const Json::Value& m = r["modifiers"];
  // Modifiers come as a ready bit mask or as names: ["ctrl", "shift"] gives 0x2 | 0x4 = 0x6.
  // Leaving them out means none.
  if (m.isUInt()) {
    mods = m.asUInt();
  } else if (m.isArray()) {
    for (const auto& x : m) {
      const std::string n = x.asString();
      if (n == "ctrl") mods |= MOD_CONTROL;
      else if (n == "alt") mods |= MOD_ALT;
      else if (n == "shift") mods |= MOD_SHIFT;
      else if (n == "win") mods |= MOD_WIN;
      else return Fail(error, "bad_request");
    }
  } else if (!m.isNull()) {
    return Fail(error, "bad_request");
  }
  uint32_t key = 0;
  // The virtual-key codes of letters are their capital ASCII codes, so "a" becomes 0x41. A longer
  // string leaves key at 0 and is refused.
  if (r["key"].isUInt()) key = r["key"].asUInt();
  else if (r["key"].isString() && r["key"].asString().size() == 1) key = static_cast<uint8_t>(std::toupper(r["key"].asString()[0]));
  if (key == 0 || key > 0xFF) return Fail(error, "bad_request");
  (*answer)["delivered"] = DeliverHotKey(mods, key);
  return true;
}

bool Clipboard(const Json::Value& r, Json::Value* answer, std::string* error) {
  const std::string action = Action(r);
  // The clipboard is opened before the action is looked at, so a busy one gives not_available even
  // for an unknown action.
  auto clip = OpenClipboard();
  if (!clip) return Fail(error, "not_available");
  if (action == "get" || action.empty()) {
    Json::Value formats(Json::arrayValue);
    if (auto text = clip->GetText()) (*answer)["text"] = WideToUtf8(*text);
    if (auto files = clip->GetFileList()) {
      Json::Value list(Json::arrayValue);
      for (const auto& f : *files) list.append(f);
      (*answer)["files"] = list;
    }
    if (auto image = clip->GetImage()) {
      (*answer)["image"]["width"] = image->width;
      (*answer)["image"]["height"] = image->height;
    }
    for (ClipboardFormat f : {kClipText, kClipUnicodeText, kClipImage, kClipFileList})
      if (clip->IsFormatAvailable(f)) formats.append(f);
    // Registered formats start at 0xC000. The scan ends at the first id without a name, or after
    // 256 ids, so it counts on ids that follow each other without gaps.
    for (ClipboardFormat f = 0xC000; f < 0xC000 + 256; ++f) {
      const std::string name = FormatName(f);
      if (name.empty()) break;
      if (auto bytes = clip->GetBytes(f)) {
        // Registered formats are listed by name, the standard ones above by number.
        formats.append(name);
        (*answer)[name] = SanitizeUtf8(*bytes);
      }
    }
    (*answer)["formats"] = formats;
    return true;
  }
  if (action != "set" || !r["format"].isString()) return Fail(error, "bad_request");
  const std::string format = r["format"].asString();
  const Json::Value& data = r["data"];
  // With keep the new data joins what is there, so a text and a file list can be offered together;
  // without it the old content goes first.
  if (!r.get("keep", false).asBool()) clip->Empty();
  if (format == "text" && data.isString()) {
    clip->SetText(Utf8ToWide(data.asString()));
  } else if (format == "files" && data.isArray()) {
    std::vector<std::string> files;
    for (const auto& f : data) files.push_back(f.asString());
    clip->SetFileList(files);
  } else if (data.isString() && !format.empty() && format != "text" && format != "files") {
    (void)clip->SetBytes(RegisterFormat(format), data.asString());
  } else {
    return Fail(error, "bad_request");
  }
  return true;
}

}  // namespace

// Names must match exactly; an unknown one gives null, which the caller has to test before
// calling.
ServiceCommand FindServiceCommand(const std::string& name) {
  static const struct {
    const char* name;
    ServiceCommand fn;
  } kTable[] = {{"menu", Menu},   {"box", Box},       {"file", File},          {"drop", Drop},
                {"tray", Tray},   {"hotkey", HotKey}, {"clipboard", Clipboard}};
  for (const auto& row : kTable)
    if (name == row.name) return row.fn;
  return nullptr;
}

}  // namespace platform::ui::automation
