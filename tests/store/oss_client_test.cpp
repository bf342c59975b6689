// The object-store client against the fixture: whole-file uploads and
// downloads, keys and buckets, signatures, the date, copy and crash dumps,
// and that no secret reaches the log.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/log_manager.h"
#include "oss_test_support.h"
#include "store/oss_object_key.h"

namespace orvtest {
namespace {

using util::AliyunOssUtil;

// Groups the tests that need nothing beyond the default fixture. GoogleTest builds a new object
// for each test, so each one starts its own server with a new store and request log and sees
// nothing stored by another.
class OssClientTest : public OssTest {};

TEST_F(OssClientTest, UploadsReachTheirBucketAndKeyAndComeBackWhole) {
  struct Case {
    int32_t type;
    const char* bucket;
    const char* key;
  };
  // The two ids become folders of the key, so 11 and 22 give 11/22/clip.amr. A head image keeps
  // just the first id and goes to the other bucket, which is why its key is 11/clip.amr.
  const Case cases[] = {
      {util::kOssStoreVoice, "orv-session-file", "11/22/clip.amr"},
      {util::kOssStoreImage, "orv-session-file", "11/22/clip.amr"},
      {util::kOssStoreHeadImage, "orv-file-server", "11/clip.amr"},
  };
  const std::string bytes = RandomBytes(70000);
  WriteFile(work_ + "/clip.amr", bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // This empties the request log but not the store, so each pass sees exactly its own upload and
    // the voice clip is still there for the download after the loop.
    fixture_.ClearRequests();
    int64_t size = 0;
    ASSERT_TRUE(oss_.AliyunUploadfile(c.type, 11, 22, TestToken(), work_, "clip.amr", &size));
    EXPECT_EQ(size, 70000);
    auto puts = Ops("put");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0]["bucket"].asString(), c.bucket);
    EXPECT_EQ(puts[0]["key"].asString(), c.key);
    EXPECT_EQ(puts[0]["style"].asString(), "vhost");
    EXPECT_TRUE(puts[0]["headers"].isMember("content-md5"));
    EXPECT_TRUE(puts[0]["headers"].isMember("x-oss-date"));
    EXPECT_EQ(puts[0]["headers"]["x-oss-security-token"].asString(), "test-token");
    std::string stored;
    ASSERT_TRUE(fixture_.ObjectBytes(c.bucket, c.key, &stored));
    EXPECT_TRUE(stored == bytes);
  }
  // Voice clips and files download from the regional endpoint.
  ASSERT_TRUE(oss_.AliyunDownloadFile(util::kOssStoreVoice, 1, 11, 22, TestToken(), work_ + "/in", "clip.amr",
                                      70000, 0, 0));
  EXPECT_TRUE(ReadFile(work_ + "/in/clip.amr") == bytes);
  EXPECT_FALSE(Exists(work_ + "/in/clip.amr.tmp"));
}

TEST_F(OssClientTest, ThreadsReuseTheirConnectionAndRunTogether) {
  WriteFile(work_ + "/a.bin", RandomBytes(20000));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, TestToken(), work_, "a.bin"));
  auto puts = Ops("put");
  ASSERT_EQ(puts.size(), 3u);
  // A new connection would normally take another local port, so three equal ports show that one
  // connection served all three uploads.
  EXPECT_EQ(puts[1]["clientPort"], puts[0]["clientPort"]);
  EXPECT_EQ(puts[2]["clientPort"], puts[0]["clientPort"]);

  // Several threads at once, while the bucket names are read and replaced.
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it while the thread runs. The rest
    // is taken by reference and outlives the threads, which are joined before the function ends.
    threads.emplace_back([&, t] {
      const std::string name = "t" + std::to_string(t) + ".bin";
      WriteFile(work_ + "/" + name, RandomBytes(30000, static_cast<unsigned>(t)));
      for (int i = 0; i < 3; ++i) {
        if (oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, TestToken(), work_, name) &&
            oss_.AliyunDownloadFile(util::kOssStoreVoice, 1, 1, 2, TestToken(), work_ + "/in" + std::to_string(t),
                                    name, 30000, 0, 0))
          ++good;
        // The names written are those already in use, so uploads of the other threads keep
        // reaching the same bucket while the names are being replaced under them.
        oss_.SetBucketNames("orv-file-server", "orv-session-file");
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads with three rounds each make 12. A round counts when both its upload and its
  // download succeed.
  EXPECT_EQ(good.load(), 12);
  // A sign-in reply with an empty name changes neither.
  oss_.SetBucketNames("other-files", "");
  EXPECT_EQ(oss_.GetFileServerBucket(), "orv-file-server");
  EXPECT_EQ(oss_.GetSessionFileBucket(), "orv-session-file");
}

TEST_F(OssClientTest, TypesWithoutSingleUploadMakeNoRequest) {
  // The file exists, so the refused uploads below are down to the type and not to a missing file.
  WriteFile(work_ + "/f.bin", "x");
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreFile, 1, 2, TestToken(), work_, "f.bin"));
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreNamed, 1, 2, TestToken(), work_, "f.bin"));
  EXPECT_FALSE(oss_.AliyunForwardUploadfile(util::kOssStoreNamed, 1, 2, "f.bin", 3, 4, "f.bin", TestToken()));
  EXPECT_TRUE(fixture_.Requests().empty());
}

TEST_F(OssClientTest, SingleUploadLimitHoldsAtOneByteEitherSide) {
  const std::string limit(static_cast<size_t>(util::kOssSingleUploadLimit), 'a');
  WriteFile(work_ + "/at.bin", limit);
  WriteFile(work_ + "/over.bin", limit + "b");
  int64_t size = 0;
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreImage, 1, 2, TestToken(), work_, "over.bin", &size));
  EXPECT_EQ(size, util::kOssSingleUploadLimit + 1);
  EXPECT_TRUE(fixture_.Requests().empty());
  EXPECT_TRUE(oss_.AliyunUploadfile(util::kOssStoreImage, 1, 2, TestToken(), work_, "at.bin"));
  ASSERT_EQ(Ops("put").size(), 1u);
  EXPECT_EQ(Ops("put")[0]["bodyLength"].asInt64(), util::kOssSingleUploadLimit);
}

TEST_F(OssClientTest, ImageDownloadsUseTheirHostStyleAndSubFolder) {
  const std::string image = RandomBytes(5000);
  WriteFile(work_ + "/p.jpg", image);
  ASSERT_TRUE(oss_.AliyunUploadfile(util::kOssStoreImage, 5, 6, TestToken(), work_, "p.jpg"));
  ASSERT_TRUE(oss_.AliyunUploadfile(util::kOssStoreHeadImage, 5, 6, TestToken(), work_, "p.jpg"));
  fixture_.ClearRequests();

  // An image: the service's own image host (a custom domain), a bare "@".
  ASSERT_TRUE(oss_.AliyunDownloadFile(util::kOssStoreImage, util::kOssImageSmall, 5, 6, TestToken(), work_ + "/i",
                                      "p.jpg", 0, 0, 0));
  // A head image: the image-processing host, sized.
  ASSERT_TRUE(oss_.AliyunDownloadFile(util::kOssStoreHeadImage, util::kOssImageLarge, 5, 6, TestToken(),
                                      work_ + "/h", "p.jpg", 0, 120, 80));
  // A styled download may differ from the expected size; a plain one may not.
  ASSERT_TRUE(oss_.AliyunDownloadFile(util::kOssStoreVoice, util::kOssImageSmall, 5, 6, TestToken(), work_ + "/v",
                                      "p.jpg", 1, 200, 0));
  // The object holds 5,000 bytes and one was expected, so this plain download fails after the
  // transfer. Its .tmp file stays but does not get the final name, unlike the faults in
  // SingleDownloadFaultsLeaveNoFile, which leave no .tmp either.
  EXPECT_FALSE(oss_.AliyunDownloadFile(util::kOssStoreVoice, 1, 5, 6, TestToken(), work_ + "/w", "p.jpg", 1, 0, 0));
  EXPECT_TRUE(Exists(work_ + "/w/p.jpg.tmp"));
  EXPECT_FALSE(Exists(work_ + "/w/p.jpg"));

  auto gets = Ops("get");
  ASSERT_EQ(gets.size(), 4u);
  EXPECT_EQ(gets[0]["style"].asString(), "cname");
  EXPECT_EQ(gets[0]["host"].asString(), "pic.localhost:" + std::to_string(fixture_.port()));
  EXPECT_EQ(gets[0]["key"].asString(), "5/6/p.jpg@");
  EXPECT_EQ(gets[1]["host"].asString(), "orv-file-server.img.localhost:" + std::to_string(fixture_.port()));
  // Width 120 and height 80 give @120w_80h_1l_2o, appended to the head image's key, which has no
  // second id. In the next line height 0 drops the h part; with both at 0 the image above got the
  // bare "@".
  EXPECT_EQ(gets[1]["key"].asString(), "5/p.jpg@120w_80h_1l_2o");
  EXPECT_EQ(gets[2]["key"].asString(), "5/6/p.jpg@200w_1l_2o");
  EXPECT_EQ(gets[3]["key"].asString(), "5/6/p.jpg");
  // The fixture answers styled requests with the stored bytes unchanged, so the files equal the
  // original. The image size picks the local sub-folder, small or hd.
  EXPECT_TRUE(ReadFile(work_ + "/i/small/p.jpg") == image);
  EXPECT_TRUE(ReadFile(work_ + "/h/hd/p.jpg") == image);
  EXPECT_TRUE(ReadFile(work_ + "/v/small/p.jpg") == image);
}

TEST_F(OssClientTest, PathStyleAndNamedObjects) {
  auto settings = FixtureSettings(fixture_);
  // The bucket now goes into the URL path instead of the host name, where the "vhost" style of the
  // first test has it.
  settings.path_style = true;
  oss_.SetSettings(settings);
  const std::string bytes = RandomBytes(3000);
  WriteFile(work_ + "/pkg.bin", bytes);
  ASSERT_TRUE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, TestToken(), work_, "pkg.bin"));
  EXPECT_EQ(Ops("put")[0]["style"].asString(), "path");
  EXPECT_EQ(Ops("put")[0]["bucket"].asString(), "orv-session-file");

  // Type 7 names bucket and key in full; the local name is the last element.
  ASSERT_TRUE(oss_.AliyunDownloadFile(util::kOssStoreNamed, 1, 0, 0, TestToken(), work_ + "/up",
                                      "orv-session-file/1/2/pkg.bin", 3000, 0, 0));
  EXPECT_TRUE(ReadFile(work_ + "/up/pkg.bin") == bytes);
  // The name splits at its first slash: orv-session-file is the bucket and 1/2/pkg.bin the key.
  // The ids are passed as 0 and do not appear in it.
  EXPECT_EQ(Ops("get")[0]["key"].asString(), "1/2/pkg.bin");
}

TEST_F(OssClientTest, KeysAreSentRawAndNamesNeverLeaveTheirFolder) {
  // "../" stays in the key (encoded, never collapsed); the local file is inside.
  WriteFile(work_ + "/d/x y.bin", "payload");
  ASSERT_TRUE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, TestToken(), work_, "d/../d/x y.bin"));
  auto puts = Ops("put");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]["key"].asString(), "1/2/d/../d/x y.bin");
  // On the wire the space becomes %20, while slashes and dots stay as they are. A URL normalised
  // to /1/2/d/x%20y.bin would name a different object.
  EXPECT_EQ(puts[0]["url"].asString(), "/1/2/d/../d/x%20y.bin");

  fixture_.ClearRequests();
  const struct {
    int32_t type;
    std::string name;
  } refused[] = {
      {util::kOssStoreVoice, "../outside.bin"},
      {util::kOssStoreFile, "a/../../outside.bin"},
      {util::kOssStoreNamed, "orv-session-file/1/2/.."},
      {util::kOssStoreNamed, "orv-session-file/."},
      {util::kOssStoreNamed, "no-slash"},
      {util::kOssStoreVoice, std::string(1100, 'k')},
      // A bucket is part of the host name: one that is no bucket name could
      // carry the request and its token to another host (here, as user
      // information and a fragment, to the fixture's root).
      {util::kOssStoreNamed, "x@" + fixture_.endpoint().substr(8) + "#/1/2/f.bin"},
      {util::kOssStoreNamed, "Orv-Session-File/1/2/f.bin"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name.substr(0, 40));
    EXPECT_FALSE(oss_.AliyunDownloadFile(r.type, 1, 1, 2, TestToken(), work_ + "/in", r.name, 0, 0, 0));
  }
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, TestToken(), work_, std::string(1100, 'k')));
  EXPECT_TRUE(fixture_.Requests().empty());
  EXPECT_FALSE(Exists(fixture_.dir() + "/outside.bin"));
  EXPECT_FALSE(Exists(work_ + "/outside.bin"));
}

TEST(OssObjectKeyTest, KeyLengthLimitIsByteExact) {
  std::string key;
  const std::string prefix = "1/2/";
  // The prefix takes 4 bytes, so 1,019 letters give a key of 1,023 bytes, the longest accepted.
  // One more letter makes 1,024 and is refused.
  EXPECT_TRUE(util::BuildOssObjectKey(util::kOssStoreFile, 1, 2, std::string(1023 - prefix.size(), 'n'), &key));
  EXPECT_EQ(key.size(), 1023u);
  EXPECT_FALSE(util::BuildOssObjectKey(util::kOssStoreFile, 1, 2, std::string(1024 - prefix.size(), 'n'), &key));
  // Counted in UTF-8 bytes: 340 three-byte characters plus the prefix is 1,024.
  std::string wide;
  // With the prefix that is just 344 characters, so a limit counted in characters would let it
  // pass.
  for (int i = 0; i < 340; ++i) wide += "\xe4\xb8\xad";
  EXPECT_FALSE(util::BuildOssObjectKey(util::kOssStoreFile, 1, 2, wide, &key));
  // Without a size an image still gets a bare "@", whereas a plain file gets no suffix. A zero
  // width leaves the w part out.
  EXPECT_EQ(util::OssImageStyle(util::kOssStoreImage, 0, 0), "@");
  EXPECT_EQ(util::OssImageStyle(util::kOssStoreVoice, 0, 80), "@80h_1l_2o");
  EXPECT_EQ(util::OssImageStyle(util::kOssStoreFile, 0, 0), "");
}

TEST(OssDateTest, GmtDateAndServerClock) {
  std::tm t{};
  // std::tm counts years from 1900, months from 0 and weekdays from Sunday as 0, so these fields
  // say Monday, 2 January 2006.
  t.tm_year = 2006 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 15;
  t.tm_min = 4;
  t.tm_sec = 5;
  t.tm_wday = 1;
  EXPECT_EQ(AliyunOssUtil::FormatGmtDate(t), "Mon, 02 Jan 2006 15:04:05 GMT");

  // The fake clock stands 7 seconds after the token was fetched. That elapsed time is added to the
  // server's timestamp, so 16:04:05 becomes 16:04:12 in the request date.
  platform::SetClockForTesting([] { return int64_t{1136214245000} + 7000; });
  uiadaptor::OssTokenData token;
  token.fetch_time = 1136214245000;
  token.timestamp = 1136217845000;  // the server is an hour ahead
  EXPECT_EQ(AliyunOssUtil::RequestDate(token), "Mon, 02 Jan 2006 16:04:12 GMT");
  // Zero stands for no known server time, so the local clock is used as it is and the extra hour
  // disappears.
  token.timestamp = 0;
  EXPECT_EQ(AliyunOssUtil::RequestDate(token), "Mon, 02 Jan 2006 15:04:12 GMT");
  // Tokens made by later tests in this process read the clock too, so the fake one must not
  // outlast this test.
  platform::SetClockForTesting(nullptr);
}

class OssSkewedClockTest : public OssTest {
 protected:
  // The server's clock runs 3,600,000 ms, one hour, ahead. The empty string leaves --credentials
  // out, which keeps the fixture's default credentials.
  OssSkewedClockTest() : OssTest(OssFixtureOptions{3600 * 1000, ""}) {}
};

TEST_F(OssSkewedClockTest, ServerTimeOfTheTokenDatesTheRequest) {
  WriteFile(work_ + "/a.bin", "abc");
  auto token = TestToken();
  token.timestamp = static_cast<uint64_t>(platform::NowMillis() + 3600 * 1000);
  token.fetch_time = platform::NowMillis();
  EXPECT_TRUE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, token, work_, "a.bin"));
  // Now the request carries the local time, an hour behind the fixture, and is refused for its
  // date although the credentials are right.
  token.timestamp = 0;
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, token, work_, "a.bin"));
  auto puts = Ops("put");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0]["status"].asInt(), 200);
  EXPECT_EQ(puts[1]["error"].asString(), "RequestTimeTooSkewed");
}

TEST_F(OssClientTest, WrongCredentialsAreRefused) {
  WriteFile(work_ + "/a.bin", "abc");
  // The key id stays valid in both tokens, so each refusal is about one wrong value alone: the
  // secret that makes the signature, then the security token.
  auto wrong_secret = TestToken();
  wrong_secret.accessKeySecret = "other";
  auto wrong_token = TestToken();
  wrong_token.securityToken = "other";
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, wrong_secret, work_, "a.bin"));
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, wrong_token, work_, "a.bin"));
  auto puts = Ops("put");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0]["error"].asString(), "SignatureDoesNotMatch");
  EXPECT_EQ(puts[1]["error"].asString(), "InvalidSecurityToken");
}

TEST_F(OssClientTest, SingleDownloadFaultsLeaveNoFile) {
  const std::string bytes = RandomBytes(300000);
  WriteFile(work_ + "/f.bin", bytes);
  ASSERT_TRUE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, TestToken(), work_, "f.bin"));
  for (const char* mode : {"short", "stall", "5xx"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(fixture_.Command(std::string("fault ") + mode));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(oss_.AliyunDownloadFile(util::kOssStoreVoice, 1, 1, 2, TestToken(), work_ + "/in", "f.bin",
                                         300000, 0, 0));
    // A stalled reply is given up after about 5 seconds below the low-speed limit set in
    // FixtureSettings, so 15 leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(Exists(work_ + "/in/f.bin"));
    EXPECT_FALSE(Exists(work_ + "/in/f.bin.tmp"));
  }
  // No fault is set for this one. Its success shows that the failures above came from the faults
  // and left the client usable.
  EXPECT_TRUE(oss_.AliyunDownloadFile(util::kOssStoreVoice, 1, 1, 2, TestToken(), work_ + "/in", "f.bin", 300000,
                                      0, 0));
  EXPECT_TRUE(ReadFile(work_ + "/in/f.bin") == bytes);
}

TEST_F(OssClientTest, AnEmptyObjectNeverRenamesAStalePartialFile) {
  // An empty object in the store, and the partial file of an earlier attempt.
  WriteFile(fixture_.ObjectPath("orv-session-file", "1/2/empty.bin"), "");
  // In the second pass the 27 bytes of this text are exactly the expected size, so checking the
  // length of the partial file alone would accept it as a finished download.
  const std::string stale = "bytes of an earlier attempt";
  const std::string local = work_ + "/in/empty.bin";
  // Without an expected size, and with the stale file's own size.
  for (const int64_t expected : {int64_t{0}, static_cast<int64_t>(stale.size())}) {
    SCOPED_TRACE(expected);
    WriteFile(local + ".tmp", stale);
    EXPECT_FALSE(oss_.AliyunDownloadFile(util::kOssStoreVoice, 1, 1, 2, TestToken(), work_ + "/in", "empty.bin",
                                         expected, 0, 0));
    // The server answered 200, so the failure is the client's own decision and not an HTTP error.
    EXPECT_EQ(Ops("get").back()["status"].asInt(), 200);
    EXPECT_FALSE(Exists(local));
    EXPECT_FALSE(Exists(local + ".tmp"));
  }
}

TEST_F(OssClientTest, UntrustedServerIsRefused) {
  auto settings = FixtureSettings(fixture_);
  // /dev/null is not a folder, so no file can exist below it and the CA file cannot be loaded.
  settings.ca_file = "/dev/null/none.pem";
  oss_.SetSettings(settings);
  WriteFile(work_ + "/a.bin", "abc");
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, TestToken(), work_, "a.bin"));
  settings.ca_file.clear();  // the system's CAs do not know the test CA
  oss_.SetSettings(settings);
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, TestToken(), work_, "a.bin"));
  // Both attempts end before the TLS handshake is complete, so the request and its token are not
  // sent and the fixture logs nothing.
  EXPECT_TRUE(fixture_.Requests().empty());
}

TEST_F(OssClientTest, CopyCarriesItsHeaders) {
  const std::string image = RandomBytes(9000);
  WriteFile(work_ + "/p.jpg", image);
  ASSERT_TRUE(oss_.AliyunUploadfile(util::kOssStoreImage, 1, 2, TestToken(), work_, "p.jpg"));
  fixture_.ClearRequests();
  ASSERT_TRUE(oss_.AliyunForwardUploadfile(util::kOssStoreImage, 1, 2, "p.jpg", 3, 4, "q r.jpg", TestToken()));
  auto copies = Ops("copy");
  ASSERT_EQ(copies.size(), 1u);
  const Json::Value& h = copies[0]["headers"];
  EXPECT_EQ(h["x-oss-copy-source"].asString(), "/orv-session-file/1/2/p.jpg");
  EXPECT_TRUE(h.isMember("x-oss-date"));
  EXPECT_EQ(h["x-oss-security-token"].asString(), "test-token");
  EXPECT_FALSE(h.isMember("content-md5"));
  EXPECT_EQ(copies[0]["key"].asString(), "3/4/q r.jpg");
  std::string stored;
  ASSERT_TRUE(fixture_.ObjectBytes("orv-session-file", "3/4/q r.jpg", &stored));
  EXPECT_TRUE(stored == image);
  // A missing source fails.
  EXPECT_FALSE(oss_.AliyunForwardUploadfile(util::kOssStoreImage, 1, 2, "none.jpg", 3, 4, "n.jpg", TestToken()));
}

// Reads every file of the business log.
std::string ReadLogs(const std::string& base) {
  std::string all;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(base + "/log", ec))
    if (e.is_regular_file()) all += ReadFile(e.path().string());
  return all;
}

// The dump uploads sign with a key pair of their own that has no token. The usual test pair is
// listed again since this JSON takes the place of the default credentials.
class OssCrashDumpTest : public OssTest {
 protected:
  OssCrashDumpTest()
      : OssTest(OssFixtureOptions{0, R"({"test-id":{"secret":"test-secret","token":"test-token"},)"
                                     R"("crashkey0123456A":{"secret":"crashsecret0123456789abcdefghi"}})"}) {}
};

TEST_F(OssCrashDumpTest, UploadedWithItsOwnKeyAndNoExtraHeadersOrSkipped) {
  // The base folder has to be set before the log opens, so that its files land under work_, where
  // ReadLogs looks.
  SetLogBaseDir(work_);
  OpenLog();
  WriteFile(work_ + "/dump.zip", RandomBytes(4000));
  // Without the crash-report credentials nothing is sent.
  EXPECT_FALSE(oss_.AliyunUploadDumpfile("1.2.3", work_ + "/dump.zip", "dump.zip"));
  EXPECT_TRUE(fixture_.Requests().empty());

  auto settings = FixtureSettings(fixture_);
  settings.crash_access_key_id = "crashkey0123456A";
  settings.crash_access_key_secret = "crashsecret0123456789abcdefghi";
  settings.trace_requests = true;
  oss_.SetSettings(settings);
  ASSERT_TRUE(oss_.AliyunUploadDumpfile("1.2.3", work_ + "/dump.zip", "dump.zip"));
  EXPECT_FALSE(oss_.AliyunUploadDumpfile("1.2.3", work_ + "/missing.zip", "missing.zip"));
  CloseLog();

  auto puts = Ops("put");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]["bucket"].asString(), "orv-crash-collection");
  EXPECT_EQ(puts[0]["key"].asString(), "1.2.3/dump.zip");
  const Json::Value& h = puts[0]["headers"];
  EXPECT_FALSE(h.isMember("x-oss-date"));
  EXPECT_FALSE(h.isMember("content-md5"));
  EXPECT_FALSE(h.isMember("x-oss-security-token"));
  EXPECT_TRUE(h.isMember("date"));
  EXPECT_EQ(h["authorization"].asString().rfind("OSS crashkey0123456A:", 0), 0u);

  const std::string logs = ReadLogs(work_);
  // These lines must be found, because ReadLogs returns an empty string when there is no log
  // folder and the searches for secrets below would then succeed without proving anything.
  EXPECT_NE(logs.find("credentials are not set"), std::string::npos);
  EXPECT_NE(logs.find("AliyunUploadDumpfile file:"), std::string::npos);
  EXPECT_EQ(logs.find("crashsecret0123456789abcdefghi"), std::string::npos);
  EXPECT_EQ(logs.find("crashkey0123456A"), std::string::npos);
}

TEST_F(OssClientTest, SecretsNeverReachTheLogEvenInTheTrace) {
  SetLogBaseDir(work_);
  OpenLog();
  auto settings = FixtureSettings(fixture_);
  settings.trace_requests = true;
  oss_.SetSettings(settings);
  WriteFile(work_ + "/a.bin", "abc");
  EXPECT_TRUE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, TestToken(), work_, "a.bin"));
  auto wrong = TestToken();
  wrong.accessKeySecret = "second-secret";
  EXPECT_FALSE(oss_.AliyunUploadfile(util::kOssStoreVoice, 1, 2, wrong, work_, "a.bin"));
  EXPECT_FALSE(oss_.AliyunDownloadFile(util::kOssStoreVoice, 1, 1, 2, wrong, work_, "a.bin", 0, 0, 0));
  CloseLog();
  const std::string logs = ReadLogs(work_);
  EXPECT_NE(logs.find("Authorization: ***"), std::string::npos) << "the trace was written";
  EXPECT_NE(logs.find("SignatureDoesNotMatch"), std::string::npos);
  for (const char* secret : {"test-secret", "second-secret", "test-token"})
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace orvtest
