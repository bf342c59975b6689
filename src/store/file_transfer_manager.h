// util::FileTransferManager: the resumable transfer store (a ".cfg" state file
// beside each file in transit, a ".tmp" data file for a receive) and the
// in-memory registry of running transfers keyed by file URL.
//
// State-file layout (integers little-endian):
//   0xBA 0xBA | N (uint32) | im_p2p::FileTransferState (N bytes) | 2 bytes per block
// where a block entry is {status byte (0, 2 or 3), check byte}.
//
// The state-file and block operations are synchronous file operations on the
// calling thread and take no lock; each transfer's files belong to the one
// thread running it. The registry operations may be called from any thread:
// one mutex guards both maps and is held only for the duration of each call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "store/file_transfer_info.h"

namespace uiadaptor {
struct MsgData;
}

namespace util {

// Transfer statuses of the registry.
enum TransferStatus : int32_t {
  kTransferNone = 0,           // no entry
  kTransferNew = 1,            // entry just made
  kTransferIdle = 2,           // counts as no transfer
  kDirectSendOffered = 3,
  kDirectSendDelivered = 4,
  kDirectSendFetching = 5,
  kDirectReceiveOffered = 6,
  kDirectReceiveAccepted = 7,
  kDirectReceiveDone = 8,
  kDirectSendToObjectStore = 12,
  kUploadQueued = 13,
  kUploadStarted = 14,
  kUploadParts = 15,
  kUploadDone = 16,
  kDownloadQueued = 17,
  kDownloadSized = 18,
  kDownloadBlocks = 19,
  kDownloadDone = 20,
};

// True for the statuses in which a transfer for the URL is under way.
bool IsActiveTransferStatus(int32_t status);

// True when the registry allows a change from `from` to `to` (`from` 0 meaning
// also "no entry").
bool IsAllowedTransferChange(int32_t from, int32_t to);

// Result codes of ReadFileBlock / WriteFileBlock.
enum : int32_t {
  kBlockOk = 0,
  kBlockOpenFailed = -101,
  kBlockIndexOutOfRange = -102,
  kBlockSeekFailed = -103,
  kBlockShortIo = -104,
};

// The registry's entry of one file URL: its status, a peer's offer for a
// direct receive, and the chat message that carries the file.
struct FileTransferEntry {
  int32_t status = kTransferNew;
  std::shared_ptr<FileTransferP2pDownloadBaseInfo> offer;
  std::shared_ptr<uiadaptor::MsgData> message;
};

class FileTransferManager {
 public:
  // `owner` is the business object that created the registry; kept, not used.
  explicit FileTransferManager(const void* owner = nullptr);
  ~FileTransferManager();
  FileTransferManager(const FileTransferManager&) = delete;
  FileTransferManager& operator=(const FileTransferManager&) = delete;

  // ---- state file and blocks (blocking file I/O on the calling thread) ----

  // The state file of a target is target + ".cfg", its data file target + ".tmp".
  static std::string StateFilePath(const std::string& target_path);
  static std::string DataFilePath(const std::string& target_path);

  // Writes a new state file for `target_path` with every block at status 0 and
  // appends one fresh entry per block to info.blocks (which the caller emptied).
  [[nodiscard]] bool CreateTransferState(FileTransferInfo& info, const std::string& target_path);

  // Reads the state file of `target_path` into a fresh `info` (its local path
  // becomes the target); every field read is checked before it is used.
  [[nodiscard]] bool LoadTransferState(FileTransferInfo& info, const std::string& target_path);

  // Rewrites one block entry of the state file, stores it in info.blocks and
  // in the registry's record of info.file_url.
  [[nodiscard]] bool UpdateBlockState(FileTransferInfo& info, int32_t index,
                                      const FileTransferBlockState& state,
                                      const std::string& target_path);

  // Re-checks against the data file of `target_path` every block that the info
  // marks as transferred; a mismatch marks it bad (in the info only) and fails.
  [[nodiscard]] bool VerifyCompletedBlocks(FileTransferInfo& info, const std::string& target_path);

  // Reads block `index` of the info's local file (the sending side).
  [[nodiscard]] int32_t ReadFileBlock(const FileTransferInfo& info, int64_t index, std::string& data,
                                      FileTransferBlockState& state, std::string& error);

  // Writes block `index` into the data file (local path + ".tmp"), flushed to
  // disk before it returns, and stores `state` in info.blocks. The data must
  // be exactly the block's length.
  [[nodiscard]] int32_t WriteFileBlock(FileTransferInfo& info, int64_t index, const std::string& data,
                                       const FileTransferBlockState& state, std::string& error);

  // ---- registry (any thread) ----

  bool GetTransferInfo(const std::string& file_url, FileTransferInfo& info) const;
  bool SetTransferInfo(const FileTransferInfo& info);
  void RemoveTransfer(const std::string& file_url);

  bool GetP2pDownloadBaseInfo(const std::string& file_url, FileTransferP2pDownloadBaseInfo& offer) const;
  // Stores the offer and sets the status to 6, whatever it was.
  void SetP2pDownloadBaseInfo(const FileTransferP2pDownloadBaseInfo& offer);
  // Stores the offer (status 6) only when the URL has no entry; one locked step.
  bool AddP2pDownloadBaseInfoIfAbsent(const FileTransferP2pDownloadBaseInfo& offer);

  // Creates the entry when missing, stores a copy of the message, sets the status unchecked.
  void SetTransferMessage(const std::string& file_url, int32_t status, const uiadaptor::MsgData& message);
  bool GetTransferMessage(const std::string& file_url, uiadaptor::MsgData& message) const;
  // As SetTransferMessage for a URL without an entry, in one locked step;
  // false (nothing changed) when the registry already holds the URL.
  bool AddTransferMessageIfAbsent(const std::string& file_url, int32_t status, const uiadaptor::MsgData& message);

  int32_t GetTransferStatus(const std::string& file_url) const;
  bool ChangeTransferStatus(int32_t new_status, const std::string& file_url);

  // The business layer's guarded steps: made only when the entry exists, its
  // status is neither 0 nor 2, and it is not an active status other than one
  // of `expected`. Returns whether the step was made.
  bool GuardedTransferStep(const std::string& file_url, int32_t new_status,
                           std::initializer_list<int32_t> expected);
  // The upgrade package's queueing step: a missing entry, or one at 0 or 2, is
  // moved to 17; an entry in another active status refuses.
  bool QueueUpgradePackageStep(const std::string& file_url);

  void RemoveTransferEntry(const std::string& file_url);
  void EraseTransferEntry(const std::string& file_url);
  void ClearTransferEntries();

 private:
  // Stores one block state in the registry's record in place (no record copy).
  void RecordBlockInRegistry(const FileTransferInfo& info, int32_t index,
                             const FileTransferBlockState& state);

  const void* owner_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, FileTransferInfo> infos_;  // guarded by mutex_
  std::unordered_map<std::string, FileTransferEntry> entries_;  // guarded by mutex_
};

}  // namespace util
