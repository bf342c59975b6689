// The state file and block I/O of util::FileTransferManager.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "wire/P2PMsg.pb.h"
#include "common/byte_sum.h"
#include "common/log_manager.h"
#include "platform/fs/positional_io.h"
#include "store/file_transfer_manager.h"

namespace util {
namespace {

constexpr unsigned char kMagic0 = 0xBA;
constexpr unsigned char kMagic1 = 0xBA;
// The header is the two magic bytes, then a little-endian 32-bit length at offset 2. The
// serialized record of that length follows, then two bytes per block: status and check. A record
// of 100 bytes with 3 blocks makes a file of 6 + 100 + 6 = 112 bytes.
constexpr size_t kHeaderSize = 6;

// Owns a file descriptor for the duration of one call.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    // A failed open leaves a negative value here, which must not reach close.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, perhaps after its number had been given
  // to another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

using platform::ReadAt;
using platform::WriteAt;

// Storing by shifts keeps the file layout independent of the machine's byte order: 0x0102 is
// written as 02 01 00 00.
void PutU32Le(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t GetU32Le(const unsigned char* p) {
  // Each byte is widened before its shift. As a plain int, a top byte of 0x80 or more shifted by
  // 24 would run into the sign bit.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The record's sizes agree with each other and with what the store can hold.
bool IsConsistent(const FileTransferInfo& info) {
  // The range tests are needed beside the count test: BlockCountFor answers 0 for input it cannot
  // divide, so a size of -5 with a count of 0 would otherwise pass.
  return info.file_size >= 0 && info.block_size >= 1 && info.block_size <= kMaxBlockSize &&
         info.block_count == BlockCountFor(info.file_size, info.block_size);
}

unsigned char CheckByteOf(const FileTransferBlockState& state) {
  // An absent check is written and compared as 0; only the first byte of the text counts.
  return state.check.empty() ? 0 : static_cast<unsigned char>(state.check[0]);
}

// The caller must have checked the index, since a negative one would become a huge size_t. The
// list grows on demand: storing block 4 into an empty list also creates default entries for blocks
// 0 to 3.
void StoreBlock(FileTransferInfo& info, int64_t index, const FileTransferBlockState& state) {
  if (info.blocks.size() <= static_cast<size_t>(index)) info.blocks.resize(static_cast<size_t>(index) + 1);
  info.blocks[static_cast<size_t>(index)] = state;
}

// Reads the 6-byte header; returns N, or -1 when the file is not a state file.
int64_t ReadHeader(int fd) {
  unsigned char head[kHeaderSize];
  if (ReadAt(fd, head, kHeaderSize, 0) != kHeaderSize) return -1;
  if (head[0] != kMagic0 || head[1] != kMagic1) return -1;
  // The wider return type keeps a stored length of up to 4294967295 apart from the -1 of a
  // failure. The length is still unchecked here; callers compare it with the size of the file.
  return GetU32Le(head + 2);
}

}  // namespace

// Rounds up by testing the remainder, because adding block_size - 1 before dividing could overflow
// for sizes near the int64 limit. In blocks of 4, 10 bytes give 2 + 1 = 3, 8 bytes give 2 and an
// empty file gives 0.
int64_t BlockCountFor(int64_t file_size, int32_t block_size) {
  if (block_size <= 0 || file_size < 0) return 0;
  return file_size / block_size + (file_size % block_size ? 1 : 0);
}

// Only the last block can be short. With 10 bytes in blocks of 4, blocks 0 and 1 have 4 bytes and
// block 2 has 10 - 4 * 2 = 2; with 8 bytes the last block is a full 4. An empty file has no valid
// index, so it gives -1 like an inconsistent record.
int64_t BlockLength(const FileTransferInfo& info, int64_t index) {
  if (!IsConsistent(info) || index < 0 || index >= info.block_count) return -1;
  if (index < info.block_count - 1) return info.block_size;
  return info.file_size - int64_t{info.block_size} * (info.block_count - 1);
}

unsigned char BlockCheckByte(const void* data, size_t length) { return ByteSumModulo256(data, length); }

// Both names are derived from the target path alone, so a later run finds the state and the
// partial data again without any other record.
std::string FileTransferManager::StateFilePath(const std::string& target_path) { return target_path + ".cfg"; }
std::string FileTransferManager::DataFilePath(const std::string& target_path) { return target_path + ".tmp"; }

// Builds the complete file in memory and writes it in one call. A refused record returns before
// the open, so an existing state file is left alone in that case.
bool FileTransferManager::CreateTransferState(FileTransferInfo& info, const std::string& target_path) {
  if (info.check_method != 1 || !IsConsistent(info)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: refused a record with check method %d, size %lld, block size %d, count %lld",
                  "util::FileTransferManager::CreateTransferState", info.check_method,
                  static_cast<long long>(info.file_size), info.block_size, static_cast<long long>(info.block_count));
    return false;
  }
  im_p2p::FileTransferState wire;
  wire.set_transfer_type(info.transfer_type);
  wire.set_if_upload(info.if_upload ? 1 : 0);
  wire.set_file_url(info.file_url);
  wire.set_file_size(info.file_size);
  wire.set_block_size(info.block_size);
  wire.set_block_count(info.block_count);
  wire.set_check_method(info.check_method);
  if (!info.file_md5.empty()) wire.set_file_md5(info.file_md5);
  if (!info.aliyun_upload_id.empty()) wire.set_aliyun_upload_id(info.aliyun_upload_id);
  std::string body;
  if (!wire.SerializeToString(&body)) return false;

  const size_t blocks = static_cast<size_t>(info.block_count);
  // The zero fill is what creates the block entries: LoadTransferState reads status 0 as not
  // transferred.
  std::vector<unsigned char> bytes(kHeaderSize + body.size() + 2 * blocks, 0);
  bytes[0] = kMagic0;
  bytes[1] = kMagic1;
  PutU32Le(&bytes[2], static_cast<uint32_t>(body.size()));
  std::memcpy(&bytes[kHeaderSize], body.data(), body.size());

  // Without O_TRUNC a longer earlier file would keep its tail, and the size test in
  // LoadTransferState would then reject the new state.
  Fd fd(::open(StateFilePath(target_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.ok()) return false;
  if (WriteAt(fd.get(), bytes.data(), bytes.size(), 0) != bytes.size()) return false;
  // The record gets its entries only after the file is written, so a failed call leaves info as it
  // was.
  info.blocks.insert(info.blocks.end(), blocks, FileTransferBlockState{});
  return true;
}

// Fills a separate record and moves it into info as the last step, so info is unchanged whenever
// this returns false. The checks run from the outside in: file type and size, header, record, then
// the entries.
bool FileTransferManager::LoadTransferState(FileTransferInfo& info, const std::string& target_path) {
  static const char* kName = "util::FileTransferManager::LoadTransferState";
  Fd fd(::open(StateFilePath(target_path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  struct stat st;
  // A directory can also be opened read-only, hence the test for a regular file.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kHeaderSize)) return false;
  const int64_t file_bytes = st.st_size;
  const int64_t n = ReadHeader(fd.get());
  // N is checked against the file before anything is allocated for it.
  if (n < 0 || n > file_bytes - static_cast<int64_t>(kHeaderSize)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: not a state file: %s", kName, target_path.c_str());
    return false;
  }
  std::string body(static_cast<size_t>(n), '\0');
  if (ReadAt(fd.get(), body.data(), body.size(), kHeaderSize) != body.size()) return false;
  im_p2p::FileTransferState wire;
  if (!wire.ParseFromString(body) || wire.check_method() != 1) return false;

  FileTransferInfo loaded;
  // The stored record has no local path, so the target path is filled in. A caller whose source
  // file lies elsewhere has to replace it, as UploadFileInParts does.
  loaded.local_path = target_path;
  loaded.file_url = wire.file_url();
  loaded.file_size = wire.file_size();
  loaded.block_size = wire.block_size();
  loaded.block_count = wire.block_count();
  loaded.check_method = 1;
  loaded.transfer_type = wire.transfer_type();
  loaded.if_upload = wire.if_upload() != 0;
  if (wire.has_file_md5()) loaded.file_md5 = wire.file_md5();
  if (wire.has_aliyun_upload_id()) loaded.aliyun_upload_id = wire.aliyun_upload_id();
  // The entries fill the rest of the file exactly: two bytes per block
  // (compared by division, so that no stored count can overflow).
  const int64_t entry_bytes = file_bytes - static_cast<int64_t>(kHeaderSize) - n;
  // With a file of 112 bytes and a record of 100, 6 bytes are left, so the record must claim
  // exactly 3 blocks. An odd remainder means that half an entry is missing.
  if (!IsConsistent(loaded) || entry_bytes % 2 != 0 || loaded.block_count != entry_bytes / 2) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: inconsistent state file %s (size %lld, block size %d, count %lld)", kName,
                  target_path.c_str(), static_cast<long long>(loaded.file_size), loaded.block_size,
                  static_cast<long long>(loaded.block_count));
    return false;
  }

  // The count now agrees with the real size of the file, so these allocations cannot be inflated
  // by a number that the record merely claims.
  const size_t blocks = static_cast<size_t>(loaded.block_count);
  std::vector<unsigned char> entries(2 * blocks);
  if (ReadAt(fd.get(), entries.data(), entries.size(), kHeaderSize + n) != entries.size()) return false;
  loaded.blocks.resize(blocks);
  for (size_t i = 0; i < blocks; ++i) {
    const unsigned char status = entries[2 * i];
    FileTransferBlockState& block = loaded.blocks[i];
    // Statuses 1 and 3 both load as bad, and the transfer loops fetch or send such a block again.
    // An unknown status rejects the whole file, not just the one block.
    switch (status) {
      case 0: block.status = kBlockNotTransferred; break;
      case 2: block.status = kBlockTransferred; break;
      case 1:
      case 3: block.status = kBlockBad; break;
      default: return false;
    }
    block.check.assign(1, static_cast<char>(entries[2 * i + 1]));
  }
  info = std::move(loaded);
  return true;
}

// Rewrites the two bytes of one block in place, then updates the caller's record and the registry.
// Disk comes first: if the write fails, neither copy in memory claims a block that the file does
// not show.
bool FileTransferManager::UpdateBlockState(FileTransferInfo& info, int32_t index, const FileTransferBlockState& state,
                                           const std::string& target_path) {
  if (info.check_method != 1 || !IsConsistent(info) || index < 0 || index >= info.block_count) return false;
  Fd fd(::open(StateFilePath(target_path).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.ok()) return false;
  const int64_t n = ReadHeader(fd.get());
  if (n < 0) return false;
  // A state file of another transfer (or one cut short) is not written into:
  // its size must be that of this transfer's entries.
  struct stat st;
  // A failed fstat becomes -1 and so takes the same way out as a file that is shorter than its
  // header says.
  const int64_t entry_bytes = ::fstat(fd.get(), &st) == 0 ? st.st_size - static_cast<int64_t>(kHeaderSize) - n : -1;
  if (entry_bytes < 0 || entry_bytes % 2 != 0 || entry_bytes / 2 != info.block_count) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: the state file %s does not belong to a transfer of %lld blocks",
                  "util::FileTransferManager::UpdateBlockState", target_path.c_str(),
                  static_cast<long long>(info.block_count));
    return false;
  }
  const unsigned char entry[2] = {static_cast<unsigned char>(state.status), CheckByteOf(state)};
  // After a record of 100 bytes, the entry of block 4 lies at 6 + 100 + 2 * 4 = 114. The index is
  // widened before it is doubled, so the product cannot overflow 32 bits.
  if (WriteAt(fd.get(), entry, 2, static_cast<int64_t>(kHeaderSize) + n + 2 * int64_t{index}) != 2) return false;
  StoreBlock(info, index, state);
  RecordBlockInRegistry(info, index, state);
  return true;
}

// Recomputes the check byte of the done blocks from the data file and stops at the first one that
// differs. That block is marked bad in memory only; the state file keeps its old status, so after
// a false result the caller should not go on with this state.
bool FileTransferManager::VerifyCompletedBlocks(FileTransferInfo& info, const std::string& target_path) {
  if (!IsConsistent(info) || info.check_method != 1 ||
      info.blocks.size() != static_cast<size_t>(info.block_count)) {
    return false;
  }
  Fd fd(::open(DataFilePath(target_path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  // One buffer of full block size serves the whole loop, since the last block can only be shorter.
  std::vector<unsigned char> buf(static_cast<size_t>(info.block_size));
  // Every block marked done is checked, not only the leading run: a block
  // recorded after a gap must not be trusted either.
  for (int64_t i = 0; i < info.block_count; ++i) {
    FileTransferBlockState& block = info.blocks[static_cast<size_t>(i)];
    if (block.status != kBlockTransferred) continue;
    const size_t len = static_cast<size_t>(BlockLength(info, i));
    // A short read counts as a mismatch, so a data file that ends too early fails as well.
    if (ReadAt(fd.get(), buf.data(), len, i * int64_t{info.block_size}) != len ||
        BlockCheckByte(buf.data(), len) != CheckByteOf(block)) {
      block.status = kBlockBad;
      return false;
    }
  }
  return true;
}

// Reads from local_path itself, whereas WriteFileBlock goes to the .tmp file beside it. The
// outputs data and state are set only on success; on failure only error is filled.
int32_t FileTransferManager::ReadFileBlock(const FileTransferInfo& info, int64_t index, std::string& data,
                                           FileTransferBlockState& state, std::string& error) {
  const int64_t len = BlockLength(info, index);
  if (len < 0) {
    error = "block_index is out of range!";
    return kBlockIndexOutOfRange;
  }
  Fd fd(::open(info.local_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    error = "open file failed, file is not exited!";
    return kBlockOpenFailed;
  }
  const int64_t offset = index * int64_t{info.block_size};
  // The read below is given its offset directly; the seek is there to report an unusable position
  // under its own code.
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    error = "fseek  failed, file block may not exited!";
    return kBlockSeekFailed;
  }
  std::string bytes(static_cast<size_t>(len), '\0');
  if (ReadAt(fd.get(), bytes.data(), bytes.size(), offset) != bytes.size()) {
    error = "fread  failed, actrual file block size is less than requesting!";
    return kBlockShortIo;
  }
  state.status = kBlockTransferred;
  state.check.assign(1, static_cast<char>(BlockCheckByte(bytes.data(), bytes.size())));
  data = std::move(bytes);
  return kBlockOk;
}

// Marks the block in info.blocks only. The state file is not touched, so UpdateBlockState has to
// follow if the block is to count after a restart.
int32_t FileTransferManager::WriteFileBlock(FileTransferInfo& info, int64_t index, const std::string& data,
                                            const FileTransferBlockState& state, std::string& error) {
  const int64_t len = BlockLength(info, index);
  if (len < 0) {
    error = "block_index is out of range!";
    return kBlockIndexOutOfRange;
  }
  // A block of the wrong length would leave a hole or spill into the next one.
  if (static_cast<int64_t>(data.size()) != len) {
    error = "fwrite  failed, actrual write file block size is less than requesting!";
    return kBlockShortIo;
  }
  // There is no O_TRUNC because the file may already hold other blocks, and each call opens it
  // anew.
  Fd fd(::open(DataFilePath(info.local_path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.ok()) {
    error = "open file failed, file path may not correct!";
    return kBlockOpenFailed;
  }
  const int64_t offset = index * int64_t{info.block_size};
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    error = "fseek  failed, file block may not exited!";
    return kBlockSeekFailed;
  }
  // The data reaches the disk before the block can be recorded as done.
  if (WriteAt(fd.get(), data.data(), data.size(), offset) != data.size() || ::fdatasync(fd.get()) != 0) {
    error = "fwrite  failed, actrual write file block size is less than requesting!";
    return kBlockShortIo;
  }
  StoreBlock(info, index, state);
  return kBlockOk;
}

}  // namespace util
