// The sending side of a direct transfer: the offer, repeated until the peer
// has it, and the turn of an offer to the object store.
#include <memory>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "bussiness/direct_transfer_checks.h"
#include "common/log_manager.h"
#include "common/md5_util.h"
#include "store/database_util.h"

namespace bussiness {
namespace {

using namespace direct_codes;

// Offers a local file to a peer and can move a pending offer over to the object store. A send
// below the size limit goes to the store at once; a larger one opens a listener, stores and
// registers its message, sums the file and repeats the offer until it is taken. The turn to the
// store may come while the offer is still being repeated, and the two meet in the status kept
// under the file URL: both change it by guarded steps, so the one that comes first wins and the
// offer loop stops.
constexpr int kDirectKind = 2;

}  // namespace

// Replaces the MD5 calculation in SendFileToUidDirectly; an empty function brings the real one
// back. No lock covers it, so it has to be set before a send starts.
void BackgroundThreadUtil::SetFileMd5StepForTesting(std::function<int(const std::string&, std::string&)> step) {
  m_md5_step = std::move(step);
}

// Refreshes the session list first, then shows the message itself. The direction is 0 for a sent
// file and 1 for a received one; without a cache nothing is reported.
void BackgroundThreadUtil::ReportNewFileMessage(int uid, const uiadaptor::MsgData& message, int direction) {
  if (!m_ptr_cache) return;
  uiadaptor::SessionData session;
  // The session update works on a copy, so the report below carries the message as it was given.
  uiadaptor::MsgData copy = message;
  if (m_ptr_cache->UpdateSessionByMessageData(uid, copy, session, false, false, false)) {
    std::vector<uiadaptor::SessionData> list{session};
    SendSessionDataListUpdateMessageToUI(list);
  }
  auto report = std::make_shared<uiadaptor::MessageDataNotification>();
  report->msg_data = message;
  report->transfer_direction = direction;
  SendMessageDataUpdateMessageToUI(report);
}

// Blocks until the offer is settled, so it needs a thread that can wait. A return of 0 on the
// direct path means the peer has the offer, not that it has the file.
int BackgroundThreadUtil::SendFileToUidDirectly(int uid, int peer_uid, const std::string& file_url,
                                                const std::string& file_full_path) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::SendFileToUidDirectly";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter two_man_session_id:%u file_url:%s file_full_path:%s", kFun,
                static_cast<unsigned>(peer_uid), file_url.c_str(), file_full_path.c_str());
  if (m_file_transfer_manager.GetTransferStatus(file_url) != util::kTransferNone) return kBusy;
  if (!m_ptr_chat_message_routines || !m_ptr_cache || file_url.empty()) return -995;
  int session_id = 0;
  const int found = FindOrCreateTwoManSession(uid, peer_uid, true, session_id);
  if (found != 0) return found;
  std::string name;
  int64_t size = 0;
  if (!GetFileNameAndSize(name, size, file_full_path)) return kNoFile;
  // A file of exactly the minimum size still goes directly. The zeros stand in for message marks,
  // since no message exists yet.
  if (size < kDirectTransferMinSize)
    return SendFileThroughAliyun(uid, session_id, peer_uid, 0, 0, 0, file_url, file_full_path);

  std::vector<uiadaptor::HostAddressData> addresses;
  // The listener comes before the message: its addresses are part of the offer, and a failure here
  // leaves no message to end.
  const int listening = m_ptr_chat_message_routines->CreateDirectFileService(addresses);
  if (listening != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: CreateDirectFileService  failed, err code:%d", kFun, listening);
    return listening;
  }
  int msg_id = 0, msg_unsent_seq = 0;
  uiadaptor::MsgData m;
  if (!CreateFileMessage(uid, kDirectKind, session_id, peer_uid, msg_id, msg_unsent_seq, m,
                         uiadaptor::SENDING_STATUS_SENDING, 1, size, file_url, file_full_path)) {
    return kNotStored;
  }
  (void)UpdateLocalFilePathMapping(uid, session_id, peer_uid, m.msg_id, m.msg_unsent_seq, 0, 0, file_url,
                                   file_full_path, name);
  // The actual claim on the URL. The status check at the top can let two sends through, but one of
  // them finds the entry taken here.
  if (!m_file_transfer_manager.AddTransferMessageIfAbsent(file_url, util::kDirectSendOffered, m)) return kBusy;
  ReportNewFileMessage(uid, m, 0);

  // From here the message exists: every failure ends it, freeing the URL.
  auto ending = std::make_shared<uiadaptor::MessageDataNotification>();
  ending->msg_data = m;
  ending->transfer_direction = 0;
  std::string md5;
  // Summing reads the whole file, so it runs once the message is visible and can be cancelled.
  const int summed = m_md5_step ? m_md5_step(file_full_path, md5) : util::GetFileMd5Base64(file_full_path, md5);
  if (summed != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: the MD5 of %s failed, err code:%d", kFun, file_full_path.c_str(), summed);
    // With focus_send_notify at 0, a cancel made during the sum is respected: the entry is gone,
    // and this second end is dropped.
    PostFileTransferFinishedMessageToUi(uid, 2, summed, uiadaptor::SENDING_STATUS_SEND_FAILED, 0, 0, file_url,
                                        file_full_path, ending);
    return summed;
  }
  util::FileTransferInfo info;
  info.transfer_type = 2;
  info.if_upload = true;
  info.local_path = file_full_path;
  info.file_url = file_url;
  info.file_size = size;
  info.file_md5 = md5;
  info.block_size = util::kDefaultBlockSize;
  info.block_count = util::BlockCountFor(size, info.block_size);
  // Registered before the first offer goes out, because a peer may ask for blocks as soon as it
  // has the offer.
  m_file_transfer_manager.SetTransferInfo(info);

  for (;;) {
    // Read again on each turn: no entry means a cancel, and any status other than offered means
    // something else took over, such as the turn to the object store.
    const int status = m_file_transfer_manager.GetTransferStatus(file_url);
    if (status == util::kTransferNone) return kCancelled;
    if (status != util::kDirectSendOffered) return kNotAllowed;
    uiadaptor::P2pDirectSendFileRsp answer;
    const int sent = m_ptr_chat_message_routines->P2pDirectSendFile(uid, peer_uid, addresses, size, info.block_size,
                                                                   info.block_count, answer, file_url, name, md5);
    if (sent == 0 && answer.m_rcode == 0) {
      // A cancel or a turn that came first keeps its status.
      (void)m_file_transfer_manager.GuardedTransferStep(file_url, util::kDirectSendDelivered,
                                                        {util::kDirectSendOffered});
      return 0;
    }
    // A failed call and a refusal in the answer are treated alike and tried again. The call's own
    // code comes first: with sent 0 and m_rcode -5, the log shows -5.
    const int code = sent != 0 ? sent : answer.m_rcode;
    WriteLevelLog(LOG_LEVEL_INFO, "%s: P2pDirectSendFile  failed, err code:%d , wait 3sec to next turn", kFun, code);
    if (!PauseUnlessStopped(m_timings.direct_offer_pause_ms)) return kCancelled;
  }
}

// Works from the offered and delivered statuses. A transfer already uploading gives kNotAllowed,
// and one with nothing to turn gives kNothing.
int BackgroundThreadUtil::TurnSendFileDirectlyToThoughAliyun(int uid, const std::string& file_url) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::TurnSendFileDirectlyToThoughAliyun";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter file_url:%s", kFun, file_url.c_str());
  const int status = m_file_transfer_manager.GetTransferStatus(file_url);
  // A range test, which relies on the upload statuses lying together between kUploadQueued and
  // kUploadDone.
  if (status >= util::kUploadQueued && status <= util::kUploadDone) return kNotAllowed;
  if (status != util::kDirectSendOffered && status != util::kDirectSendDelivered) return kNothing;
  uiadaptor::MsgData m;
  if (!m_file_transfer_manager.GetTransferMessage(file_url, m) || m.contents.empty()) return kNothing;
  // The status may have moved since it was read, so the step names both allowed starts. Once it
  // succeeds, a running offer loop sees the new status and ends.
  if (!m_file_transfer_manager.GuardedTransferStep(file_url, util::kDirectSendToObjectStore,
                                                   {util::kDirectSendOffered, util::kDirectSendDelivered})) {
    return kNotAllowed;
  }
  if (m_ptr_chat_message_routines)
    (void)m_ptr_chat_message_routines->AsyncP2pDirectFinishFileTransferThroughServerAgent(
        uid, m.two_man_session_id, 0, kNotAllowed, file_url, "");
  auto file = std::dynamic_pointer_cast<uiadaptor::MessageContentFile>(m.contents.front());
  if (!file || !m_ptr_cache) return kNotStored;
  // The same message goes on as an ordinary file. It is stored with its new type before the upload
  // starts, and its first marks go along with the upload call, where a fresh send passes zeros.
  m.msg_type = uiadaptor::MSG_TYPE_FILE;
  if (m_ptr_cache->UpdateMessageData(uid, m) == util::CacheWriteResult::kFailed) return kNotStored;
  return SendFileThroughAliyun(uid, m.session_id, m.two_man_session_id, m.pre_msg_id, m.pre_msg_unsent_seq, 1,
                               file_url, file->file_full_path);
}

}  // namespace bussiness
