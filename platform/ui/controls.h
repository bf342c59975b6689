#pragma once
// The standard leaf controls: labels, buttons, options, check boxes, edits
// and progress bars. Changes made by code send no notification; the user's
// input does (through DoEvent / Activate).
#include "platform/ui/control.h"

namespace platform::ui {

enum TextAlign : uint32_t {
  kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2,
  kAlignTop = 0, kAlignVCenter = 4, kAlignBottom = 8
};

class Label : public Control {
 public:
  std::string GetClass() const override { return "LabelUI"; }
  void* GetInterface(std::string_view name) override;
  int GetFont() const { return font_; }
  void SetFont(int index) { font_ = index; NeedParentUpdate(); }
  uint32_t GetTextColor() const { return text_color_; }
  void SetTextColor(uint32_t c) { text_color_ = c; }
  uint32_t GetTextAlign() const { return align_; }
  Rect GetTextPadding() const { return text_padding_; }
  void SetTextPadding(Rect r) { text_padding_ = r; NeedParentUpdate(); }
  bool IsEndEllipsis() const { return end_ellipsis_; }
  bool IsAutoCalcWidth() const { return auto_width_; }
  void SetAutoCalcWidth(bool a) { auto_width_ = a; NeedParentUpdate(); }
  // Rows show text other users chose: markup is accepted and drawn plain.
  bool IsShowHtml() const { return false; }
  void SetText(std::string text) override;
  // With width from text, the measured text plus the text padding.
  Size EstimateSize(Size available) override;
  // Plain text in the label's font, colour and alignment.
  void PaintText(Painter& painter) override;
  // What is drawn: the text (an edit in password mode draws stars).
  virtual std::string ShownText() const { return GetText(); }
  bool SetAttribute(std::string_view name, std::string_view value) override;

 private:
  int font_ = -1;
  uint32_t text_color_ = 0xFF000000u;
  uint32_t align_ = kAlignLeft | kAlignVCenter;
  Rect text_padding_;
  bool end_ellipsis_ = false, auto_width_ = false;
};

class Button : public Label {
 public:
  Button();
  std::string GetClass() const override { return "ButtonUI"; }
  void* GetInterface(std::string_view name) override;
  bool IsFocusable() const override { return true; }
  // A click is a button-up inside the pressed button.
  void DoEvent(UIEvent& event) override;
  bool Activate() override;  // sends "click"
  const ImageSpec& GetStateImage(int state) const { return images_[state]; }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  enum State { kNormal, kHot, kPushed, kFocused, kDisabled, kStateCount };

 protected:
  bool pressed_ = false;

 private:
  ImageSpec images_[kStateCount];
};

class Option : public Button {
 public:
  std::string GetClass() const override { return "OptionUI"; }
  void* GetInterface(std::string_view name) override;
  const std::string& GetGroup() const { return group_; }
  void SetGroup(std::string g) { group_ = std::move(g); }
  bool IsSelected() const { return selected_; }
  // By code: no notification. Selecting one option of a group clears the rest.
  void Selected(bool selected) { SetSelectedState(selected, false); }
  // The user's click changes the state ("selectchanged") before "click".
  bool Activate() override;
  bool SetAttribute(std::string_view name, std::string_view value) override;

 protected:
  void SetSelectedState(bool selected, bool notify);

 private:
  std::string group_;
  bool selected_ = false;
};

class CheckBox : public Option {
 public:
  std::string GetClass() const override { return "CheckBoxUI"; }
  void* GetInterface(std::string_view name) override;
  bool GetCheck() const { return IsSelected(); }
  void SetCheck(bool check) { Selected(check); }
};

class Edit : public Label {
 public:
  std::string GetClass() const override { return "EditUI"; }
  void* GetInterface(std::string_view name) override;
  bool IsFocusable() const override { return true; }
  bool IsReadOnly() const { return read_only_; }
  void SetReadOnly(bool r) { read_only_ = r; }
  bool IsPasswordMode() const { return password_; }
  void SetPasswordMode(bool p) { password_ = p; }
  int GetMaxChar() const { return max_char_; }
  void SetMaxChar(int n) { max_char_ = n; }
  void SetText(std::string text) override;  // no "textchanged"
  std::string ShownText() const override;
  void SetSelAll();
  // Replaces the selection by code (no "textchanged").
  void ReplaceSel(std::string_view text);
  // One user edit: typing a character, or Backspace. Sends "textchanged".
  void DoEvent(UIEvent& event) override;
  bool SetAttribute(std::string_view name, std::string_view value) override;
  // The selection in characters (code points).
  int SelStart() const { return sel_start_; }
  int SelEnd() const { return sel_end_; }

 private:
  bool Replace(std::string_view text);  // false when nothing changed
  bool read_only_ = false, password_ = false;
  int max_char_ = 255;
  int sel_start_ = 0, sel_end_ = 0;
};

class Progress : public Label {
 public:
  std::string GetClass() const override { return "ProgressUI"; }
  void* GetInterface(std::string_view name) override;
  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  int GetValue() const { return value_; }
  void SetRange(int min, int max);
  void SetValue(int v);  // kept within the range
  const ImageSpec& GetForeImage() const { return fore_; }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  // The foreground image over the value's share of the width, then any text.
  void PaintText(Painter& painter) override;

 private:
  int min_ = 0, max_ = 100, value_ = 0;
  ImageSpec fore_;
};

}  // namespace platform::ui
