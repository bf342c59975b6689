// Records the blocks of a ranged download in its state file only once they
// are on disk. A block's bytes reach the data file without a flush of their
// own; once `sync_bytes` of them wait, the data file is synced on a helper
// thread while the next blocks download, and the blocks that sync covered are
// recorded when it has finished. After a power loss the state file therefore
// never names a block whose bytes may still be a hole of zeros (which the
// one-byte check would pass one time in 256).
//
// Used by the one thread that runs the download; the helper thread only syncs.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "store/file_transfer_info.h"

namespace util {

class FileTransferManager;

namespace detail {

class SyncedBlockRecorder {
 public:
  // `info` and `target` are those of the download's state file; both outlive this object.
  SyncedBlockRecorder(FileTransferManager& transfers, FileTransferInfo& info, const std::string& target,
                      int64_t sync_bytes);
  // Waits for a sync in flight; what was not recorded by then stays unrecorded.
  ~SyncedBlockRecorder();
  SyncedBlockRecorder(const SyncedBlockRecorder&) = delete;
  SyncedBlockRecorder& operator=(const SyncedBlockRecorder&) = delete;

  // Block `index` was written to the data file. Records the blocks of a sync
  // that has finished and starts the next sync when enough wait. False when
  // a sync failed: its blocks may be lost and the download must not go on.
  [[nodiscard]] bool Written(int64_t index, const FileTransferBlockState& state);

  // Syncs every block written so far and records them. Blocks on disk I/O.
  [[nodiscard]] bool Flush();

  // Records the blocks of a sync that has finished, without waiting (before a
  // pause, so that what is on disk survives a kill during it). False when
  // that sync failed.
  [[nodiscard]] bool Poll() { return Collect(false); }

 private:
  using Blocks = std::vector<std::pair<int64_t, FileTransferBlockState>>;
  // Waits for (or, with `wait` false, polls) the sync in flight and records
  // its blocks when it succeeded.
  bool Collect(bool wait);
  void StartSync();
  void Record(const Blocks& blocks);

  FileTransferManager& transfers_;
  FileTransferInfo& info_;
  const std::string target_;
  const std::string data_path_;
  const int64_t sync_bytes_;
  Blocks waiting_;            // written, not yet covered by a sync
  int64_t waiting_bytes_ = 0;
  Blocks syncing_;            // covered by the sync in flight
  std::future<bool> sync_;    // valid while a sync runs
  bool failed_ = false;
};

}  // namespace detail
}  // namespace util
