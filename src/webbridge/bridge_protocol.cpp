// The message protocol over the bridge's connections: the envelope
// {"cmdid", "seq", "body", "rslt"}, the sequence, the notices that wait for
// the page's answer, the asynchronous sends and the cache of notices for
// companies whose page is away.
#include <sstream>

#include "common/log_manager.h"
#include "uiadaptor/web_bridge.h"
#include "uiadaptor/web_log_text.h"
#include "webbridge/bridge_server.h"

namespace Websocket {

// Counts up under its own lock and wraps from 0x7FFFFFFF to 1, so the addition cannot overflow; a
// negative value also restarts at 1.
int BridgeServer::next_seq() {
  std::lock_guard<std::mutex> hold(seq_mutex_);
  // 0 means "no sequence" and is never handed out.
  seq_ = seq_ >= 0x7FFFFFFF || seq_ < 0 ? 1 : seq_ + 1;
  return seq_;
}

// Setting 0x7FFFFFFF makes the next call of next_seq() return 1, which exercises the wrap.
void BridgeServer::set_sequence_for_test(int value) {
  std::lock_guard<std::mutex> hold(seq_mutex_);
  seq_ = value;
}

// `body` goes in as a JSON string, so JSON inside it is escaped, not nested. An empty body is left
// out, which recv_msg would read as empty again.
std::string BridgeServer::Envelope(int cmdid, int seq, const std::string& body) const {
  Json::Value message(Json::objectValue);
  message["cmdid"] = cmdid;
  message["seq"] = seq;
  if (!body.empty()) message["body"] = body;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  return Json::writeString(builder, message);
}

// Sorts an incoming message into a page command, handed to uiadaptor, or the answer to a notice,
// matched by its sequence. OnMessage calls it with WebBridgeLock() held.
void BridgeServer::recv_msg(const std::string& text, int company_id) {
  static const char kFun[] = "Websocket::BridgeServer::recv_msg";
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  Json::Value message;
  std::string errors;
  std::istringstream in(text);
  bool parsed = false;
  try {
    parsed = Json::parseFromStream(builder, in, &message, &errors);
  } catch (const std::exception&) {
    parsed = false;  // nested deeper than the reader's stack limit
  }
  if (!parsed || message.isNull()) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s: not a JSON message, ignored", kFun);
    return;
  }
  // A member of another type ends the handling ("cmdid":"11", "seq":"5",
  // "body" an object).
  const auto wrong = [&] {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s: exception catched...", kFun);
  };
  // JsonCpp throws when a member is looked up by name in an array or a plain value, so this test
  // must come first.
  if (!message.isObject()) return wrong();
  int cmdid = 0, seq = 0;
  std::string body;
  // Looking up an absent member yields null, so a missing member and an explicit null both keep
  // the default.
  const Json::Value& cmd_value = message["cmdid"];
  if (!cmd_value.isNull()) {
    if (!cmd_value.isIntegral() || !cmd_value.isInt64()) return wrong();
    // Only the low 16 bits count: 65547 is 0x1000B and becomes 11, and -1 becomes 65535.
    cmdid = static_cast<int>(static_cast<uint64_t>(cmd_value.asInt64()) & 0xFFFFu);
  }
  const Json::Value& seq_value = message["seq"];
  if (!seq_value.isNull()) {
    if (!seq_value.isIntegral() || !seq_value.isInt()) return wrong();
    seq = seq_value.asInt();
  }
  const Json::Value& body_value = message["body"];
  if (!body_value.isNull()) {
    if (!body_value.isString()) return wrong();
    body = body_value.asString();
  }
  const Json::Value& rslt = message["rslt"];
  // Only the type of "rslt" matters here; its value is not used.
  if (!rslt.isNull() && !(rslt.isIntegral() && rslt.isInt64())) return wrong();
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s cmdid : %d seq : %d body : %s", kFun, cmdid, seq, uiadaptor::LoggableBody(body).c_str());
  // Tested before the sequence, so a page command that carries a seq is still a request and wakes
  // no waiter.
  if (IsPageCommand(cmdid)) {
    uiadaptor::OnWebSocketCallBack(body, cmdid, seq, company_id);
    return;
  }
  if (seq != 0) return AnswerTransaction(seq, body);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s: cmdid %d without a sequence dropped", kFun, cmdid);
}

// Takes the entry out of the map first, so a second answer with the same seq finds nothing. The
// shared pointer keeps the transaction alive if send_msg gives up meanwhile, and the map lock is
// released before the transaction's own lock is taken.
void BridgeServer::AnswerTransaction(int seq, const std::string& body) {
  std::shared_ptr<Transaction> transaction;
  {
    std::lock_guard<std::mutex> hold(transactions_mutex_);
    const auto it = transactions_.find(seq);
    if (it != transactions_.end()) {
      transaction = it->second;
      transactions_.erase(it);
    }
  }
  if (!transaction) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "Websocket::BridgeServer::recv_msg: seq %d answers no notice, dropped", seq);
    return;
  }
  std::lock_guard<std::mutex> hold(transaction->mutex);
  transaction->reply = body;
  transaction->answered = true;
  transaction->answered_cv.notify_all();
}

// stopping_ must be set before this call. Taking each mutex before notifying means a waiter has
// either seen the flag or is already asleep and gets the signal. The list is copied so that the
// map lock is not held while a transaction is locked.
void BridgeServer::WakeWaiters() {
  std::vector<std::shared_ptr<Transaction>> waiting;
  {
    std::lock_guard<std::mutex> hold(transactions_mutex_);
    for (auto& entry : transactions_) waiting.push_back(entry.second);
  }
  for (auto& transaction : waiting) {
    std::lock_guard<std::mutex> hold(transaction->mutex);
    transaction->answered_cv.notify_all();
  }
  std::lock_guard<std::mutex> hold(cache_mutex_);
  cache_cv_.notify_all();
}

// Entries are in order of arrival, so the first match is the company's oldest. With a limit of 2
// and two notices waiting for company 7, the first goes and the new one joins the end; other
// companies' notices do not count. A limit of 0 means no limit.
void BridgeServer::Cache(int company_id, int cmdid, const std::string& body) {
  std::lock_guard<std::mutex> hold(cache_mutex_);
  size_t count = 0;
  auto oldest = cache_.end();
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->company_id != company_id) continue;
    if (count++ == 0) oldest = it;
  }
  if (options_.cache_limit > 0 && count >= options_.cache_limit && oldest != cache_.end()) {
    WriteLevelLog(LOG_LEVEL_WARNING, "Websocket: %zu notices wait for company %d; the oldest is dropped", count,
                  company_id);
    cache_.erase(oldest);
  }
  cache_.push_back({company_id, cmdid, body});
  ++cache_events_;
  cache_cv_.notify_all();
}

size_t BridgeServer::cached_count() {
  std::lock_guard<std::mutex> hold(cache_mutex_);
  return cache_.size();
}

// The counter changes under the cache lock, so the cache thread sees the event even if it had not
// begun to wait.
void BridgeServer::notify_new_connection() {
  std::lock_guard<std::mutex> hold(cache_mutex_);
  ++cache_events_;
  cache_cv_.notify_all();
}

// Blocks until the page answers, the timeout passes or the bridge stops, and returns 0 only for an
// answer with a non-empty body. The notice is cached only when it could not be sent; one that was
// sent but not answered is not kept. A caller must not hold WebBridgeLock(), because the answer
// arrives through OnMessage, which needs that lock.
int BridgeServer::send_msg(int company_id, int cmdid, const std::string& body) {
  const platform::wss::ConnectionId connection = LatestConnection(company_id);
  platform::wss::Server* server = live_server_.load();
  if (connection == 0 || server == nullptr || stopping_) {
    Cache(company_id, cmdid, body);
    return -1;
  }
  auto transaction = std::make_shared<Transaction>();
  const int seq = next_seq();
  {
    std::lock_guard<std::mutex> hold(transactions_mutex_);
    // Registered before Send, since an answer could otherwise arrive before there is an entry to
    // match it.
    transactions_[seq] = transaction;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "Websocket::send msg cmdid : %d seq : %d body : %s", cmdid, seq,
                uiadaptor::LoggableBody(body).c_str());
  server->Send(connection, Envelope(cmdid, seq, body));
  const auto deadline = std::chrono::steady_clock::now() + options_.answer_timeout;
  bool answered;
  std::string reply;
  {
    std::unique_lock<std::mutex> hold(transaction->mutex);
    answered = transaction->answered_cv.wait_until(hold, deadline,
                                                    [&] { return transaction->answered || stopping_.load(); });
    // The wait also ends when the bridge stops, so its result does not prove that an answer came;
    // the flag does.
    answered = transaction->answered;
    reply = transaction->reply;
  }
  if (!answered) {
    std::lock_guard<std::mutex> hold(transactions_mutex_);
    // Without this the entry would stay in the map for good. A late answer now finds no entry and
    // is dropped.
    transactions_.erase(seq);
    return -1;
  }
  return reply.empty() ? -1 : 0;
}

// Registers no transaction, so an answer to this seq is dropped, and nothing is cached when no
// page is there. 0 means the message was handed to the server, not that the page received it.
int BridgeServer::async_send_msg(int company_id, int cmdid, const std::string& body) {
  const platform::wss::ConnectionId connection = LatestConnection(company_id);
  platform::wss::Server* server = live_server_.load();
  if (connection == 0 || server == nullptr || stopping_) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s: no page of company %d, cmdid %d dropped", "Websocket::BridgeServer::async_send_msg",
                  company_id, cmdid);
    return -1;
  }
  const int seq = next_seq();
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s: cmdid : %d seq : %d body : %s", "Websocket::BridgeServer::async_send_msg", cmdid,
                seq, uiadaptor::LoggableBody(body).c_str());
  server->Send(connection, Envelope(cmdid, seq, body));
  return 0;
}

// Delivers cached notices one at a time once their company has a page. With notices for companies
// 3 and 5 and only 5 connected, it sends the one for 5, scans again, finds nothing to send and
// sleeps until the next event.
void BridgeServer::msg_cache_thread() {
  uint64_t seen = 0;
  bool rescan = true;
  while (!stopping_) {
    CachedNotice notice{0, 0, {}};
    bool taken = false;
    {
      std::unique_lock<std::mutex> hold(cache_mutex_);
      if (!rescan)
        cache_cv_.wait(hold, [&] { return stopping_.load() || (cache_events_ != seen && !cache_.empty()); });
      if (stopping_) return;
      // Noted under the same lock as the scan, so an event that arrives after the scan differs
      // from `seen` and ends the next wait.
      seen = cache_events_;
      for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        // Takes the endpoint locks while cache_mutex_ is held, so code that holds an endpoint lock
        // must not ask for cache_mutex_.
        if (has_connection(it->company_id)) {
          notice = std::move(*it);
          cache_.erase(it);
          taken = true;
          break;
        }
      }
    }
    rescan = taken;  // after a delivery, look again before waiting
    // Sent with the cache lock released, because send_msg may block for the whole timeout and
    // locks the cache itself if the page has left. The notice then goes back to the end of the
    // queue.
    if (taken) (void)send_msg(notice.company_id, notice.cmdid, notice.body);
  }
}

}  // namespace Websocket
