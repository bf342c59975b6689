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
    default:
      out["code"] = n.result_code;
      break;
  }
  return out;
}

}  // namespace

void PrintJson(const Json::Value& object) {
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
