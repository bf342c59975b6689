// Multipart uploads and ranged downloads against the fixture: part layout,
// paging past 1,000 parts, exact ranges, fault modes, resuming after a killed
// process, an expired upload id, a credential without read rights, and that a
// downloaded block is on disk before it is recorded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>

#include "common/log_manager.h"
#include "oss_test_support.h"
#include "store/file_transfer_manager.h"
#include "store/oss_block_transfer.h"

// Every sync of the data file being watched, seen from inside the process:
// which of its blocks held their final bytes when the sync returned.
namespace {
// State shared by the fdatasync below, which writes durable and syncs, and the one test that sets
// data_path and expected. All of it is read and written under the mutex.
struct SyncWatch {
  std::mutex mutex;
  std::string data_path;  // canonical; empty: nothing watched
  std::string expected;   // the object's bytes
  // Zero-based indices of 200,000-byte blocks. Blocks are only added, so a block once seen
  // complete after a sync stays listed.
  std::set<int64_t> durable;
  int syncs = 0;
} g_watch;
}  // namespace

// Defined with C linkage in the test program, so the dynamic linker binds calls to fdatasync here
// ahead of the C library's version. The real sync runs first, and the file is examined only after
// it has returned. Callers still get the real result and errno, whether or not the file is the
// watched one.
extern "C" int fdatasync(int fd) {
  using Real = int (*)(int);
  // RTLD_NEXT looks past this definition to the next one; a plain call by name would recurse. The
  // static makes the lookup happen once, with thread-safe initialisation.
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdatasync"));
  const int rc = real(fd);
  // The readlink and the file reads below may change errno, while a caller seeing a failed sync
  // expects the value the real call left.
  const int saved = errno;
  char path[PATH_MAX];
  // The link under /proc/self/fd names the open file by its resolved absolute path, which is why
  // data_path must be canonical to match. readlink adds no terminating zero, so the length n is
  // used to build the string.
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  std::lock_guard<std::mutex> hold(g_watch.mutex);
  // A failed sync proves nothing about the disk, so it is neither counted nor used to mark blocks.
  // Syncs of other files are passed through unrecorded.
  if (rc == 0 && n > 0 && !g_watch.data_path.empty() && std::string(path, static_cast<size_t>(n)) == g_watch.data_path) {
    ++g_watch.syncs;
    const std::string data = orvtest::ReadFile(g_watch.data_path);
    // Compares the file block by block. For 9,000,000 expected bytes that is 45 blocks, indices 0
    // to 44; the min shortens the last block when the size is no multiple of 200,000.
    for (size_t start = 0; start < g_watch.expected.size(); start += 200000) {
      const size_t len = std::min<size_t>(200000, g_watch.expected.size() - start);
      // The size test must come first: it rejects a block that is only partly in the file, and
      // string::compare throws if start lies past the end.
      if (data.size() >= start + len && data.compare(start, len, g_watch.expected, start, len) == 0)
        g_watch.durable.insert(static_cast<int64_t>(start / 200000));
    }
  }
  errno = saved;
  return rc;
}

namespace orvtest {
namespace {

constexpr char kBucket[] = "orv-session-file";
util::OssTransferPolicy Policy(int tries, int64_t pause_ms) {
  util::OssTransferPolicy policy;
  policy.tries = tries;
  policy.retry_pause_ms = pause_ms;
  return policy;
}
// Three tries, 20 ms apart. The counts in the fault commands below rest on this: two refusals are
// survived, three are not.
const util::OssTransferPolicy kQuick = Policy(3, 20);

class OssBlockTest : public OssTest {
 protected:
  // The options pass through to the base fixture so that a derived class can start it with other
  // credentials.
  explicit OssBlockTest(OssFixtureOptions options = {}) : OssTest(options) {}
  // The same name gives an equal job, so a test can call this again to resume a transfer or find
  // its state file. That file is state_path plus ".cfg". The object key is "7/8/" plus the name,
  // matching the store and user ids, and file_md5 is just a label, not a digest of the bytes.
  util::OssUploadJob UploadJob(const std::string& name) {
    util::OssUploadJob job;
    job.store_id = 7;
    job.user_id = 8;
    job.folder = work_;
    job.file_name = name;
    job.file_url = "7/8/" + name;
    job.file_md5 = "md5-of-" + name;
    job.state_path = work_ + "/" + name + ".up";
    return job;
  }
  // The target takes the last component of the key: "7/8/obj.bin" goes to work_/down/obj.bin.
  // While a download runs, its bytes are in the target plus ".tmp" and its state in the target
  // plus ".cfg".
  util::OssDownloadJob DownloadJob(const std::string& key, int64_t size) {
    util::OssDownloadJob job;
    job.bucket = kBucket;
    job.key = key;
    job.file_url = key;
    job.target_path = work_ + "/down/" + key.substr(key.rfind('/') + 1);
    job.file_size = size;
    std::filesystem::create_directories(work_ + "/down");
    return job;
  }
  // Puts an object in the store through a single upload (under 40 MiB).
  void PutObject(const std::string& name, const std::string& bytes) {
    // The local copy goes under src, apart from the download targets. The object ends up in
    // kBucket as "7/8/" plus the name, the key the download tests ask for.
    WriteFile(work_ + "/src/" + name, bytes);
    ASSERT_TRUE(oss_.AliyunUploadfile(util::kOssStoreVoice, 7, 8, TestToken(), work_ + "/src", name));
  }
  // Lists accepted parts in the order they were logged; refused ones are left out. An empty
  // upload_id matches parts of any upload.
  std::vector<int> PartNumbers(const std::string& upload_id = "") const {
    std::vector<int> out;
    for (const auto& r : Ops("part"))
      if (r["status"].asInt() == 200 && (upload_id.empty() || r["uploadId"].asString() == upload_id))
        out.push_back(r["partNumber"].asInt());
    return out;
  }

  util::FileTransferManager transfers_;
};

TEST_F(OssBlockTest, UploadIsSplitIntoBlockPartsAndCompletesIdentical) {
  // Three full blocks of 200,000 and one byte over, so the smallest possible last part is covered:
  // 600,001 bytes make four parts.
  const std::string bytes = RandomBytes(600001);
  WriteFile(work_ + "/big.bin", bytes);
  const auto job = UploadJob("big.bin");
  std::vector<int64_t> progress;
  ASSERT_EQ(util::UploadFileInParts(oss_, transfers_, TestToken(), job, [] { return true; }, kQuick,
                                    [&](int64_t done, int64_t) { progress.push_back(done); }),
            util::kOssTransferOk);
  EXPECT_EQ(PartNumbers(), (std::vector<int>{1, 2, 3, 4}));
  std::vector<int64_t> sizes;
  for (const auto& r : Ops("part")) sizes.push_back(r["bodyLength"].asInt64());
  EXPECT_EQ(sizes, (std::vector<int64_t>{200000, 200000, 200000, 1}));
  // Progress is reported in bytes, and the last report must equal the file size, not a rounded-up
  // number of blocks.
  EXPECT_EQ(progress.back(), 600001);
  ASSERT_EQ(Ops("complete").size(), 1u);
  EXPECT_EQ(Ops("complete")[0]["completeParts"].asInt(), 4);
  std::string stored;
  ASSERT_TRUE(fixture_.ObjectBytes(kBucket, "7/8/big.bin", &stored));
  EXPECT_TRUE(stored == bytes);
  // A completed upload removes its state file; otherwise a later run could try to resume an upload
  // id that is already used up.
  EXPECT_FALSE(Exists(job.state_path + ".cfg"));
}

TEST_F(OssBlockTest, RefusedStepsAreTriedAgain) {
  const std::string bytes = RandomBytes(250000, 2);
  WriteFile(work_ + "/r.bin", bytes);
  // The first two requests (two tries of the initiation) are answered 503.
  ASSERT_TRUE(fixture_.Command("fault 5xx 2"));
  // The null callback is accepted and means nobody cancels the transfer.
  ASSERT_EQ(util::UploadFileInParts(oss_, transfers_, TestToken(), UploadJob("r.bin"), nullptr, kQuick),
            util::kOssTransferOk);
  int refused = 0;
  for (const auto& r : fixture_.Requests()) refused += r["fault"].asString() == "5xx";
  EXPECT_EQ(refused, 2);
  std::string stored;
  ASSERT_TRUE(fixture_.ObjectBytes(kBucket, "7/8/r.bin", &stored));
  EXPECT_TRUE(stored == bytes);
  // Three refusals of one step use up its tries.
  ASSERT_TRUE(fixture_.Command("fault 5xx 3"));
  EXPECT_EQ(util::UploadFileInParts(oss_, transfers_, TestToken(), UploadJob("r.bin"), nullptr, kQuick),
            util::kOssTransferFailed);
}

TEST_F(OssBlockTest, StoredUploadIdResumesWithoutARequest) {
  WriteFile(work_ + "/f.bin", "12345");
  std::string bucket, key, id = "KEPT-ID";
  int64_t size = 0;
  // A non-empty id on entry is kept, while bucket, key and size are still filled in. The size
  // comes from the local file's five bytes, so no request is needed.
  ASSERT_TRUE(oss_.InitMutiplyUploadfile(1, 2, TestToken(), work_, "f.bin", "", bucket, key, &size, id));
  EXPECT_EQ(id, "KEPT-ID");
  EXPECT_EQ(bucket, kBucket);
  EXPECT_EQ(key, "1/2/f.bin");
  EXPECT_EQ(size, 5);
  EXPECT_TRUE(fixture_.Requests().empty());
}

TEST_F(OssBlockTest, SessionDownloadIsPreparedWithoutARequest) {
  // The path is deliberately untidy: "b/.." cancels out and the double slash collapses, leaving
  // /a/c/f.bin.
  std::string bucket, key, target = "/a/b/../c//f.bin";
  ASSERT_TRUE(oss_.InitMutiplyDownloadfile(3, 4, "folder", "f.bin", bucket, key, target));
  EXPECT_EQ(bucket, kBucket);
  EXPECT_EQ(key, "3/4/f.bin");
  EXPECT_EQ(target, "/a/c/f.bin");
  // A name of 1,100 characters is refused locally; the empty request log below covers this call
  // too.
  EXPECT_FALSE(oss_.InitMutiplyDownloadfile(3, 4, "folder", std::string(1100, 'n'), bucket, key, target));
  EXPECT_TRUE(fixture_.Requests().empty());
}

TEST_F(OssBlockTest, MoreThanAThousandPartsArePagedAndChecked) {
  // Parts of 102,400 bytes, the smallest the store takes, keep this short.
  constexpr uint32_t kPart = 102400;
  constexpr uint32_t kParts = 1001;
  // 1,000 full parts and one byte: 102,400 * 1,000 + 1 = 102,400,001. The first factor is widened
  // to 64 bits before multiplying.
  const int64_t size = int64_t{kPart} * (kParts - 1) + 1;
  WriteFile(work_ + "/many.bin", RandomBytes(static_cast<size_t>(size), 3));
  std::string bucket, key, id;
  ASSERT_TRUE(oss_.InitMutiplyUploadfile(7, 8, TestToken(), work_, "many.bin", "", bucket, key, nullptr, id));
  // Sends indices 0 to 999 and holds back index 1000, which is part number 1001.
  for (uint32_t i = 0; i < kParts - 1; ++i)
    ASSERT_TRUE(oss_.MutiplyUploadfile(TestToken(), id, bucket, key, work_ + "/many.bin", kPart,
                                       static_cast<int32_t>(i), kParts, size));
  // The last part is missing: the listing says so and nothing is completed.
  EXPECT_FALSE(oss_.FinishMutiplyUploadfile(TestToken(), id, bucket, key, kParts + 1, size, kPart));
  EXPECT_TRUE(Ops("complete").empty());
  ASSERT_TRUE(oss_.MutiplyUploadfile(TestToken(), id, bucket, key, work_ + "/many.bin", kPart, kParts - 1, kParts,
                                     size));
  // Drops the listing made by the failed attempt, so the two pages counted below belong to the
  // successful one.
  fixture_.ClearRequests();
  ASSERT_TRUE(oss_.FinishMutiplyUploadfile(TestToken(), id, bucket, key, kParts + 1, size, kPart));
  auto lists = Ops("list");
  // 1,001 parts need two pages: the first holds 1,000, and the second request continues after part
  // number 1000.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_NE(lists[1]["url"].asString().find("part-number-marker=1000"), std::string::npos);
  EXPECT_EQ(Ops("complete")[0]["completeParts"].asInt(), 1001);
  std::string stored;
  ASSERT_TRUE(fixture_.ObjectBytes(kBucket, key, &stored));
  EXPECT_TRUE(stored == ReadFile(work_ + "/many.bin"));
}

TEST_F(OssBlockTest, RangedDownloadWritesExactlyItsBytes) {
  const std::string bytes = RandomBytes(450000, 5);
  PutObject("obj.bin", bytes);
  int64_t size = 0;
  ASSERT_TRUE(oss_.GetDownloadfileSize(TestToken(), kBucket, "7/8/obj.bin", size));
  EXPECT_EQ(size, 450000);
  // Stays 0 when the object does not exist: a failed size query must not write to its output.
  int64_t untouched = 0;
  EXPECT_FALSE(oss_.GetDownloadfileSize(TestToken(), kBucket, "7/8/none.bin", untouched));
  EXPECT_EQ(untouched, 0);

  // Block 2 alone lands at offset 400,000 of the data file.
  const std::string target = work_ + "/one/obj.bin";
  std::filesystem::create_directories(work_ + "/one");
  fixture_.ClearRequests();
  unsigned char check = 0;
  // Block size 200,000, index 2 of 3, object size 450,000. The last block is cut to the object's
  // end, leaving 50,000 bytes.
  ASSERT_TRUE(oss_.MutiplyDownloadfile(TestToken(), kBucket, "7/8/obj.bin", target, 200000, 2, 3, 450000, check));
  // HTTP ranges include both ends, so 400000-449999 is 50,000 bytes.
  EXPECT_EQ(Ops("get")[0]["range"].asString(), "bytes=400000-449999");
  const std::string data = ReadFile(target + ".tmp");
  ASSERT_EQ(data.size(), 450000u);
  EXPECT_TRUE(data.substr(400000) == bytes.substr(400000));
  // The skipped blocks read as zeros, which shows that nothing was written outside the requested
  // range.
  EXPECT_EQ(data.substr(0, 400000), std::string(400000, '\0'));
  EXPECT_EQ(check, util::BlockCheckByte(bytes.data() + 400000, 50000));

  // This job's target is under down, not one, so the full download does not pick up the data file
  // left by the single block above.
  const auto job = DownloadJob("7/8/obj.bin", 450000);
  ASSERT_EQ(util::DownloadFileInBlocks(oss_, transfers_, TestToken(), job, [] { return true; }, kQuick),
            util::kOssTransferOk);
  EXPECT_TRUE(ReadFile(job.target_path) == bytes);
  EXPECT_FALSE(Exists(job.target_path + ".tmp"));
  EXPECT_FALSE(Exists(job.target_path + ".cfg"));
}

TEST_F(OssBlockTest, OffsetsBeyondFourGibibytesAreExact) {
  // A sparse object of 5 GB with one marked block near its end.
  constexpr int64_t kSize = 5000000000;
  // 24,000 * 200,000 = 4,800,000,000 is above 2^32 (4,294,967,296). Computed in 32 bits it would
  // wrap to 505,032,704, and the range and file offset checks below would fail.
  constexpr uint32_t kIndex = 24000;  // starts at 4,800,000,000
  const std::string block = RandomBytes(200000, 11);
  {
    // Written straight to the fixture's storage, because sending 5 GB would be far too slow.
    // Seeking past the end leaves holes, and the single byte at kSize - 1 sets the length.
    std::ofstream out(fixture_.ObjectPath(kBucket, "7/8/huge.bin"), std::ios::binary);
    out.seekp(int64_t{kIndex} * 200000);
    out << block;
    out.seekp(kSize - 1);
    out.put('\0');
  }
  int64_t size = 0;
  ASSERT_TRUE(oss_.GetDownloadfileSize(TestToken(), kBucket, "7/8/huge.bin", size));
  EXPECT_EQ(size, kSize);
  const std::string target = work_ + "/huge.bin";
  unsigned char check = 0;
  ASSERT_TRUE(oss_.MutiplyDownloadfile(TestToken(), kBucket, "7/8/huge.bin", target, 200000, kIndex, 25000, kSize,
                                       check));
  EXPECT_EQ(Ops("get").back()["range"].asString(), "bytes=4800000000-4800199999");
  // Reads back just the one block; loading the whole data file would take about 4.8 GB of memory.
  std::ifstream in(target + ".tmp", std::ios::binary);
  in.seekg(int64_t{kIndex} * 200000);
  std::string back(200000, '\0');
  in.read(back.data(), 200000);
  EXPECT_TRUE(back == block);
  EXPECT_EQ(check, util::BlockCheckByte(block.data(), block.size()));
}

TEST_F(OssBlockTest, FaultedBlocksFailAndLeaveTheDataFileAsItWas) {
  const std::string bytes = RandomBytes(450000, 6);
  PutObject("obj.bin", bytes);
  const auto job = DownloadJob("7/8/obj.bin", 450000);
  // One try and no pause, so a single fault ends a run as failed instead of being retried away.
  const util::OssTransferPolicy once = Policy(1, 0);
  // Block 0 arrives; every fault then hits block 1.
  int blocks = 0;
  // The callback says yes once and then no, so exactly block 0 is fetched and the data file stops
  // at 200,000 bytes.
  ASSERT_EQ(util::DownloadFileInBlocks(oss_, transfers_, TestToken(), job, [&] { return blocks++ < 1; }, once),
            util::kOssTransferStopped);
  const std::string before = ReadFile(job.target_path + ".tmp");
  ASSERT_EQ(before.size(), 200000u);
  for (const char* mode : {"range200", "short", "stall", "5xx"}) {
    SCOPED_TRACE(mode);
    // Each fault is used up by the one request of its run; the clean resume after the loop depends
    // on none being left over.
    ASSERT_TRUE(fixture_.Command(std::string("fault ") + mode));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(util::DownloadFileInBlocks(oss_, transfers_, TestToken(), job, [] { return true; }, once),
              util::kOssTransferFailed);
    // Bounds the stall mode above all: a silent server has to end in a failure, not a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    // The bad reply must leave no trace in the data file, neither a partial block nor extra
    // length, and the final name must not appear before the download is complete.
    EXPECT_TRUE(ReadFile(job.target_path + ".tmp") == before);
    EXPECT_FALSE(Exists(job.target_path));
  }
  // The resume fetches only what is missing.
  fixture_.ClearRequests();
  ASSERT_EQ(util::DownloadFileInBlocks(oss_, transfers_, TestToken(), job, [] { return true; }, once),
            util::kOssTransferOk);
  EXPECT_TRUE(ReadFile(job.target_path) == bytes);
  std::vector<std::string> ranges;
  for (const auto& r : Ops("get")) ranges.push_back(r["range"].asString());
  // Blocks 1 and 2 in order. Block 0 is not asked for again, so its record survived all four
  // failed runs.
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=200000-399999", "bytes=400000-449999"}));
}

TEST_F(OssBlockTest, DownloadedBlocksAreOnDiskBeforeTheyAreRecorded) {
  // 45 blocks; with syncs at most once per 4 MiB, three syncs cover them.
  const std::string bytes = RandomBytes(9000000, 12);
  WriteFile(fixture_.ObjectPath(kBucket, "7/8/synced.bin"), bytes);
  const auto job = DownloadJob("7/8/synced.bin", 9000000);
  {
    std::lock_guard<std::mutex> hold(g_watch.mutex);
    // Set before the download starts so that its first sync is seen. The file need not exist yet,
    // hence weakly_canonical instead of canonical.
    g_watch.data_path = std::filesystem::weakly_canonical(job.target_path + ".tmp").string();
    g_watch.expected = bytes;
  }
  // Before every block: each block the state file names as done was on disk
  // at a sync that had returned.
  std::set<int64_t> recorded;
  // Reads the state file as a restarted process would and compares it with what the syncs have
  // proved. With no state file yet there is nothing to check.
  auto check_recorded = [&] {
    util::FileTransferInfo state;
    if (!transfers_.LoadTransferState(state, job.target_path)) return;
    // Taken after the state is loaded and released on return, because fdatasync above locks the
    // same non-recursive mutex and would deadlock if called while it is held.
    std::lock_guard<std::mutex> hold(g_watch.mutex);
    for (size_t i = 0; i < state.blocks.size(); ++i) {
      if (state.blocks[i].status != util::kBlockTransferred) continue;
      EXPECT_EQ(g_watch.durable.count(static_cast<int64_t>(i)), 1u) << "block " << i << " recorded unsynced";
      recorded.insert(static_cast<int64_t>(i));
    }
  };
  auto syncs = [] {
    std::lock_guard<std::mutex> hold(g_watch.mutex);
    // Reads and resets the counter, so the first run and the resume are counted separately.
    return std::exchange(g_watch.syncs, 0);
  };
  // Stopped after five blocks (under 4 MiB): they are synced once and recorded.
  int asked = 0;
  // Five yeses and then a no: blocks 0 to 4 arrive, 1,000,000 bytes in all. The state is checked
  // each time the driver asks whether to go on.
  ASSERT_EQ(util::DownloadFileInBlocks(oss_, transfers_, TestToken(), job, [&] {
              check_recorded();
              return asked++ < 5;
            }, kQuick),
            util::kOssTransferStopped);
  // Checked once more after the stop, since blocks may be synced and recorded as the run ends,
  // after the last callback.
  check_recorded();
  EXPECT_EQ(recorded, (std::set<int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(syncs(), 1);
  // The resume fetches the other 40 blocks (8 MB) with at most two syncs.
  ASSERT_EQ(util::DownloadFileInBlocks(oss_, transfers_, TestToken(), job, [&] {
              check_recorded();
              return true;
            }, kQuick),
            util::kOssTransferOk);
  const int resumed_syncs = syncs();
  EXPECT_GE(resumed_syncs, 1);
  // 21 blocks make 4,200,000 bytes and pass 4 MiB (4,194,304), which allows one sync; the other 19
  // blocks, 3,800,000 bytes, are covered by one more at the end.
  EXPECT_LE(resumed_syncs, 2);
  EXPECT_TRUE(ReadFile(job.target_path) == bytes);
  std::lock_guard<std::mutex> hold(g_watch.mutex);
  // Ends the watch, so syncs by later tests in this process are passed through without being
  // compared.
  g_watch.data_path.clear();
}

TEST_F(OssBlockTest, WholeObjectReplyServesOnlyAOneBlockObject) {
  const std::string bytes = RandomBytes(1000, 7);
  PutObject("small.bin", bytes);
  // At 1,000 bytes the object fits in one block, so the whole object is exactly the range asked
  // for. The same fault fails the 450,000-byte object in the test above.
  const auto job = DownloadJob("7/8/small.bin", 1000);
  ASSERT_TRUE(fixture_.Command("fault range200"));
  ASSERT_EQ(util::DownloadFileInBlocks(oss_, transfers_, TestToken(), job, [] { return true; }, Policy(1, 0)),
            util::kOssTransferOk);
  EXPECT_TRUE(ReadFile(job.target_path) == bytes);
  // Confirms that the download really went through the faulty reply and did not succeed by an
  // ordinary one.
  EXPECT_EQ(Ops("get").back()["fault"].asString(), "range200");
}

TEST_F(OssBlockTest, InvalidRangesFollowTheStore) {
  const std::string bytes = RandomBytes(1000, 8);
  PutObject("small.bin", bytes);
  // A block beyond the object: the store answers 200 with the whole object,
  // which is not the range asked for.
  unsigned char check = 0;
  std::filesystem::create_directories(work_ + "/r");
  // The caller claims 2,000 bytes in two blocks of 1,000, so index 1 starts at offset 1000, just
  // past the last byte of the real object.
  EXPECT_FALSE(oss_.MutiplyDownloadfile(TestToken(), kBucket, "7/8/small.bin", work_ + "/r/x", 1000, 1, 2, 2000, check));
  EXPECT_EQ(Ops("get").back()["status"].asInt(), 200);
  EXPECT_FALSE(Exists(work_ + "/r/x.tmp"));
}

TEST_F(OssBlockTest, StoppedTransferKeepsItsState) {
  WriteFile(work_ + "/s.bin", RandomBytes(400001));
  const auto job = UploadJob("s.bin");
  // The callback refuses from the start, so no part is sent, yet the state file is already there
  // for a later run.
  EXPECT_EQ(util::UploadFileInParts(oss_, transfers_, TestToken(), job, [] { return false; }, kQuick),
            util::kOssTransferStopped);
  EXPECT_TRUE(Exists(job.state_path + ".cfg"));
  EXPECT_TRUE(PartNumbers().empty());
}

// A refused block waits its pause; a pause cut short (the owner stops) or a
// transfer no longer wanted after it ends the transfer as stopped, with no
// further request and the state file kept.
TEST_F(OssBlockTest, APauseBetweenTriesEndsTheTransferWhenItIsStopped) {
  const std::string bytes = RandomBytes(450000, 12);
  WriteFile(work_ + "/p.bin", bytes);
  PutObject("pd.bin", bytes);
  struct Case {
    const char* name;
    bool upload;
    bool cut_pause;  // else: still_wanted turns false during the pause
  };
  // Cases of one direction share a job, so the second resumes the state left by the first. Part 2
  // (block 1) is still missing then, and the fault meets it again.
  for (const Case c : {Case{"upload, pause cut", true, true}, Case{"upload, cancelled in the pause", true, false},
                       Case{"download, pause cut", false, true}, Case{"download, cancelled in the pause", false, false}}) {
    SCOPED_TRACE(c.name);
    fixture_.ClearRequests();
    // One refusal: a driver that tried again after the pause would succeed.
    ASSERT_TRUE(fixture_.Command(c.upload ? "fault 5xx 1 part=2" : "fault 5xx 1 range=200000"));
    bool wanted = true;
    int pauses = 0;
    // Keeps the three tries of kQuick, so the transfer still has tries left when it stops; running
    // out of them would return failed instead.
    util::OssTransferPolicy policy = kQuick;
    // Stands in for the wait between tries. Returning false reports the pause as cut short;
    // returning true reports a full pause, after which the driver must ask still_wanted again to
    // notice the cancellation.
    policy.pause = [&](int64_t ms) {
      ++pauses;
      EXPECT_EQ(ms, kQuick.retry_pause_ms);
      if (c.cut_pause) return false;
      wanted = false;
      return true;
    };
    const auto still = [&] { return wanted; };
    const int32_t rc = c.upload ? util::UploadFileInParts(oss_, transfers_, TestToken(), UploadJob("p.bin"), still, policy)
                                : util::DownloadFileInBlocks(oss_, transfers_, TestToken(),
                                                             DownloadJob("7/8/pd.bin", 450000), still, policy);
    EXPECT_EQ(rc, util::kOssTransferStopped);
    EXPECT_EQ(pauses, 1);
    int refused = 0;
    for (const auto& r : fixture_.Requests()) refused += r["fault"].asString() == "5xx";
    EXPECT_EQ(refused, 1) << "no try after the pause";
    if (c.upload) {
      // The same name gives the same job, so this path is the state file of the run above.
      EXPECT_TRUE(Exists(UploadJob("p.bin").state_path + ".cfg"));
      EXPECT_TRUE(Ops("complete").empty());
    } else {
      EXPECT_TRUE(Exists(DownloadJob("7/8/pd.bin", 450000).target_path + ".cfg"));
    }
  }
}

TEST_F(OssBlockTest, KilledUploadResumesWithTheSameIdAndOnlyTheMissingParts) {
  const std::string bytes = RandomBytes(700000, 9);
  WriteFile(work_ + "/k.bin", bytes);
  const auto job = UploadJob("k.bin");
  // The child runs the upload and dies without any cleanup, so the resume can use only what was
  // already written to the state file. The fixture's request log is read from the parent.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    util::FileTransferManager transfers;
    int parts = 0;
    (void)util::UploadFileInParts(oss_, transfers, TestToken(), job, [] { return true; }, kQuick,
                                  [&](int64_t, int64_t) {
                                    // Strikes inside the progress report for the second part,
                                    // after the store has accepted it.
                                    if (++parts == 2) kill(getpid(), SIGKILL);
                                  });
    // Reached only if the upload returned without being killed; WIFSIGNALED in the parent then
    // fails. _exit skips destructors and the test teardown, which belong to the parent.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(Ops("initiate").size(), 1u);
  const std::string id = Ops("initiate")[0]["uploadId"].asString();
  // 700,000 bytes make four parts, the last of 100,000. Two got through before the kill.
  EXPECT_EQ(PartNumbers(), (std::vector<int>{1, 2}));

  fixture_.ClearRequests();
  ASSERT_EQ(util::UploadFileInParts(oss_, transfers_, TestToken(), job, [] { return true; }, kQuick),
            util::kOssTransferOk);
  EXPECT_TRUE(Ops("initiate").empty());
  EXPECT_EQ(PartNumbers(id), (std::vector<int>{3, 4}));
  // Counts parts under any id, so together with the line above it shows that nothing was sent to
  // another upload.
  EXPECT_EQ(PartNumbers().size(), 2u);
  std::string stored;
  ASSERT_TRUE(fixture_.ObjectBytes(kBucket, "7/8/k.bin", &stored));
  EXPECT_TRUE(stored == bytes);
}

TEST_F(OssBlockTest, ExpiredUploadStartsAfreshOnce) {
  const std::string bytes = RandomBytes(700000, 10);
  WriteFile(work_ + "/e.bin", bytes);
  struct Case {
    const char* name;
    const char* command;
  };
  // Two ways to lose an upload: the store drops its open uploads, or it answers a request as if
  // the id were unknown. Both must lead to the same fresh start.
  for (const Case c : {Case{"expired.bin", "expire-uploads"}, Case{"refused.bin", "fault nosuchupload"}}) {
    SCOPED_TRACE(c.name);
    WriteFile(work_ + "/" + c.name, bytes);
    const auto job = UploadJob(c.name);
    int asked = 0;
    // Stops after two parts, so the state file holds an upload id and finished parts that are
    // about to become worthless.
    ASSERT_EQ(util::UploadFileInParts(oss_, transfers_, TestToken(), job, [&] { return asked++ < 2; }, kQuick),
              util::kOssTransferStopped);
    const std::string first = Ops("initiate").back()["uploadId"].asString();
    ASSERT_TRUE(fixture_.Command(c.command));
    fixture_.ClearRequests();
    ASSERT_EQ(util::UploadFileInParts(oss_, transfers_, TestToken(), job, [] { return true; }, kQuick),
              util::kOssTransferOk);
    ASSERT_EQ(Ops("initiate").size(), 1u);
    const std::string second = Ops("initiate")[0]["uploadId"].asString();
    EXPECT_NE(second, first);
    // All four parts go up again: parts sent under the old id cannot be used to complete the new
    // upload.
    EXPECT_EQ(PartNumbers(second), (std::vector<int>{1, 2, 3, 4}));
    std::string stored;
    ASSERT_TRUE(fixture_.ObjectBytes(kBucket, job.file_url, &stored));
    EXPECT_TRUE(stored == bytes);
    fixture_.ClearRequests();
  }
}

TEST_F(OssBlockTest, AnUploadThatStaysUnknownFails) {
  WriteFile(work_ + "/u.bin", RandomBytes(300000));
  const auto job = UploadJob("u.bin");
  // Ten refusals are more than the run gets to use, so the fresh upload is refused as well, and
  // the driver must give up instead of starting over for ever.
  ASSERT_TRUE(fixture_.Command("fault nosuchupload 10"));
  EXPECT_EQ(util::UploadFileInParts(oss_, transfers_, TestToken(), job, [] { return true; }, kQuick),
            util::kOssTransferFailed);
  EXPECT_EQ(Ops("initiate").size(), 2u);  // the first and one fresh start
}

// Starts the fixture with a second credential that may write but not read.
class OssWriteOnlyTest : public OssBlockTest {
 protected:
  OssWriteOnlyTest() : OssBlockTest(OssFixtureOptions{
      0, R"({"test-id":{"secret":"test-secret","token":"test-token"},)"
         R"("upload-id":{"secret":"upload-secret","token":"upload-token","read":false}})"}) {}
};

TEST_F(OssWriteOnlyTest, UploadCompletesWhenTheCredentialCannotReadItBack) {
  // Sends the log into the work directory, where the end of the test can search it.
  SetLogBaseDir(work_);
  OpenLog();
  uiadaptor::OssTokenData upload_only = TestToken();
  upload_only.accessKeyId = "upload-id";
  upload_only.accessKeySecret = "upload-secret";
  upload_only.securityToken = "upload-token";
  const std::string bytes = RandomBytes(450000, 13);
  WriteFile(work_ + "/w.bin", bytes);
  EXPECT_EQ(util::UploadFileInParts(oss_, transfers_, upload_only, UploadJob("w.bin"), nullptr, kQuick),
            util::kOssTransferOk);
  CloseLog();
  // One read-back, answered 403, and no second try: a lack of read rights is not treated as a
  // failed upload.
  ASSERT_EQ(Ops("head").size(), 1u);
  EXPECT_EQ(Ops("head")[0]["status"].asInt(), 403);
  ASSERT_EQ(Ops("complete").size(), 1u);
  std::string stored;
  ASSERT_TRUE(fixture_.ObjectBytes(kBucket, "7/8/w.bin", &stored));
  EXPECT_TRUE(stored == bytes);
  std::string logs;
  for (const auto& e : std::filesystem::recursive_directory_iterator(work_ + "/log"))
    if (e.is_regular_file()) logs += ReadFile(e.path().string());
  EXPECT_NE(logs.find("may not read it back (status 403)"), std::string::npos);
  // The credential truly reads nothing.
  int64_t size = 0;
  // Shows that the 403 came from the credential's rights: the object exists, as checked above, yet
  // its size cannot be read either.
  EXPECT_FALSE(oss_.GetDownloadfileSize(upload_only, kBucket, "7/8/w.bin", size));
}

}  // namespace
}  // namespace orvtest
