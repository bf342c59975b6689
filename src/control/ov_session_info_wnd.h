// COvSessionInfoWnd: the small "会话信息" window in which a member renames a
// multi-person session. Its opener (the group chat window, through
// COvSessionInfoWndSlot) makes it with the session's id, type and current
// name; a changed name confirmed goes to the server, a refusal is told in a
// box, and either way the window closes and the controller deletes itself
// after the current message. The chat window keeps the old name until the
// server's session update arrives.
//
// UI thread only; the rename waits for the server on the UI thread (bounded
// by the request time-out).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/ov_view_controller.h"
#include "facade/shadow_holder.h"

namespace orv::winclient::ui::ctrl {

class COvSessionInfoWnd : public COvViewController {
 public:
  COvSessionInfoWnd();
  ~COvSessionInfoWnd() override;

  // Makes the hidden view owned by `parent` (it goes with it) and its shadow.
  // False when the layout gives no window.
  bool Create(platform::WindowHandle parent);
  // The name shown, and the current name the edited text is compared with.
  void SetSessionName(const std::wstring& name);
  void SetSessionId(int64_t id) { session_id_ = id; }
  void SetSessionType(int type) { session_type_ = type; }
  int64_t GetSessionId() const { return session_id_; }
  int GetSessionType() const { return session_type_; }

  // Set once "btn_ok" or "btn_close" was taken: the controller then belongs
  // to the deletion already queued, and nobody else may delete it.
  bool IsClosing() const { return closing_; }
  // Expires when the controller is deleted.
  std::weak_ptr<const char> Alive() const { return alive_; }

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override;

 private:
  int OnOk(const std::wstring* name);
  void CloseAndDelete();

  CShadowHolder shadow_;
  int64_t session_id_ = 0;
  int session_type_ = 2;
  bool closing_ = false;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

// The opener's side: at most one rename window per chat window. UI thread.
class COvSessionInfoWndSlot {
 public:
  COvSessionInfoWndSlot() = default;
  // Deletes a rename window still open (it would otherwise outlive its owner).
  ~COvSessionInfoWndSlot() { Reset(); }
  COvSessionInfoWndSlot(const COvSessionInfoWndSlot&) = delete;
  COvSessionInfoWndSlot& operator=(const COvSessionInfoWndSlot&) = delete;

  // Shows the open window again; else makes one owned by `parent`, centred,
  // for this session and name, and shows it. 0, or -2 when it cannot be made.
  int Open(platform::WindowHandle parent, int64_t session_id, int session_type, const std::wstring& name);
  // The open window, or 0.
  platform::WindowHandle Window();
  // Deletes the rename window when one is open and not closing.
  void Reset();

 private:
  // The live controller that is not closing, or null.
  COvSessionInfoWnd* Live();

  COvSessionInfoWnd* wnd_ = nullptr;  // valid while alive_ has not expired
  std::weak_ptr<const char> alive_;
};

}  // namespace orv::winclient::ui::ctrl
