// File MD5 (hex and base64) over a 200 MB file, against a plain OpenSSL EVP
// digest of the same file in the same run. Prints ours ÷ baseline throughput
// (target: at least 0.9).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/md5_util.h"
#include "bench_dir.h"

namespace {

// main writes one file of kFileSize bytes, reads it once untimed, and then times three digests of
// it: the plain EVP loop and the two library functions. All share g_path, which must be set before
// the benchmarks run. The reporter keeps each one's time by name, and main turns those times into
// throughput ratios.
constexpr size_t kFileSize = 200u * 1000u * 1000u;
std::string g_path;

bool WriteTestFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<unsigned char> block(1 << 20);
  // Only the low 8 bits are kept. The i / 977 term shifts the pattern by one every 977 bytes, so
  // it does not simply repeat every 256.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + i / 977);
  size_t left = kFileSize;
  bool ok = true;
  while (ok && left > 0) {
    const size_t n = left < block.size() ? left : block.size();
    // A short write counts as a failure, just as an error does.
    ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
    left -= n;
    // Makes each block differ from the others: the file takes 191 blocks, fewer than the 256
    // values this byte can hold before it wraps.
    block[0]++;
  }
  // close stands first so that the descriptor is released even when a write has failed.
  return ::close(fd) == 0 && ok;
}

// The baseline: read the file in 1 MiB blocks straight into EVP.
std::string DirectEvpMd5(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  std::vector<unsigned char> buffer(1 << 20);
  ssize_t n;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) EVP_DigestUpdate(ctx, buffer.data(), n);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  ::close(fd);
  // The result is the raw digest, not text. The explicit length matters because a digest may
  // contain zero bytes.
  return std::string(reinterpret_cast<char*>(md), len);
}

void BM_DirectEvp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DirectEvpMd5(g_path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// The digest function is a parameter, so the hex and base64 forms run through the same loop. Both
// report success as 0.
void BM_FileMd5(benchmark::State& state, int (*digest)(const std::string&, std::string&)) {
  for (auto _ : state) {
    std::string out;
    if (digest(g_path, out) != 0) state.SkipWithError("file digest failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_DirectEvp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_FileMd5, Hex, &util::GetFileMd5Hex)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_FileMd5, Base64, &util::GetFileMd5Base64)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Cuts the suffix that MinTime adds, so "BM_FileMd5/Hex/min_time:2.000" is stored as
  // "BM_FileMd5/Hex". Without a suffix, find returns npos and the whole name stays. Aggregate rows
  // are skipped.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        times_[run.benchmark_name().substr(0, run.benchmark_name().find("/min_time"))] =
            run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Gives 0 for a benchmark that did not run, for instance one left out by a command-line filter;
  // main then prints no ratio for it.
  double Time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string dir = MakeBenchDir("bench_md5");
  if (dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  g_path = dir + "/data.bin";
  int rc = 0;
  if (!WriteTestFile(g_path)) {
    std::perror("writing the test file");
    rc = 1;
  } else {
    DirectEvpMd5(g_path);  // both sides start from a warm page cache
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.Time("BM_DirectEvp");
    for (const char* name : {"BM_FileMd5/Hex", "BM_FileMd5/Base64"}) {
      const double ours = reporter.Time(name);
      // Every side digests the same number of bytes, so throughput is the inverse of time: 400 ms
      // for the baseline against 500 ms for ours gives 0.8, below the target.
      if (base > 0 && ours > 0)
        std::printf("ratio %s / direct EVP throughput: %.3f (target >= 0.9)\n", name, base / ours);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return rc;
}
