// The receiving side of a direct transfer: the accepted offer's message, the
// link to one of the sender's addresses, the blocks (resumed from a state
// file that still matches the offer), the whole file's MD5 and the rename.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "bussiness/direct_transfer_checks.h"
#include "common/log_manager.h"
#include "store/database_util.h"
#include "common/md5_util.h"
#include "protocol/chat_msg_filter.h"

namespace bussiness {
namespace {

using namespace direct_codes;

// Takes a file offered by a peer in two stages. GetFileFromUidDirectly claims the offer, stores a
// message, connects to the first address that answers and loads or creates the block state; it
// then hands the open link to ReceiveBlocks, which fetches the missing blocks in order and moves
// the finished file into place. The status kept under the file URL is the shared state: both
// stages read it again between steps, because a cancel from elsewhere shows up there. Once the
// message is registered, a cancel ends it, so the later cancelled returns do not post an end
// themselves.
constexpr int kDirectKind = 2;
// The role given in the finish calls; the sending side passes 0 in the same place.
constexpr int kReceiver = 1;

// A file that does not exist counts as removed, so leftovers can be cleared without looking first.
// The reason is written on a real failure, and why may be null.
bool RemoveIfThere(const std::string& path, std::string* why) {
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return true;
  if (why) *why = std::strerror(errno);
  return false;
}

}  // namespace

int BackgroundThreadUtil::GetFileFromUidDirectly(int uid, int sender_uid,
                                                 const std::vector<uiadaptor::HostAddressData>& addresses,
                                                 int64_t file_size, const std::string& file_url,
                                                 const std::string& file_full_path, const std::string& md5) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::GetFileFromUidDirectly";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter sender:%u file_url:%s file_full_path:%s", kFun,
                static_cast<unsigned>(sender_uid), file_url.c_str(), file_full_path.c_str());
  util::FileTransferP2pDownloadBaseInfo offer;
  // No registered offer gives kNothing; an offer that has already moved on gives kBusy. Nothing
  // has been changed at this point, so both returns need no cleanup.
  if (!m_file_transfer_manager.GetP2pDownloadBaseInfo(file_url, offer)) return kNothing;
  if (m_file_transfer_manager.GetTransferStatus(file_url) != util::kDirectReceiveOffered) return kBusy;
  // The offer as it came through the server names the sender and the size.
  if (sender_uid != offer.sender_uid || file_size != offer.file_size || file_full_path.empty()) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: sender %d / size %lld differ from the offer's %d / %lld", kFun, sender_uid,
                  static_cast<long long>(file_size), offer.sender_uid, static_cast<long long>(offer.file_size));
    return kBadArgument;
  }
  if (!m_ptr_chat_message_routines || !m_ptr_cache) return kNotStored;
  // This step is the claim. Two calls can both pass the status check above, but the move is
  // allowed from the offered status alone, so the second one gets kBusy and makes no second
  // message.
  if (!m_file_transfer_manager.GuardedTransferStep(file_url, util::kDirectReceiveAccepted,
                                                   {util::kDirectReceiveOffered})) {
    return kBusy;
  }
  int msg_id = 0, msg_unsent_seq = 0;
  auto notification = std::make_shared<uiadaptor::MessageDataNotification>();
  notification->transfer_direction = 1;
  // sender_uid goes in as the two-man session id, and ReceiveBlocks later reads the sender back
  // from there. If the message cannot be stored the entry is removed; left as accepted, it would
  // answer later attempts for this URL with kBusy.
  if (!CreateFileMessage(uid, kDirectKind, offer.two_man_session_id, sender_uid, msg_id, msg_unsent_seq,
                         notification->msg_data, uiadaptor::SENDING_STATUS_RECEIVING, 0, file_size, file_url,
                         file_full_path)) {
    m_file_transfer_manager.RemoveTransferEntry(file_url);
    return kNotStored;
  }
  const uiadaptor::MsgData& m = notification->msg_data;
  (void)UpdateLocalFilePathMapping(uid, m.session_id, m.two_man_session_id, m.msg_id, m.msg_unsent_seq, 0, 0,
                                   file_url, file_full_path, GetFileName(file_full_path));
  // A cancel that came before SetTransferMessage found no message to end, so it has to be ended
  // here. The 1 for focus_send_notify matters: with 0, the finish routine would see the missing
  // entry and return before touching the message.
  if (m_file_transfer_manager.GetTransferStatus(file_url) != util::kDirectReceiveAccepted) {
    // Cancelled while the message was made: it ends as stopped.
    PostFileTransferFinishedMessageToUi(uid, 2, kCancelled, uiadaptor::SENDING_STATUS_RECEIVE_FAILED, 1, 0, file_url,
                                        file_full_path, notification);
    return kCancelled;
  }
  // From here CancelFileTransfer finds the message and writes its end itself, which is why the
  // checks further down just return kCancelled.
  m_file_transfer_manager.SetTransferMessage(file_url, util::kDirectReceiveAccepted, m);
  ReportNewFileMessage(uid, m, 1);

  std::vector<std::string> skipped;
  const std::vector<uiadaptor::HostAddressData> usable = UsableDirectAddresses(addresses, &skipped);
  for (const std::string& s : skipped) WriteLevelLog(LOG_LEVEL_WARNING, "%s: address %s skipped", kFun, s.c_str());
  std::shared_ptr<util::ChatMsgFilter> link;
  size_t used = 0;
  // Addresses are tried in order and used stays at the one that answered, for reconnecting later.
  // With an empty list the loop does not run, link stays null and the transfer ends as kUnreached.
  for (; used < usable.size(); ++used) {
    if (m_file_transfer_manager.GetTransferStatus(file_url) != util::kDirectReceiveAccepted) return kCancelled;
    if (m_ptr_chat_message_routines->CreateShortConnection(usable[used].ip, usable[used].port, link)) break;
    WriteLevelLog(LOG_LEVEL_INFO, "%s: %s:%s not reached", kFun, usable[used].ip.c_str(), usable[used].port.c_str());
  }
  if (!link) {
    // There is no direct link to answer on, so the sender hears of the failure through the server.
    uiadaptor::P2pDirectFinishFileTransferRsp answer;
    (void)m_ptr_chat_message_routines->P2pDirectFinishFileTransferThroughServerAgent(uid, sender_uid, kReceiver,
                                                                                     kUnreached, answer, file_url, "");
    PostFileTransferFinishedMessageToUi(uid, 2, kUnreached, uiadaptor::SENDING_STATUS_RECEIVE_FAILED, 0, 0, file_url,
                                        file_full_path, notification);
    return kUnreached;
  }

  util::FileTransferInfo info;
  const std::string tmp = util::FileTransferManager::DataFilePath(file_full_path);
  const std::string cfg = util::FileTransferManager::StateFilePath(file_full_path);
  // Earlier blocks are kept if the saved state has the same MD5 and size, belongs to a download
  // and its completed blocks still verify. The load comes first because it fills the info that the
  // other conditions read.
  bool resumed = m_file_transfer_manager.LoadTransferState(info, file_full_path) && info.file_md5 == md5 &&
                 info.file_size == file_size && !info.if_upload &&
                 m_file_transfer_manager.VerifyCompletedBlocks(info, file_full_path);
  if (!resumed) {
    (void)RemoveIfThere(tmp, nullptr);
    (void)RemoveIfThere(cfg, nullptr);
    // A rejected state may have left its values in info, so it starts again from an empty one,
    // after both old files are gone.
    info = util::FileTransferInfo();
    info.transfer_type = 2;
    info.if_upload = false;
    info.local_path = file_full_path;
    info.file_url = file_url;
    info.file_size = file_size;
    info.file_md5 = md5;
    info.block_size = util::kDefaultBlockSize;
    info.block_count = util::BlockCountFor(file_size, info.block_size);
    if (!m_file_transfer_manager.CreateTransferState(info, file_full_path)) {
      uiadaptor::P2pDirectFinishFileTransferRsp answer;
      (void)m_ptr_chat_message_routines->P2pDirectFinishFileTransfer(*link, uid, kReceiver, kFailed, answer, file_url,
                                                                     "");
      PostFileTransferFinishedMessageToUi(uid, 2, kNoFile, uiadaptor::SENDING_STATUS_RECEIVE_FAILED, 0, 0,
                                          file_url, file_full_path, notification);
      return kNoFile;
    }
  }
  // A resumed state can carry the URL of an earlier offer. The blocks are requested, and the
  // status is looked up, under this field, so it has to be the current one.
  info.file_url = file_url;
  m_file_transfer_manager.SetTransferInfo(info);
  return ReceiveBlocks(uid, *link, usable, used, info, md5, notification);
}

// Returns 0 once the file is in place, otherwise the code of the failure. The link object stays
// the same throughout: a reconnect refreshes it in place, using the address at address_index.
int BackgroundThreadUtil::ReceiveBlocks(int uid, util::ChatMsgFilter& link,
                                        const std::vector<uiadaptor::HostAddressData>& addresses, size_t address_index,
                                        util::FileTransferInfo& info, const std::string& md5,
                                        const std::shared_ptr<uiadaptor::MessageDataNotification>& notification) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::GetFileFromUidDirectly";
  ChatMessageRoutines& r = *m_ptr_chat_message_routines;
  const std::string& url = info.file_url;
  const std::string& path = info.local_path;
  const uiadaptor::MsgData& m = notification->msg_data;
  const int sender = m.two_man_session_id;
  // Tells the sender how the transfer ended, over the direct link. The result is ignored, since
  // nothing on this side depends on it.
  auto finish = [&](int code) {
    uiadaptor::P2pDirectFinishFileTransferRsp answer;
    (void)r.P2pDirectFinishFileTransfer(link, uid, kReceiver, code, answer, url, "");
  };
  // Two codes, for two readers: told goes to the sender and code is kept in the message. After a
  // wrong sum, for example, the sender hears kFailed while the message records kWrongMd5.
  auto fail = [&](int told, int code) {
    finish(told);
    PostFileTransferFinishedMessageToUi(uid, 2, code, uiadaptor::SENDING_STATUS_RECEIVE_FAILED, 0, 0, url, path,
                                        notification);
    return code;
  };
  auto wanted = [&] { return m_file_transfer_manager.GetTransferStatus(url) == util::kDirectReceiveAccepted; };
  bool first = true;
  for (int64_t index = 0; index < info.block_count; ++index) {
    // Blocks finished in an earlier attempt are passed over; this is where resuming saves work.
    if (info.blocks[static_cast<size_t>(index)].status == util::kBlockTransferred) continue;
    // With a block size of 1000, index 3 starts at byte 3000. The index is 64 bits wide, so the
    // product does not wrap at 4 GB.
    const int64_t offset = index * info.block_size;
    // The first report gives the starting offset, so a resumed transfer does not appear to begin
    // at zero: with blocks 0 to 3 of 1000 bytes done, it says 4000.
    if (first) {
      SendFileTransferStatusToUI(2, 1, 0, sender, m.pre_msg_id, m.pre_msg_unsent_seq, info.file_size, offset, 1, url,
                                 path);
      first = false;
    }
    uiadaptor::P2pDirectGetFileByUrlRsp block;
    // A nonzero return means the request itself failed and is tried again without a limit, until
    // it succeeds, the transfer is cancelled or the program stops. A refusal by the sender comes
    // in m_rcode instead and ends the transfer below.
    for (;;) {
      if (!wanted()) {
        finish(kCancelled);
        return kCancelled;
      }
      // Emptied before each try, so that a failed attempt leaves no bytes behind in the next
      // answer.
      block = uiadaptor::P2pDirectGetFileByUrlRsp();
      if (r.P2pDirectGetFileByUrl(link, uid, info.block_size, index, offset, block, url) == 0) break;
      // The link is lost: reconnect while the transfer is still wanted.
      for (;;) {
        if (!wanted()) {
          finish(kCancelled);
          return kCancelled;
        }
        const uiadaptor::HostAddressData& a = addresses[address_index];
        if (r.RefreshShortConnection(a.ip, a.port, &link)) break;
        if (!PauseUnlessStopped(m_timings.direct_reconnect_pause_ms)) return kCancelled;
      }
      // The pause also follows a successful reconnect; otherwise a link that opens but fails each
      // request would make this loop spin.
      if (!PauseUnlessStopped(m_timings.direct_reconnect_pause_ms)) return kCancelled;
    }
    if (block.m_rcode != 0) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: block %lld of %s refused: %d %s", kFun, static_cast<long long>(index),
                    url.c_str(), block.m_rcode, block.m_rmsg.c_str());
      return fail(kFailed, block.m_rcode);
    }
    util::FileTransferBlockState state;
    state.status = util::kBlockTransferred;
    state.check = block.file_verify_bytes.empty() ? std::string(1, '\0') : block.file_verify_bytes.substr(0, 1);
    std::string error;
    // The bytes are written before the block is recorded as done. Stopping in between costs one
    // repeated block; in the other order the state could claim a block that was never written.
    const int32_t written = m_file_transfer_manager.WriteFileBlock(info, index, block.file_response_bytes, state, error);
    if (written != 0) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: block %lld not written: %s", kFun, static_cast<long long>(index),
                    error.c_str());
      return fail(kFailed, written);
    }
    if (!m_file_transfer_manager.UpdateBlockState(info, static_cast<int32_t>(index), state, path)) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: block %lld not recorded in %s", kFun, static_cast<long long>(index),
                    path.c_str());
      return fail(kFailed, kNoFile);
    }
    // Progress is thinned out to every tenth index and the last: 25 blocks fetched from the start
    // report at 0, 10, 20 and 24.
    if (index % 10 == 0 || index == info.block_count - 1)
      SendFileTransferStatusToUI(2, 1, 0, sender, m.pre_msg_id, m.pre_msg_unsent_seq, info.file_size,
                                 offset + static_cast<int64_t>(block.file_response_bytes.size()), 0, url, path);
  }
  // Marking the transfer done closes it to cancelling, since CancelFileTransfer refuses this
  // status. If a cancel came first the step fails, and the file is not put in place.
  if (!m_file_transfer_manager.ChangeTransferStatus(util::kDirectReceiveDone, url)) {
    finish(kCancelled);
    return kCancelled;
  }
  const std::string tmp = util::FileTransferManager::DataFilePath(path);
  const std::string cfg = util::FileTransferManager::StateFilePath(path);
  // The block sums catch little: the whole file must be the one offered.
  std::string sum;
  // On a mismatch both files go, so the next attempt starts over instead of resuming from blocks
  // already known to add up to the wrong file.
  if (util::GetFileMd5Base64(tmp, sum) != 0 || sum != md5) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: the MD5 of %s is '%s', the offer's '%s'", kFun, url.c_str(), sum.c_str(),
                  md5.c_str());
    (void)RemoveIfThere(tmp, nullptr);
    (void)RemoveIfThere(cfg, nullptr);
    return fail(kFailed, kWrongMd5);
  }
  // A failed rename keeps the data and the state, so a later attempt can find its blocks complete
  // and come straight back to this point.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "oss_get_object_to_file boost::filesystem::rename :%s->%s, failed, errstr:%s",
                  tmp.c_str(), path.c_str(), std::strerror(errno));
    return fail(kFailed, kNotRenamed);
  }
  std::string why;
  // The state file goes after the rename, because until then it is what makes resuming possible.
  if (!RemoveIfThere(cfg, &why)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "oss_get_object_to_file boost::filesystem::remove :%s, failed, errstr:%s",
                  cfg.c_str(), why.c_str());
    return fail(kFailed, kNotRenamed);
  }
  // The sender hears of success only after the sum matched and the file has its final name.
  finish(0);
  PostFileTransferFinishedMessageToUi(uid, 2, 0, uiadaptor::SENDING_STATUS_RECEIVED, 0, 0, url, path, notification);
  return 0;
}

}  // namespace bussiness
