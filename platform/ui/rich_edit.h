#pragma once
// The rich edit control ("RichEditUI"): text mixed with embedded pictures.
// Its text is a std::wstring in which every embedded object is one U+FFFC,
// and the i-th U+FFFC is the i-th object; selection, caret and the limit
// count in those units (an object counts 1). U+FFFC never comes from input:
// typed, pasted or inserted text loses it, so the placeholders and the
// objects always match one to one.
//
// Every change by the user or by code is undoable (typing grouped into runs
// at one place); insertions beyond the limit are cut to what fits.
//
// Keys: the key hook sees key-downs and characters before the default
// handling and takes them by answering true. Defaults: characters insert
// (Backspace, 0x08, deletes back); Enter (key-down) inserts "\r"; Delete,
// Left, Right, Home, End (Shift extends); Ctrl+A, C, X, V, Z, Y.
//
// Programmatic changes send no "textchanged"; user edits call the
// text-changed callback and send "textchanged". The right button released
// over the control calls its callback and sends "rbuttonup".
//
// For the UI thread. Headless, the control is the whole model; a real
// backend mirrors it into a native text view.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/embedded_picture.h"

namespace platform::ui {

constexpr wchar_t kObjectChar = 0xFFFC;

class RichEdit : public Control {
 public:
  RichEdit();
  ~RichEdit() override;  // stops every picture it still holds

  std::string GetClass() const override { return "RichEditUI"; }
  void* GetInterface(std::string_view name) override;
  bool IsFocusable() const override { return true; }
  bool SetAttribute(std::string_view name, std::string_view value) override;

  const std::wstring& GetWText() const { return text_; }
  int GetTextLength() const { return static_cast<int>(text_.size()); }
  // Replaces everything (undoable); the old pictures are stopped.
  void SetWText(const std::wstring& text);
  void SetText(std::string utf8) override { SetWText(Utf8Wide(utf8)); }
  // Empties the box and forgets the undo history; every picture is stopped and freed.
  void Clear();
  bool IsEmpty() const { return text_.empty(); }

  int GetLimitText() const { return limit_; }
  void SetLimitText(int limit);  // <= 0: no limit
  bool IsReadOnly() const { return read_only_; }
  void SetReadOnly(bool r) { read_only_ = r; }

  // Selection [start, end) in units; the caret sits at the end that moved last.
  int SelStart() const { return std::min(anchor_, caret_); }
  int SelEnd() const { return std::max(anchor_, caret_); }
  int Caret() const { return caret_; }
  // Clamped to the text; end < 0 means the text's end.
  void SetSel(int start, int end);
  void SelectAll() { SetSel(0, -1); }
  std::wstring GetSelText() const;

  // By code, undoable, cut to the limit. ReplaceSel puts the caret after the
  // new text; InsertText inserts at the selection's start and keeps the caret
  // after it too. False when nothing changed.
  bool ReplaceSel(const std::wstring& text);
  bool InsertText(const std::wstring& text);
  // Inserts a picture at the selection (replacing it); false at the limit.
  bool InsertObject(std::shared_ptr<EmbeddedPicture> picture);

  int ObjectCount() const { return static_cast<int>(objects_.size()); }
  struct ObjectAt {
    std::shared_ptr<EmbeddedPicture> picture;
    int position = -1;  // its U+FFFC's index in the text
  };
  ObjectAt GetObject(int index) const;
  // Every object with its position, in text order.
  std::vector<ObjectAt> GetObjects() const;
  // Removes the index-th object (undoable); false for no such object.
  bool RemoveObject(int index);
  void StopObjects();

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  bool Undo();
  bool Redo();
  // The next typed character starts a new undo step.
  void BreakTypingRun() { typing_run_ = false; }

  // Unicode text through the clipboard service. False when the clipboard is
  // busy or there is nothing to do (no selection, nothing to paste).
  bool Copy();
  bool Cut();
  bool Paste();

  using KeyHook = std::function<bool(const UIEvent& event)>;
  void SetKeyHook(KeyHook hook) { key_hook_ = std::move(hook); }
  void SetTextChangedCallback(std::function<void()> f) { on_changed_ = std::move(f); }
  void SetRightButtonUpCallback(std::function<void(int x, int y)> f) { on_rbutton_up_ = std::move(f); }
  // Every change of the text, by anyone (user, code, undo, redo, clear):
  // `removed` units at `pos` were replaced by `inserted`. A native text view
  // that mirrors the model applies the same change to its buffer.
  using ChangeObserver = std::function<void(int pos, int removed, const std::wstring& inserted)>;
  void SetChangeObserver(ChangeObserver f) { on_splice_ = std::move(f); }

  void DoEvent(UIEvent& event) override;

  // One user edit as typing it would make (the automation's and a backend's entry).
  bool TypeChar(wchar_t c);

 private:
  struct Step {
    int pos = 0;
    std::wstring removed, inserted;
    std::vector<std::shared_ptr<EmbeddedPicture>> removed_objects, inserted_objects;
    int anchor_before = 0, caret_before = 0, caret_after = 0;
    bool typing = false;
  };
  static std::wstring Utf8Wide(const std::string& s);
  // Input text without placeholders, cut to what the limit leaves when
  // [from, to) is replaced.
  std::wstring Fit(const std::wstring& text, int from, int to) const;
  // Replaces [from, to) by `text` (objects for its U+FFFC) and records the step.
  void Apply(int from, int to, const std::wstring& text, std::vector<std::shared_ptr<EmbeddedPicture>> objects,
             bool typing);
  // The raw change with no undo record; gives the objects it took out.
  std::vector<std::shared_ptr<EmbeddedPicture>> Splice(int from, int to, const std::wstring& text,
                                                       const std::vector<std::shared_ptr<EmbeddedPicture>>& objects);
  int ObjectsBefore(int pos) const;
  void UserChanged();
  bool HandleKey(const UIEvent& event);
  void DropRedo();
  bool Replay(std::vector<Step>& from, std::vector<Step>& to, bool redo);

  std::wstring text_;
  std::vector<std::shared_ptr<EmbeddedPicture>> objects_;
  int anchor_ = 0, caret_ = 0;
  int limit_ = 0;
  bool read_only_ = false;
  bool typing_run_ = false;
  std::vector<Step> undo_, redo_;
  KeyHook key_hook_;
  std::function<void()> on_changed_;
  std::function<void(int, int)> on_rbutton_up_;
  ChangeObserver on_splice_;
};

}  // namespace platform::ui
