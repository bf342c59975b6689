// A 100 MB file message through the object-store fixture, in process (the
// adaptor over the scripted link of the client tests, so that the business
// threads, the registry and the store are measured beside the transfer):
// - SendFileThroughAliyun to its final 50005 (the job's MD5 pass, the
//   multipart upload, the 1101 of the file message and the endings) against
//   one GetFileMd5Base64 of the file and util::UploadFileInParts moving it
//   over the same fixture (target: at least 0.9 of the drivers' speed);
// - GetFileThroughAliyun of the sent message to its final 50005 against
//   util::DownloadFileInBlocks of the same object (target: at least 0.9);
// - the peak resident memory of the process during each transfer through the
//   adaptor, above its figure just before (target: within 8 MiB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_dir.h"
#include "../common/ratio_reporter.h"
#include "bussiness/background_thread_util.h"
#include "client_harness.h"
#include "common/md5_util.h"
#include "oss_fixture.h"
#include "oss_test_token.h"
#include "store/aliyun_oss_util.h"
#include "store/database_util.h"
#include "store/file_transfer_manager.h"
#include "store/oss_block_transfer.h"

namespace {

using testing_support::ClientHarness;
using testing_support::NotificationLog;

constexpr int kUid = 1001;
constexpr int kPeer = 2002;
constexpr int kTwoMan = 500;
// Decimal megabytes: 100,000,000 bytes are about 95.4 MiB.
constexpr int64_t kFileSize = 100000000;
// 8 << 20 is 8,388,608 bytes; main shifts it back by 20 to print 8 MiB.
constexpr int64_t kMemoryLimit = 8 << 20;

std::unique_ptr<orvtest::OssFixture> g_fixture;
std::unique_ptr<ClientHarness> g_client;
std::string g_dir, g_source;
// Counted up by both uploads and by the download driver, so that no two rounds of a process share
// a file name or url.
int g_round = 0;
int g_next_server_id = 1;
// The sent message the downloads fetch, and its object.
int g_sent_id = 0, g_sent_seq = 0;
std::string g_sent_url, g_bucket, g_key;
// The largest rise seen in any round of either direction; the drivers do not add to it.
int64_t g_peak_above_idle = 0;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
int64_t StatusBytes(const char* field) {
  // The kernel writes lines such as "VmRSS:    2048 kB". stoll skips the blanks and stops at the
  // unit, so this line gives 2048 * 1024 = 2,097,152 bytes. A field that is not found gives -1.
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string name = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, name.size(), name) == 0) return std::stoll(line.substr(name.size())) * 1024;
  return -1;
}
// Starts a new peak: VmHWM falls back to the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool WaitUntil(const std::function<bool()>& done, int seconds = 300) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The condition is tested before the clock, so one that has come true is accepted even after the
  // deadline. The 1 ms pause can lengthen a timed transfer by about that much, which is little
  // beside 100 MB.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The code of the first 50005 since the log was cleared; 1 while none came.
int FinishCode() {
  // Stops at the first match, so a later 50005 cannot change the result of a round. The value 1 is
  // kept for "none yet", which is why the waiting code compares with 1 and not with 0.
  for (const auto& n : NotificationLog::All())
    if (n->GetType() == uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ) return n->result_code;
  return 1;
}

// Runs one transfer through the adaptor to its 50005; false when it failed.
bool ThroughAdaptor(benchmark::State& state, const std::function<int()>& start) {
  // Must come before the start: a 50005 left from the last round would end the wait at once with
  // the old code.
  NotificationLog::Clear();
  // The idle figure is taken before the peak is reset, so memory that earlier rounds left resident
  // is not charged to this transfer.
  const int64_t idle = StatusBytes("VmRSS");
  ResetPeak();
  // A result other than 0 means that no transfer began, so waiting for its 50005 would use up the
  // full 300 seconds.
  if (start() != 0) {
    state.SkipWithError("the transfer was refused");
    return false;
  }
  // The first call only waits for some code; the second reads it, so a transfer that ended with an
  // error is told from a good one.
  if (!WaitUntil([] { return FinishCode() != 1; }) || FinishCode() != 0) {
    state.SkipWithError("the transfer did not end with 0");
    return false;
  }
  // Read right after the ending. With 60 MiB idle and a peak of 65 MiB this round gives 5 MiB, and
  // a smaller later round does not lower it.
  g_peak_above_idle = std::max(g_peak_above_idle, StatusBytes("VmHWM") - idle);
  return true;
}

void BM_SendFileThroughAliyun(benchmark::State& state) {
  uiadaptor::UIAdaptor& adaptor = *g_client->adaptor;
  for (auto _ : state) {
    const std::string url = "send-" + std::to_string(++g_round) + ".bin";
    if (!ThroughAdaptor(state, [&] { return adaptor.SendFileThroughAliyun(kUid, 0, kPeer, 0, 0, url, g_source); }))
      return;
    // Set after the transfer succeeded. FindSentFile looks for this url, so the downloads fetch
    // the file of the last good round.
    g_sent_url = url;
  }
  // Items are bytes here, so the reported rate is bytes per second and can be compared between
  // adaptor and driver.
  state.SetItemsProcessed(state.iterations() * kFileSize);
}

void BM_UploadDriver(benchmark::State& state) {
  // Borrows the client's own OssUtil, so that both sides talk to the fixture with the same
  // settings. The transfer manager below belongs to this benchmark alone.
  util::AliyunOssUtil& oss = *g_client->adaptor->Threads()->OssUtil();
  util::FileTransferManager transfers;
  util::OssTransferPolicy policy;
  // The same pause that Prepare gives the client through CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS, so a
  // retry costs both sides the same.
  policy.retry_pause_ms = 50;
  for (auto _ : state) {
    util::OssUploadJob job;
    job.store_id = kTwoMan;
    job.user_id = kUid;
    job.file_name = "driver-" + std::to_string(++g_round) + ".bin";
    job.local_path = g_source;
    job.file_url = job.file_name;
    job.state_path = g_dir + "/" + job.file_name;
    // The digest is made anew in each round and inside the timing, because the adaptor's job also
    // reads the file for it. Short-circuiting leaves out the upload when the digest fails.
    if (util::GetFileMd5Base64(g_source, job.file_md5) != 0 ||
        util::UploadFileInParts(oss, transfers, orvtest::TestToken(), job, [] { return true; }, policy) !=
            util::kOssTransferOk) {
      state.SkipWithError("the driver's upload failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFileSize);
}

void BM_GetFileThroughAliyun(benchmark::State& state) {
  uiadaptor::UIAdaptor& adaptor = *g_client->adaptor;
  const std::string target = g_dir + "/got.bin";
  for (auto _ : state) {
    // Removing the last copy is kept out of the timing, and each round has to write its target
    // from nothing.
    state.PauseTiming();
    std::remove(target.c_str());
    state.ResumeTiming();
    if (!ThroughAdaptor(state, [&] {
          return adaptor.GetFileThroughAliyun(kUid, kTwoMan, kPeer, g_sent_id, g_sent_seq, kFileSize, g_sent_url,
                                              target);
        }))
      return;
  }
  state.SetItemsProcessed(state.iterations() * kFileSize);
}

void BM_DownloadDriver(benchmark::State& state) {
  util::AliyunOssUtil& oss = *g_client->adaptor->Threads()->OssUtil();
  util::FileTransferManager transfers;
  util::OssTransferPolicy policy;
  policy.retry_pause_ms = 50;
  const std::string target = g_dir + "/driver-got.bin";
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(target.c_str());
    state.ResumeTiming();
    util::OssDownloadJob job;
    // Bucket and key name the same stored object in each round; only file_url changes.
    job.bucket = g_bucket;
    job.key = g_key;
    job.file_url = "driver-get-" + std::to_string(++g_round);
    job.target_path = target;
    job.file_size = kFileSize;
    if (util::DownloadFileInBlocks(oss, transfers, orvtest::TestToken(), job, [] { return true; }, policy) !=
        util::kOssTransferOk) {
      state.SkipWithError("the driver's download failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFileSize);
}

bool WriteSource() {
  std::ofstream out(g_source, std::ios::binary);
  // A fixed seed gives the same file in each run, and random words leave nothing to gain from
  // compression.
  std::mt19937_64 random(42);
  std::vector<uint64_t> block(1 << 16);
  for (int64_t written = 0; written < kFileSize;) {
    for (auto& word : block) word = random();
    // A block is 65,536 words of 8 bytes, or 524,288 bytes. 190 full blocks make 99,614,720 bytes,
    // and the last write is cut to the remaining 385,280.
    const int64_t n = std::min<int64_t>(kFileSize - written, static_cast<int64_t>(block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    written += n;
  }
  // A stream keeps its error state, so a write that failed in the middle still shows here.
  return static_cast<bool>(out);
}

bool Prepare() {
  // The endpoint and certificate file come from the fixture, which therefore has to be up before
  // Prepare runs.
  g_client = std::make_unique<ClientHarness>(std::map<std::string, std::string>{
      {"ENABLE_LOGGING", "0"},
      {"OSS_ENDPOINT", g_fixture->endpoint()},
      {"OSS_CA_FILE", g_fixture->ca_file()},
      {"OSS_PATH_STYLE", "1"},
      {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", "50"}});
  testing_support::LinkScript& script = *g_client->script;
  script.session_info = [](int session_id, uiadaptor::GetSessionInfoRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = session_id;
    reply.session_type = 1;
    reply.member_id_list = {kUid, kPeer};
    return 0;
  };
  // The send names a peer and session 0; this reply supplies the id under which FindSentFile and
  // the download look for the message.
  script.create_session = [](int, const std::vector<int>&, uiadaptor::SessionCreateRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = kTwoMan;
    return 0;
  };
  script.send_message = [](int session_id, const std::string&, uiadaptor::MsgDataRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = session_id;
    // Ids run 1, 2, 3 and each reply names the one before it, so the client sees a chain without
    // gaps. The first message gets time 1766800000001 and predecessor 0.
    reply.msg_id = g_next_server_id++;
    reply.creat_time = 1766800000000LL + reply.msg_id;
    reply.preMsgId = reply.msg_id - 1;
    return 0;
  };
  script.oss_token = [](int, int, uiadaptor::GetAliyunOssTokenRsp& reply) {
    reply.m_rcode = 0;
    // The token the drivers use as well.
    reply.oss_token = orvtest::TestToken();
    return 0;
  };
  uiadaptor::LoginRsp login;
  std::vector<uiadaptor::SessionData> sessions;
  if (g_client->Login(login) != 0 || login.m_rcode != 0 ||
      !g_client->adaptor->GetLatestSessionsFromDB(kUid, sessions))
    return false;
  return true;
}

// The stored key of the newest message of the two-man session (the sent
// file message) and its object, for the downloads.
bool FindSentFile() {
  std::vector<uiadaptor::MsgData> page;
  if (!g_client->adaptor->Store()->GetMessageDataCache(kUid, kTwoMan, kPeer, 0, 0, 1, false, &page) || page.empty())
    return false;
  g_sent_id = page.front().msg_id;
  g_sent_seq = page.front().msg_unsent_seq;
  // The loop does not stop at a match, so the last completed upload wins. The url is searched for
  // inside the key, which may have more around it.
  for (const auto& r : g_fixture->Requests())
    if (r["op"].asString() == "complete" && r["key"].asString().find(g_sent_url) != std::string::npos) {
      g_bucket = r["bucket"].asString();
      g_key = r["key"].asString();
    }
  // Drops the record of the uploads once the key has been taken from it.
  g_fixture->ClearRequests();
  return !g_key.empty();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = MakeBenchDir("bench_file_transfer");
  if (g_dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  g_source = g_dir + "/source.bin";
  int rc = 0;
  g_fixture = std::make_unique<orvtest::OssFixture>();
  // The order matters: Prepare needs the fixture's endpoint, and the source must exist before the
  // first send.
  if (!g_fixture->ok() || !WriteSource() || !Prepare()) {
    std::fprintf(stderr, "cannot prepare the benchmark: %s\n", g_fixture->error().c_str());
    rc = 1;
  } else {
    RatioReporter reporter;
    // Wall time is used because the transfer runs on other threads, whose work the CPU time of
    // this one would miss. The count is fixed at two, as a round moves 100 MB.
    benchmark::RegisterBenchmark("BM_SendFileThroughAliyun", BM_SendFileThroughAliyun)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RegisterBenchmark("BM_UploadDriver", BM_UploadDriver)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Possible only after the first run, which sends the message that the downloads need.
    if (FindSentFile()) {
      // Without this the second run would repeat the uploads.
      benchmark::ClearRegisteredBenchmarks();
      benchmark::RegisterBenchmark("BM_GetFileThroughAliyun", BM_GetFileThroughAliyun)
          ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
      benchmark::RegisterBenchmark("BM_DownloadDriver", BM_DownloadDriver)
          ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
      benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
      std::printf("the sent file message or its object was not found: no download measured\n");
      rc = 1;
    }
    // Both runs went to one reporter, so it holds the figures for both pairs. A missed target is
    // printed and does not change the exit code.
    reporter.PrintRatio("BM_SendFileThroughAliyun", "BM_UploadDriver", 0.9);
    reporter.PrintRatio("BM_GetFileThroughAliyun", "BM_DownloadDriver", 0.9);
    std::printf("peak resident memory during a transfer above its idle figure: %.2f MiB (target <= %.0f MiB): %s\n",
                static_cast<double>(g_peak_above_idle) / (1 << 20), static_cast<double>(kMemoryLimit >> 20),
                g_peak_above_idle <= kMemoryLimit ? "met" : "NOT MET");
  }
  // The client goes first, since it was set up to talk to the fixture. The folder is removed last,
  // and the error code keeps a failed removal from throwing.
  g_client.reset();
  g_fixture.reset();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return rc;
}
