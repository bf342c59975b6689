// Construction, connection and sign-in of the main link.
#include "bussiness/chat_message_routines.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <boost/asio/io_context.hpp>

#include "bussiness/cache_routines.h"
#include "common/log_manager.h"
#include "platform/clock.h"
#include "protocol/service_manager.h"
#include "store/global_configration.h"

namespace bussiness {
namespace {

// Succeeds only when strtoll consumes the text up to its end, so "12x" and a lone blank fail: the
// end pointer then stops on a character other than the terminator. On failure `value` keeps what
// the caller put there.
bool ParseInt64(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0') return false;
  value = parsed;
  return true;
}

}  // namespace

ChatMessageRoutines::ChatMessageRoutines(CacheRoutines* cache,
                                         std::shared_ptr<util::GlobalConfigration> configuration,
                                         const ConnectionTimings& timings, const LinkFactory& links)
    : m_ptr_cache(cache), m_sptr_global_configration(std::move(configuration)), m_timings(timings),
      m_links(links) {
  // The two factories are replaced as a pair: if either one is empty, both come from
  // OfflineLinkFactory(), so a supplied main factory is not kept beside an offline short one.
  if (!m_links.main || !m_links.short_links) m_links = OfflineLinkFactory();
  // `this` goes out as the link's owner here, in the constructor body, when every member has
  // already been initialised.
  m_main_link = m_links.main(this, m_timings);
}

ChatMessageRoutines::~ChatMessageRoutines() { Shutdown(); }

// Returns a copy of the shared pointer, so the caller's link stays alive through a long blocking
// call even when Shutdown empties the member meanwhile. After Shutdown the result is null, which
// is why callers test it each time.
std::shared_ptr<MainLink> ChatMessageRoutines::Link() {
  std::lock_guard<std::mutex> hold(m_link_mutex);
  return m_main_link;
}

int ChatMessageRoutines::GetOwnUid() const {
  std::lock_guard<std::mutex> hold(m_account_mutex);
  return m_own_uid;
}

void ChatMessageRoutines::SetOwnUid(int uid) {
  std::lock_guard<std::mutex> hold(m_account_mutex);
  m_own_uid = uid;
}

void ChatMessageRoutines::SetPasswordDigest(const std::string& password_digest) {
  std::lock_guard<std::mutex> hold(m_account_mutex);
  m_password_digest = password_digest;
}

// Waits are cancelled first, so that a sign-in pausing between attempts gives up instead of
// connecting again while the links are being ended.
void ChatMessageRoutines::Shutdown() {
  CancelConnectionWaits();
  std::vector<std::shared_ptr<ShortLinks>> live;
  {
    std::lock_guard<std::mutex> hold(m_short_mutex);
    // Setting the flag and copying the list form one locked step. A helper registered earlier is
    // in the copy and gets cancelled; a later RunShortRequest sees the flag and creates none.
    m_short_cancelled = true;
    live = m_live_short;
  }
  // Runs without m_short_mutex, because the requests ended here take that mutex in RunShortRequest
  // to remove their entry.
  for (const auto& links : live) links->Cancel();
  std::shared_ptr<MainLink> link;
  {
    std::lock_guard<std::mutex> hold(m_link_mutex);
    // The swap leaves the member null, so Link() hands out nothing from here on and a second
    // Shutdown has no link to stop. Stop() then runs outside the lock.
    link.swap(m_main_link);
  }
  if (link) link->Stop();
  StopDirectFileService();
}

bool ChatMessageRoutines::Connect() {
  try {
    std::shared_ptr<MainLink> link = Link();
    if (!link) return false;
    std::string ip, port;
    GetAvalableServiceIp(util::SERVER_TYPE_CHAT, ip, port);
    const bool ok = link->ConnectSync(ip, port);
    // The count raised here steers later choices: once it reaches 5, GetAvalableServiceIp moves on
    // to the next stored server.
    if (!ok) SetFailedServiceIp();
    return ok;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(), "bussiness::ChatMessageRoutines::Connect");
    return false;
  }
}

bool ChatMessageRoutines::Reconnect() {
  try {
    std::shared_ptr<MainLink> link = Link();
    if (!link) return false;
    std::string ip, port;
    GetAvalableServiceIp(util::SERVER_TYPE_CHAT, ip, port);
    const bool ok = link->ReConnectSync(ip, port);
    if (!ok) SetFailedServiceIp();
    return ok;
  } catch (const std::exception& e) {
    SetFailedServiceIp();
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(), "bussiness::ChatMessageRoutines::Reconnect");
    return false;
  }
}

// The connect lock is held across the whole network exchange, so a second caller waits for the
// first to finish. With `force` it then connects anew; without it, a key already fetched is enough
// and 0 comes back at once.
int ChatMessageRoutines::CreateConnectedSession(bool force) {
  static const char* kFun = "bussiness::ChatMessageRoutines::CreateConnectedSession";
  std::lock_guard<std::mutex> hold(m_connect_mutex);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :\nforce_reconnected:%d,\n", kFun, force ? 1 : 0);
  if (WaitsCancelled()) return -998;
  if (!force && m_key_ready) return 0;
  // Cleared before connecting and set again only after the new key is installed, so a failure at
  // any step in between leaves no stale "ready" for a later unforced call.
  m_key_ready = false;
  if (!Connect()) return -998;
  std::shared_ptr<MainLink> link = Link();
  if (!link) return -998;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : login step 1 on connection success", kFun);
  std::string key, text;
  const int result = link->GetSessionKey(key, text);
  if (result != 0) return result;
  if (key.empty()) return -996;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : login step 2 on get session key success", kFun);
  link->SetSessionKey(key);
  m_key_ready = true;
  return 0;
}

int ChatMessageRoutines::SystemLogin(const uiadaptor::ClientInfo& client, uiadaptor::LoginRsp& reply,
                                     const std::string& user_name, const std::string& password_digest) {
  static const char* kFun = "bussiness::ChatMessageRoutines::SystemLogin";
  if (IsSignedOutForGood()) {
    // The status can never leave 3 again: a sign-in here would hold a live
    // link at the server that nothing keeps alive.
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : signed out by the server; signing in again needs a new start", kFun);
    return kLoginAfterSignOut;
  }
  {
    // Stored before the request and whatever its outcome, since SystemReLogin reads them from
    // here. The block ends the lock before the network call, so the other account accessors are
    // not held up by it.
    std::lock_guard<std::mutex> hold(m_account_mutex);
    m_user_name = user_name;
    m_password_digest = password_digest;
  }
  // Only the transport result drives the retries. A refusal in reply.m_rcode comes with result 0
  // and ends the loop after one answer. The uid of the reply is not stored here, unlike in
  // SystemReLogin.
  const int result = RunWithConnection([&](MainLink& link) {
    return link.Login(&client, reply, user_name, password_digest);
  });
  if (result == 0)
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s : login step 3 on rcode:%d uid:%d", kFun, reply.m_rcode, reply.uid);
  return result;
}

// An attempt is one pass of connect and request, and a failed connect uses it up. On a link that
// is already connected, the first pass sends at once; if that fails, the second pauses, connects,
// fetches a new key and sends again. At worst there are three passes with two pauses between them.
int ChatMessageRoutines::RunWithConnection(const std::function<int(MainLink&)>& request) {
  bool need_connection = !IsMainLinkConnected();
  int last = -998;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      std::unique_lock<std::mutex> lock(m_reconnect_mutex);
      // The predicate looks only at m_waits_cancelled, so another notification on this shared
      // condition does not shorten the pause. The lock ends with this block, before the check
      // below.
      m_reconnect_done_condition.wait_for(lock, std::chrono::milliseconds(m_timings.login_retry_pause_ms),
                                          [&] { return m_waits_cancelled; });
    }
    if (WaitsCancelled()) return -997;
    if (need_connection) {
      last = CreateConnectedSession(true);
      if (last != 0) continue;
    }
    // Fetched anew on each pass, because Shutdown may have taken the link away during the pause or
    // the connect.
    std::shared_ptr<MainLink> link = Link();
    if (!link) return -998;
    last = request(*link);
    if (last == 0) return 0;
    // After a failed request the link and its key are no longer relied on, so the next pass goes
    // through CreateConnectedSession with force.
    need_connection = true;
  }
  return last;
}

// Makes one attempt, without the pauses and repeats of RunWithConnection, and does not take the
// connect lock. It repeats the same order of steps: connect, fetch the key, install it, log in.
bool ChatMessageRoutines::SystemReLogin(uiadaptor::LoginRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::SystemReLogin";
  if (WaitsCancelled() || !Reconnect()) return false;
  std::shared_ptr<MainLink> link = Link();
  if (!link) return false;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : login step 1 on connection success", kFun);
  std::string key, text;
  if (link->GetSessionKey(key, text) != 0 || key.empty()) return false;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : login step 2 on get session key success", kFun);
  link->SetSessionKey(key);
  std::string user_name, digest;
  {
    std::lock_guard<std::mutex> hold(m_account_mutex);
    user_name = m_user_name;
    digest = m_password_digest;
  }
  // Uses copies of the name and digest, so the account lock is free during the request. There is
  // no client information to send here, hence the null pointer.
  const int result = link->Login(nullptr, reply, user_name, digest);
  // The own uid is taken over only for these two reply codes. Any other verdict leaves it as it
  // was, yet the method still returns true because the server answered.
  if (result == 0 && (reply.m_rcode == 0 || reply.m_rcode == -1004)) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s : login step 3 on rcode:%d uid:%d", kFun, reply.m_rcode, reply.uid);
    SetOwnUid(reply.uid);
  }
  return result == 0;
}

int ChatMessageRoutines::RunShortRequest(const std::function<int(ShortLinks&)>& request) {
  std::shared_ptr<ShortLinks> links;
  {
    std::lock_guard<std::mutex> hold(m_short_mutex);
    if (m_short_cancelled) return -997;
    // Creation and registration share the lock with the cancelled check, so no helper can slip in
    // after Shutdown has copied the list.
    links = m_links.short_links(m_timings);
    if (links) m_live_short.push_back(links);
  }
  const int result = links ? request(*links) : -999;
  if (links) {
    std::lock_guard<std::mutex> hold(m_short_mutex);
    // The entry is always found: Shutdown copies the list without emptying it, and each call
    // removes just the helper it added.
    m_live_short.erase(std::find(m_live_short.begin(), m_live_short.end(), links));
  }
  return result;
}

int ChatMessageRoutines::GetServiceList(uiadaptor::GetServerListRsp& reply) {
  const std::string host = m_sptr_global_configration->GetConfiguration(util::config_key::kIpDistributorServiceName);
  const std::string port = m_sptr_global_configration->GetConfiguration(util::config_key::kIpDistributorServicePort);
  const int result = RunShortRequest([&](ShortLinks& links) { return links.GetServerList(host, port, reply); });
  // Only these two codes count as a failed server; -997 after Shutdown leaves the count alone.
  // When GetAvalableServiceIp is the caller, its fallback paths set the count back to 0
  // afterwards.
  if (result == -999 || result == -998) SetFailedServiceIp();
  return result;
}

int ChatMessageRoutines::CheckUpgrade(int uid, int version, int client_cid, int user_cid,
                                      uiadaptor::CheckUpgradeRsp& reply, const std::string& version_name,
                                      const std::string& os_version) {
  static const char* kFun = "bussiness::ChatMessageRoutines::CheckUpgrade";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get CheckUpgrade", kFun);
  std::string host, port;
  // May itself block on a request to the distributor when the stored list is stale or unusable.
  GetAvalableServiceIp(util::SERVER_TYPE_UPGRADE, host, port);
  const int result = RunShortRequest([&](ShortLinks& links) {
    return links.CheckUpgrade(host, port, uid, version, client_cid, user_cid, version_name, os_version, reply);
  });
  if (result == -999) {
    SetFailedServiceIp();
    return -999;
  }
  // The code alone does not prove a shutdown, so the cancelled flag is checked too; a -997 without
  // it is reported as -996 like other failures.
  if (result == -997 && WaitsCancelled()) return -997;  // shut down
  if (result != 0) {
    // Keeps the raw code visible to the caller: a result of -991 with an empty message returns
    // -996 with "-991" as the text.
    if (reply.m_rmsg.empty()) reply.m_rmsg = std::to_string(result);
    return -996;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : CheckUpgrade on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// One count serves both server types, so failures of the upgrade service and of the chat server
// add up. The argument is ignored.
void ChatMessageRoutines::SetFailedServiceIp(int) {
  const int count = m_sptr_global_configration->GetIntConfiguration(util::config_key::kLastLoginFailedCount) + 1;
  m_sptr_global_configration->SetIntConfiguration(util::config_key::kLastLoginFailedCount, count);
  WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s, server type = %u,ip count increased to = %u",
                "bussiness::ChatMessageRoutines::SetFailedServiceIp", 1u, static_cast<unsigned>(count));
}

// The first entry of the stored list of the type.
bool ChatMessageRoutines::ParseServerList(int server_type, std::string& ip, std::string& port) {
  std::vector<uiadaptor::ServerAddressData> list;
  if (!m_sptr_global_configration->GetServerIpList(static_cast<uint32_t>(server_type), list) || list.empty())
    return false;
  ip = list.front().ip;
  port = list.front().port;
  return true;
}

// Tries its sources in order: the stored list alone when the distributor is switched off, a fresh
// stored list with rotation after failures, a new list from the distributor, the old stored list,
// and last the list restored by ResetServerIpList. Any type other than chat is served from the
// upgrade keys.
void ChatMessageRoutines::GetAvalableServiceIp(int server_type, std::string& ip, std::string& port) {
  static const char* kFun = "bussiness::ChatMessageRoutines::GetAvalableServiceIp";
  util::GlobalConfigration& config = *m_sptr_global_configration;
  const bool chat = server_type == util::SERVER_TYPE_CHAT;
  const char* name_key = chat ? util::config_key::kServiceName : util::config_key::kUpgradeServiceName;
  const char* port_key = chat ? util::config_key::kServicePort : util::config_key::kUpgradeServicePort;
  // Index and count are cleared together, so the next choice from a fresh list starts at its first
  // entry with no failures held against it.
  auto reset_failures = [&] {
    config.SetIntConfiguration(util::config_key::kLastLoginFailedIpIndex, 0);
    config.SetIntConfiguration(util::config_key::kLastLoginFailedCount, 0);
  };

  if (config.GetIntConfiguration(util::config_key::kEnableGetServiceListFromServiceDistributor) != 1) {
    // The first stored entry; the stored texts unchanged when they do not parse.
    if (!ParseServerList(server_type, ip, port)) {
      ip = config.GetConfiguration(name_key);
      port = config.GetConfiguration(port_key);
    }
    reset_failures();
    WriteLevelLog(LOG_LEVEL_DEBUG,
                  "fun:%s,ip list distributor is disabled,user default ip & port return server type = %u,ip = %s, port = %s",
                  kFun, static_cast<unsigned>(server_type), ip.c_str(), port.c_str());
    return;
  }

  int64_t stamp = 0;
  // A missing, unreadable or zero stamp counts as stale and leads straight to the distributor.
  bool fresh = ParseInt64(config.GetConfiguration(util::config_key::kLastUpdateServiceListTimeStamp), stamp) &&
               stamp != 0;
  if (fresh) {
    const int64_t now = platform::NowMillis() / 1000 * 1000;
    // The limit is 24 hours in milliseconds, and an age of exactly that still counts as fresh. A
    // stamp ahead of the clock is fresh too.
    if (now > stamp && now - stamp > 86400000LL) fresh = false;
  }
  if (fresh) {
    std::vector<uiadaptor::ServerAddressData> list;
    if (!config.GetServerIpList(static_cast<uint32_t>(server_type), list) || list.empty()) {
      WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s, server type = %u, get server ip list from local failed", kFun,
                    static_cast<unsigned>(server_type));
    } else {
      const int index = config.GetIntConfiguration(util::config_key::kLastLoginFailedIpIndex);
      const int count = config.GetIntConfiguration(util::config_key::kLastLoginFailedCount);
      const int size = static_cast<int>(list.size());
      // A server is kept until five failures are counted, then the next entry gets its turn with a
      // count of 0. With three entries, index 0 and count 5 give entry 1 and store index 1; from
      // index 2 the next would be 3, past the end, so the choice wraps to entry 0.
      if (count >= 5) {
        if (index >= -1 && index + 1 < size) {
          ip = list[index + 1].ip;
          port = list[index + 1].port;
          config.SetIntConfiguration(util::config_key::kLastLoginFailedIpIndex, index + 1);
          config.SetIntConfiguration(util::config_key::kLastLoginFailedCount, 0);
          return;
        }
        ip = list[0].ip;
        port = list[0].port;
        reset_failures();
        WriteLevelLog(LOG_LEVEL_DEBUG,
                      "fun:%s, local ip list went to end, go to use first local ip, and reset failed count return "
                      "server type = %u,ip = %s, port = %s",
                      kFun, static_cast<unsigned>(server_type), ip.c_str(), port.c_str());
        return;
      }
      // An index outside the list, for example 3 stored against two entries, returns nothing here
      // and falls through to the distributor.
      if (index >= 0 && index < size) {
        ip = list[index].ip;
        port = list[index].port;
        WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s,return server type = %u,ip = %s, port = %s", kFun,
                      static_cast<unsigned>(server_type), ip.c_str(), port.c_str());
        return;
      }
    }
  }

  uiadaptor::GetServerListRsp reply;
  const int result = GetServiceList(reply);
  std::string chat_hosts, chat_ports, upgrade_hosts, upgrade_ports;
  bool have_chat = false, have_upgrade = false;
  std::string chat_ip, chat_port, upgrade_ip, upgrade_port;
  if (result == 0 && reply.m_rcode == 0) {
    for (const auto& server : reply.server_list) {
      if (server.type == util::SERVER_TYPE_CHAT) {
        if (!have_chat) chat_ip = server.ip, chat_port = server.port;
        have_chat = true;
        // Each entry is followed by a comma, the last one included, so two hosts become "a,b,".
        // Hosts and ports grow in the same pass, which keeps the n-th port with the n-th host.
        chat_hosts += server.ip + ",";
        chat_ports += server.port + ",";
      } else if (server.type == util::SERVER_TYPE_UPGRADE) {
        if (!have_upgrade) upgrade_ip = server.ip, upgrade_port = server.port;
        have_upgrade = true;
        upgrade_hosts += server.ip + ",";
        upgrade_ports += server.port + ",";
      }
    }
  }
  // An answer that lacks either type is treated like a failed request and nothing of it is stored,
  // so the four texts change together or not at all.
  if (have_chat && have_upgrade) {
    config.SetConfiguration(util::config_key::kServiceName, chat_hosts);
    config.SetConfiguration(util::config_key::kServicePort, chat_ports);
    config.SetConfiguration(util::config_key::kUpgradeServiceName, upgrade_hosts);
    config.SetConfiguration(util::config_key::kUpgradeServicePort, upgrade_ports);
    // Cut down to whole seconds, as in the age check: 1234567 is stored as 1234000. Written only
    // after a complete answer, so a failed fetch does not make the old list look fresh.
    config.SetConfiguration(util::config_key::kLastUpdateServiceListTimeStamp,
                            std::to_string(platform::NowMillis() / 1000 * 1000));
    reset_failures();
    ip = chat ? chat_ip : upgrade_ip;
    port = chat ? chat_port : upgrade_port;
    WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s,return server type = %u,ip = %s, port = %s", kFun,
                  static_cast<unsigned>(server_type), ip.c_str(), port.c_str());
    return;
  }
  if (ParseServerList(server_type, ip, port)) {
    // Also wipes the failure that GetServiceList may have counted a moment ago for the
    // distributor, which says nothing about the server returned here.
    reset_failures();
    WriteLevelLog(LOG_LEVEL_DEBUG,
                  "fun:%s,get server ip list from net failed, go user old server ip list, and reset failed log. "
                  "return server type = %u,ip = %s, port = %s",
                  kFun, static_cast<unsigned>(server_type), ip.c_str(), port.c_str());
    return;
  }
  // Reached only when the stored list yields no entry. After the reset it is read once more, and
  // the raw configuration texts are the last resort, so `ip` and `port` are assigned on this path
  // too.
  config.ResetServerIpList(server_type);
  if (!ParseServerList(server_type, ip, port)) {
    ip = config.GetConfiguration(name_key);
    port = config.GetConfiguration(port_key);
  }
  reset_failures();
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "fun:%s,get server ip list from net failed,and local ip liset is corruption,reset to default ip list, "
                "and reset failed log. return server type = %u,ip = %s, port = %s",
                kFun, static_cast<unsigned>(server_type), ip.c_str(), port.c_str());
}

}  // namespace bussiness
