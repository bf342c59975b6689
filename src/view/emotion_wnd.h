// CEmotionWnd: the small pop-up from which the user picks an emotion for an
// input box. It is a top-most tool window shown without activation, built
// from "EmotionWnd.xml" (buttons whose background image is the emotion's
// picture), with its bottom-left corner at the point it was opened at and
// kept inside the monitor's work area. A button click sends "emotion_click"
// from that button through the input box's paint manager (lParam: the input
// box), so the chat pane inserts the picture. It closes on Escape, when it
// loses the focus, on "killfocus" and on a press outside it; the wheel does
// nothing in it. When it is gone the input box takes the focus again.
//
// The window frees itself; the input box is held weakly (its manager's id
// and its own id). UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui/attributes.h"
#include "platform/ui/skin_window.h"

namespace orv::winclient::ui::view {

class CIMRichEditUI;

class CEmotionWnd : public platform::ui::SkinWindow {
 public:
  // Opens a picker for `input` at screen point (x, y); null without an input
  // box or when the window cannot be made. The window owns itself.
  static CEmotionWnd* ShowAt(CIMRichEditUI* input, int x, int y);

  std::string GetWindowClassName() const override { return "CEmotionWnd"; }
  std::string GetSkinFile() const override { return "EmotionWnd.xml"; }

  // Where a picker of `size` goes for the point (x, y): bottom-left at the
  // point, moved inside `work` (to its top or left edge when larger).
  static platform::ui::Rect PlaceAt(int x, int y, platform::ui::Size size, const platform::ui::Rect& work);

 protected:
  int64_t OnCreate(uint64_t wparam, int64_t lparam, bool& handled) override;
  int64_t HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled) override;
  int64_t ResponseDefaultKeyEvent(uint64_t key) override;
  void Notify(platform::ui::Notify& msg) override;
  void OnFinalMessage(platform::WindowHandle window) override;

 private:
  CEmotionWnd(CIMRichEditUI* input, int x, int y);
  CIMRichEditUI* Input() const;
  void CloseOnce();

  uint64_t input_manager_ = 0;
  uint64_t input_id_ = 0;
  int x_ = 0, y_ = 0;
  bool closing_ = false;
};

}  // namespace orv::winclient::ui::view
