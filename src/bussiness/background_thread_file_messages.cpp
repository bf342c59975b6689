// File messages: making one, the local path kept beside it, the one end of a
// transfer and the user's cancel.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "common/time_text.h"
#include "records/message_content_codec.h"
#include "store/database_util.h"

namespace bussiness {
namespace {

// Creates and stores the messages that stand for file transfers, keeps a row linking each to its
// local path, and ends them. A transfer ends either in PostFileTransferFinishedMessageToUi, called
// by the code doing the work, or in CancelFileTransfer. Both remove the registry entry for the URL
// before they write the message, and whichever finds it already gone normally leaves the message
// alone, so one transfer is not ended twice. After that come the stored message, the finish event,
// the session list and the message view, in that order.
constexpr int kDirectKind = 2;
// Returned when there is no running transfer to stop, including one that has already finished.
constexpr int kNothingToCancel = -108;
// Sent in the finish event of a transfer that has no message, in place of the caller's error code.
constexpr int kCancelledCode = -107;

// Transfers start on threads of their own, several in one session at once
// (two files dropped together): the newest message's marks are read and the
// next message stored as one step, so that no two get the same marks (the
// second store would overwrite the first message).
std::mutex g_file_message_marks;

bool IsFileMessageType(int type) {
  return type == uiadaptor::MSG_TYPE_FILE || type == uiadaptor::MSG_TYPE_DIRECT_FILE;
}

// The first item when it is a file item. Copies of a message share their
// items, so the one returned for writing is a fresh copy put in its place.
std::shared_ptr<uiadaptor::MessageContentFile> WritableFileItem(uiadaptor::MsgData& message) {
  if (message.contents.empty()) return nullptr;
  auto file = std::dynamic_pointer_cast<uiadaptor::MessageContentFile>(message.contents.front());
  if (!file) return nullptr;
  auto copy = std::make_shared<uiadaptor::MessageContentFile>(*file);
  message.contents.front() = copy;
  return copy;
}

// The transfer's code in the first file item, and the body written again.
void RecordFailedReason(uiadaptor::MsgData& message, int error_code) {
  auto file = WritableFileItem(message);
  if (!file) return;
  file->transfer_failed_reason = error_code;
  std::string body;
  // If the contents cannot be serialized the old body stays, rather than being replaced by a
  // partial one.
  if (::SerializeMessageContents(message.contents, body)) message.msg_body = body;
}

// Integer division drops the milliseconds: 1700000000789 becomes 1700000000000.
int64_t NowWholeSecondsMillis() { return GetCurrentTimeMillis() / 1000 * 1000; }

}  // namespace

// msg_id and msg_unsent_seq go both ways: they are the starting marks if the session has no
// message yet, and they return the marks given. False means that the name could not be obtained,
// that there is no cache or that the store failed; in the last case message is already filled.
bool BackgroundThreadUtil::CreateFileMessage(int uid, int kind, int session_id, int two_man_session_id, int& msg_id,
                                             int& msg_unsent_seq, uiadaptor::MsgData& message, int sending_status,
                                             uint8_t from_self, int64_t file_size, const std::string& file_url,
                                             const std::string& file_full_path) {
  std::string name;
  int64_t size = file_size;
  if (!GetFileNameAndSize(name, size, file_full_path) || !m_ptr_cache) return false;
  std::lock_guard<std::mutex> marks(g_file_message_marks);
  uiadaptor::MsgData newest;
  // A new message keeps the newest msg_id and takes the next sequence number: after 120/0 comes
  // 120/1, then 120/2. In an empty session, a caller passing 0/0 gets 0/1. The lock stays held
  // until the store at the end, so the next caller sees this message as the newest.
  if (m_sptr_database_util &&
      m_sptr_database_util->GetMessageCache(uid, session_id, two_man_session_id, 0, 0, &newest)) {
    msg_id = newest.msg_id;
    msg_unsent_seq = newest.msg_unsent_seq + 1;
  } else {
    msg_unsent_seq += 1;
  }
  uiadaptor::MsgData m;
  m.session_id = session_id;
  m.two_man_session_id = two_man_session_id;
  // A positive two-man id makes it a session of type 1; otherwise it is type 2.
  m.session_type = two_man_session_id > 0 ? 1 : 2;
  m.operation_type = util::OPERATION_TYPE_INSERT;
  m.msg_may_has_miss_msg_before = false;
  m.sending_status = sending_status;
  m.msg_update_time = NowWholeSecondsMillis();
  m.msg_time_text = TimeText(m.msg_update_time);
  m.msg_type = kind == kDirectKind ? uiadaptor::MSG_TYPE_DIRECT_FILE : uiadaptor::MSG_TYPE_FILE;
  auto file = std::make_shared<uiadaptor::MessageContentFile>();
  file->file_url = file_url;
  file->original_file_name = name;
  file->file_full_path = file_full_path;
  file->file_size = size;
  m.contents.push_back(file);
  std::string body;
  if (::SerializeMessageContents(m.contents, body)) m.msg_body = body;
  // The pre_ marks start equal to the current ones and serve as the message's lasting identity:
  // the path row, the finish events and the error logs all use them.
  m.msg_id = m.pre_msg_id = msg_id;
  m.msg_unsent_seq = m.pre_msg_unsent_seq = msg_unsent_seq;
  // Any from_self other than 1 makes the peer the author, as for a received file.
  m.msg_from_uid = from_self == 1 ? uid : two_man_session_id;
  message = m;
  return m_ptr_cache->UpdateMessageData(uid, message) != util::CacheWriteResult::kFailed;
}

// Writes the local path row of a message. The row is looked up by the first marks, so it is still
// found after the message has been given others; false means there is no database or the write
// failed.
bool BackgroundThreadUtil::UpdateLocalFilePathMapping(int uid, int session_id, int two_man_session_id, int msg_id,
                                                      int msg_unsent_seq, int first_msg_id,
                                                      int first_msg_unsent_seq, const std::string& file_url,
                                                      const std::string& file_full_path,
                                                      const std::string& file_name) {
  if (!m_sptr_database_util) return false;
  // Two zeros mean a new message, whose own marks are the first. Stored as 120/1 with 0/0, the row
  // is kept under 120/1; a later call with 121/0 and first marks 120/1 updates that same row.
  if (first_msg_id == 0 && first_msg_unsent_seq == 0) {
    first_msg_id = msg_id;
    first_msg_unsent_seq = msg_unsent_seq;
  }
  uiadaptor::LocalFilePathMappingData found;
  // Only the existence of the row matters here, to choose between update and insert; the new row
  // is built entirely from the arguments.
  const bool exists = m_sptr_database_util->GetLocalFilePathMappingCache(uid, session_id, two_man_session_id,
                                                                         first_msg_id, first_msg_unsent_seq, &found);
  uiadaptor::LocalFilePathMappingData row;
  row.msg_id = msg_id;
  row.unsent_msg_seq = msg_unsent_seq;
  row.pre_msg_id = first_msg_id;
  row.pre_msg_unsent_seq = first_msg_unsent_seq;
  row.session_id = session_id;
  row.two_man_session_id = two_man_session_id;
  row.oss_url = file_url;
  row.local_full_path = file_full_path;
  row.local_file_name = file_name;
  row.update_time = NowWholeSecondsMillis();
  return m_sptr_database_util->UpdateLocalFilePathMappingCache(
      exists ? util::OPERATION_TYPE_UPDATE : util::OPERATION_TYPE_INSERT, row);
}

// Takes the row's values from the message itself, with its pre_ marks as the key. A message of
// another type, or one whose first item is not a file, gives false and writes nothing.
bool BackgroundThreadUtil::StoreFileMessagePathMapping(int uid, const uiadaptor::MsgData& message) {
  if (!IsFileMessageType(message.msg_type) || message.contents.empty()) return false;
  auto file = std::dynamic_pointer_cast<uiadaptor::MessageContentFile>(message.contents.front());
  if (!file) return false;
  return UpdateLocalFilePathMapping(uid, message.session_id, message.two_man_session_id, message.msg_id,
                                    message.msg_unsent_seq, message.pre_msg_id, message.pre_msg_unsent_seq,
                                    file->file_url, file->file_full_path, file->original_file_name);
}

// Ends a transfer for success and failure alike, with error_code 0 for success. The notification's
// message is changed in place, so a caller holding the same pointer sees the final status.
void BackgroundThreadUtil::PostFileTransferFinishedMessageToUi(
    int uid, int transfer_type, int error_code, int sending_status, uint8_t focus_send_notify,
    uint8_t focus_send_respose, const std::string& file_url, const std::string& file_full_path,
    const std::shared_ptr<uiadaptor::MessageDataNotification>& notification) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::PostFileTransferFinishedMessageToUi";
  WriteLevelLog(LOG_LEVEL_INFO,
                "%s: enter \ntransefer_type = %u\nfile_url = %s\nfile_full_path = %s\nerrorcode = %d\nsending_status = "
                "%u\nfocus_send_notify = %u\nfocus_send_respose = %u\n",
                kFun, static_cast<unsigned>(transfer_type), file_url.c_str(), file_full_path.c_str(), error_code,
                static_cast<unsigned>(sending_status), static_cast<unsigned>(focus_send_notify),
                static_cast<unsigned>(focus_send_respose));
  const int status = m_file_transfer_manager.GetTransferStatus(file_url);
  // With no live entry, a cancel has already ended the message, and a second end would overwrite
  // its result; just the remaining transfer data is cleared. A nonzero focus_send_notify skips
  // this test, for a caller that knows the message has not been ended yet.
  if (focus_send_notify == 0 && (status == util::kTransferNone || status == util::kTransferIdle)) {
    WriteLevelLog(LOG_LEVEL_INFO, "%s:file has already been cancelled \n", kFun);
    m_file_transfer_manager.RemoveTransfer(file_url);
    return;
  }
  // The entry goes before the message is written, so a cancel arriving now finds nothing to stop
  // and the URL is free for another transfer.
  m_file_transfer_manager.EraseTransferEntry(file_url);
  m_file_transfer_manager.RemoveTransfer(file_url);
  if (!notification || !m_ptr_cache) return;
  uiadaptor::MsgData& m = notification->msg_data;
  m.sending_status = sending_status;
  notification->result_code = error_code;
  // A direct transfer takes the time of its end; other types keep the time they had.
  if (transfer_type == 2) {
    m.msg_update_time = NowWholeSecondsMillis();
    m.msg_time_text = TimeText(m.msg_update_time);
  }
  if (IsFileMessageType(m.msg_type) && !m.contents.empty()) RecordFailedReason(m, error_code);
  const util::CacheWriteResult stored = m_ptr_cache->UpdateMessageData(uid, m);
  WriteLevelLog(LOG_LEVEL_INFO, "%s:update message to db ret = %u\n", kFun,
                static_cast<unsigned>(stored != util::CacheWriteResult::kFailed));
  // The registry entry is gone already: the UI learns of the end even when
  // the message could not be written.
  if (stored == util::CacheWriteResult::kFailed)
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: the message %d/%d of %s could not be stored; reported anyway", kFun,
                  m.pre_msg_id, m.pre_msg_unsent_seq, file_url.c_str());
  SendFileFinishEventToUI(transfer_type, notification->transfer_direction, m.session_id, m.two_man_session_id,
                          m.pre_msg_id, m.pre_msg_unsent_seq, error_code, file_url, file_full_path, "");
  uiadaptor::SessionData session;
  if (m_ptr_cache->UpdateSessionByMessageData(uid, m, session, true, false, false)) {
    std::vector<uiadaptor::SessionData> list{session};
    SendSessionDataListUpdateMessageToUI(list);
  }
  // The message view is updated only if its session is the active one; the session list above is
  // refreshed either way.
  if (m_ptr_cache->IfMessageDataInActiveSession(m)) SendMessageDataUpdateMessageToUI(notification);
}

// Returns 0 once the transfer is stopped and kNothingToCancel when there was none to stop.
// tell_peer and store take effect at exactly 1.
int BackgroundThreadUtil::CancelFileTransfer(int uid, int error_code, uint8_t tell_peer, uint8_t store,
                                             const std::string& file_url) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::CancelFileTransfer";
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s : uid = %u, errorcode = %d, file_url = %s", kFun, static_cast<unsigned>(uid),
                error_code, file_url.c_str());
  // Read before the entry is removed, because the choices below still depend on what the transfer
  // was doing.
  const int status = m_file_transfer_manager.GetTransferStatus(file_url);
  uiadaptor::MsgData m;
  // A single download registers an empty message: it counts as none.
  if (!m_file_transfer_manager.GetTransferMessage(file_url, m) || m.contents.empty()) {
    if (status == util::kTransferNone) return kNothingToCancel;
    util::FileTransferP2pDownloadBaseInfo offer;
    if (status == util::kDirectReceiveOffered && m_file_transfer_manager.GetP2pDownloadBaseInfo(file_url, offer)) {
      // An offer not accepted: the sender learns of the refusal (as the
      // receiver), and a failed received message records it here.
      if (m_ptr_chat_message_routines) {
        uiadaptor::P2pDirectFinishFileTransferRsp answer;
        (void)m_ptr_chat_message_routines->P2pDirectFinishFileTransferThroughServerAgent(
            uid, offer.sender_uid, 1, error_code, answer, file_url, "");
      }
      return EndUnacceptedOffer(uid, offer, error_code) ? 0 : kNothingToCancel;
    }
    // A transfer without a message has nothing to store, so the UI gets a bare event with zero ids
    // and the URL to recognise it by.
    m_file_transfer_manager.RemoveTransferEntry(file_url);
    SendFileFinishEventToUI(1, 1, 0, 0, 0, 0, kCancelledCode, file_url, "", "");
    return 0;
  }
  // A finished transfer keeps its result. A direct download counts as finished from just before
  // its MD5 check, so a cancel during the check or the rename is refused.
  if (status == util::kTransferNone || status == util::kDirectReceiveDone || status == util::kUploadDone ||
      status == util::kDownloadDone) {
    return kNothingToCancel;
  }
  // Removing the entry is what stops the work: the offer loop and the block loop read the status
  // between steps and leave when it is no longer theirs.
  m_file_transfer_manager.RemoveTransferEntry(file_url);
  const int transfer_type = m.msg_type == uiadaptor::MSG_TYPE_DIRECT_FILE ? 2 : 1;
  RecordFailedReason(m, error_code);
  int direction = 0;
  // The old status tells which side this is: sending becomes send failed with direction 0,
  // receiving becomes receive failed with direction 1. A message in another status keeps it and
  // counts as direction 0.
  if (m.sending_status == uiadaptor::SENDING_STATUS_SENDING) {
    m.sending_status = uiadaptor::SENDING_STATUS_SEND_FAILED;
  } else if (m.sending_status == uiadaptor::SENDING_STATUS_RECEIVING) {
    m.sending_status = uiadaptor::SENDING_STATUS_RECEIVE_FAILED;
    direction = 1;
  }
  if (transfer_type == 2) {
    m.msg_update_time = GetCurrentTimeMillis();
    m.msg_time_text = TimeText(m.msg_update_time);
    // A peer that accepted the offer stops at once; before that (3) it has
    // nothing to stop, and while fetching (5) its next block is refused.
    if (m.sending_status == uiadaptor::SENDING_STATUS_SEND_FAILED && tell_peer == 1 &&
        status == util::kDirectSendDelivered && m_ptr_chat_message_routines) {
      (void)m_ptr_chat_message_routines->AsyncP2pDirectFinishFileTransferThroughServerAgent(
          uid, m.two_man_session_id, 0, -114, file_url, "");
    }
  }
  auto notification = std::make_shared<uiadaptor::MessageDataNotification>();
  notification->msg_data = m;
  notification->result_code = error_code;
  notification->transfer_direction = direction;
  // Without store the transfer is still stopped and 0 returned, but the message is not written and
  // no event reaches the UI from here.
  if (store == 1 && m_ptr_cache) {
    uiadaptor::MsgData& held = notification->msg_data;
    if (m_ptr_cache->UpdateMessageData(uid, held) == util::CacheWriteResult::kFailed)
      WriteLevelLog(LOG_LEVEL_ERROR, "%s: the message %d/%d of %s could not be stored; reported anyway", kFun,
                    held.pre_msg_id, held.pre_msg_unsent_seq, file_url.c_str());
    // Stays empty when the first item is not a file; the event is sent all the same.
    std::string path;
    if (!held.contents.empty()) {
      if (auto file = std::dynamic_pointer_cast<uiadaptor::MessageContentFile>(held.contents.front()))
        path = file->file_full_path;
    }
    SendFileFinishEventToUI(transfer_type, direction, held.session_id, held.two_man_session_id, held.pre_msg_id,
                            held.pre_msg_unsent_seq, error_code, file_url, path, "");
    uiadaptor::SessionData session;
    if (m_ptr_cache->UpdateSessionByMessageData(uid, held, session, false, false, false)) {
      std::vector<uiadaptor::SessionData> list{session};
      SendSessionDataListUpdateMessageToUI(list);
    }
    if (m_ptr_cache->IfMessageDataInActiveSession(held)) SendMessageDataUpdateMessageToUI(notification);
  }
  return 0;
}

}  // namespace bussiness
