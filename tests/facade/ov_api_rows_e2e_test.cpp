// COvAPI's look-ups and head-image fetches over a real adaptor, against the
// chat-server fixture (sign-in, user look-ups, statuses, organisation and
// session loads) and the object-store fixture (head images, a 404 and a
// truncated body).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "facade/ov_api.h"
#include "facade/session_data_store.h"
#include "oss_fixture.h"
#include "rows_fixture.h"
#include "store/database_util.h"
#include "support/chat_server_process.h"
#include "uiadaptor/ui_adaptor.h"

using namespace rows_test;
using protocol_test::ChatServerProcess;

namespace {

// Runs COvAPI signed in against a chat-server fixture and an object-store fixture. SetUp fills the
// configuration store, the server's data and the object store, and sets the slot handlers, all
// before Login. Each test then makes look-ups; the handlers record what the API reports in slots_
// and downloads_, and the tests compare that with the files on disk and the number of object
// requests. Time limits go through ScaledMs, which makes them ten times longer when ORV_SANITIZED
// is set, so a slow build still meets them.
int ScaledMs(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

// Calls of slot 6 and 5, with a wait for them.
struct SlotCalls {
  // The push and the notify both happen under mu, so a waiter that wakes counts a complete entry.
  // All waiters are woken because each may wait for a different slot.
  void Add(int slot, size_t entries) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back({slot, entries});
    cv.notify_all();
  }
  // Waits for at least count calls in total, so calls made before the wait are included; false
  // means the limit passed first. The predicate runs with mu held, as Count requires.
  bool WaitFor(int slot, size_t count, int ms) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Count(slot) >= count; });
  }
  size_t Count(int slot) const {  // mu held
    size_t n = 0;
    for (const auto& c : calls) n += c.first == slot;
    return n;
  }
  // Takes mu itself, so code that already holds it must use Count: std::mutex cannot be locked
  // twice by one thread.
  size_t CountNow(int slot) {
    std::lock_guard<std::mutex> lock(mu);
    return Count(slot);
  }
  std::mutex mu;
  std::condition_variable cv;
  // Slot number and length of the list passed to it, in order of arrival.
  std::vector<std::pair<int, size_t>> calls;  // guarded by mu
};

class RowsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names the file glibc uses anyway when TZ is unset, so the zone stays the same; a TZ from the
    // environment is kept.
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    ::mkdir(f_.path("run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", f_.path("run").c_str(), 1);
    std::filesystem::create_directories(f_.path("home"));
    {
      // The block ends this object's life before api_.Init is given the same folder.
      util::DatabaseUtil store;
      store.SetBaseFolder(f_.path("home"));
      ASSERT_TRUE(store.OpenCommonDatabase());
      ASSERT_TRUE(store.InsertConfiguration("OSS_ENDPOINT", oss_.endpoint()));
      ASSERT_TRUE(store.InsertConfiguration("OSS_CA_FILE", oss_.ca_file()));
    }
    ASSERT_TRUE(server_.Start());
    // 1004's image is never put in the object store, which gives the 404. 1006 has a path that
    // climbs out of its folder, while its object is stored below under the bare file name.
    ASSERT_EQ(server_.Control(R"({"op":"signin.data","users":{"1001":{"name":"Tester"},
      "1002":{"name":"Colleague","img_url":"a.png"},"1004":{"name":"Gone","img_url":"missing.png"},
      "1005":{"name":"Cut","img_url":"cut.png"},"1006":{"name":"Evil","img_url":"../../evil.png"}}})")["event"]
                  .asString(),
              "ok");
    ASSERT_EQ(server_.Control(RowsDataSet("c.png").c_str())["event"].asString(), "ok");
    ASSERT_TRUE(fixtures::MakeImage(f_.path("a.png"), 300, 200, platform::kImagePng));
    // Object keys are the user id and the bare file name. All three objects hold the same 300 by
    // 200 picture.
    ASSERT_TRUE(oss_.Command("seed orv-file 1002/a.png " + f_.path("a.png")));
    ASSERT_TRUE(oss_.Command("seed orv-file 1005/cut.png " + f_.path("a.png")));
    ASSERT_TRUE(oss_.Command("seed orv-file 1006/evil.png " + f_.path("a.png")));

    ASSERT_EQ(api_.Init(W(f_.path("home")), L"127.0.0.1", std::to_wstring(server_.Port("serverlist")), false, false),
              0);
    api_.SetTempPath(W(f_.path("temp")));
    api_.SetAppResourcePath(f_.wpath("res") + L"/");
    api_.SetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE, f_.default_head());
    api_.SetPath(COvAPI::PATH_DEFAULT_PERSON_ICON, f_.default_person());
    api_.SetSessionDataStore(&store_);
    // The list is stored before slots_.Add announces the call, so a test woken by WaitFor finds
    // that call's list. The inner block releases downloads_mu_ first, so the two mutexes are not
    // held together.
    api_.HeadIconHandler.Set([this](const std::vector<MessageContentInfo>& list) {
      {
        std::lock_guard<std::mutex> lock(downloads_mu_);
        downloads_ = list;
      }
      slots_.Add(6, list.size());
    });
    api_.UserStatusListHandler.Set([this](const std::vector<UserInfoItem>& users) { slots_.Add(5, users.size()); });
    std::wstring error;
    ASSERT_TRUE(api_.Login(L"13800000001", L"secret", error, false)) << N(error);
  }
  // gtest runs this even when an assertion in SetUp failed, so Shutdown can be reached without
  // Init or Login having run.
  void TearDown() override {
    api_.Shutdown();
    EXPECT_TRUE(server_.Stop());
  }
  // SetUp sets no store folder, so the API is asked for its own. Derived instead spells out the
  // folder below the temp path that SetUp passes in.
  std::string Store(const std::string& name) const { return N(api_.GetPath(COvAPI::PATH_HEAD_ICON_STORE)) + "/" + name; }
  std::string Derived(const std::string& name) const { return f_.path("temp/AppCache/headicon/" + name); }
  // Counts requests rather than successes: a 404 adds one, and so does each retry.
  size_t ObjectGets() const {
    size_t n = 0;
    for (const auto& r : oss_.Requests()) n += r["method"].asString() == "GET";
    return n;
  }

  RowFolders f_;
  orvtest::OssFixture oss_;
  ChatServerProcess server_;
  // Declared before api_ and therefore destroyed after it, since api_ is given its address.
  SessionDataStore store_;
  COvAPI api_;
  SlotCalls slots_;
  std::mutex downloads_mu_;
  std::vector<MessageContentInfo> downloads_;  // guarded by downloads_mu_
};

TEST_F(RowsEndToEnd, AUserFromTheServerGetsItsHeadImageFetchedAndDerived) {
  UserInfoItem user;
  EXPECT_FALSE(api_.GetUserInfo(1002, 7, user, 2));  // not in the store
  // The answer from the server also starts the image fetch, which finishes later. The files may be
  // looked at only after slot 6 has been called.
  ASSERT_TRUE(api_.GetUserInfo(1002, 7, user, 3));
  EXPECT_EQ(user.uid, 1002);
  EXPECT_EQ(user.name, L"Colleague");
  EXPECT_EQ(user.head_icon.file_name, L"a.png");
  ASSERT_TRUE(slots_.WaitFor(6, 1, ScaledMs(20000)));
  {
    std::lock_guard<std::mutex> lock(downloads_mu_);
    ASSERT_EQ(downloads_.size(), 1u);
    EXPECT_EQ(downloads_[0].sender_uid, 1002);
    EXPECT_EQ(downloads_[0].content_kind, CONTENT_HEAD_ICON);
    EXPECT_EQ(downloads_[0].local_path, W(Store("a.png")));
  }
  EXPECT_EQ(fixtures::Identify(Store("a.png"), "%w %h"), "300 200");
  EXPECT_EQ(fixtures::Identify(Derived("large_a.png"), "%w %h"), "128 128");
  EXPECT_EQ(fixtures::Identify(Derived("small_a.png"), "%w %h"), "42 42");
  EXPECT_TRUE(IsIcon(Derived("icon_a.ico"), 128, f_.path("x")));
  EXPECT_EQ(ObjectGets(), 1u);

  // Everything there now: the record has its files, no second download.
  ASSERT_TRUE(api_.GetUserInfo(1002, 7, user, 3));
  EXPECT_EQ(user.head_icon.small, W(Derived("small_a.png")));
  // A download that should not happen cannot be waited for, so it gets 300 ms to show up before
  // the counts are compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(slots_.CountNow(6), 1u);
  EXPECT_EQ(ObjectGets(), 1u);
}

TEST_F(RowsEndToEnd, FailedAndForeignDownloadsWriteNothingAndReportNothing) {
  ASSERT_TRUE(oss_.Command("fault short 10 key=1005/cut.png@"));
  UserInfoItem user;
  ASSERT_TRUE(api_.GetUserInfo(1004, 7, user, 3));  // a 404
  ASSERT_TRUE(api_.GetUserInfo(1005, 7, user, 3));  // a truncated body
  // Two job threads: the 404 is not tried again, the cut body three times a
  // second apart.
  for (int i = 0; i < ScaledMs(15000) && ObjectGets() < 4; i += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop above ends at the fourth GET, 1 for the 404 plus 3 for the cut body. The extra pause
  // lets the last try finish before the checks that nothing was written.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(slots_.CountNow(6), 0u);
  EXPECT_FALSE(std::filesystem::exists(Store("missing.png")));
  EXPECT_FALSE(std::filesystem::exists(Store("cut.png")));
  // user was last filled for 1005, so this is its record: with no original on disk, the small
  // image is the default one.
  EXPECT_EQ(user.head_icon.small, f_.default_head());

  // "../../evil.png": fetched and derived only under its last component.
  ASSERT_TRUE(api_.GetUserInfo(1006, 7, user, 3));
  // The two failures reported nothing, so the first call of slot 6 in this test belongs to
  // evil.png.
  ASSERT_TRUE(slots_.WaitFor(6, 1, ScaledMs(20000)));
  ASSERT_EQ(slots_.CountNow(6), 1u);
  {
    std::lock_guard<std::mutex> lock(downloads_mu_);
    ASSERT_EQ(downloads_.size(), 1u);
    EXPECT_EQ(downloads_[0].local_path, W(Store("evil.png")));
  }
  EXPECT_TRUE(std::filesystem::exists(Store("evil.png")));
  EXPECT_EQ(fixtures::Identify(Derived("large_evil.png"), "%w %h"), "128 128");
  EXPECT_FALSE(std::filesystem::exists(f_.path("home/evil.png")));
  EXPECT_FALSE(std::filesystem::exists(f_.path("evil.png")));

  // A list whose targets are all there counts them all without a request.
  const size_t gets = ObjectGets();
  // The uid and the file belong to different users on purpose: an existing target is enough for
  // the item to count.
  auto list = std::make_unique<std::vector<MessageContentInfo>>(1);
  (*list)[0].content_kind = CONTENT_HEAD_ICON;
  (*list)[0].sender_uid = 1002;
  (*list)[0].local_path = W(Store("evil.png"));
  EXPECT_EQ(api_.RunDownloadJobs(std::move(list)), 0);
  // Checked without a wait, because the slot is called before RunDownloadJobs returns.
  EXPECT_EQ(slots_.CountNow(6), 2u);
  EXPECT_EQ(ObjectGets(), gets);
}

TEST_F(RowsEndToEnd, StatusesFromTheServer) {
  int status = 0, device = 0;
  ASSERT_TRUE(api_.GetUserStatus(1002, status, device, 3));
  EXPECT_EQ(status, CONTACT_ONLINE);
  EXPECT_EQ(device, CONTACT_DEVICE_MOBILE);
  EXPECT_EQ(slots_.CountNow(5), 1u);  // 1002 and 1003 were new: one call
  ASSERT_TRUE(api_.GetUserStatus(1002, status, device, 3));
  EXPECT_EQ(slots_.CountNow(5), 1u);  // nothing changed
  // No entry in the reply: status 0, cached as offline.
  ASSERT_EQ(server_.Control(R"({"op":"signin.data","statuses":[]})")["event"].asString(), "ok");
  // Going from online to offline is a change, so slot 5 is called again and its count rises from 1
  // to 2.
  ASSERT_TRUE(api_.GetUserStatus(1002, status, device, 3));
  EXPECT_EQ(status, CONTACT_OFFLINE);
  EXPECT_EQ(slots_.CountNow(5), 2u);
  // Mode 1 reads the cache, which shows that the offline status was kept there and not merely
  // returned.
  ASSERT_TRUE(api_.GetUserStatus(1002, status, device, 1));
  EXPECT_EQ(status, CONTACT_OFFLINE);
}

TEST_F(RowsEndToEnd, OrganisationAndStoredSessionLoads) {
  OrganizationChange change;
  ASSERT_EQ(api_.GetOrganizationByCidList(change), 0);
  EXPECT_TRUE(change.full);
  // One company in the reply: no company row, the department at the top.
  ASSERT_GE(change.nodes.size(), 3u);
  EXPECT_EQ(change.nodes[0].type, ORG_NODE_DEPARTMENT);
  EXPECT_EQ(change.nodes[0].name, L"Dev");
  EXPECT_EQ(change.nodes[0].parent_index, L"");
  for (const OrgNodeItem& row : change.nodes) EXPECT_NE(row.type, ORG_NODE_COMPANY);
  EXPECT_EQ(change.nodes.back().id, L"1003");
  EXPECT_EQ(change.nodes.back().type, ORG_NODE_PERSON);
  CompanyInfoItem company;
  // The company that gets no row is still put in the contact cache, under its cid 7.
  EXPECT_TRUE(api_.ContactCache().GetCompanyInfo(7, &company));
  EXPECT_EQ(company.full_name, L"Acme Full");

  // The organisation refresh's answer (11006 or 11007) reaches slot 4.
  std::atomic<int> full_changes{0};
  // Set only after the direct load above, so the count covers just the refresh posted next.
  api_.OrganizationChangeHandler.Set([&](const OrganizationChange&, int) { ++full_changes; });
  ASSERT_TRUE(api_.WithAdaptor([](uiadaptor::UIAdaptor& a) { a.PostGetOgnizationInfoFromNetRequest(); }));
  for (int i = 0; i < ScaledMs(10000) && full_changes == 0; i += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(full_changes.load(), 1);

  // A session the UI side knows takes the latest message as its marks.
  store_.GetOrCreate(3002, 2);
  ASSERT_TRUE(api_.WithAdaptor([](uiadaptor::UIAdaptor& a) { a.PostGetLatestSessionsFromNetRequest(); }));
  std::vector<CRecentSessionItem> items;
  // The posted load completes at some later time, so the list is read again until both sessions
  // are in. Clearing it each round makes a size of 2 come from a single call.
  for (int i = 0; i < ScaledMs(10000) && items.size() < 2; i += 50) {
    items.clear();
    ASSERT_EQ(api_.GetLatestSessions(items, 1001), 0);
    if (items.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(items.size(), 2u);
  std::vector<std::wstring> keys = {items[0].key, items[1].key};
  // Sorting makes the comparison independent of the row order. The key is the type followed by the
  // peer's uid for type 1, or by the session id for type 2.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"1_1002", L"2_3002"}));
  std::shared_ptr<CSessionData> data;
  ASSERT_TRUE(store_.Find(3002, 2, data));
  SessionMessageMarks first, last;
  data->GetFirstMarks(first);
  data->GetLastMarks(last);
  EXPECT_GT(last.msg_id, 0);
  // Both marks come from the one latest message, so their ids are equal.
  EXPECT_EQ(first.msg_id, last.msg_id);
  EXPECT_EQ(last.unsent_seq, 0);
  EXPECT_EQ(last.value, 1700000100000);
}

}  // namespace
