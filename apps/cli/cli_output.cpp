/*
 * Turns notifications, records and command results into single JSON lines on standard output, and
 * keeps printed notifications until a wait takes them. A notification enters through
 * OnNotification, is built by Describe, printed by PrintJson and then queued under its type, where
 * WaitForNotification searches the same JSON that was printed. Printing and the queues have
 * separate mutexes, and no function here holds both at once. StopWaits ends current and later
 * waits for good, since its flag is not cleared again.
 */
#include "cli_output.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <json/writer.h>

namespace cli {
namespace {

// Covers the writes to standard output as well as the flag below.
std::mutex g_print_mutex;
bool g_output_failed = false;  // guarded by g_print_mutex

std::mutex g_seen_mutex;  // guards the two members below
std::condition_variable g_seen_condition;
// Each queue runs from oldest to newest; an entry leaves only when a wait takes it.
std::map<int, std::deque<Json::Value>> g_unclaimed;  // type -> printed notifications not yet taken by a wait
bool g_stopped = false;

// The transfer fields a progress report (50000) and an ending (50005) share.
template <typename Transfer>
void DescribeTransfer(const Transfer& t, Json::Value& out) {
  out["url"] = t.file_url;
  out["path"] = t.file_full_path;
  out["transfer_type"] = t.transfer_type;
  out["direction"] = t.transfer_direction;
  out["session_id"] = t.session_id;
  out["two_man_session_id"] = t.two_man_session_id;
  // Both halves are needed to name a message; ids 0 and 7 give "0:7". The message case of Describe
  // builds "first_key" in the same form, so the two can be compared.
  out["key"] = std::to_string(t.msg_id) + ":" + std::to_string(t.msg_unsent_seq);
}

// The type number alone decides which class the notification is cast to, so the two must agree. A
// type without its own case is printed with just its result code.
Json::Value Describe(const uiadaptor::NotificationBase& n) {
  Json::Value out(Json::objectValue);
  out["event"] = "notification";
  out["type"] = static_cast<int>(n.GetType());
  switch (n.GetType()) {
    case uiadaptor::CHATMESSAGETYPE_CONNECTION_STATE_CHANGE:
      out["status"] = static_cast<const uiadaptor::ConnectionStatusChangeNotification&>(n).connection_status;
      break;
    case uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY: {
      Json::Value users(Json::arrayValue);
      for (const auto& u : static_cast<const uiadaptor::UserStatusChangeNotification&>(n).user_status_list) {
        Json::Value user(Json::objectValue);
        user["uid"] = u.uid;
        user["platform"] = u.platform;
        user["status"] = u.status;
        user["reason"] = u.reason;
        users.append(user);
      }
      out["users"] = users;
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_ANOTHER_DEVICE_STATUS_NOTIFY: {
      const auto& s = static_cast<const uiadaptor::AnotherDeviceStatusNotification&>(n).user_status;
      out["uid"] = s.uid;
      out["device"] = s.platform;
      out["status"] = s.status;
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_SESSION_UPDATE_REQUEST: {
      Json::Value sessions(Json::arrayValue);
      for (const auto& s : static_cast<const uiadaptor::SessionDataNotification&>(n).session_list)
        sessions.append(DescribeSession(s));
      out["sessions"] = sessions;
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_SEND_MSG_REQ: {
      const uiadaptor::MsgData& m = static_cast<const uiadaptor::MessageDataNotification&>(n).msg_data;
      out["code"] = n.result_code;
      // The member is left out when there is no text, so a field match on "text" then fails.
      if (!n.result_text.empty()) out["text"] = n.result_text;
      out["message"] = DescribeMessage(m);
      // The key under which the message was first stored, as the UI finds it.
      out["message"]["first_key"] = std::to_string(m.pre_msg_id) + ":" + std::to_string(m.pre_msg_unsent_seq);
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_COMPANY_USER_INFO_CHANGE: {
      Json::Value companies(Json::arrayValue);
      for (const auto& c : static_cast<const uiadaptor::CompanyUserInfoChangeNotification&>(n).company_list)
        companies.append(c.cid);
      out["companies"] = companies;
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_ORGNAZATION_FULL_CHANGE:
    case uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE: {
      // 11007 is also the type of the queued refresh request, which never reaches here.
      const auto* full = dynamic_cast<const uiadaptor::OrgnazationFullChangeNotification*>(&n);
      const auto* change = dynamic_cast<const uiadaptor::OrgnazationChangeNotification*>(&n);
      // Two classes share this case, so dynamic_cast finds out which one came. If it is neither,
      // `nodes` is null and an empty list is printed.
      const uiadaptor::OrganizationNodeList* nodes = full ? &full->node_list : change ? &change->node_list : nullptr;
      Json::Value list(Json::arrayValue);
      if (nodes)
        for (const auto& node : *nodes) list.append(DescribeNode(*node));
      out["nodes"] = list;
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_FILE_TRANSFER_STATUS: {
      const auto& t = static_cast<const uiadaptor::FileTransferStausNotification&>(n);
      DescribeTransfer(t, out);
      out["size"] = Json::Int64(t.file_size);
      out["done"] = Json::Int64(t.transferred_size);
      // Written as a number, so a field match needs "1" or "0", not "true" or "false".
      out["first"] = t.is_first_report ? 1 : 0;
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ: {
      const auto& o = static_cast<const uiadaptor::P2PDirectSendFileNotification&>(n);
      out["sender"] = n.source_id;
      out["url"] = o.file_url;
      out["name"] = o.original_file_name;
      out["size"] = Json::Int64(o.file_size);
      out["md5"] = o.md5;
      Json::Value addresses(Json::arrayValue);
      for (const auto& a : o.service_addr_list) addresses.append(a.ip + ":" + a.port);
      out["addresses"] = addresses;
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ: {
      const auto& t = static_cast<const uiadaptor::FinishFileTransferNotification&>(n);
      out["code"] = n.result_code;
      if (!n.result_text.empty()) out["text"] = n.result_text;
      DescribeTransfer(t, out);
      break;
    }
    default:
      out["code"] = n.result_code;
      break;
  }
  return out;
}

// The printed form of a member: its text, or its number as text.
std::string AsText(const Json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isBool()) return v.asBool() ? "true" : "false";
  // Values above the signed 64-bit range take the unsigned branch, so they keep their digits.
  if (v.isIntegral()) return v.isInt64() ? std::to_string(v.asInt64()) : std::to_string(v.asUInt64());
  return v.toStyledString();
}

// Every field must hold in this one object. An empty list of fields matches any object.
bool HasFields(const Json::Value& object, const std::vector<FieldMatch>& fields) {
  for (const FieldMatch& f : fields)
    if (!object.isMember(f.key) || AsText(object[f.key]) != f.value) return false;
  return true;
}

// The notification itself or one record of one of its lists has every field.
bool Matches(const Json::Value& printed, const std::vector<FieldMatch>& fields) {
  // With no fields this is true at once, so a wait without fields takes the oldest notification of
  // its type.
  if (HasFields(printed, fields)) return true;
  // Looks one level down: at a member object such as "message", and at the records of a list such
  // as "sessions". Fields are not combined across records: session_id=5 with unread=2 does not
  // match when session 5 has 0 unread and session 6 has 2. The "contents" inside "message" lie too
  // deep to be searched.
  for (const auto& name : printed.getMemberNames()) {
    const Json::Value& member = printed[name];
    if (member.isObject() && HasFields(member, fields)) return true;
    if (!member.isArray()) continue;
    for (const auto& item : member)
      if (item.isObject() && HasFields(item, fields)) return true;
  }
  return false;
}

// A copy of `v` whose texts (and member names) are valid UTF-8.
Json::Value Sanitized(const Json::Value& v) {
  if (v.isString()) return Json::Value(ValidUtf8(v.asString()));
  if (v.isArray()) {
    Json::Value out(Json::arrayValue);
    for (const auto& item : v) out.append(Sanitized(item));
    return out;
  }
  if (v.isObject()) {
    Json::Value out(Json::objectValue);
    // Rebuilds the object, because a member name cannot be changed in place.
    for (const auto& name : v.getMemberNames()) out[ValidUtf8(name)] = Sanitized(v[name]);
    return out;
  }
  return v;
}

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t SequenceLength(const std::string& s, size_t i) {
  // The caller guarantees i < s.size(); the first byte is read without a check.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  // Limits for the second byte only; the third and fourth may be anything from 80 to BF.
  unsigned lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // E0 with a second byte below A0 would encode a value under U+0800, which has a shorter form.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // F0 90 starts at U+10000, the first value that needs four bytes; F4 8F ends at U+10FFFF, the
    // last one there is.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // A continuation byte with no lead, or a byte that cannot start a sequence.
    return 0;
  }
  // Must precede the reads below: a sequence cut off by the end of the text would otherwise be
  // read past it.
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

// Copies valid sequences whole and replaces bad input one byte at a time, then tries again at the
// next byte. A text that ends in the cut-off pair E2 82 therefore gets two U+FFFD. Each
// replacement takes three bytes, so the result can be longer than the input.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

// Counts code points, not bytes, so a sequence is not split: "é12" cut to 2 advances 2 bytes, then
// 1, and returns "é1". A bad byte counts as one character and is kept as it is.
std::string CutCharacters(const std::string& text, size_t count) {
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < count; ++chars) {
    const size_t n = SequenceLength(text, i);
    i += n == 0 ? 1 : n;
  }
  return text.substr(0, i);
}

Json::Value DescribeNode(const uiadaptor::BaseOrganizationNode& node) {
  Json::Value v(Json::objectValue);
  switch (node.GetType()) {
    case 1: {
      const auto& d = static_cast<const uiadaptor::OrganizationNodeDepartment&>(node).department;
      v["kind"] = "department";
      v["id"] = d.pid;
      v["cid"] = d.cid;
      v["name"] = d.name;
      break;
    }
    case 2: {
      const auto& u = static_cast<const uiadaptor::OrganizationNodePerson&>(node).user;
      v["kind"] = "person";
      v["id"] = u.uid;
      v["cid"] = u.cid;
      v["name"] = u.username;
      break;
    }
    // Every type other than 1 and 2 is cast to a company, so a new kind of node needs its own case
    // above.
    default: {
      const auto& c = static_cast<const uiadaptor::OrganizationNodeCompany&>(node).company;
      v["kind"] = "company";
      v["id"] = c.cid;
      v["name"] = c.short_name.empty() ? c.full_name : c.short_name;
      break;
    }
  }
  v["index"] = node.unique_id;
  v["parent"] = node.father_id;
  return v;
}

void PrintJson(const Json::Value& raw) {
  // Cleaning and formatting happen before the lock is taken, so other threads wait only for the
  // write itself.
  const Json::Value object = Sanitized(raw);
  Json::StreamWriterBuilder builder;
  // An empty indentation puts the object on one line; line breaks inside texts are escaped, so one
  // line is one object.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::string line = Json::writeString(builder, object);
  // Held over the text, the newline and the flush, so that lines from different threads do not
  // mix.
  std::lock_guard<std::mutex> hold(g_print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushing each line lets a reader on a pipe see it at once. The results of the two writes are
  // not tested, because ferror reports their failure here.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // A reader that went away (a closed pipe) is the usual end of reading;
    // any other failure loses results, and is said once.
    const int error = errno;
    // The error mark stays on the stream until cleared, and would make every later line look
    // failed. errno is saved first, as this and later calls may change it.
    std::clearerr(stdout);
    if (error != EPIPE && !g_output_failed) {
      g_output_failed = true;
      std::fprintf(stderr, "orvane-cli: cannot write the output: %s\n", std::strerror(error));
    }
  }
}

bool OutputFailed() {
  std::lock_guard<std::mutex> hold(g_print_mutex);
  return g_output_failed;
}

// The fields of `extra` are copied last, so one named "code" or "event" replaces the value set
// here. The default `extra` is null, not an object, and adds nothing.
void PrintResult(const std::string& command, int code, const Json::Value& extra) {
  Json::Value out(Json::objectValue);
  out["event"] = "result";
  out["command"] = command;
  out["code"] = code;
  if (extra.isObject())
    for (const auto& name : extra.getMemberNames()) out[name] = extra[name];
  PrintJson(out);
}

Json::Value DescribeSession(const uiadaptor::SessionData& s) {
  Json::Value out(Json::objectValue);
  out["session_id"] = s.session_id;
  out["session_type"] = s.session_type;
  out["two_man_session_id"] = s.two_man_session_id;
  out["operation_type"] = s.operation_type;
  out["unread"] = s.unread_message_count;
  out["last_message_id"] = s.last_message_id;
  out["last_read_message_id"] = s.last_read_message_id;
  out["local_last_read_message_id"] = s.local_last_read_message_id;
  out["pinned"] = s.if_stay_on_top;
  out["name"] = s.name;
  out["summary"] = s.latest_message_text;
  out["time"] = s.latest_message_time_text;
  out["sort_time"] = Json::Int64(s.sort_time);
  return out;
}

Json::Value DescribeMessage(const uiadaptor::MsgData& m) {
  Json::Value out(Json::objectValue);
  out["session_id"] = m.session_id;
  out["two_man_session_id"] = m.two_man_session_id;
  out["msg_id"] = m.msg_id;
  out["msg_unsent_seq"] = m.msg_unsent_seq;
  out["from"] = m.msg_from_uid;
  out["msg_type"] = m.msg_type;
  out["time"] = Json::Int64(m.msg_update_time);
  out["sending_status"] = m.sending_status;
  out["progress"] = m.media_transfer_progress;
  out["gap_before"] = m.msg_may_has_miss_msg_before;
  Json::Value contents(Json::arrayValue);
  for (const auto& item : m.contents) {
    // Empty pointers are skipped, so the printed list can be shorter than the message's own.
    if (!item) continue;
    Json::Value c(Json::objectValue);
    c["type"] = item->GetType();
    // The number decides the cast, as in Describe; other types print the text held by the base
    // class.
    switch (item->GetType()) {
      case 2:
        c["audio_url"] = static_cast<const uiadaptor::MessageContentAudio&>(*item).audio_url;
        break;
      case 4:
        c["image_url"] = static_cast<const uiadaptor::MessageContentImage&>(*item).image_url;
        break;
      case 5: {
        const auto& file = static_cast<const uiadaptor::MessageContentFile&>(*item);
        c["file_name"] = file.original_file_name;
        c["file_size"] = Json::Int64(file.file_size);
        c["file_url"] = file.file_url;
        // Present only when the record has a local path.
        if (!file.file_full_path.empty()) c["local_path"] = file.file_full_path;
        break;
      }
      default:
        c["text"] = item->text;
        break;
    }
    contents.append(c);
  }
  out["contents"] = contents;
  return out;
}

void OnNotification(uiadaptor::NotificationPtr notification) {
  if (!notification) return;
  // The offer is stored before its line is printed: a reader may answer that line at once with an
  // accept, which looks the offer up by URL.
  if (notification->GetType() == uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ)
    RememberDirectOffer(static_cast<const uiadaptor::P2PDirectSendFileNotification&>(*notification));
  Json::Value printed = Describe(*notification);
  // Printed before it is queued, so a wait cannot report a notification whose line is not out yet.
  PrintJson(printed);
  std::lock_guard<std::mutex> hold(g_seen_mutex);
  g_unclaimed[static_cast<int>(notification->GetType())].push_back(std::move(printed));
  // Wakes all waiters, since they may want different types or fields; waking one could pick a
  // thread that has no use for this entry.
  g_seen_condition.notify_all();
}

bool WaitForNotification(int type, long long timeout_ms, const std::vector<FieldMatch>& fields) {
  std::unique_lock<std::mutex> lock(g_seen_mutex);
  // Creates an empty queue for a type not seen yet. The reference stays valid while other types
  // are added, because map elements do not move.
  std::deque<Json::Value>& kept = g_unclaimed[type];
  // Removes the oldest match, so that one notification satisfies one wait. It needs g_seen_mutex,
  // which wait_for holds whenever it calls the condition.
  auto take = [&] {
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (Matches(*it, fields)) {
        kept.erase(it);
        return true;
      }
    }
    return false;
  };
  bool taken = false;
  // The condition is tested before any sleep, so an entry already queued is taken even with a
  // timeout of 0. g_stopped comes first: after a stop nothing is taken and `taken` stays false, as
  // it does on a timeout.
  g_seen_condition.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return g_stopped || (taken = take()); });
  return taken;
}

void StopWaits() {
  // Setting the flag under the mutex keeps a waiter from missing it between testing the condition
  // and going to sleep.
  std::lock_guard<std::mutex> hold(g_seen_mutex);
  g_stopped = true;
  g_seen_condition.notify_all();
}

}  // namespace cli
