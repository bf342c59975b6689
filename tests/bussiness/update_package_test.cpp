// The update package in process, against the object-store fixture: the URL's
// refusals, the verified download with its reports, the MD5 check, the resume
// at the first missing block, the registry's refusals and a cancel. Also the
// cleaning of old backup archives at fixed days.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/update_package_url.h"
#include "common/md5_util.h"
#include "oss_fixture.h"
#include "oss_test_support.h"
#include "platform/clock.h"
#include "scripted_link.h"
#include "store/aliyun_oss_util.h"

namespace {

using testing_support::NotificationLog;
namespace fs = std::filesystem;

constexpr char kBucket[] = "orv-upgrade";

// The pause between attempts at a block is one second: short enough for the tests that use up the
// retries, long enough for the busy test to fit a second call and a cancel into it.
bussiness::ConnectionTimings ShortPauses() {
  bussiness::ConnectionTimings t;
  t.oss_transfer_retry_pause_ms = 1000;
  return t;
}

// The notifications of one kind, in order.
template <typename Notification>
std::vector<const Notification*> OfKind(const std::vector<uiadaptor::NotificationPtr>& all, int type) {
  // The pointers are borrowed, so they are valid only while something still holds the
  // notifications. The cast is unchecked: the type number passed in has to belong to the class
  // given as Notification.
  std::vector<const Notification*> out;
  for (const auto& n : all)
    if (n->GetType() == type) out.push_back(static_cast<const Notification*>(n.get()));
  return out;
}
std::vector<const uiadaptor::FileTransferStausNotification*> Progress(
    const std::vector<uiadaptor::NotificationPtr>& all) {
  return OfKind<uiadaptor::FileTransferStausNotification>(all, uiadaptor::CHATMESSAGETYPE_FILE_TRANSFER_STATUS);
}
std::vector<const uiadaptor::FinishFileTransferNotification*> Finishes(
    const std::vector<uiadaptor::NotificationPtr>& all) {
  return OfKind<uiadaptor::FinishFileTransferNotification>(
      all, uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ);
}

class UpdatePackage : public ::testing::Test {
 protected:
  UpdatePackage() : threads_(nullptr, nullptr, nullptr, nullptr, ShortPauses()) {}
  void SetUp() override {
    ASSERT_TRUE(fixture_.ok()) << fixture_.error();
    util::OssClientSettings settings = orvtest::FixtureSettings(fixture_);
    // Path style puts the bucket into the request path instead of the host name, so one fixture
    // address serves any bucket. The settings are handed over before InitializeSdk, which starts
    // the SDK with them.
    settings.path_style = true;
    util::AliyunOssUtil::GetInstance().SetSettings(settings);
    ASSERT_TRUE(util::AliyunOssUtil::GetInstance().InitializeSdk());
    threads_.SetRootPaths(home_.path(), home_.path());
    NotificationLog::Clear();
    threads_.SetNotificationCallback(&NotificationLog::Callback);
  }
  // Seeds `bytes` as orv-upgrade/<key>; the hex MD5 of the bytes.
  std::string Seed(const std::string& key, const std::string& bytes) {
    // Each call overwrites the same file, which lies outside app_upgrade and so does not disturb
    // the checks there. The command joins its parts with spaces and quotes nothing, so keys have
    // to be free of spaces.
    const std::string file = home_.path() + "/seed.bin";
    orvtest::WriteFile(file, bytes);
    EXPECT_TRUE(fixture_.Command(std::string("seed ") + kBucket + " " + key + " " + file));
    return util::Md5Hex(bytes);
  }
  std::string Upgrade() const { return home_.path() + "/app_upgrade"; }
  bool Exists(const std::string& path) const { return fs::exists(path); }
  std::vector<Json::Value> Gets() const {
    std::vector<Json::Value> out;
    for (const auto& r : fixture_.Requests())
      if (r["op"].asString() == "get") out.push_back(r);
    return out;
  }
  // Blocks until the download has ended and returns its result; a test that wants to act during a
  // download has to call it from another thread.
  int Get(const std::string& url, const std::string& md5) {
    return threads_.GetUpdatePackageThroughAliyun(1001, orvtest::TestToken(), url, md5);
  }

  // Members are destroyed in reverse order, so threads_ goes first, while the folder and the store
  // it works with still exist. Keep it last.
  orvtest::OssFixture fixture_;
  testing_support::TempFolder home_;
  bussiness::BackgroundThreadUtil threads_;
};

TEST(UpdatePackageUrl, SplitsBucketKeyAndName) {
  struct Case {
    const char* url;
    bussiness::UpdateUrlFault fault;
    const char* bucket;
    const char* key;
    const char* name;
  };
  using F = bussiness::UpdateUrlFault;
  // The bucket ends at the first slash and the rest is the key. One trailing slash is ignored for
  // the name but kept in the key: "b/win/orvane.zip/" still gives orvane.zip, while "b/win//" has
  // an empty last part after that slash is dropped and is refused.
  const Case cases[] = {
      {"b/pkg.zip", F::kNone, "b", "pkg.zip", "pkg.zip"},
      {"b/win/3.2/orvane.zip", F::kNone, "b", "win/3.2/orvane.zip", "orvane.zip"},
      {"b/win/orvane.zip/", F::kNone, "b", "win/orvane.zip/", "orvane.zip"},
      {"nodir.zip", F::kNoBucketOrKey, "", "", ""},
      {"/pkg.zip", F::kNoBucketOrKey, "", "", ""},
      {"b/", F::kNoBucketOrKey, "", "", ""},
      {"", F::kNoBucketOrKey, "", "", ""},
      {"b//", F::kNoFileName, "", "", ""},
      {"b/win//", F::kNoFileName, "", "", ""},
      {"b/win/..", F::kUnsafeName, "", "", ""},
      {"b/win/.", F::kUnsafeName, "", "", ""},
      {"b/a\x01.zip", F::kUnsafeName, "", "", ""},
      {"b/a\\..\\x.zip", F::kUnsafeName, "", "", ""},
  };
  for (const Case& c : cases) {
    // New for each row, so the empty strings expected with a fault show that a refused URL fills
    // in none of the fields.
    bussiness::UpdatePackageUrl out;
    EXPECT_EQ(bussiness::ParseUpdatePackageUrl(c.url, &out), c.fault) << c.url;
    EXPECT_EQ(out.bucket, c.bucket) << c.url;
    EXPECT_EQ(out.key, c.key) << c.url;
    EXPECT_EQ(out.file_name, c.name) << c.url;
  }
  // A key over the store's limit, a NUL (it would cut the key), bytes that are no text.
  for (const std::string& url : {"b/" + std::string(1024, 'k'), std::string("b/dir\0/x.zip", 12),
                                 std::string("b/\xff\xfe/x.zip")}) {
    // The length 12 is passed for the URL with the NUL because a string built from the literal
    // alone would end after "b/dir" and lose the very byte under test.
    bussiness::UpdatePackageUrl out;
    EXPECT_EQ(bussiness::ParseUpdatePackageUrl(url, &out), F::kNoBucketOrKey) << url;
  }
}

// The URL is parsed before anything else happens: no folder is made, no request is sent, and the
// caller learns of the refusal from the return value alone, without a finish report.
TEST_F(UpdatePackage, AUrlThatDoesNotParseIsRefusedWithoutRequestOrReport) {
  for (const char* url : {"orvane.zip", "/orvane.zip", "orv-upgrade/", "orv-upgrade/win/..", "orv-upgrade//"}) {
    EXPECT_EQ(Get(url, "00"), -995) << url;
  }
  EXPECT_TRUE(fixture_.Requests().empty());
  EXPECT_TRUE(NotificationLog::All().empty());
  EXPECT_FALSE(Exists(Upgrade()));
}

TEST_F(UpdatePackage, APackageIsDownloadedVerifiedAndReported) {
  struct Case {
    size_t size;
    bool upper;
  };
  // 200000 bytes fill exactly one block; 450001 need two full blocks and a short third, and also
  // carry the MD5 in capitals, which has to match all the same.
  for (const Case c : {Case{200000, false}, Case{450001, true}}) {
    SCOPED_TRACE(c.size);
    NotificationLog::Clear();
    fixture_.ClearRequests();
    const std::string bytes = orvtest::RandomBytes(c.size, static_cast<unsigned>(c.size));
    const std::string key = "win/" + std::to_string(c.size) + "/orvane.zip";
    std::string md5 = Seed(key, bytes);
    if (c.upper)
      for (char& ch : md5) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string url = std::string(kBucket) + "/" + key;
    ASSERT_EQ(Get(url, md5), 0);
    const std::string path = Upgrade() + "/orvane.zip";
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of thousands of raw
    // bytes.
    EXPECT_TRUE(orvtest::ReadFile(path) == bytes);
    EXPECT_FALSE(Exists(path + ".tmp"));
    EXPECT_FALSE(Exists(path + ".cfg"));
    EXPECT_EQ(threads_.TransferManager().GetTransferStatus(url), 0);

    const auto all = NotificationLog::All();
    const auto progress = Progress(all);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(progress.front()->is_first_report);
    EXPECT_EQ(progress.front()->transferred_size, 0);
    EXPECT_EQ(progress.back()->transferred_size, static_cast<int64_t>(c.size));
    // One report at 0 bytes, then one for each block, with the division rounded up: 200000 bytes
    // give 1 + 1 = 2 reports, 450001 give 1 + 3 = 4.
    EXPECT_EQ(progress.size(), 1 + (c.size + 199999) / 200000);
    for (const auto* p : progress) {
      EXPECT_EQ(p->file_size, static_cast<int64_t>(c.size));
      EXPECT_EQ(p->file_url, url);
      EXPECT_EQ(p->transfer_type, 1);
      EXPECT_EQ(p->transfer_direction, 1);
    }
    const auto finishes = Finishes(all);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0]->result_code, 0);
    EXPECT_EQ(finishes[0]->file_full_path, path);
    EXPECT_EQ(finishes[0]->session_id, 0);
    EXPECT_TRUE(finishes[0]->result_text.empty());
    // The size came from a two-byte range.
    const auto gets = Gets();
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets[0]["headers"]["range"].asString(), "bytes=0-1");
  }
}

TEST_F(UpdatePackage, AWrongOrMissingMd5LeavesNoPackageAndNoState) {
  const std::string bytes = orvtest::RandomBytes(300000, 3);
  Seed("pkg.zip", bytes);
  const std::string url = std::string(kBucket) + "/pkg.zip";
  const std::string path = Upgrade() + "/pkg.zip";
  for (const char* md5 : {"0123456789abcdef0123456789abcdef", ""}) {
    NotificationLog::Clear();
    EXPECT_EQ(Get(url, md5), -112) << md5;
    const auto finishes = Finishes(NotificationLog::All());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0]->result_code, -112);
    EXPECT_EQ(finishes[0]->file_full_path, path);
    for (const std::string& p : {path, path + ".tmp", path + ".cfg"}) EXPECT_FALSE(Exists(p)) << p;
    EXPECT_EQ(threads_.TransferManager().GetTransferStatus(url), 0);
  }
}

TEST_F(UpdatePackage, AMissingObjectEndsAs993) {
  EXPECT_EQ(Get(std::string(kBucket) + "/none.zip", "00"), -993);
  const auto finishes = Finishes(NotificationLog::All());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0]->result_code, -993);
  EXPECT_EQ(threads_.TransferManager().GetTransferStatus(std::string(kBucket) + "/none.zip"), 0);
}

// Block 2 refused three times: -993 with the first two blocks kept; the next
// call fetches from block 2 on, and its first report says so.
TEST_F(UpdatePackage, AFailedDownloadResumesAtItsFirstMissingBlock) {
  const std::string bytes = orvtest::RandomBytes(700000, 5);
  const std::string md5 = Seed("r.zip", bytes);
  const std::string url = std::string(kBucket) + "/r.zip";
  const std::string path = Upgrade() + "/r.zip";
  // Blocks are 200000 bytes and count from 0, so block 2 starts at 400000. Three faults use up the
  // attempts at that block and are then spent, which lets the second call succeed.
  ASSERT_TRUE(fixture_.Command("fault 5xx 3 range=400000"));
  EXPECT_EQ(Get(url, md5), -993);
  EXPECT_TRUE(Exists(path + ".tmp"));
  EXPECT_TRUE(Exists(path + ".cfg"));
  NotificationLog::Clear();
  fixture_.ClearRequests();
  ASSERT_EQ(Get(url, md5), 0);
  EXPECT_TRUE(orvtest::ReadFile(path) == bytes);
  const auto progress = Progress(NotificationLog::All());
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(progress.front()->is_first_report);
  EXPECT_EQ(progress.front()->transferred_size, 400000);
  // Only the size request and blocks 2 and 3 may appear. The first comparison is exact because a
  // repeated fetch of block 0 would also begin with "bytes=0-"; the others compare just the start
  // of the range.
  for (const auto& g : Gets()) {
    const std::string range = g["headers"]["range"].asString();
    EXPECT_TRUE(range == "bytes=0-1" || range.rfind("bytes=400000", 0) == 0 || range.rfind("bytes=600000", 0) == 0)
        << range;
  }
}

// Block 1 refused twice holds the download between blocks: a second call for
// the URL is refused, and a cancel ends it with the cancel's report alone. A
// file name the registry holds is refused too.
TEST_F(UpdatePackage, ABusyPackageIsRefusedAndACancelEndsIt) {
  const std::string bytes = orvtest::RandomBytes(500000, 9);
  const std::string md5 = Seed("dir/c.zip", bytes);
  const std::string url = std::string(kBucket) + "/dir/c.zip";
  // Two faults, one fewer than would fail the download, so it pauses at block 1 and stays busy
  // without ending by itself.
  ASSERT_TRUE(fixture_.Command("fault 5xx 2 range=200000"));
  auto running = std::async(std::launch::async, [&] { return Get(url, md5); });
  // The second report comes when block 0 is done, so the download is now registered and heading
  // into the refused block. Without this wait the call below could get in first and become the
  // download itself.
  ASSERT_TRUE(NotificationLog::WaitType(uiadaptor::CHATMESSAGETYPE_FILE_TRANSFER_STATUS, 2, 20000));
  EXPECT_EQ(Get(url, md5), -106);
  EXPECT_EQ(threads_.CancelFileTransfer(1001, -107, 1, 1, url), 0);
  ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(running.get(), -107);
  const auto finishes = Finishes(NotificationLog::All());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0]->result_code, -107);
  EXPECT_EQ(finishes[0]->file_url, url);
  EXPECT_FALSE(Exists(Upgrade() + "/c.zip"));
  EXPECT_TRUE(Exists(Upgrade() + "/c.zip.cfg"));  // a later call resumes

  // Registers the bare file name by hand. The URL below has another key but would also write
  // app_upgrade/c.zip, so it is refused before any request.
  threads_.TransferManager().SetTransferMessage("c.zip", util::kDownloadBlocks, uiadaptor::MsgData());
  fixture_.ClearRequests();
  EXPECT_EQ(Get(std::string(kBucket) + "/elsewhere/c.zip", md5), -106);
  EXPECT_TRUE(fixture_.Requests().empty());
}

// The day is carried over unchanged, so 20251231 gives 20251131, a day no calendar has. That is
// harmless where the limit is only compared as a number.
TEST(OldBackups, TheLimitMovesTheMonthBackAcrossTheYear) {
  const std::pair<int64_t, int64_t> cases[] = {
      {20250101, 20241201}, {20250131, 20241231}, {20250215, 20250115}, {20251231, 20251131}, {20250301, 20250201}};
  for (const auto& [today, limit] : cases) EXPECT_EQ(bussiness::OldBackupLimit(today), limit) << today;
}

TEST(OldBackups, OnlyOldZipArchivesOfTheUserGo) {
  testing_support::TempFolder home;
  bussiness::BackgroundThreadUtil threads(nullptr, nullptr, nullptr, nullptr);
  threads.SetRootPaths(home.path() + "/a", home.path() + "/b");
  // 2025-01-01 12:00 UTC: the same local day in every time zone within ±11 h.
  platform::SetClockForTesting([] { return int64_t{1735732800000}; });
  const std::string upload = home.path() + "/b/7/backupwebfile/upload";
  const std::string download = home.path() + "/b/7/backupwebfile/download";
  fs::create_directories(upload);
  fs::create_directories(download);
  struct Case {
    const char* name;
    bool stays;
  };
  // With the clock at 2025-01-01 the limit is 20241201: a file of that very day stays and one of
  // 20241130 goes. A .zip name without a full date goes as well, while .docx and .ZIP stay
  // whatever their date, because the ending is matched exactly.
  const Case cases[] = {
      {"~20241231x.zip", true}, {"~20241201x.zip", true}, {"~20241130x.zip", false},
      {"~20250101doc.zip", true}, {"short.zip", false},   {"~2024abcdxx.zip", false},
      {"~20200101x.docx", true},  {"~20200101x.ZIP", true},
  };
  for (const Case& c : cases) {
    orvtest::WriteFile(upload + "/" + c.name, "x");
    orvtest::WriteFile(download + "/" + c.name, "x");
  }
  fs::create_directories(upload + "/~20200101dir.zip");  // not a regular file
  threads.CleanOldWebEditBackups(7);
  platform::SetClockForTesting(nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(upload + "/" + c.name), c.stays) << c.name;
    EXPECT_EQ(fs::exists(download + "/" + c.name), c.stays) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(upload + "/~20200101dir.zip"));
  threads.CleanOldWebEditBackups(8);  // missing folders: nothing happens
}

}  // namespace
