// The automatic name of an accepted or downloaded file: "a.txt" into a
// folder that already holds a.txt and a(1).txt .. a(999).txt while 1,000
// transfer tasks aim at a(1000).txt .. a(1999).txt, so the search steps past
// 2,000 taken names (each a file check and a look through the task list).
// Beside it, listing the folder once. Target: one search within 50 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/common/bench_dir.h"
#include "bench/common/ratio_reporter.h"
#include "control/ov_session_file_actions.h"
#include "control/ov_session_file_rules.h"
#include "facade/new_file_task.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"

namespace {

namespace fs = std::filesystem;
using orv::winclient::ui::ctrl::IsReceiveTargetTaken;
using orv::winclient::ui::ctrl::UniqueTargetInFolder;

// Numbering starts at 0 with a.txt itself, so 1,000 files reach only a(999).txt.
constexpr int kFiles = 1000;
constexpr int kTasks = 1000;
constexpr double kTargetMs = 50;

std::string g_folder;
// The one right answer, set by Prepare: a.txt and the numbers 1 to 1999 are taken, so it ends in
// a(2000).txt (kFiles + kTasks).
std::wstring g_expected;

void BM_ListFolderOnce(benchmark::State& state) {
  for (auto _ : state) {
    size_t n = 0;
    // Each entry adds 1; reading its path keeps the loop using what the iterator delivers.
    for (const auto& entry : fs::directory_iterator(g_folder)) n += entry.path().native().size() > 0;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UniqueNameSearch(benchmark::State& state) {
  const std::wstring folder = platform::Utf8ToWide(g_folder);
  for (auto _ : state) {
    const std::wstring target = UniqueTargetInFolder(folder, L"a.txt", IsReceiveTargetTaken);
    // A search that missed the tasks would stop at a(1000).txt and look fast, so a wrong name
    // voids the run.
    if (target != g_expected) {
      state.SkipWithError("the search did not find the first free name");
      break;
    }
    benchmark::DoNotOptimize(target);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ListFolderOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueNameSearch)->Unit(benchmark::kMillisecond);

// Must succeed before the benchmarks run, since both read g_folder and the search is compared with
// g_expected. False leaves main to stop with an error.
bool Prepare() {
  g_folder = MakeBenchDir("orv_unique_name");
  if (g_folder.empty()) return false;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = i == 0 ? "a.txt" : "a(" + std::to_string(i) + ").txt";
    // The temporary stream closes at the end of the statement, so no more than one file is open at
    // a time.
    std::ofstream(g_folder + "/" + name) << "x";
  }
  CFileTransferTaskManager& tasks = COvAPI::GetInstance().FileTransferTaskManager();
  for (int i = 0; i < kTasks; ++i) {
    // These paths get no file on disk: the numbers go on from kFiles, so the first is a(1000).txt,
    // and only the task list can report them as taken.
    const std::wstring path = platform::Utf8ToWide(g_folder + "/a(" + std::to_string(kFiles + i) + ").txt");
    const FileTransferTask task = MakeNewFileTask(1002, 1, FILE_DIRECTION_RECEIVE, FILE_WAY_OBJECT_STORE, 1002,
                                                  L"file-" + std::to_wstring(i), path, 10);
    // With false the task is added without a thread of its own, so no transfer is started for it.
    // One refused task would leave a gap in the numbers, hence the early return.
    if (!tasks.AddTask(task, false)) return false;
  }
  g_expected = platform::Utf8ToWide(g_folder + "/a(" + std::to_string(kFiles + kTasks) + ").txt");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Prepare()) {
    std::fprintf(stderr, "the benchmark folder or its tasks could not be made\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTime("BM_UniqueNameSearch", kTargetMs);
  reporter.PrintBeside("BM_UniqueNameSearch", "BM_ListFolderOnce");
  COvAPI::GetInstance().Shutdown();
  std::error_code ec;
  // The error_code overload does not throw, so a folder that cannot be removed does not change the
  // exit status.
  fs::remove_all(g_folder, ec);
  benchmark::Shutdown();
  return 0;
}
