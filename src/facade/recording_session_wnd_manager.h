// A session window manager without windows, for tests and the headless
// driver: sessions are "open" when marked so, and every call is reported to a
// listener on the UI thread. For an open session it records AddMessages,
// UpdateMessageState, RemoveMessage and UpdateImage in the session's
// CSessionData (from the process's SessionDataStore) as the windowed manager
// does; calls for a closed session record nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "facade/session_wnd_manager.h"

class RecordingSessionWndManager : public ISessionWndManager {
 public:
  // One call as the listener sees it; the fields a call does not use stay
  // at their defaults.
  struct Call {
    std::string name;  // "AddMessages", "UpdateMessageState", ...
    int64_t session_id = 0;
    int session_type = 0;
    bool open = false;        // a window of the session was open
    size_t count = 0;         // messages or rows
    bool history = false;     // AddMessages
    std::wstring local_id;    // UpdateMessageState, RemoveMessage, ModifyCardInfo
    int state = 0;            // UpdateMessageState
    std::wstring file_id;     // UpdateImage
    std::wstring path;        // UpdateImage: the display path
    std::vector<CSessionMessage> messages;  // AddMessages: the messages; ModifyCardInfo: the card
    std::vector<FileTransferListItem> rows;  // UpdateTransferList
  };
  using Listener = std::function<void(const Call&)>;

  // `listener` runs on the UI thread after each call was recorded. With
  // `in_place` every call is recorded and reported on the calling thread
  // instead (no UI thread needed; benchmarks). Without `report_messages` an
  // AddMessages call's `messages` stay empty (its `count` still tells how
  // many), which saves the listener's copy of every message.
  explicit RecordingSessionWndManager(Listener listener = Listener(), bool in_place = false,
                                      bool report_messages = true);

  void OpenSessionWnd(int64_t session_id, int session_type);
  void CloseSessionWnd(int64_t session_id, int session_type);

  bool HasSessionWnd(int64_t session_id, int session_type) override;
  void AddMessages(int64_t session_id, int session_type, const std::vector<CSessionMessage>& messages,
                   bool history) override;
  void AddMessages(int64_t session_id, int session_type, std::vector<CSessionMessage>&& messages,
                   bool history) override;
  void UpdateMessageState(int64_t session_id, int session_type, const std::wstring& local_id, int state) override;
  void ModifyCardInfo(int64_t session_id, int session_type, const CSessionMessage& message) override;
  void RemoveMessage(int64_t session_id, int session_type, const std::wstring& local_id) override;
  void UpdateImage(int64_t session_id, int session_type, const ImageUpdateItem& image) override;
  void UpdateTransferList(int64_t session_id, int session_type,
                          const std::vector<FileTransferListItem>& rows) override;
  void HideHistoryButton(int64_t session_id, int session_type) override;
  void RestartWndInit(int64_t session_id, int session_type) override;

 private:
  // Runs `record` and reports `call` on the UI thread, and returns when both
  // ran; false (logged) when no UI thread takes it.
  bool OnUiThread(Call& call, const std::function<void()>& record);

  const Listener listener_;
  const bool in_place_;
  const bool report_messages_;
  std::mutex mu_;  // a leaf
  std::set<std::pair<int64_t, int>> open_;  // guarded by mu_
};
