// A 50 MB update package through the object-store fixture, in process:
// GetUpdatePackageThroughAliyun (the size query, the registry, the ranged
// blocks with their reports, the MD5 check and the rename) against
// util::DownloadFileInBlocks of the same object plus one util::GetFileMd5Hex
// of the downloaded file (target: at least 0.9 of that speed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../common/bench_dir.h"
#include "../common/ratio_reporter.h"
#include "bussiness/background_thread_util.h"
#include "common/md5_util.h"
#include "oss_fixture.h"
#include "platform/clock.h"
#include "store/aliyun_oss_util.h"
#include "store/file_transfer_manager.h"
#include "store/oss_block_transfer.h"

namespace {

// Both benchmarks fetch one object of kSize random bytes, which main has stored through the
// fixture, and g_md5 decides whether each result counts. main fills g_dir first, then starts the
// fixture, hands its endpoint to the AliyunOssUtil singleton, and lets Seed create the object and
// its MD5. Nothing is registered or timed until all of that has succeeded. The two downloads land
// under g_dir, which is deleted at the end.
constexpr int64_t kSize = 50000000;
constexpr char kBucket[] = "orv-upgrade";
constexpr char kKey[] = "win/bench/orvane.zip";

std::unique_ptr<orvtest::OssFixture> g_fixture;
std::string g_dir, g_md5;

// Stamps the fetch time on every call, so the token of a late iteration is as fresh as that of the
// first.
uiadaptor::OssTokenData Token() {
  uiadaptor::OssTokenData t;
  t.accessKeyId = "test-id";
  t.accessKeySecret = "test-secret";
  t.securityToken = "test-token";
  t.expire_seconds = 3600;
  t.fetch_time = platform::NowMillis();
  return t;
}

// Takes a report and drops it, so handling reports adds next to nothing to the timed path.
void Reported(uiadaptor::NotificationPtr) {}

void BM_GetUpdatePackageThroughAliyun(benchmark::State& state) {
  bussiness::BackgroundThreadUtil threads(nullptr, nullptr, nullptr, nullptr);
  threads.SetRootPaths(g_dir, g_dir);
  threads.SetNotificationCallback(&Reported);
  const std::string package = g_dir + "/app_upgrade/orvane.zip";
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration's package goes away with the clock stopped, so each round starts
    // without a finished file. On the first round there may be nothing to delete, and the result
    // is ignored.
    std::remove(package.c_str());
    state.ResumeTiming();
    if (threads.GetUpdatePackageThroughAliyun(1001, Token(), std::string(kBucket) + "/" + kKey, g_md5) != 0) {
      state.SkipWithError("the package was not downloaded and verified");
      return;
    }
  }
  // Items are bytes here: 3 iterations count as 150,000,000, which makes the reporter's items per
  // second a byte rate, where higher is better.
  state.SetItemsProcessed(state.iterations() * kSize);
}

void BM_DownloadDriverAndMd5(benchmark::State& state) {
  util::FileTransferManager transfers;
  const std::string target = g_dir + "/driver.zip";
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(target.c_str());
    state.ResumeTiming();
    util::OssDownloadJob job;
    job.bucket = kBucket;
    job.key = kKey;
    job.file_url = "driver";
    job.target_path = target;
    job.file_size = kSize;
    std::string md5;
    // The conditions run left to right, so the digest is read only after a transfer that reported
    // success. It stays inside the timed part because the measured path also pays for its MD5
    // check.
    if (util::DownloadFileInBlocks(util::AliyunOssUtil::GetInstance(), transfers, Token(), job,
                                   [] { return true; }) != util::kOssTransferOk ||
        util::GetFileMd5Hex(target, md5) != 0 || md5 != g_md5) {
      state.SkipWithError("the driver's download failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSize);
}

bool Seed() {
  const std::string source = g_dir + "/source.bin";
  {
    // The inner scope closes the stream, and so flushes its buffer, before the MD5 and the seed
    // command read the file by its path.
    std::ofstream out(source, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<uint64_t> block(1 << 16);
    // A block holds 65,536 words of 8 bytes, or 524,288 bytes. 95 full blocks make 49,807,360
    // bytes, and the last pass writes the remaining 192,640.
    for (int64_t written = 0; written < kSize;) {
      for (auto& word : block) word = random();
      const int64_t n = std::min<int64_t>(kSize - written, static_cast<int64_t>(block.size() * 8));
      out.write(reinterpret_cast<const char*>(block.data()), n);
      written += n;
    }
    if (!out) return false;
  }
  if (util::GetFileMd5Hex(source, g_md5) != 0) return false;
  const bool seeded = g_fixture->Command(std::string("seed ") + kBucket + " " + kKey + " " + source);
  std::remove(source.c_str());
  return seeded;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = MakeBenchDir("bench_update_package");
  if (g_dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  int rc = 0;
  g_fixture = std::make_unique<orvtest::OssFixture>();
  util::OssClientSettings settings;
  if (g_fixture->ok()) {
    settings.endpoint = g_fixture->endpoint();
    settings.ca_file = g_fixture->ca_file();
    settings.path_style = true;
    util::AliyunOssUtil::GetInstance().SetSettings(settings);
  }
  // The order counts: Seed sends its command through the fixture, so it must not run unless the
  // fixture is up and the SDK has started.
  if (!g_fixture->ok() || !util::AliyunOssUtil::GetInstance().InitializeSdk() || !Seed()) {
    std::fprintf(stderr, "cannot prepare the benchmark: %s\n", g_fixture->error().c_str());
    rc = 1;
  } else {
    RatioReporter reporter;
    benchmark::RegisterBenchmark("BM_GetUpdatePackageThroughAliyun", BM_GetUpdatePackageThroughAliyun)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("BM_DownloadDriverAndMd5", BM_DownloadDriverAndMd5)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered ones exactly, since the reporter looks results up by
    // name and prints nothing when one is absent.
    reporter.PrintRatio("BM_GetUpdatePackageThroughAliyun", "BM_DownloadDriverAndMd5", 0.9);
  }
  // The fixture is a global, so without this reset it would live until after main, when its folder
  // is already gone.
  g_fixture.reset();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return rc;
}
