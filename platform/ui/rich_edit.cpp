/*
 * Edits one string and a parallel list of pictures, where each placeholder in the string stands
 * for the picture at the same rank. Text input passes through Fit, which strips placeholders and
 * applies the limit, then through Apply, which records an undo step and has Splice change string
 * and list together. Undo and redo send recorded steps straight to Splice, so the limit does not
 * touch them. Pictures that leave the text are stopped but stay in the history and restart when
 * they return. Key and character events reach the same edits through DoEvent, and only that path
 * announces changes as the user's.
 */
#include "platform/ui/rich_edit.h"

#include <algorithm>

#include "platform/codepage/utf8.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint_manager.h"

namespace platform::ui {
namespace {

using Objects = std::vector<std::shared_ptr<EmbeddedPicture>>;

void StopAll(const Objects& objects) {
  for (const auto& o : objects)
    if (o) o->Stop();
}
void RestartAll(const Objects& objects) {
  for (const auto& o : objects)
    if (o) o->Restart();
}

}  // namespace

RichEdit::RichEdit() = default;

// Pictures held only by the undo or redo history were stopped when they left the text, so just the
// live list needs stopping here.
RichEdit::~RichEdit() { StopAll(objects_); }

void* RichEdit::GetInterface(std::string_view name) {
  if (name == "RichEdit") return this;
  return Control::GetInterface(name);
}

bool RichEdit::SetAttribute(std::string_view name, std::string_view value) {
  bool b = false;
  int i = 0;
  if (name == "readonly") {
    if (!ParseBool(value, &b)) return false;
    read_only_ = b;
  } else if (name == "maxchar") {
    if (!ParseInt(value, &i) || i < 0) return false;
    SetLimitText(i);
  } else if (name == "text") {
    SetWText(Utf8Wide(std::string(value)));
  } else {
    return Control::SetAttribute(name, value);
  }
  return true;
}

std::wstring RichEdit::Utf8Wide(const std::string& s) { return Utf8ToWide(s); }

// Text already longer than a new limit stays as it is; the limit acts on later insertions.
void RichEdit::SetLimitText(int limit) { limit_ = limit < 0 ? 0 : limit; }

void RichEdit::SetWText(const std::wstring& text) {
  typing_run_ = false;
  const std::wstring fitted = Fit(text, 0, GetTextLength());
  // Setting equal text returns before Apply, so it adds no undo step, keeps the redo history and
  // leaves the caret where it was.
  if (fitted == text_ && objects_.empty()) return;
  Apply(0, GetTextLength(), fitted, {}, false);
}

void RichEdit::Clear() {
  StopAll(objects_);
  objects_.clear();
  const int had = GetTextLength();
  text_.clear();
  // Clear changes text_ without Splice, which reports the other changes, so the observer has to be
  // told here.
  if (on_splice_ && had > 0) on_splice_(0, had, L"");
  anchor_ = caret_ = 0;
  for (auto* stack : {&undo_, &redo_}) {
    for (const auto& s : *stack) {
      StopAll(s.removed_objects);
      StopAll(s.inserted_objects);
    }
    stack->clear();
  }
  typing_run_ = false;
}

// The anchor may lie after the caret: SetSel(5, 2) on ten units puts the anchor at 5 and the caret
// at 2, and SelStart and SelEnd order them as [2, 5).
void RichEdit::SetSel(int start, int end) {
  const int n = GetTextLength();
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, n);
  anchor_ = start;
  caret_ = end;
  typing_run_ = false;
}

std::wstring RichEdit::GetSelText() const {
  return text_.substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelEnd() - SelStart()));
}

std::wstring RichEdit::Fit(const std::wstring& text, int from, int to) const {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text)
    if (c != kObjectChar) out += c;
  if (limit_ > 0) {
    // The replaced range gives its room back: with limit 10, 8 units and 3 of them replaced, 10 -
    // (8 - 3) = 5 units fit. Text already over the limit would give a negative room, hence the
    // max.
    const int room = std::max(0, limit_ - (GetTextLength() - (to - from)));
    if (static_cast<int>(out.size()) > room) out.resize(static_cast<size_t>(room));
  }
  return out;
}

int RichEdit::ObjectsBefore(int pos) const {
  if (objects_.empty()) return 0;
  return static_cast<int>(std::count(text_.begin(), text_.begin() + pos, kObjectChar));
}

Objects RichEdit::Splice(int from, int to, const std::wstring& text, const Objects& objects) {
  Objects taken;
  const bool removes_objects =
      !objects_.empty() && std::find(text_.begin() + from, text_.begin() + to, kObjectChar) != text_.begin() + to;
  if (removes_objects || !objects.empty()) {
    // Ranks are counted in the old text, so the list must be updated before text_ is replaced.
    // With placeholders at 1 and 4, replacing [3, 5) gives first = 1 and count = 1, which takes
    // out the second picture.
    const int first = ObjectsBefore(from);
    const int count = static_cast<int>(std::count(text_.begin() + from, text_.begin() + to, kObjectChar));
    taken.assign(objects_.begin() + first, objects_.begin() + first + count);
    objects_.erase(objects_.begin() + first, objects_.begin() + first + count);
    objects_.insert(objects_.begin() + first, objects.begin(), objects.end());
  }
  text_.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), text);
  if (on_splice_) on_splice_(from, to - from, text);
  return taken;
}

void RichEdit::DropRedo() {
  // Undone steps hold the pictures their redo would insert, and these are lost with the step. The
  // removed pictures are not stopped, because undo put those back into the text.
  for (const auto& s : redo_) StopAll(s.inserted_objects);
  redo_.clear();
}

void RichEdit::Apply(int from, int to, const std::wstring& text, Objects objects, bool typing) {
  DropRedo();
  const int caret_after = from + static_cast<int>(text.size());
  if (typing && typing_run_ && !undo_.empty() && from == to) {
    Step& last = undo_.back();
    // A character typed where the run ends joins the last step: after "a" at 3, 3 + 1 = 4, so "b"
    // at 4 makes that step "ab". One Undo then removes both and restores the caret saved before
    // "a".
    if (last.typing && last.pos + static_cast<int>(last.inserted.size()) == from) {
      Splice(from, to, text, {});
      last.inserted += text;
      last.caret_after = caret_after;
      anchor_ = caret_ = caret_after;
      return;
    }
  }
  Step step;
  step.pos = from;
  step.removed = text_.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  step.inserted = text;
  step.inserted_objects = objects;
  step.anchor_before = anchor_;
  step.caret_before = caret_;
  step.caret_after = caret_after;
  step.typing = typing;
  step.removed_objects = Splice(from, to, text, objects);
  StopAll(step.removed_objects);
  undo_.push_back(std::move(step));
  anchor_ = caret_ = caret_after;
  typing_run_ = typing;
}

bool RichEdit::ReplaceSel(const std::wstring& text) {
  const int from = SelStart(), to = SelEnd();
  const std::wstring fitted = Fit(text, from, to);
  if (fitted.empty() && from == to) return false;
  typing_run_ = false;
  Apply(from, to, fitted, {}, false);
  return true;
}

bool RichEdit::InsertText(const std::wstring& text) {
  const int at = SelStart();
  const std::wstring fitted = Fit(text, at, at);
  if (fitted.empty()) return false;
  typing_run_ = false;
  Apply(at, at, fitted, {}, false);
  return true;
}

bool RichEdit::InsertObject(std::shared_ptr<EmbeddedPicture> picture) {
  if (!picture) return false;
  const int from = SelStart(), to = SelEnd();
  // The placeholder goes straight to Apply because Fit would strip it, so the limit is checked
  // here: at 5 of 5 units a picture is refused unless a selection makes room.
  if (limit_ > 0 && GetTextLength() - (to - from) + 1 > limit_) return false;
  typing_run_ = false;
  Apply(from, to, std::wstring(1, kObjectChar), {std::move(picture)}, false);
  return true;
}

RichEdit::ObjectAt RichEdit::GetObject(int index) const {
  ObjectAt out;
  if (index < 0 || index >= ObjectCount()) return out;
  int seen = 0;
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] != kObjectChar) continue;
    if (seen++ == index) {
      out.picture = objects_[static_cast<size_t>(index)];
      out.position = static_cast<int>(i);
      break;
    }
  }
  return out;
}

std::vector<RichEdit::ObjectAt> RichEdit::GetObjects() const {
  std::vector<ObjectAt> out;
  out.reserve(objects_.size());
  if (objects_.empty()) return out;
  size_t next = 0;
  for (size_t i = 0; i < text_.size() && next < objects_.size(); ++i)
    if (text_[i] == kObjectChar) out.push_back(ObjectAt{objects_[next++], static_cast<int>(i)});
  return out;
}

bool RichEdit::RemoveObject(int index) {
  const ObjectAt at = GetObject(index);
  if (!at.picture) return false;
  typing_run_ = false;
  Apply(at.position, at.position + 1, L"", {}, false);
  return true;
}

void RichEdit::StopObjects() { StopAll(objects_); }

// Moves the last step of `from` to `to`, putting back what it replaced
// (undo) or what it made (redo); the pictures that leave the text stop.
bool RichEdit::Replay(std::vector<Step>& from, std::vector<Step>& to, bool redo) {
  if (from.empty()) return false;
  Step step = std::move(from.back());
  from.pop_back();
  // A step with pos 2, removed "ab" and inserted "xyz" is undone by replacing [2, 5) with "ab" and
  // redone by replacing [2, 4) with "xyz". The positions hold only because steps are replayed last
  // first and a new edit drops the redo steps.
  const std::wstring& gone = redo ? step.removed : step.inserted;
  const std::wstring& back = redo ? step.inserted : step.removed;
  const Objects& returning = redo ? step.inserted_objects : step.removed_objects;
  StopAll(Splice(step.pos, step.pos + static_cast<int>(gone.size()), back, returning));
  RestartAll(returning);
  anchor_ = redo ? step.caret_after : step.anchor_before;
  caret_ = redo ? step.caret_after : step.caret_before;
  // The three references above point into step, so it may be moved only after their last use.
  to.push_back(std::move(step));
  typing_run_ = false;
  return true;
}

bool RichEdit::Undo() { return Replay(undo_, redo_, false); }
bool RichEdit::Redo() { return Replay(redo_, undo_, true); }

bool RichEdit::Copy() {
  if (SelStart() == SelEnd()) return false;
  std::wstring plain;
  for (wchar_t c : GetSelText())
    if (c != kObjectChar) plain += c;
  auto clip = OpenClipboard();
  if (!clip) return false;
  // A selection of pictures alone still empties the clipboard and counts as copied, so Cut goes on
  // to delete it.
  clip->Empty();
  if (!plain.empty()) clip->SetText(plain);
  return true;
}

bool RichEdit::Cut() {
  if (read_only_ || !Copy()) return false;
  ReplaceSel(L"");
  return true;
}

bool RichEdit::Paste() {
  if (read_only_) return false;
  std::optional<std::wstring> text;
  {
    // The block ends the use of the clipboard before ReplaceSel runs the change observer.
    auto clip = OpenClipboard();
    if (!clip) return false;
    text = clip->GetText();
  }
  if (!text) return false;
  return ReplaceSel(*text);
}

bool RichEdit::TypeChar(wchar_t c) {
  if (read_only_ || !IsEnabled()) return false;
  const int from = SelStart(), to = SelEnd();
  if (c == 0x08) {  // Backspace: the selection, or the unit before the caret
    if (from == to && from == 0) return false;
    typing_run_ = false;
    Apply(from == to ? from - 1 : from, to, L"", {}, false);
    return true;
  }
  const std::wstring fitted = Fit(std::wstring(1, c), from, to);
  if (fitted.empty()) {
    if (from == to) return false;  // at the limit nothing is typed
  }
  // Typing over a selection is recorded as a plain replacement, so the next character starts a new
  // step and can be undone without bringing the selection back.
  Apply(from, to, fitted, {}, from == to);
  return true;
}

void RichEdit::UserChanged() {
  if (on_changed_) on_changed_();
  if (manager_) manager_->SendNotify(this, "textchanged");
}

// True means the key is consumed even if nothing changed, as with Delete in a read-only box; false
// passes it on to Control. A Ctrl key without a shortcut falls through to the second switch, so
// Ctrl+Left moves like Left.
bool RichEdit::HandleKey(const UIEvent& e) {
  const bool ctrl = (e.modifiers & kModControl) != 0;
  const bool shift = (e.modifiers & kModShift) != 0;
  const int n = GetTextLength();
  auto move = [&](int to) {
    to = std::clamp(to, 0, n);
    caret_ = to;
    if (!shift) anchor_ = to;
    typing_run_ = false;
  };
  if (ctrl) {
    switch (e.key) {
      case 'A': SelectAll(); return true;
      case 'C': Copy(); return true;
      case 'X': if (Cut()) UserChanged(); return true;
      case 'V': if (Paste()) UserChanged(); return true;
      case 'Z': if (!read_only_ && Undo()) UserChanged(); return true;
      case 'Y': if (!read_only_ && Redo()) UserChanged(); return true;
      default: break;
    }
  }
  switch (e.key) {
    case VK_RETURN:
      if (TypeChar(L'\r')) UserChanged();
      return true;
    case VK_DELETE:
      if (read_only_) return true;
      if (SelStart() != SelEnd()) {
        ReplaceSel(L"");
        UserChanged();
      } else if (caret_ < n) {
        typing_run_ = false;
        Apply(caret_, caret_ + 1, L"", {}, false);
        UserChanged();
      }
      return true;
    case VK_LEFT:
      // Without Shift a selection collapses to its edge instead of moving the caret by one: with
      // [2, 5) selected, Left goes to 2 and Right to 5.
      move(!shift && SelStart() != SelEnd() ? SelStart() : caret_ - 1);
      return true;
    case VK_RIGHT:
      move(!shift && SelStart() != SelEnd() ? SelEnd() : caret_ + 1);
      return true;
    case VK_HOME:
      move(0);
      return true;
    case VK_END:
      move(n);
      return true;
    default:
      return false;
  }
}

void RichEdit::DoEvent(UIEvent& event) {
  switch (event.type) {
    case EventType::kChar:
    case EventType::kKeyDown:
      if (key_hook_ && key_hook_(event)) return;
      if (event.type == EventType::kKeyDown) {
        if (!HandleKey(event)) Control::DoEvent(event);
        return;
      }
      // Characters: Enter comes as a key-down; other control characters do nothing.
      if (event.key == 0x08 || (event.key >= 0x20 && event.key != 0x7F && event.key <= 0x10FFFF)) {
        if (TypeChar(static_cast<wchar_t>(event.key))) UserChanged();
      }
      return;
    case EventType::kButtonDown:
      SetFocus();
      return;
    case EventType::kRightButtonUp:
      if (on_rbutton_up_) on_rbutton_up_(event.x, event.y);
      if (manager_) manager_->SendNotify(this, "rbuttonup", 0, static_cast<intptr_t>(MakeLParam(event.x, event.y)));
      return;
    default:
      if (!TakeFocusEvent(event)) Control::DoEvent(event);
  }
}

}  // namespace platform::ui
