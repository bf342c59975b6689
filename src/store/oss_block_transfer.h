// The resumable object-store transfers: a multipart upload whose parts are
// the blocks of a file, and a download in ranged blocks into the data file,
// both kept in a state file so that an interrupted transfer resumes at its
// first missing block.
//
// Blocks the calling thread for the whole transfer; one thread runs one
// transfer. `still_wanted` is asked before every block and after every pause
// between tries (the business layer passes a check of its stop flag and of the
// transfer's status in the registry); when it answers false, or the policy's
// pause is cut short, the transfer stops with kOssTransferStopped and its
// state file stays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "records/account_data.h"

namespace util {

class AliyunOssUtil;
class FileTransferManager;

// Result codes.
enum : int32_t {
  kOssTransferOk = 0,
  kOssTransferNoFile = -101,        // the file cannot be measured, or the state file not created
  kOssTransferNotFinished = -105,   // the data file was not renamed, or the state file not removed
  kOssTransferStopped = -107,       // still_wanted (or may_finish) said no
  kOssTransferBadChecksum = -112,   // the downloaded data does not match file_md5
  kOssTransferFailed = -993,        // the store did not deliver after its tries
  kOssTransferBadArgument = -995,
};

struct OssTransferPolicy {
  int tries = 3;              // per step
  int64_t retry_pause_ms = 1000;
  // A download syncs its data file at most once per this many bytes; its
  // blocks are recorded in the state file after the sync that covers them.
  int64_t sync_bytes = 4 * 1024 * 1024;
  // Waits the pause between two tries; false when the transfer is to stop
  // now (the owner's stop flag was set), and then no further try is made.
  // Empty: a plain sleep. After a pause `still_wanted` is asked again, so a
  // cancel during the pause also ends the step without another request.
  std::function<bool(int64_t ms)> pause;
};

using OssStillWanted = std::function<bool()>;
// Bytes transferred so far and the file's size, after every block; as the
// `starting` report, the offset of a block about to be sent and the size.
using OssProgress = std::function<void(int64_t done, int64_t total)>;

struct OssUploadJob {
  int32_t store_id = 0;            // the session
  int32_t user_id = 0;             // the uploading user
  std::string folder;              // with file_name, the local file when local_path is empty
  std::string file_name;           // UTF-8; the object is "<store>/<user>/<name>"
  std::string local_path;          // UTF-8, may be empty
  std::string file_url;            // the transfer's identity in the state file and the registry
  std::string file_md5;            // fingerprint of the file; a resume needs the same
  std::string state_path;          // the state file is state_path + ".cfg"
};

// Uploads the file in parts of 200,000 bytes. Resumes the upload stored in the
// state file when its file_url, fingerprint and size match. A part upload or
// listing answered "NoSuchUpload" (an expired upload) starts afresh once with
// a new upload id and every block sent again. The state file is removed when
// the object is complete.
[[nodiscard]] int32_t UploadFileInParts(AliyunOssUtil& oss, FileTransferManager& transfers,
                                        const uiadaptor::OssTokenData& token, const OssUploadJob& job,
                                        const OssStillWanted& still_wanted, const OssTransferPolicy& policy = {},
                                        const OssProgress& progress = nullptr,
                                        const OssProgress& starting = nullptr);

struct OssDownloadJob {
  std::string bucket;
  std::string key;
  std::string file_url;            // the transfer's identity
  std::string target_path;         // UTF-8; data in target + ".tmp", state in target + ".cfg"
  int64_t file_size = 0;           // the object's size, above 0
  // When set: the lower-case hexadecimal MD5 the data must have. It is kept in
  // the state file (a resume needs the same), and the finished data file is
  // checked against it before the rename; a mismatch removes the data and
  // state files (kOssTransferBadChecksum), so the next try starts afresh.
  std::string file_md5;
  // When set: asked once after the last block, before the check and the
  // rename; false stops the download as kOssTransferStopped (files kept).
  std::function<bool()> may_finish;
};

// Downloads the object in ranged blocks of 200,000 bytes into the data file;
// resumes when the state file matches the object and its finished blocks
// still check against the data file, else starts afresh. A block is recorded
// in the state file only after a sync of the data file that covers it (also
// when the download stops or fails). At the end the data file is renamed to
// the target and the state file removed.
[[nodiscard]] int32_t DownloadFileInBlocks(AliyunOssUtil& oss, FileTransferManager& transfers,
                                           const uiadaptor::OssTokenData& token, const OssDownloadJob& job,
                                           const OssStillWanted& still_wanted,
                                           const OssTransferPolicy& policy = {},
                                           const OssProgress& progress = nullptr,
                                           const OssProgress& starting = nullptr);

}  // namespace util
