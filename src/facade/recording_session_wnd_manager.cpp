/*
 * Turns each session-window call into a Call record and passes it through OnUiThread, which checks
 * whether the session is marked open, runs the recording step only if it is, and tells the
 * listener either way. Messages, their states, removals and image paths go into the session's
 * CSessionData from the process-wide store; cards, transfer rows, the history button and the
 * restart reach the listener alone. The set of open sessions is the only member that changes after
 * construction, so a test must call OpenSessionWnd before it expects anything to be recorded.
 */
#include "facade/recording_session_wnd_manager.h"

#include <glog/logging.h>

#include <memory>

#include "facade/session_data_store.h"
#include "facade/ui_runable_object.h"

namespace {

// The session's data, made when absent (an open window always has it).
std::shared_ptr<CSessionData> DataOf(int64_t session_id, int session_type) {
  return SessionDataStore::GetInstance().GetOrCreate(session_id, session_type);
}

}  // namespace

RecordingSessionWndManager::RecordingSessionWndManager(Listener listener, bool in_place, bool report_messages)
    : listener_(std::move(listener)), in_place_(in_place), report_messages_(report_messages) {}

void RecordingSessionWndManager::OpenSessionWnd(int64_t session_id, int session_type) {
  std::lock_guard<std::mutex> lock(mu_);
  // Marks are not counted: opening a session twice leaves one entry, and a single close removes
  // it. The type is part of the key, so (5, 1) and (5, 2) are separate sessions.
  open_.insert({session_id, session_type});
}

void RecordingSessionWndManager::CloseSessionWnd(int64_t session_id, int session_type) {
  std::lock_guard<std::mutex> lock(mu_);
  open_.erase({session_id, session_type});
}

bool RecordingSessionWndManager::HasSessionWnd(int64_t session_id, int session_type) {
  std::lock_guard<std::mutex> lock(mu_);
  return open_.count({session_id, session_type}) != 0;
}

// The work holds references to the caller's locals, which is enough because the handover waits for
// it. On a false result neither the recording nor the report took place.
bool RecordingSessionWndManager::OnUiThread(Call& call, const std::function<void()>& record) {
  auto work = [&] {
    // Whether the window is open is read on the UI thread, where windows
    // open and close.
    call.open = HasSessionWnd(call.session_id, call.session_type);
    // HasSessionWnd has released mu_ by now, so a listener may itself open or close sessions
    // without a deadlock. Recording comes first so that the listener already finds the change in
    // the session's data.
    if (call.open && record) record();
    if (listener_) listener_(call);
  };
  if (in_place_) {
    work();
    return true;
  }
  CUIRunableObject handover;
  const int ran = handover.RunOnUIThread(work);
  if (ran == 0) LOG(WARNING) << "RecordingSessionWndManager::" << call.name << ": no UI thread took the call";
  return ran != 0;
}

void RecordingSessionWndManager::AddMessages(int64_t session_id, int session_type,
                                             const std::vector<CSessionMessage>& messages, bool history) {
  // The temporary selects the rvalue overload; passing `messages` itself would call this overload
  // again without end.
  AddMessages(session_id, session_type, std::vector<CSessionMessage>(messages), history);
}

void RecordingSessionWndManager::AddMessages(int64_t session_id, int session_type,
                                             std::vector<CSessionMessage>&& messages, bool history) {
  Call call;
  call.name = "AddMessages";
  call.session_id = session_id;
  call.session_type = session_type;
  // Counted before the handover, since the recording step moves the messages away before the
  // listener reads the number.
  call.count = messages.size();
  call.history = history;
  // One copy at most: the listener's, when it is told the messages; the
  // session's data takes the other.
  if (listener_ && report_messages_) call.messages = messages;
  // Two references at most keep the closure inside std::function's own
  // storage (no allocation per call).
  OnUiThread(call, [&call, &messages] {
    // Reached only for an open session; for a closed one the caller's vector keeps its messages.
    DataOf(call.session_id, call.session_type)->AddMessages(std::move(messages), call.history);
  });
}

void RecordingSessionWndManager::UpdateMessageState(int64_t session_id, int session_type,
                                                    const std::wstring& local_id, int state) {
  Call call;
  call.name = "UpdateMessageState";
  call.session_id = session_id;
  call.session_type = session_type;
  call.local_id = local_id;
  call.state = state;
  OnUiThread(call, [&] {
    auto data = DataOf(session_id, session_type);
    CSessionMessage message;
    // Ends the recording step only: the listener is still told about a local id that matches no
    // shown message.
    if (!data->FindMessage(local_id, message)) return;
    // CSessionData finds the message again by msg_id and unsent_seq, then overwrites local id,
    // value and status together. Starting from the stored marks keeps the first two as they were.
    SessionMessageMarks marks = message.marks;
    marks.status = state;
    (void)data->UpdateMessageState(marks);
  });
}

void RecordingSessionWndManager::ModifyCardInfo(int64_t session_id, int session_type,
                                                const CSessionMessage& message) {
  Call call;
  call.name = "ModifyCardInfo";
  call.session_id = session_id;
  call.session_type = session_type;
  call.local_id = message.marks.local_id;
  // The card is handed over whatever report_messages_ says, and `count` stays 0.
  if (listener_) call.messages.push_back(message);
  OnUiThread(call, nullptr);  // the card is only shown, not recorded
}

void RecordingSessionWndManager::RemoveMessage(int64_t session_id, int session_type, const std::wstring& local_id) {
  Call call;
  call.name = "RemoveMessage";
  call.session_id = session_id;
  call.session_type = session_type;
  call.local_id = local_id;
  // The listener hears of the removal even when no shown message had this local id.
  OnUiThread(call, [&] { (void)DataOf(session_id, session_type)->RemoveMessage(local_id); });
}

void RecordingSessionWndManager::UpdateImage(int64_t session_id, int session_type, const ImageUpdateItem& image) {
  Call call;
  call.name = "UpdateImage";
  call.session_id = session_id;
  call.session_type = session_type;
  call.file_id = image.file_id;
  call.path = image.display_path;
  OnUiThread(call, [&] {
    // Carries the update: the id selects the newest shown picture with that file id, and text and
    // link replace its two paths.
    CSessionMessagePart part;
    part.kind = MESSAGE_PART_IMAGE;
    part.id = image.file_id;
    part.text = image.display_path;
    part.link = image.local_path;
    (void)DataOf(session_id, session_type)->UpdateImageItem(part);
  });
}

void RecordingSessionWndManager::UpdateTransferList(int64_t session_id, int session_type,
                                                    const std::vector<FileTransferListItem>& rows) {
  Call call;
  call.name = "UpdateTransferList";
  call.session_id = session_id;
  call.session_type = session_type;
  call.count = rows.size();
  call.rows = rows;
  OnUiThread(call, nullptr);  // the list is only shown
}

void RecordingSessionWndManager::HideHistoryButton(int64_t session_id, int session_type) {
  Call call;
  call.name = "HideHistoryButton";
  call.session_id = session_id;
  call.session_type = session_type;
  OnUiThread(call, nullptr);  // a window's control, nothing to record
}

void RecordingSessionWndManager::RestartWndInit(int64_t session_id, int session_type) {
  Call call;
  call.name = "RestartWndInit";
  call.session_id = session_id;
  call.session_type = session_type;
  // Messages already recorded stay in the session's data.
  OnUiThread(call, nullptr);
}
