#include "cli_output.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include <json/writer.h>

namespace cli {
namespace {

std::mutex g_print_mutex;

std::mutex g_seen_mutex;  // guards the two members below
std::condition_variable g_seen_condition;
std::map<int, int> g_unclaimed;  // type -> notifications not yet taken by a wait
bool g_stopped = false;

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
      const uiadaptor::OrganizationNodeList* nodes = full ? &full->node_list : change ? &change->node_list : nullptr;
      Json::Value list(Json::arrayValue);
      if (nodes)
        for (const auto& node : *nodes) list.append(DescribeNode(*node));
      out["nodes"] = list;
      break;
    }
    default:
      out["code"] = n.result_code;
      break;
  }
  return out;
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
    for (const auto& name : v.getMemberNames()) out[ValidUtf8(name)] = Sanitized(v[name]);
    return out;
  }
  return v;
}

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t SequenceLength(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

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
  const Json::Value object = Sanitized(raw);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::string line = Json::writeString(builder, object);
  std::lock_guard<std::mutex> hold(g_print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintResult(const std::string& command, int code, const Json::Value& extra) {
  Json::Value out(Json::objectValue);
  out["event"] = "result";
  out["command"] = command;
  out["code"] = code;
  if (extra.isObject())
    for (const auto& name : extra.getMemberNames()) out[name] = extra[name];
  PrintJson(out);
}

void OnNotification(uiadaptor::NotificationPtr notification) {
  if (!notification) return;
  PrintJson(Describe(*notification));
  std::lock_guard<std::mutex> hold(g_seen_mutex);
  ++g_unclaimed[static_cast<int>(notification->GetType())];
  g_seen_condition.notify_all();
}

bool WaitForNotification(int type, long long timeout_ms) {
  std::unique_lock<std::mutex> lock(g_seen_mutex);
  const bool came = g_seen_condition.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                              [&] { return g_stopped || g_unclaimed[type] > 0; });
  if (!came || g_unclaimed[type] == 0) return false;
  --g_unclaimed[type];
  return true;
}

void StopWaits() {
  std::lock_guard<std::mutex> hold(g_seen_mutex);
  g_stopped = true;
  g_seen_condition.notify_all();
}

}  // namespace cli
