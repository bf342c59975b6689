// What the facade asks of the chat windows: the session window manager's
// operations. The control layer's manager implements it over its windows;
// tests and the headless driver use RecordingSessionWndManager. Every
// operation may be called from any thread; the manager does its work on the
// UI thread (handing it over when called elsewhere), and the ones that change
// a window record the change in the session's CSessionData too. Windows are
// named by their session only: the manager finds a window under its own
// lock when it acts on it, so a window closed meanwhile is simply not found
// and no caller ever holds a window's address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "facade/session_message.h"
#include "facade/transfer_records.h"

class ISessionWndManager {
 public:
  virtual ~ISessionWndManager() = default;

  // Whether a chat window of the session is open.
  virtual bool HasSessionWnd(int64_t session_id, int session_type) = 0;
  // Adds the messages to the session's chat display (with `history`, as one
  // older batch in front of the shown ones, in the list's own order), then
  // records them; nothing without an open window.
  virtual void AddMessages(int64_t session_id, int session_type, const std::vector<CSessionMessage>& messages,
                           bool history) = 0;
  // The same with the messages handed over, so that a manager may keep
  // them without a copy (every received message passes here).
  virtual void AddMessages(int64_t session_id, int session_type, std::vector<CSessionMessage>&& messages,
                           bool history) {
    AddMessages(session_id, session_type, static_cast<const std::vector<CSessionMessage>&>(messages), history);
  }
  // The shown state of a message (1 sending, 2 failed, 3 sent), recorded too.
  virtual void UpdateMessageState(int64_t session_id, int session_type, const std::wstring& local_id,
                                  int state) = 0;
  // Replaces the file card of the message in the chat display.
  virtual void ModifyCardInfo(int64_t session_id, int session_type, const CSessionMessage& message) = 0;
  // Removes the message from the chat display and from the session's data.
  virtual void RemoveMessage(int64_t session_id, int session_type, const std::wstring& local_id) = 0;
  // Shows a downloaded picture anew and records its paths.
  virtual void UpdateImage(int64_t session_id, int session_type, const ImageUpdateItem& image) = 0;
  // The file-transfer list of the session's window: operation 3 removes a
  // row, 4 adds or updates it; nothing without an open window.
  virtual void UpdateTransferList(int64_t session_id, int session_type,
                                  const std::vector<FileTransferListItem>& rows) = 0;
  // Hides the control of the session's window that loads older messages.
  virtual void HideHistoryButton(int64_t session_id, int session_type) = 0;
  // Makes the session's window run its initialisation again, asynchronously
  // (members or name changed).
  virtual void RestartWndInit(int64_t session_id, int session_type) = 0;
};
