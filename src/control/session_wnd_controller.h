// What the session-window registry (COvSessionWndManager) asks of a chat
// window's controller. The session windows' controllers implement it; the
// registry knows them only through it. Every call comes on the UI thread,
// from the registry, with no registry lock held, so a controller may call
// back into the registry from any of them.
//
// The kind-specific calls have empty defaults: the registry makes them on the
// windows of their session type only (peer calls on one-to-one windows,
// LoadSessionInfo on multi-person windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "facade/contact_records.h"
#include "facade/session_message.h"
#include "facade/transfer_records.h"
#include "platform/uithread/window.h"

namespace orv::winclient::ui::ctrl {

class ISessionWndController {
 public:
  virtual ~ISessionWndController() = default;

  // ---- opening and closing, in the order the registry makes the calls
  // Builds the view and its native window, not yet shown (0: no parent).
  // False when the view cannot be built.
  virtual bool CreateView(platform::WindowHandle parent) = 0;
  virtual void SetSessionID(int64_t session_id) = 0;
  virtual void SetCompanyID(int64_t company_id) = 0;
  // The stored window size (SESSION_WND_SIZE) applied to the view / stored.
  virtual void LoadWindowSize() = 0;
  virtual void SaveWindowSize() = 0;
  virtual void CenterWindow() = 0;
  virtual void ShowView(bool show) = 0;
  // Tells the facade the session is no longer shown.
  virtual void SetSessionInactive() = 0;
  // Removes the view's event callback, closes the view and forgets it.
  virtual void CloseView() = 0;
  // Whether the view still exists.
  virtual bool HasView() = 0;

  // ---- what the facade routes to an open window
  // `history`: an older page, put before the shown messages in its own order.
  virtual void AddMessages(const std::vector<CSessionMessage>& messages, bool history) = 0;
  // A downloaded picture shown anew: the image id, the original's path and
  // the shown (thumbnail or failed-image) path.
  virtual void UpdateImage(const std::wstring& image_id, const std::wstring& link, const std::wstring& text) = 0;
  // The message's shown state (its marks' status).
  virtual void UpdateMessageState(const CSessionMessage& message) = 0;
  // Replaces the message's file card.
  virtual void ModifyCardInfo(const CSessionMessage& message) = 0;
  virtual void RemoveMessage(const std::wstring& local_id) = 0;
  // Rows of the view's file-transfer list (operation 3 removes a row).
  virtual void UpdateFileTransferList(const std::vector<FileTransferListItem>& rows) = 0;
  // Hides the control that loads older messages.
  virtual void HideHistoryButton() = 0;
  // Runs the window's initialisation again, asynchronously.
  virtual void RestartWndInit() = 0;
  // Marks the window as showing a session just made from a choice of persons.
  virtual void SetNewSession(bool /*is_new*/) {}

  // ---- one-to-one windows
  // The peer's current status, from a status batch that names the peer.
  virtual void UpdatePeerStatus(const UserInfoItem& /*peer*/) {}
  // Reloads the peer's information (mode as COvAPI::GetUserInfo takes it).
  virtual void LoadPeerInfo(int /*mode*/) {}

  // ---- multi-person windows
  // Reloads the session's name and members (2: local store, 3: server).
  virtual void LoadSessionInfo(int /*mode*/) {}
};

}  // namespace orv::winclient::ui::ctrl
