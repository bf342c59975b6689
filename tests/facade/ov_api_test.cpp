// COvAPI over a real adaptor in a fresh home: the start-up's configuration
// rows, the folder table, the life cycle, and the dispatch of notifications
// onto the object's loops and slots.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "support/chat_server_process.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

// With TZ unset the C library reloads the zone on every log line's time
// conversion, under a lock ThreadSanitizer cannot see; the same zone named
// explicitly is loaded once. Set before main, while one thread runs.
const bool kZoneNamed = [] {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  return true;
}();

int Scaled(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

class TempHome {
 public:
  TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orv-facade-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
    // Named mutexes live in the runtime folder: one of our own.
    runtime_ = path_ + "/run";
    ::mkdir(runtime_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::mkdir((path_ + "/home").c_str(), 0700);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::wstring wide() const { return platform::Utf8ToWide(path_ + "/home"); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string runtime_;
};

std::string Config(const std::string& key) {
  std::string value;
  if (!uiadaptor::UIAdaptor::GetConfiguration(value, key)) return "<none>";
  return value;
}

// Records what the slots saw, in order, with the calling thread.
struct Recorder {
  struct Call {
    std::string what;
    platform::ThreadId thread;
  };
  void Add(std::string what) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back({std::move(what), platform::CurrentThreadId()});
    cv.notify_all();
  }
  // Waits until at least n calls came (generous bound); a copy of them.
  std::vector<Call> WaitFor(size_t n, int ms = 20000) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::milliseconds(Scaled(ms)), [&] { return calls.size() >= n; });
    return calls;
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> out;
    for (auto& c : calls) out.push_back(c.what);
    return out;
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Call> calls;
};

// A notification that a loop has handled every earlier event: the event loop
// runs in arrival order, so a marker change of the offline flag comes last.
std::shared_ptr<uiadaptor::ConnectionStatusChangeNotification> Connection(int status) {
  auto n = std::make_shared<uiadaptor::ConnectionStatusChangeNotification>();
  n->connection_status = status;
  return n;
}

std::shared_ptr<uiadaptor::UserStatusChangeNotification> Status(std::vector<uiadaptor::UserStatusData> entries) {
  auto n = std::make_shared<uiadaptor::UserStatusChangeNotification>();
  n->user_status_list = std::move(entries);
  return n;
}

class OvApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(api_.Init(home_.wide(), L"", L"", false, false), 0);
    api_.SetOwnUid(7);
    api_.ConnectionStatusHandler.Set([this](bool offline) { rec_.Add(offline ? "offline" : "online"); });
    api_.ForceLogoutHandler.Set([this](const COvUIEvent& e) { rec_.Add(platform::WideToUtf8(e.name)); });
  }
  void TearDown() override { api_.Shutdown(); }

  TempHome home_;
  COvAPI api_;
  Recorder rec_;
};

TEST(OvApiLifeCycle, ConfigurationRowsFoldersAndRepeatedInitAndShutdown) {
  TempHome home;
  COvAPI api;
  EXPECT_EQ(api.GetPath(14), L"");
  for (unsigned i = 1; i <= 4; ++i) EXPECT_EQ(api.GetPath(i), L"") << i;
  EXPECT_FALSE(api.HasAdaptor());

  ASSERT_EQ(api.Init(home.wide(), L"10.1.2.3", L"8800", true, false), 0);
  EXPECT_TRUE(api.HasAdaptor());
  EXPECT_EQ(Config("IP_DISTRIBUTOR_SERVICENAME"), "10.1.2.3");
  EXPECT_EQ(Config("IP_DISTRIBUTOR_SERVICEPORT"), "8800");
  EXPECT_EQ(Config("LAST_UPDATE_SERVICE_LIST_TIME_STAMP"), "0");
  EXPECT_EQ(Config("ENABLE_LOGGING"), "1");
  EXPECT_EQ(Config("ENABLE_LOGGING_TO_DEBUG_VIEW"), "1");
  EXPECT_EQ(Config("ENABLE_WINDOWS_CRASH_EVENT"), "0");
  EXPECT_EQ(api.GetPath(COvAPI::PATH_USER_BASE), home.wide());
  EXPECT_NE(api.GetPath(COvAPI::PATH_UPGRADE), L"");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(platform::IsThreadAlive(api.GetWorkerThreadId(i))) << i;

  // A second Init changes nothing.
  EXPECT_EQ(api.Init(home.wide(), L"10.9.9.9", L"1", false, true), 1);
  EXPECT_EQ(Config("IP_DISTRIBUTOR_SERVICENAME"), "10.1.2.3");

  // Stored stamps and rows across the next starts.
  ASSERT_TRUE(uiadaptor::UIAdaptor::SetConfiguration("LAST_UPDATE_SERVICE_LIST_TIME_STAMP", "1234"));
  ASSERT_TRUE(uiadaptor::UIAdaptor::SetConfiguration("ENABLE_LOGGING_TO_DEBUG_VIEW", "0"));
  const platform::ThreadId old_loop = api.GetWorkerThreadId(0);
  api.Shutdown();
  EXPECT_FALSE(api.HasAdaptor());
  EXPECT_FALSE(platform::IsThreadAlive(old_loop));
  api.Shutdown();  // again: nothing

  struct Case {
    const wchar_t* address;
    const wchar_t* port;
    const char* want_name;
    const char* want_port;
    const char* want_stamp;
  };
  const Case cases[] = {
      {L"10.1.2.3", L"", "10.1.2.3", "8800", "1234"},   // the same address: the stamp stays
      {L"", L"9900", "10.1.2.3", "9900", "1234"},       // a new port: the stamp stays
      {L"", L"", "10.1.2.3", "9900", "1234"},           // both empty: untouched
      {L"host.example", L"", "host.example", "9900", "0"},  // a new address: fetch the list again
  };
  for (const Case& c : cases) {
    ASSERT_EQ(api.Init(home.wide(), c.address, c.port, false, true), 0);
    EXPECT_EQ(Config("IP_DISTRIBUTOR_SERVICENAME"), c.want_name);
    EXPECT_EQ(Config("IP_DISTRIBUTOR_SERVICEPORT"), c.want_port);
    EXPECT_EQ(Config("LAST_UPDATE_SERVICE_LIST_TIME_STAMP"), c.want_stamp);
    EXPECT_EQ(Config("ENABLE_LOGGING_TO_DEBUG_VIEW"), "1");
    EXPECT_EQ(Config("ENABLE_LOGGING"), "0");
    EXPECT_EQ(Config("ENABLE_WINDOWS_CRASH_EVENT"), "1");
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(platform::IsThreadAlive(api.GetWorkerThreadId(i)));
    api.Shutdown();
  }
}

TEST(OvApiLifeCycle, TempPathMakesTheCacheFolders) {
  TempHome home;
  COvAPI api;
  const std::wstring temp = platform::Utf8ToWide(home.path() + "/temp");
  api.SetTempPath(temp);
  EXPECT_EQ(api.GetPath(COvAPI::PATH_TEMP), temp);
  EXPECT_EQ(api.GetPath(COvAPI::PATH_APP_CACHE), temp + L"/AppCache");
  EXPECT_EQ(api.GetPath(COvAPI::PATH_TEMP_HEAD_ICON), temp + L"/AppCache/headicon");
  EXPECT_EQ(api.GetPath(COvAPI::PATH_TEMP_IMAGE), temp + L"/AppCache/image");
  for (const char* sub : {"", "/AppCache/headicon", "/AppCache/image", "/AppCache/video", "/AppCache/audio",
                          "/AppCache/other"})
    EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/temp" + sub)) << sub;
  api.SetAppResourcePath(L"/res");
  EXPECT_EQ(api.GetPath(COvAPI::PATH_RESOURCES), L"/res");
  EXPECT_STREQ(COvAPI::GetClientVersionText(), "3.1");
  const std::string os = COvAPI::OperatingSystemText();
  EXPECT_NE(os.find(" Build "), std::string::npos) << os;
  EXPECT_NE(os.find(" Service Pack 0.0"), std::string::npos) << os;
}

TEST(OvApiLifeCycle, NotificationsBeforeInitAndAfterShutdownAreDropped) {
  TempHome home;
  COvAPI api;
  Recorder rec;
  api.ConnectionStatusHandler.Set([&](bool offline) { rec.Add(offline ? "offline" : "online"); });
  COvAPI::NotificationThunk(Connection(0));
  EXPECT_EQ(api.GetOfflineFlag(), 1);
  ASSERT_EQ(api.Init(home.wide(), L"", L"", false, false), 0);
  api.Shutdown();
  COvAPI::NotificationThunk(Connection(0));
  EXPECT_EQ(api.GetOfflineFlag(), 1);
  EXPECT_TRUE(rec.Names().empty());
  // A use of the adaptor after the gate closed gets none.
  COvAPI::AdaptorUse use(api);
  EXPECT_FALSE(use);
}

TEST_F(OvApiTest, ConnectionChangesCallSlotOneOnlyWhenTheFlagChanges) {
  for (int s : {1, 1, 2, 0, 0}) COvAPI::NotificationThunk(Connection(s));
  ASSERT_EQ(rec_.WaitFor(1).size(), 1u);
  for (int s : {2, 2, 0}) COvAPI::NotificationThunk(Connection(s));
  const auto calls = rec_.WaitFor(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].what, "online");
  EXPECT_EQ(calls[1].what, "offline");
  EXPECT_EQ(calls[2].what, "online");
  for (const auto& c : calls) EXPECT_EQ(c.thread, api_.GetWorkerThreadId(4));
  EXPECT_EQ(api_.GetOfflineFlag(), 0);
}

TEST_F(OvApiTest, OwnOfflineStatusSetsTheLogoutReasonAndForcesLogout) {
  struct Case {
    int reason;
    int want;
  };
  const Case cases[] = {{0, 1}, {1, 2}, {-1003, 2}, {-1001, 2}, {5, 3}, {-1, 3}};
  size_t seen = 0;
  int flag = 1;  // the offline flag; each marker flips it, so it always reaches slot 1
  auto marker = [&flag] {
    flag = 1 - flag;
    COvAPI::NotificationThunk(Connection(flag));
  };
  for (const Case& c : cases) {
    COvAPI::NotificationThunk(Status({{7, 0, 0, c.reason}}));
    // The marker: a change of the flag, handled after the status push.
    marker();
    const auto calls = rec_.WaitFor(seen + 2);
    ASSERT_EQ(calls.size(), seen + 2);
    EXPECT_EQ(calls[seen].what, "quit_login");
    EXPECT_EQ(api_.GetLogoutReason(), c.want) << c.reason;
    seen += 2;
  }
  // Two own entries: one "quit_login" each; others and status 1 nothing.
  COvAPI::NotificationThunk(Status({{7, 0, 0, 0}, {8, 0, 0, 0}, {7, 0, 1, 0}, {7, 0, 0, 1}}));
  marker();
  auto calls = rec_.WaitFor(seen + 3);
  ASSERT_EQ(calls.size(), seen + 3);
  EXPECT_EQ(calls[seen].what, "quit_login");
  EXPECT_EQ(calls[seen + 1].what, "quit_login");
  EXPECT_EQ(api_.GetLogoutReason(), 2);
  seen += 3;

  // Without slot 9 nothing happens and the reason stays.
  api_.ForceLogoutHandler.Clear();
  COvAPI::NotificationThunk(Status({{7, 0, 0, 5}}));
  marker();
  calls = rec_.WaitFor(seen + 1);
  ASSERT_EQ(calls.size(), seen + 1);
  EXPECT_NE(calls.back().what, "quit_login");
  EXPECT_EQ(api_.GetLogoutReason(), 2);
}

TEST_F(OvApiTest, SlotsRunOnTheEventLoopInArrivalOrder) {
  // From one business thread: 13, then 100003.
  std::thread business([] {
    COvAPI::NotificationThunk(Status({{7, 0, 0, 0}}));
    COvAPI::NotificationThunk(Connection(0));
  });
  business.join();
  const auto calls = rec_.WaitFor(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "quit_login");
  EXPECT_EQ(calls[1].what, "online");
  EXPECT_EQ(calls[0].thread, api_.GetWorkerThreadId(4));
  EXPECT_EQ(calls[1].thread, api_.GetWorkerThreadId(4));
}

TEST_F(OvApiTest, ABlockedSlotHandlerDoesNotHoldUpNotificationsAndStrayMessagesAreIgnored) {
  // The gate is shared with the handler, which may still be leaving its last
  // call (unlocking the gate) when the test has seen that call's record.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool opened = false;
  };
  auto gate = std::make_shared<Gate>();
  api_.ConnectionStatusHandler.Set([this, gate](bool offline) {
    {
      std::unique_lock<std::mutex> lock(gate->mu);
      gate->cv.wait(lock, [&] { return gate->opened; });
    }
    rec_.Add(offline ? "offline" : "online");
  });
  // A stray tick to every loop first: each goes on unaffected.
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(platform::PostThreadMessage(api_.GetWorkerThreadId(i), platform::Message(IM_THREAD_TICK)));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) COvAPI::NotificationThunk(Connection(i % 2 == 0 ? 0 : 1));
  // 50 changes went in while the handler blocked on its first call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Scaled(2000)));
  {
    std::lock_guard<std::mutex> lock(gate->mu);
    gate->opened = true;
  }
  gate->cv.notify_all();
  const auto calls = rec_.WaitFor(50);
  ASSERT_EQ(calls.size(), 50u);
  EXPECT_EQ(calls.front().what, "online");
  EXPECT_EQ(calls.back().what, "offline");
}

TEST_F(OvApiTest, TheUpdatePackageDownloadGoesToSlotEightOnly) {
  api_.SetUpdateTransferId(L"oss://update.pkg");
  api_.UpdateProgressHandler.Set([this](const MessageDataItem& item) {
    rec_.Add("update " + platform::WideToUtf8(item.content.file_id) + " " + std::to_string(item.done));
  });
  auto progress = [](const char* url, int64_t done) {
    auto n = std::make_shared<uiadaptor::FileTransferStausNotification>();
    n->file_url = url;
    n->file_size = 100;
    n->transferred_size = done;
    return n;
  };
  COvAPI::NotificationThunk(progress("oss://other", 5));
  COvAPI::NotificationThunk(progress("oss://update.pkg", 40));
  auto calls = rec_.WaitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "update oss://update.pkg 40");
  EXPECT_EQ(calls[0].thread, api_.GetWorkerThreadId(3));
  // Cleared, the old handler never sees another item (the clear waits for a
  // call in flight); an item meanwhile goes nowhere or, when the loop takes it
  // after the next Set, to the new handler.
  api_.UpdateProgressHandler.Clear();
  COvAPI::NotificationThunk(progress("oss://update.pkg", 60));
  api_.UpdateProgressHandler.Set([this](const MessageDataItem& item) { rec_.Add("again " + std::to_string(item.done)); });
  COvAPI::NotificationThunk(progress("oss://update.pkg", 80));
  for (size_t n = 2; n <= 3; ++n) {
    calls = rec_.WaitFor(n);
    if (calls.back().what == "again 80") break;
  }
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.back().what, "again 80");
  for (size_t i = 1; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].what, "again 60");
}

TEST_F(OvApiTest, ShutdownFromAWorkerWhileASlotHandlerBlocksEndsWithinTheLimit) {
  std::atomic<bool> release{false};
  std::atomic<bool> entered{false};
  api_.ConnectionStatusHandler.Set([&](bool) {
    entered = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  COvAPI::NotificationThunk(Connection(0));
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread stopper([&] { api_.Shutdown(); });
  // Meanwhile the gate is closed: a use of the adaptor gets none.
  for (int i = 0; i < 2000 && api_.HasAdaptor(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(api_.HasAdaptor());
  {
    COvAPI::AdaptorUse use(api_);
    EXPECT_FALSE(use);
  }
  release = true;
  stopper.join();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(api_.GetWorkerThreadId(i), 0u);
}

// The server-list request runs on a short connection of its own: the
// cancel of Shutdown ends it, rather than its time-outs (the real ones here,
// over 10 s each).
TEST(OvApiShutdown, AServerListRequestToASilentServiceEndsAtTheCancel) {
  protocol_test::ChatServerProcess server;
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(server.Control(R"({"op":"script","port":"serverlist","cmdid":1,"reply":[]})")["event"].asString(), "ok");
  TempHome home;
  COvAPI api;
  ASSERT_EQ(api.Init(home.wide(), L"127.0.0.1", std::to_wstring(server.Port("serverlist")), false, false), 0);
  std::atomic<int> result{1};
  std::atomic<bool> used{false};
  std::thread login([&] {
    COvAPI::AdaptorUse use(api);
    if (!use) return;
    used = true;
    uiadaptor::LoginRsp reply;
    result = use->Login(reply, "13800000000", "0123456789abcdef0123456789abcdef");
  });
  const bool asked = server.WaitEvent(protocol_test::ChatServerProcess::Received(1), std::chrono::seconds(20)).has_value();
  const auto start = std::chrono::steady_clock::now();
  api.Shutdown();
  const long long took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  login.join();
  ASSERT_TRUE(asked);
  EXPECT_TRUE(used);
  EXPECT_LT(took, Scaled(3000));
  EXPECT_NE(result.load(), 0);
  EXPECT_TRUE(server.Stop());
}

}  // namespace
