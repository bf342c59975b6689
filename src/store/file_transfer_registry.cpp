// The in-memory transfer registry of util::FileTransferManager.
#include <algorithm>

#include "records/msg_data.h"
#include "store/file_transfer_manager.h"

namespace util {

// Status 5 counts as inactive, like 0, 1, 2 and the finished 8, 16 and 20. GuardedTransferStep and
// QueueUpgradePackageStep can therefore move an entry on from 5.
bool IsActiveTransferStatus(int32_t status) {
  switch (status) {
    case kDirectSendOffered: case kDirectSendDelivered: case kDirectReceiveOffered:
    case kDirectReceiveAccepted: case kDirectSendToObjectStore: case kUploadQueued:
    case kUploadStarted: case kUploadParts: case kDownloadQueued: case kDownloadSized:
    case kDownloadBlocks:
      return true;
    default:
      return false;
  }
}

namespace {
// The entry points of the status chains: 3, 6, 13 and 17. ChangeTransferStatus creates a missing
// entry only at one of these.
bool IsStartStatus(int32_t status) {
  return status == kDirectSendOffered || status == kDirectReceiveOffered || status == kUploadQueued ||
         status == kDownloadQueued;
}
// Two records of one URL describe the same transfer.
bool SameTransferLayout(const FileTransferInfo& a, const FileTransferInfo& b) {
  // Block states are left out on purpose of the comparison: progress differs between two copies of
  // one transfer and must not make them look like different ones.
  return a.file_url == b.file_url && a.file_size == b.file_size && a.block_size == b.block_size &&
         a.block_count == b.block_count && a.aliyun_upload_id == b.aliyun_upload_id;
}
}  // namespace

// Upload runs 13, 14, 15, 16 and download 17, 18, 19, 20, one step at a time. A direct send at 3
// or 4 can divert to 12, which leads into the upload chain at 13. Repeating a listed status is
// refused (14 to 14), and so is falling back to idle (15 to 2).
bool IsAllowedTransferChange(int32_t from, int32_t to) {
  switch (from) {
    case kTransferNone:
    case kTransferIdle: return IsStartStatus(to);
    case kDirectSendOffered: return to == kDirectSendDelivered || to == kDirectSendToObjectStore;
    case kDirectSendDelivered: return to == kDirectSendFetching || to == kDirectSendToObjectStore;
    case kDirectReceiveOffered: return to == kDirectReceiveAccepted;
    case kDirectReceiveAccepted: return to == kDirectReceiveDone;
    case kDirectSendToObjectStore: return to == kUploadQueued;
    case kUploadQueued: return to == kUploadStarted;
    case kUploadStarted: return to == kUploadParts;
    case kUploadParts: return to == kUploadDone;
    case kDownloadQueued: return to == kDownloadSized;
    case kDownloadSized: return to == kDownloadBlocks;
    case kDownloadBlocks: return to == kDownloadDone;
    default: return true;  // 1, 5, 8, 16, 20 and unused values allow every change
  }
}

FileTransferManager::FileTransferManager(const void* owner) : owner_(owner) { (void)owner_; }

FileTransferManager::~FileTransferManager() {
  std::lock_guard<std::mutex> hold(mutex_);
  infos_.clear();
  entries_.clear();
}

// Copies the whole record, block list included, while the lock is held. Later registry updates do
// not reach the caller's copy, and `info` is untouched on false.
bool FileTransferManager::GetTransferInfo(const std::string& file_url, FileTransferInfo& info) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = infos_.find(file_url);
  if (it == infos_.end()) return false;
  info = it->second;
  return true;
}

// Replaces the whole record, so writing back an older copy also discards block states recorded
// since that copy was taken.
bool FileTransferManager::SetTransferInfo(const FileTransferInfo& info) {
  std::lock_guard<std::mutex> hold(mutex_);
  infos_[info.file_url] = info;
  return true;
}

// `index` is not checked here: the caller must pass one within the block list.
void FileTransferManager::RecordBlockInRegistry(const FileTransferInfo& info, int32_t index,
                                                const FileTransferBlockState& state) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = infos_.find(info.file_url);
  if (it == infos_.end()) {
    // `state` itself is not used when the record is copied whole, here or below, so info.blocks
    // must already contain it.
    infos_.emplace(info.file_url, info);
    return;
  }
  // The record follows the state file: one of another transfer of the same
  // URL (an earlier upload id, another size or layout), or one whose block
  // list does not cover its blocks, is replaced whole.
  FileTransferInfo& held = it->second;
  // The size test protects the indexed write below: a held record that counts 5 blocks but has an
  // empty list is replaced, not indexed.
  if (!SameTransferLayout(held, info) || held.blocks.size() != static_cast<size_t>(held.block_count)) {
    held = info;
    return;
  }
  held.blocks[static_cast<size_t>(index)] = state;
}

void FileTransferManager::RemoveTransfer(const std::string& file_url) {
  {
    // This scope must end before EraseTransferEntry, which locks the same non-recursive mutex.
    // Between the two steps another thread can find the status entry without its record.
    std::lock_guard<std::mutex> hold(mutex_);
    infos_.erase(file_url);
  }
  EraseTransferEntry(file_url);
}

bool FileTransferManager::GetP2pDownloadBaseInfo(const std::string& file_url,
                                                 FileTransferP2pDownloadBaseInfo& offer) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(file_url);
  // An entry made by SetTransferMessage or ChangeTransferStatus carries no offer, so an existing
  // entry can still give false.
  if (it == entries_.end() || !it->second.offer) return false;
  offer = *it->second.offer;
  return true;
}

void FileTransferManager::SetP2pDownloadBaseInfo(const FileTransferP2pDownloadBaseInfo& offer) {
  std::lock_guard<std::mutex> hold(mutex_);
  // An existing entry is reused, so a chat message already stored in it stays beside the new
  // offer.
  FileTransferEntry& entry = entries_[offer.file_url];
  entry.offer = std::make_shared<FileTransferP2pDownloadBaseInfo>(offer);
  entry.status = kDirectReceiveOffered;
}

bool FileTransferManager::AddP2pDownloadBaseInfoIfAbsent(const FileTransferP2pDownloadBaseInfo& offer) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The new entry starts at status 1, but the lock is held until 6 is set, so no other thread sees
  // the interim value.
  auto inserted = entries_.emplace(offer.file_url, FileTransferEntry{});
  if (!inserted.second) return false;
  inserted.first->second.offer = std::make_shared<FileTransferP2pDownloadBaseInfo>(offer);
  inserted.first->second.status = kDirectReceiveOffered;
  return true;
}

void FileTransferManager::SetTransferMessage(const std::string& file_url, int32_t status,
                                             const uiadaptor::MsgData& message) {
  auto copy = std::make_shared<uiadaptor::MsgData>(message);  // copied outside the lock
  std::lock_guard<std::mutex> hold(mutex_);
  FileTransferEntry& entry = entries_[file_url];
  // Only the pointer is swapped. A GetTransferMessage call that already took the old pointer goes
  // on reading the old message undisturbed.
  entry.message = std::move(copy);
  entry.status = status;
}

bool FileTransferManager::AddTransferMessageIfAbsent(const std::string& file_url, int32_t status,
                                                     const uiadaptor::MsgData& message) {
  auto copy = std::make_shared<uiadaptor::MsgData>(message);  // copied outside the lock
  std::lock_guard<std::mutex> hold(mutex_);
  // One lookup both tests and inserts, so of two threads adding the same URL exactly one gets
  // true.
  auto [it, added] = entries_.try_emplace(file_url);
  if (!added) return false;
  it->second.message = std::move(copy);
  it->second.status = status;
  return true;
}

bool FileTransferManager::GetTransferMessage(const std::string& file_url, uiadaptor::MsgData& message) const {
  std::shared_ptr<uiadaptor::MsgData> held;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = entries_.find(file_url);
    if (it == entries_.end() || !it->second.message) return false;
    // Sharing ownership keeps the message alive even if another thread erases or replaces the
    // entry before the copy below.
    held = it->second.message;
  }
  // The stored message is never changed in place, only replaced, so it can be
  // copied out after the lock is released.
  message = *held;
  return true;
}

int32_t FileTransferManager::GetTransferStatus(const std::string& file_url) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(file_url);
  // A missing entry reads the same as one stored at 0.
  return it == entries_.end() ? kTransferNone : it->second.status;
}

// Test and change happen under one lock, which makes this usable as a claim: if two threads both
// ask for 17 on a new URL, the first creates the entry and the second is refused, because 17 to 17
// is not allowed.
bool FileTransferManager::ChangeTransferStatus(int32_t new_status, const std::string& file_url) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(file_url);
  if (it == entries_.end()) {
    // A refused status leaves no entry behind: 18 on an unknown URL returns false and the map
    // stays as it was.
    if (!IsStartStatus(new_status)) return false;
    entries_[file_url].status = new_status;
    return true;
  }
  if (!IsAllowedTransferChange(it->second.status, new_status)) return false;
  it->second.status = new_status;
  return true;
}

// `new_status` is not checked against IsAllowedTransferChange, so this can make steps that
// ChangeTransferStatus refuses, such as 15 back to 2.
bool FileTransferManager::GuardedTransferStep(const std::string& file_url, int32_t new_status,
                                              std::initializer_list<int32_t> expected) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(file_url);
  if (it == entries_.end()) return false;
  const int32_t s = it->second.status;
  if (s == kTransferNone || s == kTransferIdle) return false;
  const bool is_expected = std::find(expected.begin(), expected.end(), s) != expected.end();
  // With `expected` holding only 15, an entry at 15 passes and one at 14 is refused, while one at
  // 16 passes too, since finished statuses are not active.
  if (IsActiveTransferStatus(s) && !is_expected) return false;
  it->second.status = new_status;
  return true;
}

bool FileTransferManager::QueueUpgradePackageStep(const std::string& file_url) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(file_url);
  if (it == entries_.end()) {
    entries_[file_url].status = kDownloadQueued;
    return true;
  }
  // Anything inactive is queued again, including a finished download at 20, so a package can be
  // fetched a second time.
  if (IsActiveTransferStatus(it->second.status)) return false;
  it->second.status = kDownloadQueued;
  return true;
}

void FileTransferManager::RemoveTransferEntry(const std::string& file_url) { EraseTransferEntry(file_url); }

// Drops status, offer and message but leaves the record in infos_, which GetTransferInfo still
// returns; RemoveTransfer clears both. An unknown URL is no error.
void FileTransferManager::EraseTransferEntry(const std::string& file_url) {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.erase(file_url);
}

// The transfer records in infos_ survive this call as well.
void FileTransferManager::ClearTransferEntries() {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.clear();
}

}  // namespace util
