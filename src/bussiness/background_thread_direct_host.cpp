// The direct-transfer thread: peers' block requests for a file offered here,
// offers of files to this client, finish notices of either side, and the
// sweep that ends a send whose peer link stayed closed.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "bussiness/direct_transfer_checks.h"
#include "common/log_manager.h"
#include "store/database_util.h"
#include "platform/clock.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_notification_v1.h"

namespace bussiness {
namespace {

using namespace direct_codes;

// The least gap between two sweeps on passes that find the queue empty; a pass that took an entry
// sweeps whatever the gap.
constexpr int64_t kSweepEveryMs = 1000;

}  // namespace

// Each pass takes at most one entry, sweeps when due, then either handles the entry or waits. The
// try block sits inside the loop, so an exception costs the entry in hand and not the thread; an
// entry already popped is not put back.
void BackgroundThreadUtil::P2PFileNotificationThread() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::P2PFileNotificationThread";
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread start", kFun);
  int64_t last_sweep = platform::NowMillis();
  while (!IsStopRequested()) {
    // Read after the empty check instead, the count could already include an entry queued in
    // between, and the wait would begin with work pending.
    const uint64_t seen = QueueWakeCount();  // before the queue: see DrainQueue
    uiadaptor::NotificationPtr entry;
    {
      // Held for the pop only, so whoever queues an entry does not wait behind a block read or a
      // send.
      std::lock_guard<std::mutex> hold(m_msg_for_p2p_host_queue_mutex);
      if (!m_msg_for_p2p_host_queue.empty()) {
        entry = m_msg_for_p2p_host_queue.front();
        m_msg_for_p2p_host_queue.pop_front();
      }
    }
    try {
      // A closed link is noticed also while no peer sends anything.
      const int64_t now = platform::NowMillis();
      // With the last sweep at 5000 and no entry, a pass at 5400 skips the sweep and one at 6000
      // runs it.
      if (entry || now - last_sweep >= kSweepEveryMs) {
        // Set before the sweep, so one that throws is not repeated at once on the next empty pass.
        last_sweep = now;
        SweepClosedDirectConnections();
      }
      // The wait comes after the sweep; continue then goes back to the stop check and takes a
      // fresh wake count.
      if (!entry) {
        WaitForQueueWake(seen);
        continue;
      }
      HandleDirectTransferEntry(entry);
    } catch (const std::exception& e) {
      WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(), kFun);
    } catch (...) {
      WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s", kFun);
    }
  }
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread end", kFun);
}

// Withdraws a pending expiry: ServeBlockRequest calls this when the peer asks for a block again,
// so the sweep no longer ends that send. A name that is not listed changes nothing.
void BackgroundThreadUtil::RemoveClosedDirectConnection(const std::string& name) {
  std::lock_guard<std::mutex> hold(m_closed_direct_connections_mutex);
  for (auto it = m_closed_direct_connections.begin(); it != m_closed_direct_connections.end(); ++it) {
    if (it->name == name) {
      m_closed_direct_connections.erase(it);
      // Leaves at once because erase has invalidated the iterator the loop would advance.
      return;
    }
  }
}

// Works in two steps: expired names are moved out of the list under the lock, then cancelled
// without it. As a name leaves the list before its cancel, a later sweep does not cancel the same
// entry again.
void BackgroundThreadUtil::SweepClosedDirectConnections() {
  std::vector<std::string> expired;
  {
    std::lock_guard<std::mutex> hold(m_closed_direct_connections_mutex);
    const int64_t now = platform::NowMillis();
    auto& list = m_closed_direct_connections;
    for (auto it = list.begin(); it != list.end();) {
      // The limit itself still counts as alive: with a limit of 30000, a link closed at 100000
      // stays at 130000 and expires at 130001.
      if (now - it->time > m_timings.direct_closed_link_ms) {
        expired.push_back(it->name);
        // erase returns the following entry, so only the other branch advances.
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Cancelled outside the lock: the link's close report takes it too.
  for (const std::string& name : expired) (void)CancelFileTransfer(OwnUid(), kClosedLink, 0, 1, name);
}

// Picks the handler by the type number, then checks the real class with a cast; an entry whose
// class does not match its type is dropped without a log line.
void BackgroundThreadUtil::HandleDirectTransferEntry(const uiadaptor::NotificationPtr& entry) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::P2PFileNotificationThread";
  switch (entry->GetType()) {
    case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_GET_FILE_BY_URL_REQ:
      if (auto* request = dynamic_cast<uiadaptor::P2pDirectGetFileByUrlReqNotification*>(entry.get()))
        ServeBlockRequest(*request);
      break;
    case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ:
      // Kept as a shared pointer, unlike the other two cases, because TakeDirectOffer passes the
      // offer on to NotifyUI.
      if (auto offer = std::dynamic_pointer_cast<uiadaptor::P2PDirectSendFileNotification>(entry))
        TakeDirectOffer(offer);
      break;
    case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ:
      if (auto* notice = dynamic_cast<uiadaptor::FinishFileTransferNotification*>(entry.get()))
        TakeFinishNotice(*notice);
      break;
    default:
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s :processing unknow notification type(%u),", kFun,
                    static_cast<unsigned>(entry->GetType()));
      break;
  }
}

// First settles whether the request may be served, then reads the block, answers over the direct
// link and reports to the UI. A refusal is answered too, with its code and text, but reads nothing
// from the file.
void BackgroundThreadUtil::ServeBlockRequest(const uiadaptor::P2pDirectGetFileByUrlReqNotification& request) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::P2PFileNotificationThread";
  const std::string& url = request.file_url;
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s :processing CHATMESSAGETYPE_P2P_DIRECT_GET_FILE_BY_URL_REQ, file_url = %s, block_index = %s, "
                "block_size = %u,",
                kFun, url.c_str(), std::to_string(request.file_block_index).c_str(),
                static_cast<unsigned>(request.file_block_size));
  uiadaptor::P2pDirectGetFileByUrlRsp reply;
  reply.file_url = url;
  reply.file_block_index = request.file_block_index;
  util::FileTransferInfo info;
  uiadaptor::MsgData message;
  bool first = false;
  bool serve = false;
  // An unknown URL and a record that is not an upload get the same answer, so a peer cannot fetch
  // from a file this client is itself receiving.
  if (!m_file_transfer_manager.GetTransferInfo(url, info) || !info.if_upload) {
    reply.m_rcode = -101;
    reply.m_rmsg = "GetDownloadStatesCache failed!";
  } else if (!m_file_transfer_manager.GetTransferMessage(url, message) ||
             (reply.m_rcode = CheckBlockRequest(request.source_id, message.two_man_session_id,
                                                request.file_block_index, info.block_count)) == kCancelled) {
    // Only the peer the file was offered to may fetch it; a refusal changes nothing.
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: block request for %s from uid %d, offered to %d: refused", kFun,
                  url.c_str(), request.source_id, message.two_man_session_id);
    // Set here for both ways into this branch: when no message is found, the condition stops
    // before it assigns m_rcode.
    reply.m_rcode = kCancelled;
    reply.m_rmsg = "host user cancel!";
  } else if (reply.m_rcode != 0) {
    reply.m_rmsg = "block_index is out of range!";
  } else {
    RemoveClosedDirectConnection(url);
    // Stored back in the transfer record, so that one request carries the first flag to the UI and
    // later ones find it already set.
    if (!info.first_request_seen) {
      first = true;
      info.first_request_seen = true;
      m_file_transfer_manager.SetTransferInfo(info);
    }
    const int status = m_file_transfer_manager.GetTransferStatus(url);
    // A peer may ask again after delivery: the send then steps back from delivered to fetching.
    // The step names delivered as its required start, and if it fails, or the status is any other,
    // the request is answered as cancelled.
    serve = status == util::kDirectSendFetching ||
            (status == util::kDirectSendDelivered &&
             m_file_transfer_manager.GuardedTransferStep(url, util::kDirectSendFetching, {util::kDirectSendDelivered}));
    if (!serve) {
      reply.m_rcode = kCancelled;
      reply.m_rmsg = "host user cancel!";
    }
  }
  if (serve) {
    util::FileTransferBlockState state;
    std::string error;
    reply.m_rcode = m_file_transfer_manager.ReadFileBlock(info, request.file_block_index, reply.file_response_bytes,
                                                          state, error);
    if (reply.m_rcode == 0) {
      // Taken from the bytes read, not from the requested block size, so a short last block is
      // described exactly.
      reply.file_block_actrual_length = static_cast<int64_t>(reply.file_response_bytes.size());
      reply.file_verify_method = 1;
      reply.file_verify_bytes = state.check;
    } else {
      reply.m_rmsg = error;
      // A failed read must not send partial bytes beside its error code.
      reply.file_response_bytes.clear();
    }
  }
  if (request.direct_connection) {
    (void)util::MessageHanderP2pDirectGetFileByUrlNotificationV1::AsyncSendMessage(
        *request.direct_connection, OwnUid(), static_cast<uint32_t>(request.seq), reply);
    // Every link that serves the URL reports its closing under it.
    if (serve) request.direct_connection->SetTransferName(url);
  }
  // Refusals end here; a failed read goes on, since serve stays true.
  if (!serve) return;
  // Every block read is reported, a failed one only at each tenth index and at the last: with 25
  // blocks, failures at 0, 10, 20 and 24 reach the UI.
  const bool report = reply.m_rcode == 0 || request.file_block_index % 10 == 0 ||
                      request.file_block_index == info.block_count - 1;
  if (report)
    SendFileTransferStatusToUI(2, 0, 0, request.source_id, 0, 0, static_cast<uint64_t>(info.file_size),
                               static_cast<uint64_t>(request.file_successful_download_bytes), first ? 1 : 0, url,
                               GetFileName(info.local_path));
}

// Checks the offer, answers its sender, then records it and tells the UI. Nothing is accepted
// here; the record only makes the offer known.
void BackgroundThreadUtil::TakeDirectOffer(const std::shared_ptr<uiadaptor::P2PDirectSendFileNotification>& offer) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::P2PFileNotificationThread";
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s :processing CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ, file_url = %s, original_file_name = %s, "
                "file_size = %s, md5 = %s,",
                kFun, offer->file_url.c_str(), offer->original_file_name.c_str(),
                std::to_string(offer->file_size).c_str(), offer->md5.c_str());
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  if (!r || !m_ptr_cache) return;
  const int uid = OwnUid();
  const int sender = offer->source_id;
  // Comes before the session lookup below; until the cache is loaded, the sender gets
  // kSessionsNotLoaded and nothing is recorded.
  if (!m_ptr_cache->IsLatestSessionsCacheLoaded()) {
    (void)r->AnswerRelayedOffer(uid, sender, offer->seq, kSessionsNotLoaded);
    return;
  }
  // The sizes shape the state file: an offer this client would never make is
  // refused before anything is kept, and its sender told so.
  const std::string bad = CheckOfferSizes(offer->file_size, offer->file_block_size, offer->file_block_count);
  // The sender hears of a refusal twice: as the answer to its request, and as a finish notice with
  // kFailed that names the URL.
  if (!bad.empty() || offer->file_url.empty() || sender <= 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: offer %s from uid %d refused: %s", kFun, offer->file_url.c_str(), sender,
                  bad.empty() ? "no URL or sender" : bad.c_str());
    (void)r->AnswerRelayedOffer(uid, sender, offer->seq, kBadArgument);
    (void)r->AsyncP2pDirectFinishFileTransferThroughServerAgent(uid, sender, 1, kFailed, offer->file_url, "");
    return;
  }
  (void)r->AnswerRelayedOffer(uid, sender, offer->seq, 0);
  // Placed after the answer, so a repeated offer is acknowledged again but neither recorded nor
  // shown twice.
  if (m_file_transfer_manager.GetTransferStatus(offer->file_url) != util::kTransferNone) return;
  int session_id = 0;
  if (FindOrCreateTwoManSession(uid, sender, true, session_id) != 0) return;
  util::FileTransferP2pDownloadBaseInfo record;
  record.two_man_session_id = session_id;
  record.sender_uid = sender;
  record.file_url = offer->file_url;
  record.file_size = offer->file_size;
  record.original_file_name = offer->original_file_name;
  // The status check above and this insert are separate steps; only the call that really adds the
  // record notifies the UI.
  if (!m_file_transfer_manager.AddP2pDownloadBaseInfoIfAbsent(record)) return;
  NotifyUI(offer);
}

// Ends an offer that the user never accepted by creating its chat message already marked as
// failed, then posting the finish with that message. False means the message could not be created
// and nothing was posted.
bool BackgroundThreadUtil::EndUnacceptedOffer(int uid, const util::FileTransferP2pDownloadBaseInfo& offer,
                                              int error_code) {
  int msg_id = 0, msg_unsent_seq = 0;
  auto notification = std::make_shared<uiadaptor::MessageDataNotification>();
  notification->transfer_direction = 1;
  // Fills notification->msg_data, so it must run before the post. A size of zero or less is passed
  // as 1.
  if (!CreateFileMessage(uid, 2, offer.two_man_session_id, offer.sender_uid, msg_id, msg_unsent_seq,
                         notification->msg_data, uiadaptor::SENDING_STATUS_RECEIVE_FAILED, 0,
                         offer.file_size > 0 ? offer.file_size : 1, offer.file_url, offer.original_file_name)) {
    return false;
  }
  PostFileTransferFinishedMessageToUi(uid, 2, error_code, uiadaptor::SENDING_STATUS_RECEIVE_FAILED, 1, 0,
                                      offer.file_url, "", notification);
  return true;
}

// Acknowledges the notice by the road it came, then acts on it by its direction. A notice from
// anyone but the transfer's own peer changes nothing beyond that acknowledgement.
void BackgroundThreadUtil::TakeFinishNotice(const uiadaptor::FinishFileTransferNotification& notice) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::P2PFileNotificationThread";
  const std::string& url = notice.file_url;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :processing CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ, file_url = %s,",
                kFun, url.c_str());
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  if (!r) return;
  const int uid = OwnUid();
  const int peer = notice.source_id;
  // Answered before any check, so a peer also gets its acknowledgement for a URL that is unknown
  // or already finished.
  if (notice.direct_connection) {
    uiadaptor::P2pDirectFinishFileTransferRsp answer;
    (void)util::MessageHanderP2pDirectFinishFileTransferNotificationV1::AsyncSendMessage(
        *notice.direct_connection, uid, static_cast<uint32_t>(notice.seq), answer);
  } else {
    (void)r->AnswerRelayedFinish(uid, peer, notice.seq, 0);
  }
  const int status = m_file_transfer_manager.GetTransferStatus(url);
  uiadaptor::MsgData message;
  // Requiring contents here is what allows the later call to front().
  const bool has_message = m_file_transfer_manager.GetTransferMessage(url, message) && !message.contents.empty();
  // The notice's requestor says which side sent it, whatever road it took.
  if (notice.transfer_direction == 0) {
    // From the sender: this client receives.
    const int code = notice.result_code == kNotAllowed ? kNotAllowed : kSenderCancelled;
    // An unaccepted offer is matched to its sender through the offer record, an accepted one
    // through its message's two_man_session_id.
    if (status == util::kDirectReceiveOffered) {
      util::FileTransferP2pDownloadBaseInfo offer;
      if (!m_file_transfer_manager.GetP2pDownloadBaseInfo(url, offer) || offer.sender_uid != peer) return;
      (void)EndUnacceptedOffer(uid, offer, code);
    } else if (status == util::kDirectReceiveAccepted) {
      if (!has_message || message.two_man_session_id != peer) return;
      (void)CancelFileTransfer(uid, code, 1, 1, url);
      // Follows the cancel, which is given only the URL to find the transfer by.
      m_file_transfer_manager.RemoveTransfer(url);
    }
    return;
  }
  // From the receiver: this client sends.
  if (!has_message || message.two_man_session_id != peer) return;
  // A late or repeated notice for a send that has already ended stops here, so its result is not
  // posted again.
  if (status != util::kDirectSendOffered && status != util::kDirectSendDelivered &&
      status != util::kDirectSendFetching) {
    return;
  }
  auto ending = std::make_shared<uiadaptor::MessageDataNotification>();
  ending->msg_data = message;
  ending->transfer_direction = 0;
  // The peer's own code is not passed on: 0 becomes 0 with SENT, while a 7 becomes kPeerFailed
  // with SEND_FAILED.
  const bool ok = notice.result_code == 0;
  std::string path;
  // The path stays empty when the first content is not a file.
  if (auto file = std::dynamic_pointer_cast<uiadaptor::MessageContentFile>(message.contents.front()))
    path = file->file_full_path;
  PostFileTransferFinishedMessageToUi(uid, 2, ok ? 0 : kPeerFailed,
                                      ok ? uiadaptor::SENDING_STATUS_SENT : uiadaptor::SENDING_STATUS_SEND_FAILED, 0,
                                      0, url, path, ending);
}

}  // namespace bussiness
