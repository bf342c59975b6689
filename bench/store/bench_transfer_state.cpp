// Recording every block of a transfer (state file only, no data): the time per
// block must stay flat as the transfer grows from 1 GiB to 20 GiB, that is the
// whole recording grows linearly with the block count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../common/bench_dir.h"
#include "store/file_transfer_manager.h"

namespace {

void RecordAllBlocks(benchmark::State& st) {
  const int64_t size = st.range(0) << 30;
  const std::string dir = MakeBenchDir("bench-xfer");
  if (dir.empty()) {
    st.SkipWithError("no temporary folder");
    return;
  }
  const std::string target = dir + "/file";
  int64_t blocks = 0;
  for (auto _ : st) {
    util::FileTransferManager m;
    util::FileTransferInfo info;
    info.file_url = "bench";
    info.file_size = size;
    info.block_count = util::BlockCountFor(size, info.block_size);
    if (!m.CreateTransferState(info, target)) st.SkipWithError("create failed");
    const util::FileTransferBlockState done{2, std::string(1, '\x11')};
    for (int64_t i = 0; i < info.block_count; ++i) {
      if (!m.UpdateBlockState(info, static_cast<int32_t>(i), done, target)) st.SkipWithError("update failed");
    }
    blocks += info.block_count;
  }
  st.counters["blocks"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kAvgIterations);
  st.counters["per_block_us"] =
      benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
  unlink((target + ".cfg").c_str());
  rmdir(dir.c_str());
}
BENCHMARK(RecordAllBlocks)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

// The cost of the data file's fdatasync per written block, for comparison.
void WriteBlocksWithSync(benchmark::State& st) {
  const std::string dir = MakeBenchDir("bench-xfer");
  if (dir.empty()) {
    st.SkipWithError("no temporary folder");
    return;
  }
  util::FileTransferManager m;
  util::FileTransferInfo info;
  info.file_url = "bench";
  info.local_path = dir + "/file";
  info.file_size = int64_t{64} * info.block_size;
  info.block_count = 64;
  const std::string block(static_cast<size_t>(info.block_size), 'b');
  std::string error;
  int64_t i = 0;
  for (auto _ : st) {
    if (m.WriteFileBlock(info, i++ % 64, block, util::FileTransferBlockState{2, "\x01"}, error) != 0)
      st.SkipWithError("write failed");
  }
  st.SetBytesProcessed(st.iterations() * info.block_size);
  unlink((info.local_path + ".tmp").c_str());
  rmdir(dir.c_str());
}
BENCHMARK(WriteBlocksWithSync)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
