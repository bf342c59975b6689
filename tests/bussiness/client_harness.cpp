/*
 * Prepares a client for one test: configuration rows go into the common database of a temporary
 * home folder, and an adaptor over scripted links is then built on that folder.
 */
#include "client_harness.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "store/database_util.h"

namespace testing_support {

std::string ReadTree(const std::string& folder) {
  std::string all;
  std::error_code ec;
  // With the error code passed in, a folder that can't be opened gives no entries rather than an
  // exception, so the result is empty.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".db") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

ClientHarness::ClientHarness(const std::map<std::string, std::string>& settings) {
  NotificationLog::Clear();
  std::map<std::string, std::string> rows = {
      {"ENABLE_GET_SERVICE_LIST_FROM_SERVICE_DISTRIGBUTOR", "0"},
      {"SERVICENAME", "127.0.0.1,"},
      {"SERVICEPORT", "8884,"},
      {"ENABLE_LOGGING", "1"},
      {"ENABLE_WINDOWS_CRASH_EVENT", "1"},
      {"CLIENT_LOGIN_RETRY_PAUSE_MS", "10"},
      {"CLIENT_JOIN_LIMIT_MS", "2000"},
  };
  // A caller's value replaces the default of the same key; kNoRow replaces it too and is then
  // skipped below, which removes a default row.
  for (const auto& [key, value] : settings) rows[key] = value;
  {
    // The inner scope destroys this store before the adaptor is built on the same folder.
    util::DatabaseUtil store;
    store.SetBaseFolder(home.path());
    if (store.OpenCommonDatabase())
      for (const auto& [key, value] : rows)
        if (value != kNoRow) (void)store.InsertConfiguration(key, value);
  }
  adaptor = std::make_unique<uiadaptor::UIAdaptor>(home.path(), home.path(), ScriptedLinks(script));
  uiadaptor::ClientInfo client;
  client.version = 3;
  std::vector<uiadaptor::LogonUserData> users;
  adaptor->Init(client, users);
  adaptor->SetNotificationtMessage(&NotificationLog::Callback);
}

// A test may have called Release already, so it can run twice.
ClientHarness::~ClientHarness() {
  adaptor->Release();
  adaptor.reset();
}

int ClientHarness::Login(uiadaptor::LoginRsp& reply, const std::string& digest) {
  return adaptor->Login(reply, "13800000001", digest);
}

}  // namespace testing_support
