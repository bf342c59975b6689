// One CIniFile::ReadString of a 100-line settings file, against the least a
// read can cost: open, one read of the whole file, a memchr scan for its
// lines, close. Prints ours / baseline time per call (target: at most 3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/common/ratio_reporter.h"
#include "common/ini_file.h"
#include "platform/codepage/utf8.h"
#include "bench_dir.h"

namespace {

// Both benchmarks read the one settings file that main writes before it runs them, and find it
// through g_path. The baseline does the bare system calls and a newline scan, while the other asks
// a CIniFile for a key near the end of the file. Their times per iteration are then divided and
// held against the target.
std::string g_path;

std::string HundredLines() {
  std::string text;
  for (int section = 0; section < 5; ++section) {
    text += "[Section" + std::to_string(section) + "]\r\n";
    for (int key = 0; key < 19; ++key) {
      text += "Key" + std::to_string(key) + " = value of key " + std::to_string(key) +
              " in section " + std::to_string(section) + "\r\n";
    }
  }
  return text;  // 5 x 20 = 100 lines
}

void BM_ReadAndScan(benchmark::State& state) {
  // One read takes the whole file: each section is a 12-byte header plus 702 bytes of keys, so
  // five sections make 3,570 bytes.
  char buffer[16384];
  for (auto _ : state) {
    const int fd = ::open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    size_t lines = 0;
    // A failed read gives n = -1 and the scan is skipped. Otherwise p moves just past each newline
    // and the loop ends when it reaches buffer + n, after 100 lines.
    for (const char* p = buffer; n > 0 && p < buffer + n; ++lines) {
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(buffer + n - p));
      if (nl == nullptr) break;
      p = static_cast<const char*>(nl) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_IniReadString(benchmark::State& state) {
  CIniFile ini;
  ini.SetFileName(platform::Utf8ToWide(g_path));
  ini.SetSection(L"section4");
  std::wstring value;
  for (auto _ : state) {
    if (ini.ReadString(L"KEY17", value) == 0) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadAndScan)->Iterations(100000);
BENCHMARK(BM_IniReadString)->Iterations(100000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string dir = MakeBenchDir("bench_ini");
  if (dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  g_path = dir + "/setting.ini";
  const std::string text = HundredLines();
  FILE* f = std::fopen(g_path.c_str(), "wb");
  const bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Closing flushes the buffered text, so the benchmarks find the complete file on disk.
  if (f != nullptr) std::fclose(f);
  int rc = 0;
  if (!written) {
    std::perror("writing the settings file");
    rc = 1;
  } else {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_IniReadString", "BM_ReadAndScan", 3.0, /*time_ratio=*/true);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  benchmark::Shutdown();
  return rc;
}
