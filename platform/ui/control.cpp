/*
 * Holds the behaviour that controls share: state setters, joining a manager's tree, default event
 * handling, painting and layout attributes. A setter stores its value and then, where it matters,
 * asks the manager for a new layout or reports the change to trace. Calls to the manager are
 * skipped while manager_ is null, so a control can be set up before it joins a tree. Derived
 * classes override the virtual methods and fall back on these versions for what they don't handle.
 */
#include "platform/ui/control.h"

#include <atomic>

#include "platform/ui/containers.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/render.h"
#include "platform/ui/trace.h"

namespace platform::ui {
namespace {
// Counting starts at 1, so 0 is not handed out as an id; the atomic step keeps ids distinct across
// threads.
std::atomic<uint64_t> g_next_id{1};
}  // namespace

Control::Control() : id_(g_next_id.fetch_add(1)) {}

// Derived parts are already destroyed when this runs, so a virtual call made on the control from
// Unregister would reach Control's version.
Control::~Control() {
  if (manager_) manager_->Unregister(this);
}

void* Control::GetInterface(std::string_view name) { return name == "Control" ? this : nullptr; }

// The new name is in place before Rename runs, so the manager can read it from the control and
// gets the old one as an argument.
void Control::SetName(std::string name) {
  if (name == name_) return;
  std::string old = std::move(name_);
  name_ = std::move(name);
  if (manager_) manager_->Rename(this, old);
}

void Control::SetText(std::string text) {
  // Compared before the move, which leaves `text` unspecified. An equal text still asks for a
  // layout but is not traced.
  const bool changed = text != text_;
  text_ = std::move(text);
  NeedParentUpdate();
  if (changed) trace::PropertyChanged(*this, "text");
}

void Control::SetUserData(std::string d) {
  if (d == user_data_) return;
  user_data_ = std::move(d);
  trace::PropertyChanged(*this, "userdata");
}

void Control::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  trace::PropertyChanged(*this, "enabled");
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  // Tests the control's own flag, not IsVisible(), so the intern flag plays no part. visible_
  // changes before the focus is dropped, so code run by SetFocus already sees the control as
  // hidden.
  bool was_focused = focused_;
  visible_ = visible;
  if (!visible && was_focused && manager_) manager_->SetFocus(nullptr);
  NeedParentUpdate();
  trace::PropertyChanged(*this, "visible");
}

// A separate flag from visible_, so hiding and showing this way keeps what SetVisible chose.
void Control::SetInternVisible(bool visible) {
  intern_visible_ = visible;
  if (!visible && focused_ && manager_) manager_->SetFocus(nullptr);
}

bool Control::SetBkImage(std::string_view image) {
  // Parsed into a local so that a failure leaves bk_image_ alone; for an empty text the default
  // ImageSpec replaces it.
  ImageSpec img;
  if (!image.empty() && !ParseImage(image, &img)) return false;
  bk_image_ = img;
  return true;
}

void Control::SetFixedWidth(int w) {
  // A negative width becomes 0, which leaves the width to the layout.
  fixed_.cx = w < 0 ? 0 : w;
  NeedParentUpdate();
}

void Control::SetFixedHeight(int h) {
  fixed_.cy = h < 0 ? 0 : h;
  NeedParentUpdate();
}

Size Control::EstimateSize(Size) { return fixed_; }

void Control::SetPos(const Rect& r) { pos_ = r; }

void Control::NeedUpdate() {
  if (manager_) manager_->NeedUpdate();
}

void Control::NeedParentUpdate() { NeedUpdate(); }

void Control::SetManager(PaintManager* manager, Container* parent, bool init) {
  // Unregisters while manager_ still names the old manager. A move within the same manager only
  // changes parent_, with no second Register or DoInit.
  if (manager_ && manager_ != manager) manager_->Unregister(this);
  parent_ = parent;
  if (manager_ == manager) return;
  manager_ = manager;
  if (manager_) {
    // Registered before DoInit, so an override can already rely on the manager.
    manager_->Register(this);
    if (init) DoInit();
  }
}

Control* Control::FindInTree(const std::function<bool(Control*)>& visit) {
  return visit(this) ? this : nullptr;
}

// Focus events end here, and so do timers while a manager is set; a timer without one climbs to
// the parent like other input.
void Control::DoEvent(UIEvent& event) {
  // What a control does not use goes to its parent.
  if (event.type == EventType::kSetFocus) focused_ = true;
  else if (event.type == EventType::kKillFocus) focused_ = false;
  else if (event.type == EventType::kTimer && manager_) manager_->SendNotify(this, "timer", event.key);
  else if (parent_) parent_->DoEvent(event);
}

bool Control::TakeFocusEvent(UIEvent& event) {
  if (event.type != EventType::kSetFocus && event.type != EventType::kKillFocus) return false;
  // The qualified call avoids the virtual override, which may itself have called this method, as
  // Edit::DoEvent does. The flag changes before the notification, so listeners read the new state.
  Control::DoEvent(event);
  if (manager_) manager_->SendNotify(this, event.type == EventType::kSetFocus ? "setfocus" : "killfocus");
  return true;
}

void Control::DoPaint(Painter& painter, const Rect& clip) {
  if (IsEmpty(Intersect(pos_, clip))) return;
  // A colour with a zero top byte is not painted: 0x00FFFFFF >> 24 is 0, while 0xFF000000 >> 24 is
  // 255.
  if (bk_color_ >> 24) painter.FillRect(pos_, bk_color_);
  if (!bk_image_.file.empty()) painter.DrawImage(pos_, bk_image_);
  PaintText(painter);
  if (border_size_ > 0 && (border_color_ >> 24)) painter.DrawBorder(pos_, border_color_, border_size_, border_round_);
}

bool Control::Activate() { return IsVisible() && IsEnabled(); }

void Control::SetFocus() {
  if (manager_) manager_->SetFocus(this);
}

// Values are parsed into locals first, so a malformed one returns before a setter runs. The cursor
// is parsed straight into its field because ParseCursor writes only on success.
bool Control::SetAttribute(std::string_view name, std::string_view value) {
  int i = 0;
  bool b = false;
  Rect r;
  Size s;
  uint32_t c = 0;
  if (name == "name") SetName(std::string(value));
  else if (name == "text") SetText(std::string(value));
  else if (name == "tooltip") SetToolTip(std::string(value));
  else if (name == "userdata") SetUserData(std::string(value));
  else if (name == "width") { if (!ParseInt(value, &i)) return false; SetFixedWidth(i); }
  else if (name == "height") { if (!ParseInt(value, &i)) return false; SetFixedHeight(i); }
  else if (name == "minwidth") { if (!ParseInt(value, &i)) return false; SetMinWidth(i); }
  else if (name == "minheight") { if (!ParseInt(value, &i)) return false; SetMinHeight(i); }
  else if (name == "maxwidth") { if (!ParseInt(value, &i)) return false; SetMaxWidth(i); }
  else if (name == "maxheight") { if (!ParseInt(value, &i)) return false; SetMaxHeight(i); }
  else if (name == "padding") { if (!ParseRect(value, &r)) return false; SetPadding(r); }
  else if (name == "pos") {
    if (!ParseRect(value, &r)) return false;
    // Also fixes the size: left 10 and right 110 give a width of 100. Floating itself is switched
    // on only by "float".
    SetFloatPos(r);
    SetFixedWidth(r.Width());
    SetFixedHeight(r.Height());
  }
  else if (name == "float") { if (!ParseBool(value, &b)) return false; SetFloat(b); }
  else if (name == "visible") { if (!ParseBool(value, &b)) return false; SetVisible(b); }
  else if (name == "enabled") { if (!ParseBool(value, &b)) return false; SetEnabled(b); }
  else if (name == "mouse") { if (!ParseBool(value, &b)) return false; SetMouseEnabled(b); }
  else if (name == "mousechild") { if (!ParseBool(value, &b)) return false; SetMouseChildEnabled(b); }
  else if (name == "bkcolor") { if (!ParseColor(value, &c)) return false; bk_color_ = c; }
  else if (name == "bordercolor") { if (!ParseColor(value, &c)) return false; border_color_ = c; }
  else if (name == "bordersize") { if (!ParseInt(value, &i)) return false; border_size_ = i; }
  else if (name == "borderround") { if (!ParseSize(value, &s)) return false; border_round_ = s; }
  else if (name == "cursor") { if (!ParseCursor(value, &cursor_)) return false; }
  else if (name == "bkimage") { ImageSpec img; if (!ParseImage(value, &img)) return false; bk_image_ = img; }
  else return false;
  return true;
}

}  // namespace platform::ui
