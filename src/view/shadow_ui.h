// CShadowUI: the soft drop shadow around a borderless skin window. The
// shadow is a click-through, never-activated window of class "CWndShadow",
// owned by the window it shades, drawn from a nine-grid image (its centre
// left empty) and kept in place by a hook on the owner's procedure.
//
// A shadow lives from Create until its owner's WM_NCDESTROY or ReleaseAll,
// whichever comes first; ReleaseAll (at shut-down) unhooks every owner
// before it frees the shadows, so no owner message runs through a freed hook.
// Shadows whose Create failed are freed by ReleaseAll as well.
//
// Controllers get shadows through CShadowHolder once start-up has called
// InstallViewShadowFactory. UI thread only (the factory: any thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/attributes.h"
#include "platform/ui/window.h"
#include "platform/uithread/window.h"

namespace orv::winclient::ui::view {

class CShadowUI : public platform::WindowShadow {
 public:
  // State bits.
  static constexpr uint32_t kEnabled = 1;
  static constexpr uint32_t kShown = 2;
  static constexpr uint32_t kOwnerVisible = 4;

  CShadowUI();
  ~CShadowUI() override;
  CShadowUI(const CShadowUI&) = delete;
  CShadowUI& operator=(const CShadowUI&) = delete;

  // Attaches to `owner` (a toolkit window of the calling thread) with the
  // image (relative to the skin folder) and the corner widths, which are
  // also the shadow's margin around the owner. False for a null image, a
  // negative corner, an owner that is no toolkit window of this thread, and
  // an owner that already has a shadow.
  bool Create(platform::WindowHandle owner, const wchar_t* image, int left, int top, int right,
              int bottom) override;
  // False for negative values; redraws while shown.
  bool SetCorner(int left, int top, int right, int bottom);
  // Places the shadow window around the owner and draws it; nothing while
  // no image is set.
  void Update();

  // Unhooks every owner, then destroys every shadow window and frees every shadow.
  static void ReleaseAll();
  // The shadow attached to `owner`, or null.
  static CShadowUI* FromOwner(platform::WindowHandle owner);

  platform::WindowHandle GetShadowWindow() const;
  uint32_t GetState() const { return state_; }
  platform::ui::Rect GetCorner() const { return corner_; }
  const std::string& GetImage() const { return image_; }
  // How often Update drew, and the size of the last drawing.
  int GetRedrawCount() const { return redraws_; }
  platform::ui::Size GetDrawnSize() const { return drawn_; }

 private:
  class ShadowWindow;
  int64_t OnOwnerMessage(platform::WindowMessage& m, const platform::ui::ProcedureNext& next);
  void ShowShadow(bool show);
  void MoveToOwner();
  void DestroyShadowWindow();
  void Unhook();

  platform::WindowHandle owner_ = 0;
  uint64_t hook_ = 0;
  std::unique_ptr<ShadowWindow> window_;
  uint32_t state_ = 0;
  bool update_needed_ = false;
  int last_width_ = 0, last_height_ = 0;
  std::string image_;
  platform::ui::Rect corner_;
  int redraws_ = 0;
  platform::ui::Size drawn_;
};

// Start-up: CShadowHolder::Create makes a CShadowUI from here on.
void InstallViewShadowFactory();

}  // namespace orv::winclient::ui::view
