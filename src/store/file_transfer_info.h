// The records of one resumable transfer, as the transfer store keeps them on
// disk and the transfer registry keeps them in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {

// Block statuses.
enum : int32_t {
  kBlockNotTransferred = 0,
  kBlockTransferred = 2,
  kBlockBad = 3,
};

// Every transfer the client starts uses this block size; block buffers hold at
// most kMaxBlockSize bytes.
constexpr int32_t kDefaultBlockSize = 200000;
constexpr int32_t kMaxBlockSize = 200001;

struct FileTransferBlockState {
  int32_t status = kBlockNotTransferred;
  std::string check = std::string(1, '\0');  // one byte: sum of the block's bytes mod 256
};

struct FileTransferInfo {
  int32_t transfer_type = 1;  // 1 object store, 2 direct from a peer
  bool if_upload = false;
  std::string local_path;     // UTF-8
  std::string file_url;       // the transfer's identity and registry key
  int64_t file_size = 0;
  std::string file_md5;
  std::string aliyun_upload_id;
  int32_t block_size = kDefaultBlockSize;
  int64_t block_count = 0;
  int32_t check_method = 1;   // 1: sum of the bytes modulo 256
  std::vector<FileTransferBlockState> blocks;
  // The sending side's mark that a peer asked for a block (not kept on disk).
  bool first_request_seen = false;
};

// A peer's offer of a file for a direct receive.
struct FileTransferP2pDownloadBaseInfo {
  int32_t two_man_session_id = 0;
  int32_t sender_uid = 0;
  std::string file_url;
  std::string original_file_name;  // as the peer sent it; not a path
  int64_t file_size = 0;
};

// Blocks needed for a file: file_size / block_size rounded up; 0 for a bad block size.
int64_t BlockCountFor(int64_t file_size, int32_t block_size);

// Length of block `index` of `info` (the last block is shorter); -1 when the
// index is out of range or the record is inconsistent.
int64_t BlockLength(const FileTransferInfo& info, int64_t index);

// Sum of the bytes modulo 256, the check value of check method 1.
unsigned char BlockCheckByte(const void* data, size_t length);

}  // namespace util
