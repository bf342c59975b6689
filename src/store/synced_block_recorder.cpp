/*
 * Holds back the record of each written block until the data file has been synced. Written gathers
 * blocks in waiting_; when they reach sync_bytes_, StartSync moves them to syncing_ and syncs on
 * another thread, and Collect takes the result and has Record pass them to the transfer manager.
 * At most one sync runs at a time. A failed sync sets failed_ for good, and every later call then
 * returns false.
 */
#include "store/detail/synced_block_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <system_error>

#include "common/log_manager.h"
#include "store/file_transfer_manager.h"

namespace util {
namespace detail {
namespace {

constexpr char kFun[] = "util::SyncedBlockRecorder";

// Flushes the data file's bytes (and its size) to the disk.
bool SyncDataFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file:%s, open for sync failed: errno %d", kFun, path.c_str(), errno);
    return false;
  }
  int rc;
  do {
    rc = ::fdatasync(fd);
  } while (rc != 0 && errno == EINTR);
  // Saved because close may change errno before it is logged.
  const int sync_errno = errno;
  ::close(fd);
  if (rc != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file:%s, sync failed: errno %d", kFun, path.c_str(), sync_errno);
    return false;
  }
  return true;
}

}  // namespace

SyncedBlockRecorder::SyncedBlockRecorder(FileTransferManager& transfers, FileTransferInfo& info,
                                         const std::string& target, int64_t sync_bytes)
    : transfers_(transfers),
      info_(info),
      target_(target),
      data_path_(FileTransferManager::DataFilePath(target)),
      sync_bytes_(sync_bytes > 0 ? sync_bytes : 1) {}

// Only waits: blocks of a running sync are not recorded here, so Flush must be called first to
// keep them.
SyncedBlockRecorder::~SyncedBlockRecorder() {
  if (sync_.valid()) sync_.wait();
}

// The block's bytes must already be in the file, as this call may start the sync that covers them.
bool SyncedBlockRecorder::Written(int64_t index, const FileTransferBlockState& state) {
  waiting_.emplace_back(index, state);
  const int64_t length = BlockLength(info_, index);
  waiting_bytes_ += length > 0 ? length : 0;
  if (!Collect(false)) return false;
  // While a sync runs, new blocks wait for the next one. With a limit of 4 MiB and blocks of
  // 200,000 bytes, the 21st block starts it.
  if (!sync_.valid() && waiting_bytes_ >= sync_bytes_) StartSync();
  return !failed_;
}

// The running sync is collected first, because StartSync needs syncing_ empty.
bool SyncedBlockRecorder::Flush() {
  if (!Collect(true)) return false;
  if (waiting_.empty()) return true;
  StartSync();
  return Collect(true);
}

void SyncedBlockRecorder::StartSync() {
  syncing_.swap(waiting_);
  waiting_.clear();
  waiting_bytes_ = 0;
  try {
    sync_ = std::async(std::launch::async, SyncDataFile, data_path_);
  } catch (const std::system_error& e) {
    // No thread to spare: sync here.
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s no sync thread (%s); syncing in place", kFun, e.what());
    // A future that is already ready lets Collect treat both ways alike.
    std::promise<bool> done;
    done.set_value(SyncDataFile(data_path_));
    sync_ = done.get_future();
  }
}

bool SyncedBlockRecorder::Collect(bool wait) {
  if (failed_) return false;
  if (!sync_.valid()) return true;
  if (!wait && sync_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
  // get() also makes sync_ invalid, which allows the next sync to start.
  if (!sync_.get()) {
    failed_ = true;  // the synced blocks may be lost; none of them is recorded
    syncing_.clear();
    return false;
  }
  Record(syncing_);
  syncing_.clear();
  return true;
}

void SyncedBlockRecorder::Record(const Blocks& blocks) {
  for (const auto& [index, state] : blocks) {
    if (!transfers_.UpdateBlockState(info_, static_cast<int32_t>(index), state, target_))
      WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s block %" PRId64 " of %s not recorded", kFun, index,
                    info_.file_url.c_str());
  }
}

}  // namespace detail
}  // namespace util
