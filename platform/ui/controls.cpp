/*
 * Implements the leaf controls: text measuring and drawing, clicks, option groups, text editing
 * and progress display. Each class answers the interface names, attributes and events it knows and
 * hands the rest to its base, ending in Control. A click runs from Button::DoEvent to the virtual
 * Activate, where an Option first changes its selection and then lets Button send "click". Edit
 * keeps its selection in code points and turns it into byte offsets only when it cuts the text.
 */
#include "platform/ui/controls.h"

#include <algorithm>

#include "platform/ui/containers.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/render.h"
#include "platform/ui/trace.h"

namespace platform::ui {
namespace {

// Code-point boundaries of a UTF-8 text: offsets[i] is where character i starts.
std::vector<size_t> CharStarts(const std::string& s) {
  // Continuation bytes have the form 10xxxxxx and are skipped. For "aé", bytes 61 C3 A9, the
  // result is {0, 1, 3}.
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  // The closing end offset gives the last character an end too, and makes size() - 1 the character
  // count; an empty text yields {0}.
  starts.push_back(s.size());
  return starts;
}

int CharCount(std::string_view s) {
  // Uses the same byte test as CharStarts; Replace mixes both results, so the two must agree.
  int n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string Utf8(uint32_t cp) {
  // Each byte after the first carries six bits: 0xE9 becomes C3 A9. From 0x110000 up the result is
  // empty, so Edit has nothing to insert.
  std::string out;
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
  else if (cp < 0x10000) {
    // For 0x20AC the three bytes are E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12)); out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    out += static_cast<char>(0xF0 | (cp >> 18)); out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

// ---- Label
void* Label::GetInterface(std::string_view name) {
  // The pointer returned belongs to the class named, so callers must cast it to exactly that
  // class. A Button answers "Button", "Label" and "Control" through this chain.
  return name == "Label" ? this : Control::GetInterface(name);
}

void Label::SetText(std::string text) {
  Control::SetText(std::move(text));
}

Size Label::EstimateSize(Size available) {
  Size s = Control::EstimateSize(available);
  if (auto_width_) {
    // The conditional makes a temporary FontSpec, which the reference keeps alive to the end of
    // the block.
    const FontSpec& f = manager_ ? manager_->GetFont(font_) : FontSpec();
    // Replaces a fixed width but keeps the fixed height. Measuring ShownText sizes a password edit
    // by its stars; a text 40 wide with paddings 4 and 6 gives 50.
    s.cx = CurrentMeasurer().Measure(f, ShownText()).cx + text_padding_.left + text_padding_.right;
  }
  return s;
}

void Label::PaintText(Painter& painter) {
  const std::string shown = ShownText();
  if (shown.empty()) return;
  const Rect r{pos_.left + text_padding_.left, pos_.top + text_padding_.top, pos_.right - text_padding_.right,
               pos_.bottom - text_padding_.bottom};
  // Static, so the reference below has a lasting object to bind to when there is no manager.
  static const FontSpec kNoFont;
  const FontSpec& f = manager_ ? manager_->GetFont(font_) : kNoFont;
  painter.DrawText(r, f, shown, text_color_, align_, end_ellipsis_);
}

bool Label::SetAttribute(std::string_view name, std::string_view value) {
  int i = 0;
  bool b = false;
  uint32_t c = 0;
  Rect r;
  if (name == "font") { if (!ParseInt(value, &i)) return false; SetFont(i); }
  else if (name == "textcolor") { if (!ParseColor(value, &c)) return false; text_color_ = c; }
  else if (name == "textpadding") { if (!ParseRect(value, &r)) return false; SetTextPadding(r); }
  else if (name == "endellipsis") { if (!ParseBool(value, &b)) return false; end_ellipsis_ = b; }
  else if (name == "autocalcwidth") { if (!ParseBool(value, &b)) return false; SetAutoCalcWidth(b); }
  else if (name == "showhtml") { if (!ParseBool(value, &b)) return false; }  // text stays plain
  else if (name == "align") {
    // The low two bits hold the horizontal alignment and the rest the vertical. From the default
    // 4, "right" gives 4 | 2 = 6.
    align_ = (align_ & ~3u) | (value == "center" ? kAlignCenter : value == "right" ? kAlignRight : kAlignLeft);
    if (value != "center" && value != "right" && value != "left") return false;
  } else if (name == "valign") {
    // Keeps the horizontal bits: from 6, "bottom" gives 2 | 8 = 10.
    align_ = (align_ & 3u) | (value == "top" ? kAlignTop : value == "bottom" ? kAlignBottom : kAlignVCenter);
    if (value != "top" && value != "bottom" && value != "center" && value != "vcenter") return false;
  } else return Control::SetAttribute(name, value);
  return true;
}

// ---- Button
Button::Button() = default;

void* Button::GetInterface(std::string_view name) {
  return name == "Button" ? this : Label::GetInterface(name);
}

void Button::DoEvent(UIEvent& event) {
  switch (event.type) {
    case EventType::kButtonDown:
    case EventType::kDoubleClick:
      // A double click arms the button as well, so the second press of a quick pair also counts as
      // a click. The event is used up even when the button is disabled.
      if (IsEnabled()) pressed_ = true;
      return;
    case EventType::kButtonUp:
      if (pressed_) {
        // Disarmed before Activate, so click handlers find the button released; a release outside
        // just disarms it.
        pressed_ = false;
        if (GetPos().Contains(event.x, event.y)) Activate();
      }
      return;
    case EventType::kKeyDown:
      // Space and Return act on key down without touching pressed_; other keys travel on towards
      // the parent.
      if (event.key == 0x20 || event.key == 0x0D) { Activate(); return; }
      break;
    default:
      break;
  }
  Label::DoEvent(event);
}

bool Button::Activate() {
  if (!Control::Activate()) return false;
  if (manager_) manager_->SendNotify(this, "click");
  return true;
}

bool Button::SetAttribute(std::string_view name, std::string_view value) {
  // The order must match enum State, since the index found here picks the entry in images_.
  static const char* const kNames[kStateCount] = {"normalimage", "hotimage", "pushedimage", "focusedimage",
                                                  "disabledimage"};
  for (int s = 0; s < kStateCount; ++s)
    if (name == kNames[s]) return ParseImage(value, &images_[s]);
  return Label::SetAttribute(name, value);
}

// ---- Option / CheckBox
void* Option::GetInterface(std::string_view name) {
  return name == "Option" ? this : Button::GetInterface(name);
}

void Option::SetSelectedState(bool selected, bool notify) {
  // An unchanged state stops here, so repeated calls neither trace nor notify.
  if (selected_ == selected) return;
  selected_ = selected;
  // Only selecting affects the group; clearing an option leaves the others as they are. Without a
  // parent there is no tree to search.
  if (selected && !group_.empty() && parent_) {
    // The other options of the group in the same manager lose the selection.
    Control* root = manager_ ? manager_->GetRoot() : parent_;
    root->FindInTree([&](Control* c) {
      // Null for controls that are not options. A CheckBox also answers "Option", so it takes part
      // in groups.
      auto* o = static_cast<Option*>(c->GetInterface("Option"));
      if (o && o != this && o->group_ == group_ && o->selected_) {
        o->selected_ = false;
        trace::PropertyChanged(*o, "checked");
        if (notify && manager_) manager_->SendNotify(o, "selectchanged");
      }
      // False keeps the walk going through the whole tree.
      return false;
    });
  }
  trace::PropertyChanged(*this, "checked");
  // Comes after the notices of the cleared options. If A is selected and the user clicks B, A
  // sends "selectchanged", then B does, then B sends "click".
  if (notify && manager_) manager_->SendNotify(this, "selectchanged");
}

bool Option::Activate() {
  if (!Control::Activate()) return false;
  // A group option stays selected when clicked again; a lone one toggles.
  if (!group_.empty()) SetSelectedState(true, true);
  else SetSelectedState(!selected_, true);
  // Checks the enabled and visible state again, so a "selectchanged" handler that disables the
  // option also prevents the "click".
  return Button::Activate();
}

bool Option::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "group") { group_ = std::string(value); return true; }
  if (name == "selected") {
    bool b = false;
    if (!ParseBool(value, &b)) return false;
    // Uses the group known at this moment: if "selected" is set before "group", group_ is still
    // empty and no other option is cleared.
    Selected(b);
    return true;
  }
  return Button::SetAttribute(name, value);
}

void* CheckBox::GetInterface(std::string_view name) {
  return name == "CheckBox" ? this : Option::GetInterface(name);
}

// ---- Edit
void* Edit::GetInterface(std::string_view name) {
  return name == "Edit" ? this : Label::GetInterface(name);
}

void Edit::SetText(std::string text) {
  Label::SetText(std::move(text));
  // Counts GetText() because `text` has been moved from; the caret ends up behind the last
  // character.
  sel_start_ = sel_end_ = CharCount(GetText());
}

void Edit::SetSelAll() {
  sel_start_ = 0;
  sel_end_ = CharCount(GetText());
}

// Cuts the selection out and puts in what fits. With "héllo", selection 1 to 3 and a maximum of 5,
// room is 5 - (5 - 2) = 2, so "xyz" is cut to "xy" and the result is "hxylo" with the caret at 3.
// If the text is already over the maximum, room is 0 and only removal works.
bool Edit::Replace(std::string_view text) {
  const std::string& cur = GetText();
  std::vector<size_t> starts = CharStarts(cur);
  int count = static_cast<int>(starts.size()) - 1;
  int a = std::clamp(std::min(sel_start_, sel_end_), 0, count);
  int b = std::clamp(std::max(sel_start_, sel_end_), 0, count);
  // What fits within the maximum, cut at a character boundary.
  int room = std::max(0, max_char_ - (count - (b - a)));
  std::string insert(text);
  std::vector<size_t> ins = CharStarts(insert);
  // ins[room] is the byte where the first surplus character starts, so exactly `room` characters
  // remain.
  if (static_cast<int>(ins.size()) - 1 > room) insert.resize(ins[room]);
  if (insert.empty() && a == b) return false;
  std::string next = cur.substr(0, starts[a]) + insert + cur.substr(starts[b]);
  int caret = a + CharCount(insert);
  // `cur` refers to the stored text, so `next` and the caret must be worked out before this call
  // replaces it.
  Label::SetText(std::move(next));
  sel_start_ = sel_end_ = caret;
  return true;
}

void Edit::ReplaceSel(std::string_view text) { Replace(text); }

std::string Edit::ShownText() const {
  if (!password_) return GetText();
  size_t chars = 0;
  for (unsigned char ch : GetText()) chars += (ch & 0xC0) != 0x80;
  // One star per code point, not per byte: "aé" has three bytes and shows two stars.
  return std::string(chars, '*');
}

void Edit::DoEvent(UIEvent& event) {
  switch (event.type) {
    case EventType::kChar: {
      // The character is swallowed here, not passed to the parent.
      if (read_only_ || !IsEnabled()) return;
      bool changed = false;
      if (event.key == 0x08) {  // Backspace removes the selection or the character before
        // With no selection, the start steps back by one so that Replace removes that character.
        // At position 0 the selection stays empty, Replace returns false and nothing is sent.
        if (sel_start_ == sel_end_ && sel_start_ > 0) --sel_start_;
        changed = Replace("");
      } else if (event.key >= 0x20) {
        changed = Replace(Utf8(event.key));
      }
      if (changed && manager_) manager_->SendNotify(this, "textchanged");
      return;
    }
    case EventType::kButtonDown:
      SetFocus();
      return;
    default:
      // Focus changes are tried first, since this path also sends "setfocus" or "killfocus"; other
      // events go on to the parent.
      if (!TakeFocusEvent(event)) Label::DoEvent(event);
  }
}

bool Edit::SetAttribute(std::string_view name, std::string_view value) {
  bool b = false;
  int i = 0;
  if (name == "readonly") { if (!ParseBool(value, &b)) return false; read_only_ = b; }
  else if (name == "password") { if (!ParseBool(value, &b)) return false; password_ = b; }
  else if (name == "maxchar") { if (!ParseInt(value, &i) || i < 0) return false; max_char_ = i; }
  else return Label::SetAttribute(name, value);
  return true;
}

// ---- Progress
void* Progress::GetInterface(std::string_view name) {
  return name == "Progress" ? this : Label::GetInterface(name);
}

void Progress::SetRange(int min, int max) {
  // A reversed pair is swapped, so SetRange(10, 0) means 0 to 10. std::clamp in SetValue needs
  // min_ <= max_, and the old value must be fitted into the new bounds.
  min_ = std::min(min, max);
  max_ = std::max(min, max);
  SetValue(value_);
}

void Progress::SetValue(int v) { value_ = std::clamp(v, min_, max_); }

void Progress::PaintText(Painter& painter) {
  if (!fore_.file.empty() && max_ > min_ && value_ > min_) {
    Rect done = pos_;
    // Multiplies in 64 bits before dividing, which keeps precision and avoids overflow: width 200,
    // range 0 to 100 and value 25 give 50. The check above rules out a zero divisor.
    done.right = pos_.left + static_cast<int>(static_cast<int64_t>(pos_.Width()) * (value_ - min_) / (max_ - min_));
    if (done.right > done.left) painter.DrawImage(done, fore_);
  }
  Label::PaintText(painter);
}

// A value is clamped to the range set so far: "value" 150 under the default range becomes 100, and
// a later "max" of 200 does not bring it back.
bool Progress::SetAttribute(std::string_view name, std::string_view value) {
  int i = 0;
  if (name == "min") { if (!ParseInt(value, &i)) return false; SetRange(i, max_); }
  else if (name == "max") { if (!ParseInt(value, &i)) return false; SetRange(min_, i); }
  else if (name == "value") { if (!ParseInt(value, &i)) return false; SetValue(i); }
  else if (name == "foreimage") return ParseImage(value, &fore_);
  else return Label::SetAttribute(name, value);
  return true;
}

}  // namespace platform::ui
