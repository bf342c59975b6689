// COvChatWnd: the controller of a one-to-one chat window (session type 1,
// the session id is the peer's user id). It fills the header and the
// person card beside the chat, keeps the peer's presence on the head image
// up to date with its poller (on the window's own runner), and answers a
// click on the card's large head image.
#pragma once

#include <memory>
#include <string>

#include "control/ov_session_wnd.h"
#include "control/peer_status_poller.h"
#include "facade/shadow_holder.h"

namespace orv::winclient::ui::view {
class CChatWnd;
}

namespace orv::winclient::ui::ctrl {

class COvChatWnd : public COvSessionWnd {
 public:
  COvChatWnd();
  ~COvChatWnd() override;

  const wchar_t* GetWindowClassName() override { return L"OvChatWnd"; }
  void RegisterEventHandlers() override;
  bool CreateView(platform::WindowHandle parent) override;
  // Init thread: the peer's card, own avatar and name, the settings, and
  // the poller (started once).
  void Init() override;
  // Mode 3 (cache, store, server) from Init; 1 (cache only) on a refresh.
  void LoadPeerInfo(int mode) override;
  // The registry's status list held this peer.
  void UpdatePeerStatus(const UserInfoItem& item) override;

  // Card setters (any thread; nothing without a view).
  void SetStatusImage(const std::wstring& image);
  void SetLargeHeadImage(const std::wstring& image);
  void SetName(const std::wstring& text);
  void SetPosition(const std::wstring& text);
  void SetDepartment(const std::wstring& text);
  void SetHomePhone(const std::wstring& text);
  void SetTelephone(const std::wstring& text);
  void SetShortPhone(const std::wstring& text);
  void SetExtPhone(const std::wstring& text);
  void SetEmail(const std::wstring& text);

  // The poller's timing for windows made after the call (tests).
  static void SetPollTiming(PeerPollTiming timing);

 protected:
  view::CXMLWnd* MakeView() override;

 private:
  int OnClickHeadIcon(COvUIEvent& event);
  view::CChatWnd* ChatView();
  void CardText(void (view::CChatWnd::*setter)(const std::wstring&), const std::wstring& text);
  void ShowStatus(const std::wstring& head, int status, int device);
  static int PeerStatusThread(void* self, int);

  CShadowHolder shadow_;
};

}  // namespace orv::winclient::ui::ctrl
