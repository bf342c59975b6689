/*
 * Fills a chat window with the peer's details and keeps the presence shown on the head image
 * current. Init loads the details first and then starts PeerStatusThread on the window's runner,
 * where the poller reports each status back through ShowStatus. UpdatePeerStatus is a second way
 * in for status changes. The card setters go through OnUiThread, so the loading and polling
 * threads do not touch the view directly. Closing is checked before polling starts and before a
 * status is shown.
 */
#include "control/ov_chat_wnd.h"

#include <glog/logging.h>

#include <mutex>

#include "common/interface_trace.h"
#include "control/ov_per_info_wnd_manager.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "view/chat_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace {
// Shared by all chat windows, hence the lock: a setter and a starting poller may run on different
// threads.
std::mutex g_timing_mu;
PeerPollTiming g_timing;  // guarded by g_timing_mu

// Returns a copy, so a poller keeps the timing it started with when SetPollTiming is called later.
PeerPollTiming PollTiming() {
  std::lock_guard<std::mutex> lock(g_timing_mu);
  return g_timing;
}

}  // namespace

void COvChatWnd::SetPollTiming(PeerPollTiming timing) {
  std::lock_guard<std::mutex> lock(g_timing_mu);
  g_timing = timing;
}

// During construction the virtual call reaches this class's version, not one of a further derived
// class.
COvChatWnd::COvChatWnd() : COvSessionWnd(1) { RegisterEventHandlers(); }

COvChatWnd::~COvChatWnd() {
  // Init must be over before the runner is stopped, because Init is what starts the poller; in the
  // other order a late Init could start it again on an object being destroyed.
  JoinInit();
  StopRunner();  // the poller calls into this object
}

view::CXMLWnd* COvChatWnd::MakeView() { return new view::CChatWnd(); }

// Gives null when there is no view or it is of another type, so callers test the result.
view::CChatWnd* COvChatWnd::ChatView() { return dynamic_cast<view::CChatWnd*>(View()); }

void COvChatWnd::RegisterEventHandlers() {
  RegisterHandler(L"btn_large_headimg", [this](COvUIEvent& e) { return OnClickHeadIcon(e); });
  COvSessionWnd::RegisterEventHandlers();
}

bool COvChatWnd::CreateView(platform::WindowHandle parent) {
  // The shadow and drop messages need a created window, so a failure of the base ends here.
  if (!COvSessionWnd::CreateView(parent)) return false;
  AddShadowAndDropMessages(shadow_);
  return true;
}

void COvChatWnd::Init() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvChatWnd::Init");
  LoadPeerInfo(3);
  ApplyInputSettings();
  // A recorded thread id means that the poller was started before, so a repeated Init does not
  // start a second one. Closing is tested here, after the loading, because the window may have
  // begun to close meanwhile.
  if (PeerThread() != 0 || IsClosing()) return;
  platform::ThreadId id = 0;
  // Invoke returns 0 on success, and only then is the id recorded; after a failure a later Init
  // can try again.
  if (Runner().Invoke(CDelegate{this, &COvChatWnd::PeerStatusThread}, 0, true, &id, true) == 0)
    SetPeerThread(id);
  else
    LOG(ERROR) << "COvChatWnd: the peer's status thread could not start";
}

// Turns head, status and device into two pictures: the head image itself and the overlay drawn as
// the status image.
void COvChatWnd::ShowStatus(const std::wstring& head, int status, int device) {
  std::wstring icon, overlay;
  (void)COvAPI::GetInstance().GetStatusIconAttr(head, status, device, icon, overlay);
  SetHeadImage(icon);
  SetStatusImage(overlay);
}

void COvChatWnd::LoadPeerInfo(int mode) {
  COvAPI& api = COvAPI::GetInstance();
  const std::wstring default_head = api.GetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE);
  // Shown while the lookup below runs, which in mode 3 may go as far as the server.
  SetWindowIcon(default_head);
  UserInfoItem peer;
  if (api.GetUserInfo(GetSessionID(), GetCompanyID(), peer, mode)) {
    std::wstring icon, overlay;
    (void)api.GetStatusIconAttr(peer.head_icon.small.empty() ? default_head : peer.head_icon.small, peer.status,
                                peer.device, icon, overlay);
    // The peer's pictures serve three places: `icon` for the window, `small` for the header and
    // `large` for the card. The header image is the one adjusted for status, with the default head
    // used when `small` is empty.
    SetWindowIcon(peer.head_icon.icon);
    SetHeadImage(icon);
    SetStatusImage(overlay);
    SetTitle(peer.name);
    SetDescribe(peer.signature);
    SetLargeHeadImage(peer.head_icon.large);
    SetName(peer.name);
    SetPosition(peer.position);
    SetDepartment(peer.department_path);
    SetHomePhone(peer.phone);
    SetTelephone(peer.mobile);
    SetShortPhone(peer.short_phone);
    SetExtPhone(peer.extension);
    SetEmail(peer.email);
  } else {
    // Without a peer record only the pictures are reset; the title and the card's texts keep what
    // they had.
    std::wstring icon, overlay;
    (void)api.GetStatusIconAttr(default_head, 2, 1, icon, overlay);  // offline
    SetWindowIcon(L"");
    SetHeadImage(icon);
    SetStatusImage(overlay);
    SetLargeHeadImage(default_head);
  }
  UserInfoItem self;
  // The own record is read from the contact cache alone, in every mode. When it is not there, the
  // own avatar and name stay as they are.
  if (api.ContactCache().GetUserInfo(api.GetOwnUid(), api.GetCurrentCompanyId(), &self)) {
    (void)api.CheckHeadIconFiles(self.head_icon);
    SetSelfAvatar(self.head_icon.small);
    SetSelfName(self.name);
  }
}

void COvChatWnd::UpdatePeerStatus(const UserInfoItem& item) {
  if (IsClosing()) return;
  std::wstring icon, overlay;
  (void)COvAPI::GetInstance().GetStatusIconAttr(item.head_icon.small, item.status, item.device, icon, overlay);
  SetHeadImage(icon);
  SetStatusImage(overlay);
  SetLargeHeadImage(item.head_icon.large);
}

int COvChatWnd::OnClickHeadIcon(COvUIEvent&) {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvChatWnd::OnClickHeadIcon");
  (void)COvPerInfoWndManager::GetInstance().ShowPerInfoWnd(GetSessionID(), 1, GetCompanyID());
  return 0;
}

// Static because the runner's delegate takes a plain function and an object pointer; `self` is the
// window Init passed in.
int COvChatWnd::PeerStatusThread(void* self, int) {
  auto* wnd = static_cast<COvChatWnd*>(self);
  COvAPI& api = COvAPI::GetInstance();
  const int64_t peer = wnd->GetSessionID();
  HeadIconPaths paths;
  std::wstring head = api.GetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE);
  // The peer's own head is used when its paths are cached, its files pass the check and the small
  // path is not empty; otherwise the default stays. The choice is made once, and each reported
  // status is drawn with this head.
  if (api.ContactCache().GetHeadIconPaths(peer, &paths) && api.CheckHeadIconFiles(paths) && !paths.small.empty())
    head = paths.small;
  // The callbacks refer to locals of this function, so they are valid only while it is inside
  // Run(). The two queries differ just in the last argument, 1 and 3.
  CPeerStatusPoller poller(
      PollTiming(), [&](int& status, int& device) { return api.GetUserStatus(peer, status, device, 1); },
      [&](int& status, int& device) { return api.GetUserStatus(peer, status, device, 3); },
      [&](int status, int device) {
        if (!wnd->IsClosing()) wnd->ShowStatus(head, status, device);
      });
  poller.Run();
  return 0;
}

// ---- card setters ----

void COvChatWnd::CardText(void (view::CChatWnd::*setter)(const std::wstring&), const std::wstring& text) {
  // One path for the plain card setters: the view's method comes in as a member pointer and is
  // called if the view exists. `text` is captured by reference, so OnUiThread has to finish the
  // call before it returns.
  OnUiThread([&] {
    if (view::CChatWnd* v = ChatView()) (v->*setter)(text);
  });
}

void COvChatWnd::SetStatusImage(const std::wstring& image) { CardText(&view::CChatWnd::SetStatusImage, image); }
void COvChatWnd::SetName(const std::wstring& text) { CardText(&view::CChatWnd::SetName, text); }
void COvChatWnd::SetPosition(const std::wstring& text) { CardText(&view::CChatWnd::SetPosition, text); }
void COvChatWnd::SetDepartment(const std::wstring& text) { CardText(&view::CChatWnd::SetDepartment, text); }
void COvChatWnd::SetHomePhone(const std::wstring& text) { CardText(&view::CChatWnd::SetHomePhone, text); }
void COvChatWnd::SetTelephone(const std::wstring& text) { CardText(&view::CChatWnd::SetTelephone, text); }
void COvChatWnd::SetShortPhone(const std::wstring& text) { CardText(&view::CChatWnd::SetShortPhone, text); }
void COvChatWnd::SetExtPhone(const std::wstring& text) { CardText(&view::CChatWnd::SetExtPhone, text); }
void COvChatWnd::SetEmail(const std::wstring& text) { CardText(&view::CChatWnd::SetEmail, text); }

void COvChatWnd::SetLargeHeadImage(const std::wstring& image) {
  OnUiThread([&] {
    view::CChatWnd* v = ChatView();
    // This image is set on the control found by name; a missing view or control leaves nothing to
    // do.
    if (platform::ui::Control* large = v ? v->Find("btn_large_headimg") : nullptr)
      (void)large->SetBkImage(platform::WideToUtf8(image));
  });
}

}  // namespace orv::winclient::ui::ctrl
