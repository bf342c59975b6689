// The peer listener: accepts the direct links of other clients that fetch a
// file this client offered. It binds the IPv4 any-address, port 40000 first
// and then up to 19 random ports from 40001 to 49999; every accepted link gets
// its own filter with the two handlers that serve a peer (block requests and
// the finish notice), all on the business layer's I/O service.
//
// Links are bounded: at most `max_links` at once (a link beyond that is
// accepted and closed at once), and a link that has brought no request for
// `idle_limit` is closed. A closed link's filter is never released on the I/O
// thread inside its own close: the last reference goes to a small reaper
// thread of the listener instead.
//
// Hold the listener by a shared pointer: completions refer to it weakly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "protocol/chat_msg_filter.h"
#include "protocol/chat_msg_owner.h"
#include "protocol/peer_link_activity.h"

namespace util {

class PeerFilterReaper;

struct ServiceManagerLimits {
  int max_links = 32;                                   // accepted links open at once
  std::chrono::milliseconds idle_limit{60000};          // no request for this long closes a link
  std::chrono::milliseconds accept_retry_delay{100};    // after an accept error other than a cancel
  int first_port = 40000;                               // 0: any free port (tests)
};

class ServiceManager : public std::enable_shared_from_this<ServiceManager> {
 public:
  using tcp = boost::asio::ip::tcp;
  // The bind step: a seam so the port rule can be tested without taking the
  // real ports. The default binds the acceptor.
  using BindStep = std::function<boost::system::error_code(tcp::acceptor&, const tcp::endpoint&)>;

  static constexpr int kBasePort = 40000;
  static constexpr int kBindAttempts = 20;

  // `owner` outlives the listener and forwards RemovePeerSession here.
  ServiceManager(boost::asio::io_context& io_service, ChatMsgOwner* owner,
                 const ServiceManagerLimits& limits = ServiceManagerLimits());
  ~ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  // Opens, binds and listens; writes the bound port into `port`. False after
  // 20 failed binds (port then holds a drawn port never tried) or when the
  // socket cannot be opened or listen fails. Any thread but the I/O thread.
  [[nodiscard]] bool listen_port(int& port);

  // Forgets every peer, closes every accepted link (their close reports run)
  // and the acceptor. Afterwards nothing is accepted. Any thread but the I/O
  // thread, while that thread still runs (else each open link waits out the
  // close limit).
  void stop();

  // The accept loop (I/O thread once listening).
  void start_accept();
  void handle_accept(const std::shared_ptr<ChatMsgFilter>& filter, const PeerLinkActivityPtr& activity,
                     const boost::system::error_code& error);

  // The peer map. add_session gives ids 0, 1, 2, ... never reused.
  int add_session(const std::shared_ptr<ChatMsgFilter>& filter, const PeerLinkActivityPtr& activity = nullptr);
  // Called from a link's close (I/O thread, that link's session mutex held).
  void remove_session(int id);

  size_t session_count() const;
  // Seams for tests.
  void SetBindStepForTesting(BindStep bind);
  void SetPortSeedForTesting(uint32_t seed);

 private:
  struct Peer {
    std::shared_ptr<ChatMsgFilter> filter;
    PeerLinkActivityPtr last_request_ms;
  };

  std::shared_ptr<ChatMsgFilter> NewPeerFilter(PeerLinkActivityPtr* activity);
  void ScheduleAccept(std::chrono::milliseconds delay);
  void ScheduleSweep();
  void Sweep();
  std::chrono::milliseconds SweepInterval() const;

  boost::asio::io_context& io_;
  ChatMsgOwner* const owner_;
  const ServiceManagerLimits limits_;
  std::shared_ptr<PeerFilterReaper> reaper_;

  // The acceptor and the timers are touched by the I/O thread and by stop:
  // always under this lock, never held while a session mutex is taken (the
  // map lock may be taken under it, never the other way round).
  mutable std::mutex io_mutex_;
  tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_timer_;
  boost::asio::steady_timer sweep_timer_;
  bool stopped_ = false;
  BindStep bind_;
  std::mt19937 ports_;
  bool seeded_ = false;

  mutable std::mutex map_mutex_;  // after a session mutex, never before
  std::unordered_map<int, Peer> peers_;
  int next_id_ = 0;
};

}  // namespace util
