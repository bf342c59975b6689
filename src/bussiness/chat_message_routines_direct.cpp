// The direct file service and the requests of a direct transfer: the peer
// listener on its own I/O thread, the outgoing links to a peer's listener,
// and the offer and finish notices through the server's relay.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "bussiness/chat_message_routines.h"
#include "bussiness/direct_address_filter.h"
#include "common/log_manager.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_v1.h"
#include "protocol/service_manager.h"

namespace bussiness {
namespace {

// Stands for both a missing main link and a non-zero result of the protocol call; the protocol's
// own number is dropped. A refusal by the other side is different: the method returns 0 and the
// refusal is in reply.m_rcode.
constexpr int kRequestFailed = -996;
// CreateDirectFileService returns this after shutdown as well as when listening fails.
constexpr int kNoLocalPort = -110;
// No usable address to offer. The listener may already be running when this is returned.
constexpr int kNoAddress = -999;

// Request timeout relative to 10000 ms: 5000 gives 0.5, 20000 gives 2.0. CreateShortConnection
// hands the factor to each new link.
double ScaleOf(const ConnectionTimings& timings) { return static_cast<double>(timings.request_timeout_ms) / 10000.0; }

int Mapped(int result) { return result == 0 ? 0 : kRequestFailed; }

}  // namespace

// Call it before CreateDirectFileService: the limits are copied here and read only while a
// listener is being built.
void ChatMessageRoutines::SetDirectServiceLimits(const util::ServiceManagerLimits& limits) {
  std::lock_guard<std::mutex> hold(m_direct_service_mutex);
  m_peer_limits = std::make_unique<util::ServiceManagerLimits>(limits);
  // Limits that start at kBasePort leave m_listen_port as it was; a different first port replaces
  // it and is what listen_port gets first.
  if (limits.first_port != util::ServiceManager::kBasePort) m_listen_port = limits.first_port;
}

// Starts the listener if there is none, otherwise reuses it, then fills addresses with what a peer
// may connect to. Returns 0 only with at least one address. The service mutex is held to the end,
// so two callers at once cannot build two listeners.
int ChatMessageRoutines::CreateDirectFileService(std::vector<uiadaptor::HostAddressData>& addresses) {
  static const char* kFun = "bussiness::ChatMessageRoutines::CreateDirectFileService";
  std::lock_guard<std::mutex> hold(m_direct_service_mutex);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter", kFun);
  std::shared_ptr<util::ServiceManager> listener;
  {
    std::lock_guard<std::mutex> peers(m_peer_mutex);
    // StopDirectFileService sets this flag, and from then on no listener is started here.
    if (m_peer_shut) return kNoLocalPort;
    listener = m_peer_listener;
  }
  if (!listener) {
    // Kept in a member because the listener refers to it and the I/O thread runs it, so it has to
    // outlive both.
    if (!m_peer_io) m_peer_io = std::make_unique<boost::asio::io_context>();
    const util::ServiceManagerLimits limits = m_peer_limits ? *m_peer_limits : util::ServiceManagerLimits();
    listener = std::make_shared<util::ServiceManager>(*m_peer_io, this, limits);
    int port = m_listen_port;
    // The listener is published in m_peer_listener only after this succeeds, so a failed attempt
    // leaves the next call free to try again.
    if (!listener->listen_port(port)) {
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s : listen local port failed", kFun);
      return kNoLocalPort;
    }
    m_listen_port = port;
    {
      std::lock_guard<std::mutex> peers(m_peer_mutex);
      m_peer_listener = listener;
    }
    // A stopped io_context makes run() return at once; restart() clears that state and must come
    // before the thread enters run().
    m_peer_io->restart();
    boost::asio::io_context* io = m_peer_io.get();
    // Assigning over a joinable std::thread would terminate the process. The thread is started
    // only while m_peer_listener is empty, and StopDirectFileService, which empties it, also sets
    // m_peer_shut.
    m_peer_thread = std::thread([io] {
      // The guard keeps run() from returning while no handler is pending, for instance before the
      // first accept is queued.
      auto work = boost::asio::make_work_guard(*io);
      // An exception that left the thread function would terminate the process, so it ends in the
      // log.
      try {
        io->run();
      } catch (const std::exception& e) {
        WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(), "bussiness::ChatMessageRoutines::PeerIo");
      }
    });
    listener->start_accept();
  }
  std::vector<uiadaptor::HostAddressData> local;
  std::shared_ptr<MainLink> link = Link();
  // A failure here leaves the listener up; the next call finds it and repeats only the address
  // look-up.
  if (!link || !link->GetLocalHostIpList(local)) return kNoAddress;
  addresses = FilterDirectAddresses(local);
  for (uiadaptor::HostAddressData& entry : addresses) entry.port = std::to_string(m_listen_port);
  return addresses.empty() ? kNoAddress : 0;
}

// Sets the flag and takes the listener and links out under m_peer_mutex, then stops them with that
// mutex released. A second call finds nothing left to detach or join. It must not run on the I/O
// thread, which cannot join itself.
void ChatMessageRoutines::StopDirectFileService() {
  std::shared_ptr<util::ServiceManager> listener;
  std::vector<std::shared_ptr<util::ChatMsgFilter>> links;
  {
    std::lock_guard<std::mutex> peers(m_peer_mutex);
    m_peer_shut = true;
    listener.swap(m_peer_listener);
    // The list holds weak pointers; the strong copies keep each link alive while Stop() runs on
    // it.
    for (const auto& weak : m_peer_links)
      if (auto live = weak.lock()) links.push_back(live);
    m_peer_links.clear();
  }
  // Outgoing links first: a receive blocked on one returns at once.
  for (const auto& l : links) l->Stop();
  links.clear();
  // Taken only after m_peer_mutex is released: CreateDirectFileService locks the service mutex
  // first and the peer mutex inside it, and nesting them the other way round could deadlock.
  std::lock_guard<std::mutex> hold(m_direct_service_mutex);
  if (listener) listener->stop();  // while the I/O thread still runs
  // stop() ends run() in spite of the work guard; without it the join below would wait forever.
  if (m_peer_io) m_peer_io->stop();
  if (m_peer_thread.joinable()) m_peer_thread.join();
}

// The pointer is copied under the lock and used after it, so m_peer_mutex is not held during
// remove_session. Without a listener nothing happens.
void ChatMessageRoutines::RemovePeerSession(int peer_id) {
  std::shared_ptr<util::ServiceManager> listener;
  {
    std::lock_guard<std::mutex> peers(m_peer_mutex);
    listener = m_peer_listener;
  }
  if (listener) listener->remove_session(peer_id);
}

// Builds a link with the two direct handlers, lists it for shutdown and connects it. The link
// parameter is set only on success; a filter that fails to connect is released on return, and its
// expired entry is removed by a later call.
bool ChatMessageRoutines::CreateShortConnection(const std::string& ip, const std::string& port,
                                                std::shared_ptr<util::ChatMsgFilter>& link) {
  static const char* kFun = "bussiness::ChatMessageRoutines::CreateShortConnection";
  try {
    auto filter = std::make_shared<util::ChatMsgFilter>(nullptr);
    filter->SetTimeoutScale(ScaleOf(m_timings));
    // These two handlers serve P2pDirectGetFileByUrl and P2pDirectFinishFileTransfer, and both are
    // in place before the link connects.
    filter->RegisterHandler(std::make_shared<util::MessageHanderP2pDirectGetFileByUrlV1>());
    filter->RegisterHandler(std::make_shared<util::MessageHanderP2pDirectFinishFileTransferV1>());
    {
      std::lock_guard<std::mutex> peers(m_peer_mutex);
      // Flag check and listing share one lock: either this call sees the shutdown, or
      // StopDirectFileService finds the link in the list, even while it is still connecting.
      if (m_peer_shut) return false;
      m_peer_links.erase(std::remove_if(m_peer_links.begin(), m_peer_links.end(),
                                        [](const auto& weak) { return weak.expired(); }),
                         m_peer_links.end());
      m_peer_links.push_back(filter);
    }
    if (!filter->ConnectSync(ip, port)) return false;
    link = filter;
    return true;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(), kFun);
    return false;
  }
}

// Reconnects the same filter object, so its handlers and its entry in m_peer_links stay valid. A
// null link gives false, and the lock is released before the reconnect.
bool ChatMessageRoutines::RefreshShortConnection(const std::string& ip, const std::string& port,
                                                 util::ChatMsgFilter* link) {
  try {
    {
      std::lock_guard<std::mutex> peers(m_peer_mutex);
      if (m_peer_shut) return false;
    }
    return link && link->ReConnectSync(ip, port);
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(),
                  "bussiness::ChatMessageRoutines::RefreshShortConnection");
    return false;
  }
}

// Sends the offer over the main link. A return of 0 means only that a reply came; whether the
// offer was accepted has to be read from reply.m_rcode.
int ChatMessageRoutines::P2pDirectSendFile(int uid, int peer_uid, const std::vector<uiadaptor::HostAddressData>& addresses,
                                           int64_t file_size, int block_size, int64_t block_count,
                                           uiadaptor::P2pDirectSendFileRsp& reply, const std::string& file_url,
                                           const std::string& original_file_name, const std::string& md5) {
  static const char* kFun = "bussiness::ChatMessageRoutines::P2pDirectSendFile";
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s : enter file_url:%s original_file_name:%s file_size:%s file_block_size:%u file_block_count:%s "
                "file_md5:%s",
                kFun, file_url.c_str(), original_file_name.c_str(), std::to_string(file_size).c_str(),
                static_cast<unsigned>(block_size), std::to_string(block_count).c_str(), md5.c_str());
  std::shared_ptr<MainLink> link = Link();
  if (!link) return kRequestFailed;
  const int result = link->P2pDirectSendFile(uid, peer_uid, addresses, file_size, block_size, block_count, reply,
                                             file_url, original_file_name, md5);
  if (result != 0) return kRequestFailed;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// Runs over a peer link, not the main link; CreateShortConnection makes links with the handler
// this request needs.
int ChatMessageRoutines::P2pDirectGetFileByUrl(util::ChatMsgFilter& link, int uid, int block_size, int64_t block_index,
                                               int64_t received_bytes, uiadaptor::P2pDirectGetFileByUrlRsp& reply,
                                               const std::string& file_url) {
  const int result = util::MessageHanderP2pDirectGetFileByUrlV1::SyncSendMessage(link, uid, block_size, block_index,
                                                                                received_bytes, &reply, file_url);
  if (result != 0) return kRequestFailed;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on rcode:%d", "bussiness::ChatMessageRoutines::P2pDirectGetFileByUrl",
                reply.m_rcode);
  return 0;
}

int ChatMessageRoutines::P2pDirectFinishFileTransfer(util::ChatMsgFilter& link, int uid, int requestor,
                                                     int result_code, uiadaptor::P2pDirectFinishFileTransferRsp& reply,
                                                     const std::string& file_url, const std::string& result_text) {
  const int result = util::MessageHanderP2pDirectFinishFileTransferV1::SyncSendMessage(
      link, uid, requestor, result_code, &reply, file_url, result_text);
  if (result != 0) return kRequestFailed;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on rcode:%d", "bussiness::ChatMessageRoutines::P2pDirectFinishFileTransfer",
                reply.m_rcode);
  return 0;
}

// Takes peer_uid, which the direct variant does without: there the link itself leads to the peer,
// here the server has to be told whom to reach.
int ChatMessageRoutines::P2pDirectFinishFileTransferThroughServerAgent(
    int uid, int peer_uid, int requestor, int result_code, uiadaptor::P2pDirectFinishFileTransferRsp& reply,
    const std::string& file_url, const std::string& result_text) {
  std::shared_ptr<MainLink> link = Link();
  if (!link) return kRequestFailed;
  const int result = link->P2pDirectFinishFileTransferThroughServerAgent(uid, peer_uid, requestor, result_code, reply,
                                                                         file_url, result_text);
  if (result != 0) return kRequestFailed;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on rcode:%d",
                "bussiness::ChatMessageRoutines::P2pDirectFinishFileTransferThroughServerAgent", reply.m_rcode);
  return 0;
}

// There is no reply parameter, so 0 says that the main link took the notice, not that the peer
// answered it.
int ChatMessageRoutines::AsyncP2pDirectFinishFileTransferThroughServerAgent(int uid, int peer_uid, int requestor,
                                                                            int result_code,
                                                                            const std::string& file_url,
                                                                            const std::string& result_text) {
  std::shared_ptr<MainLink> link = Link();
  if (!link) return kRequestFailed;
  return Mapped(link->AsyncP2pDirectFinishFileTransferThroughServerAgent(uid, peer_uid, requestor, result_code,
                                                                         file_url, result_text));
}

// Answers an offer that came through the relay. Only m_rcode of the verdict is filled in; seq
// returns to its unsigned form, so a seq held as -1 goes out as 4294967295.
int ChatMessageRoutines::AnswerRelayedOffer(int uid, int peer_uid, int seq, int result_code) {
  std::shared_ptr<MainLink> link = Link();
  if (!link) return kRequestFailed;
  uiadaptor::P2pDirectSendFileRsp verdict;
  verdict.m_rcode = result_code;
  return Mapped(link->AnswerRelayedOffer(uid, peer_uid, static_cast<uint32_t>(seq), verdict));
}

// The counterpart for a relayed finish notice, with the same treatment of seq.
int ChatMessageRoutines::AnswerRelayedFinish(int uid, int peer_uid, int seq, int result_code) {
  std::shared_ptr<MainLink> link = Link();
  if (!link) return kRequestFailed;
  uiadaptor::P2pDirectFinishFileTransferRsp answer;
  answer.m_rcode = result_code;
  return Mapped(link->AnswerRelayedFinish(uid, peer_uid, static_cast<uint32_t>(seq), answer));
}

}  // namespace bussiness
