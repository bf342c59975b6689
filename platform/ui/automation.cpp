/*
 * Inspects and drives the toolkit's windows: it turns them into JSON, finds windows and controls
 * by a textual name, and acts on them by sending window messages. A caller usually gets a window
 * from FindWindow and a control from Select, then passes both to an action. Pointer actions share
 * PointOf, which checks that the control can be hit, and MoveTo, which brings the pointer there;
 * Type goes through Focus first. Failures put a short code in the optional error string. Nothing
 * is cached between calls, and the window and control pointers handed out are not owned, so they
 * serve only while their objects live.
 */
#include "platform/ui/automation.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "platform/codepage/utf8.h"
#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/list.h"
#include "platform/ui/messages.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/timers.h"
#include "platform/ui/trace.h"

namespace platform::ui::automation {
namespace {

// Returns false so that callers can fail in one statement. Success does not clear `error`, so read
// it only after a failure.
bool Fail(std::string* error, const char* code) {
  if (error) *error = code;
  return false;
}

using trace::RectJson;

std::vector<Window*> InCreationOrder() {
  std::vector<Window*> all = Window::AllWindows();
  // Handle order stands for creation order, which holds only while newer windows get higher
  // handles. The n of "name#n" in FindWindow counts in this order.
  std::sort(all.begin(), all.end(), [](Window* a, Window* b) { return a->GetHWND() < b->GetHWND(); });
  return all;
}

// Null for a window that is not a SkinWindow; such a window can still be listed and sent keys, but
// has no controls to select or click.
PaintManager* ManagerOf(Window& w) {
  auto* skin = dynamic_cast<SkinWindow*>(&w);
  return skin ? &skin->GetPaintManager() : nullptr;
}

// Calls itself for the children of a container, so the result nests as the controls do. The focus
// is compared by pointer, since names may repeat. Nothing checks the static_casts below: the
// interface name asked for and the type cast to must agree.
Json::Value ControlJson(Control* c, const Control* focus) {
  Json::Value v(Json::objectValue);
  v["name"] = c->GetName();
  v["class"] = c->GetClass();
  v["text"] = trace::ShownText(*c);
  if (auto* edit = static_cast<Edit*>(c->GetInterface("Edit"))) {
    // A native edit (GTK) holds what the user sees and selects.
    std::string text;
    int start = edit->SelStart(), end = edit->SelEnd();
    const WindowHandle window = c->GetManager() ? c->GetManager()->GetWindow() : 0;
    // The backend is asked before the mask is tested, so a masked edit still gets its native
    // selection while its text stays as ShownText gave it. Swapping the two conditions would lose
    // that selection.
    if (CurrentBackend().NativeEditState(window, c->Id(), &text, &start, &end) && !trace::IsMasked(*c))
      v["text"] = text;
    v["selection"] = Json::Value(Json::arrayValue);
    v["selection"].append(start);
    v["selection"].append(end);
  }
  if (auto* rich = static_cast<RichEdit*>(c->GetInterface("RichEdit"))) {
    // A native view (GTK) shows what the user sees and selects; it mirrors the model.
    std::string text = platform::WideToUtf8(rich->GetWText());
    int start = rich->SelStart(), end = rich->SelEnd();
    const WindowHandle window = c->GetManager() ? c->GetManager()->GetWindow() : 0;
    // The result is not needed: text and selection already hold the model's values. The mask is
    // applied after this call, so native text cannot get past it.
    CurrentBackend().NativeEditState(window, c->Id(), &text, &start, &end);
    v["text"] = trace::IsMasked(*c) ? std::string(trace::kMasked) : text;
    v["objects"] = rich->ObjectCount();
    v["selection"] = Json::Value(Json::arrayValue);
    v["selection"].append(start);
    v["selection"].append(end);
  }
  v["tooltip"] = c->GetToolTip();
  if (const ImageSpec& image = c->GetBkImage(); !image.file.empty()) {
    Json::Value bk(Json::objectValue);
    bk["file"] = image.file;
    if (image.has_dest) bk["dest"] = RectJson(image.dest);
    v["bkimage"] = bk;
  }
  v["userdata"] = trace::ShownUserData(*c);
  v["visible"] = c->IsVisible();
  v["enabled"] = c->IsEnabled();
  if (auto* option = static_cast<Option*>(c->GetInterface("Option"))) v["checked"] = option->IsSelected();
  if (auto* row = static_cast<ListContainerElement*>(c->GetInterface("ListContainerElement")))
    v["selected"] = row->IsSelected();
  if (auto* list = static_cast<List*>(c->GetInterface("List"))) {
    v["scroll"] = list->GetScrollPos();
    v["scroll_range"] = list->GetScrollRange();
  }
  v["rect"] = RectJson(c->GetPos());
  v["focus"] = c == focus;
  if (auto* box = static_cast<Container*>(c->GetInterface("Container"))) {
    Json::Value children(Json::arrayValue);
    for (int i = 0; i < box->GetCount(); ++i) children.append(ControlJson(box->GetItemAt(i), focus));
    v["children"] = children;
  }
  return v;
}

// Every control named `name` inside `scope` (itself included when asked), in tree order.
std::vector<Control*> Named(Control* scope, const std::string& name, bool include_scope) {
  std::vector<Control*> out;
  scope->FindInTree([&](Control* c) {
    if ((include_scope || c != scope) && c->GetName() == name) out.push_back(c);
    // False even for a match, so that the walk goes on and gathers the namesakes that "name#n"
    // picks from.
    return false;
  });
  return out;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// "name" or "name#n"; false when malformed.
bool ParsePart(const std::string& part, std::string* name, size_t* index) {
  // The last '#' splits, so "a#b#2" means the third "a#b", while "a#b" alone is malformed. Without
  // a suffix the index is 0, which makes "ok" and "ok#0" the same.
  const size_t hash = part.rfind('#');
  *index = 0;
  *name = part;
  if (hash != std::string::npos) {
    const std::string digits = part.substr(hash + 1);
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    *index = static_cast<size_t>(std::strtoul(digits.c_str(), nullptr, 10));
    *name = part.substr(0, hash);
  }
  return !name->empty();
}

// Follows the parents from both ends. A sibling lying over the target is on neither path, so
// PointOf refuses a target covered at its centre.
bool IsRelated(Control* hit, Control* target) {
  for (Control* c = hit; c; c = c->GetParent())
    if (c == target) return true;  // the target or inside it
  for (Control* c = target; c; c = c->GetParent())
    if (c == hit) return true;  // a parent that answers for a mouse-disabled target
  return false;
}

bool TakesInput(Window& w, std::string* error) {
  if (!w.GetHWND() || !w.IsVisible() || w.IsIconic() || !w.IsEnabled()) return Fail(error, "not_available");
  return true;
}

// The client point at the control's centre, when the user could reach it there.
bool PointOf(Window& w, Control* target, int* x, int* y, std::string* error) {
  if (!target) return Fail(error, "no_control");
  if (!TakesInput(w, error)) return false;
  PaintManager* pm = ManagerOf(w);
  if (!pm || target->GetManager() != pm) return Fail(error, "no_control");
  // Positions and the hit test below are only meaningful after a pending layout has been applied.
  pm->UpdateLayoutIfNeeded();
  if (!target->IsVisible() || !target->IsEnabled()) return Fail(error, "not_available");
  const Rect r = target->GetPos();
  *x = (r.left + r.right) / 2;
  *y = (r.top + r.bottom) / 2;
  // Only the centre is tried: a control covered there is refused even if an edge is free.
  Control* hit = pm->FindControlAt(*x, *y);
  if (!hit || !IsRelated(hit, target)) return Fail(error, "not_available");
  return true;
}

// The pointer arrives: the cursor moves, WM_NCHITTEST asks where, and a
// client point gets WM_MOUSEMOVE.
void MoveTo(Window& w, int x, int y) {
  const Rect wr = w.GetWindowRect();
  // Only the headless backend has its cursor moved; under another one the window just gets the
  // messages. The screen point is the window's corner plus the client point: a window at 100,50
  // and a point 20,10 give 120,60.
  if (CurrentBackend().Name() == "headless")
    DefaultHeadlessBackend().windows().SetCursorPos(wr.left + x, wr.top + y);
  // Kept as a handle because the first message may lead to the window's destruction before the
  // second is sent.
  const WindowHandle h = w.GetHWND();
  platform::SendWindowMessage(h, WM_NCHITTEST, 0, MakeLParam(wr.left + x, wr.top + y));
  platform::SendWindowMessage(h, WM_MOUSEMOVE, 0, MakeLParam(x, y));
}

}  // namespace

std::vector<WindowInfo> ListWindows() {
  std::vector<WindowInfo> out;
  const WindowHandle active = Window::GetActiveWindow();
  for (Window* w : InCreationOrder()) {
    WindowInfo info;
    info.handle = w->GetHWND();
    info.class_name = w->GetWindowClassName();
    info.layout = w->GetLayoutName();
    info.text = platform::WideToUtf8(w->GetWindowText());
    info.rect = w->GetWindowRect();
    info.shown = w->IsVisible();
    info.active = info.handle == active;
    out.push_back(std::move(info));
  }
  return out;
}

Json::Value ListWindowsJson() {
  Json::Value list(Json::arrayValue);
  for (const WindowInfo& w : ListWindows()) {
    Json::Value v(Json::objectValue);
    v["handle"] = Json::UInt64(w.handle);
    v["class"] = w.class_name;
    v["layout"] = w.layout;
    v["text"] = w.text;
    v["rect"] = RectJson(w.rect);
    v["shown"] = w.shown;
    v["active"] = w.active;
    list.append(v);
  }
  return list;
}

Window* FindWindow(const std::string& name, std::string* error) {
  if (name.empty()) return Fail(error, "bad_request"), nullptr;
  // Digits alone are a handle. A layout whose name is all digits can still be reached with a
  // suffix, as in "123#0".
  if (std::all_of(name.begin(), name.end(), ::isdigit)) {
    // Any 19-digit number fits in 64 bits, so the conversion below cannot overflow.
    if (name.size() > 19) return Fail(error, "no_window"), nullptr;
    Window* w = Window::FromHandle(std::strtoull(name.c_str(), nullptr, 10));
    if (!w) Fail(error, "no_window");
    return w;
  }
  std::string layout;
  size_t index = 0;
  if (!ParsePart(name, &layout, &index)) return Fail(error, "bad_request"), nullptr;
  size_t seen = 0;
  for (Window* w : InCreationOrder()) {
    // Windows being destroyed are passed over before counting, so they take up no index, although
    // ListWindows still shows them.
    if (w->GetLayoutName() != layout || w->IsDestroying()) continue;
    if (seen++ == index) return w;
  }
  return Fail(error, "no_window"), nullptr;
}

Json::Value Dump(Window& window) {
  Json::Value v(Json::objectValue);
  v["handle"] = Json::UInt64(window.GetHWND());
  v["class"] = window.GetWindowClassName();
  v["layout"] = window.GetLayoutName();
  v["text"] = platform::WideToUtf8(window.GetWindowText());
  v["rect"] = RectJson(window.GetWindowRect());
  v["shown"] = window.IsVisible();
  // The zero test keeps a window without a handle from matching when the active handle is 0 as
  // well.
  v["active"] = window.GetHWND() != 0 && window.GetHWND() == Window::GetActiveWindow();
  v["minimized"] = window.IsIconic();
  v["maximized"] = window.IsZoomed();
  v["enabled"] = window.IsEnabled();
  if (PaintManager* pm = ManagerOf(window)) {
    // Done before the tree is read, so that the rectangles in the dump are current.
    pm->UpdateLayoutIfNeeded();
    Control* focus = pm->GetFocus();
    v["focus"] = focus ? focus->GetName() : std::string();
    v["root"] = pm->GetRoot() ? ControlJson(pm->GetRoot(), focus) : Json::Value();
  }
  return v;
}

std::string DumpText(Window& window) { return trace::CompactJson(Dump(window)); }

// Each part narrows the scope to one control. "list > row#2 > ok" finds the first "list" in the
// tree, the third "row" inside it, then the first "ok" inside that row, at any depth. An empty
// part, as in "list >" or an empty selector, is a bad_request.
Control* Select(PaintManager& manager, const std::string& selector, std::string* error) {
  Control* scope = manager.GetRoot();
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t gt = selector.find('>', start);
    parts.push_back(Trim(selector.substr(start, gt == std::string::npos ? std::string::npos : gt - start)));
    if (gt == std::string::npos) break;
    start = gt + 1;
  }
  bool first = true;
  for (const std::string& part : parts) {
    std::string name;
    size_t index = 0;
    if (!ParsePart(part, &name, &index)) return Fail(error, "bad_request"), nullptr;
    if (!scope) return Fail(error, "no_control"), nullptr;
    // Only the first part may match the scope itself, here the root; later parts must name
    // something inside the control found before.
    const std::vector<Control*> found = Named(scope, name, first);
    if (index >= found.size()) return Fail(error, "no_control"), nullptr;
    scope = found[index];
    first = false;
  }
  return scope;
}

namespace {

// Moves to the control's centre and sends the button messages there.
bool PressAt(Window& window, Control* target, std::initializer_list<std::pair<uint32_t, uint64_t>> presses,
             std::string* error) {
  int x = 0, y = 0;
  if (!PointOf(window, target, &x, &y, error)) return false;
  const WindowHandle h = window.GetHWND();
  MoveTo(window, x, y);
  // All messages go to the point found at the start, even if the press moves or removes the
  // target. True means that they were sent, not that the control acted on them.
  for (const auto& [code, keys] : presses) platform::SendWindowMessage(h, code, keys, MakeLParam(x, y));
  return true;
}

}  // namespace

bool Click(Window& window, Control* target, std::string* error) {
  return PressAt(window, target, {{WM_LBUTTONDOWN, VK_LBUTTON}, {WM_LBUTTONUP, 0}}, error);
}

bool DoubleClick(Window& window, Control* target, std::string* error) {
  // The second press comes as a double-click message instead of another button-down, so the target
  // sees a complete click first.
  return PressAt(window, target,
                 {{WM_LBUTTONDOWN, VK_LBUTTON}, {WM_LBUTTONUP, 0}, {WM_LBUTTONDBLCLK, VK_LBUTTON}, {WM_LBUTTONUP, 0}},
                 error);
}

bool RightClick(Window& window, Control* target, std::string* error) {
  return PressAt(window, target, {{WM_RBUTTONDOWN, VK_RBUTTON}, {WM_RBUTTONUP, 0}}, error);
}

bool Hover(Window& window, Control* target, std::string* error) {
  int x = 0, y = 0;
  if (!PointOf(window, target, &x, &y, error)) return false;
  MoveTo(window, x, y);
  // With the virtual clock the hover time passes at once; with the real clock nothing waits here,
  // and the caller must let the time go by.
  if (IsVirtualClock()) AdvanceClock(kHoverMs);
  return true;
}

bool Type(Window& window, Control* target, const std::string& utf8, std::string* error) {
  if (!Focus(window, target, error)) return false;
  const WindowHandle h = window.GetHWND();
  for (size_t pos = 0; pos < utf8.size();) {
    // Moves pos past what it read. Each code point makes one WM_CHAR: the two bytes of "é" send
    // 0xE9 once, and a code point above 0xFFFF is not split into surrogates.
    const long cp = platform::DecodeUtf8At(utf8.data(), utf8.size(), &pos);
    if (cp < 0) continue;  // not UTF-8: skipped
    platform::SendWindowMessage(h, WM_CHAR, static_cast<uint64_t>(cp), 1);
  }
  return true;
}

bool Key(Window& window, uint32_t vk, uint32_t modifiers, std::string* error) {
  if (!TakesInput(window, error)) return false;
  if (vk == 0 || vk > 0xFF) return Fail(error, "bad_request");
  const WindowHandle h = window.GetHWND();
  // The modifier state outlives this call, so it is put back at the end; a return added in between
  // would leave the keys held.
  const uint32_t before = KeyModifiers();
  SetKeyModifiers(modifiers);
  const bool alt = (modifiers & kModAlt) != 0;
  const int64_t context = alt ? (int64_t{1} << 29) : 0;  // the Alt bit of key messages
  platform::SendWindowMessage(h, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1 | context);
  // The key-down may have destroyed the window, as a closing key does; the key-up is then left
  // out.
  if (Window::FromHandle(h)) platform::SendWindowMessage(h, alt ? WM_SYSKEYUP : WM_KEYUP, vk, 1 | context);
  SetKeyModifiers(before);
  return true;
}

bool Wheel(Window& window, Control* target, int notches, std::string* error) {
  int x = 0, y = 0;
  if (!PointOf(window, target, &x, &y, error)) return false;
  if (notches < -100 || notches > 100) return Fail(error, "bad_request");
  MoveTo(window, x, y);
  const Rect wr = window.GetWindowRect();
  // One notch is 120. The limit of 100 notches gives 12000, which fits 16 bits. Going through
  // uint16_t keeps a negative sign out of the higher bits: -1 notch is 0xFF88, sent as 0xFF880000.
  const uint64_t delta = static_cast<uint16_t>(static_cast<int16_t>(notches * 120));
  // The wheel message takes screen coordinates, unlike the move and button messages.
  platform::SendWindowMessage(window.GetHWND(), WM_MOUSEWHEEL, delta << 16, MakeLParam(wr.left + x, wr.top + y));
  return true;
}

bool Focus(Window& window, Control* target, std::string* error) {
  if (!target) return Fail(error, "no_control");
  if (!TakesInput(window, error)) return false;
  PaintManager* pm = ManagerOf(window);
  if (!pm || target->GetManager() != pm) return Fail(error, "no_control");
  if (!target->IsVisible() || !target->IsEnabled()) return Fail(error, "not_available");
  // The next line reads the focus back, so this relies on the call having run when RunInMessage
  // returns. The manager's answer decides, as the control may not have kept the focus.
  if (pm->GetFocus() != target) window.RunInMessage([pm, target] { pm->SetFocus(target); });
  return pm->GetFocus() == target || Fail(error, "not_available");
}

}  // namespace platform::ui::automation
