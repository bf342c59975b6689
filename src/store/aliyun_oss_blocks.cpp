// The block operations of util::AliyunOssUtil: the multipart upload whose
// parts are a file's blocks, the size query and the ranged read of one block
// into the data file of a download.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <vector>

#include "common/code_page.h"
#include "common/log_manager.h"
#include "platform/fs/positional_io.h"
#include "platform/oss/oss_http.h"
#include "platform/oss/oss_xml.h"
#include "store/aliyun_oss_util.h"
#include "store/detail/aliyun_oss_helpers.h"
#include "store/file_transfer_manager.h"
#include "store/oss_object_key.h"

namespace util {
namespace {

constexpr char kFormContentType[] = "application/x-www-form-urlencoded";

// A FileTransferInfo describing the blocks of a file, for the block reader
// and writer of the transfer store.
FileTransferInfo BlockLayout(const std::string& local_path, uint32_t block_size, uint32_t block_count,
                             int64_t file_size) {
  // Only the path and the three layout numbers are set; the other fields keep their defaults. The
  // path is stored unchanged, so callers convert it with Utf8ToAnsiCopy first. block_size goes
  // into a signed 32-bit field and has to stay within INT32_MAX to remain positive.
  FileTransferInfo info;
  info.local_path = local_path;
  info.file_size = file_size;
  info.block_size = static_cast<int32_t>(block_size);
  info.block_count = block_count;
  return info;
}

}  // namespace

using detail::LogOssRefused;

// Starts or resumes an upload. Bucket and key are worked out on each call; a non-empty upload_id
// means that an earlier upload goes on, so no request is sent and the id stays as it is. Otherwise
// the store is asked for a new id, which reaches upload_id only once the reply has been parsed. On
// failure bucket and key may already have been changed.
bool AliyunOssUtil::InitMutiplyUploadfile(int32_t store_id, int32_t user_id, const uiadaptor::OssTokenData& token,
                                          const std::string& folder, const std::string& file_name,
                                          const std::string& target_path, std::string& bucket, std::string& key,
                                          int64_t* file_size, std::string& upload_id) {
  static const char kFun[] = "util::AliyunOssUtil::InitMutiplyUploadfile";
  const std::string name = Utf8ToAnsiCopy(file_name);
  const std::string target = Utf8ToAnsiCopy(target_path);
  if (!BuildOssObjectKey(kOssStoreFile, store_id, user_id, name, &key)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file name %s: the key is too long", kFun, name.c_str());
    return false;
  }
  bucket = GetSessionFileBucket();
  std::string local = target;
  // A given target path wins and is used as it stands. Folder and name are joined only when it is
  // empty, and the join has to stay inside the folder.
  if (local.empty() && !JoinInsideFolder(folder, name, &local)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file name %s leaves its folder", kFun, name.c_str());
    return false;
  }
  const int64_t size = detail::MeasureUploadFile(kFun, local, file_size);
  // Zero is refused together with failure: an empty file has no block to send as a part, and the
  // completion check demands at least one.
  if (size <= 0) return false;
  // Placed after the measuring, so that a resumed upload also has its bucket and key filled and
  // its local file checked.
  if (!upload_id.empty()) return true;

  platform::OssRequest req;
  req.method = platform::OssMethod::kPost;
  req.bucket = bucket;
  req.key = key;
  req.subresources = {{"uploads", ""}};
  platform::OssResponse r;
  if (!Send(Host::kRegional, token, req, &r, kFun)) return false;
  std::string id;
  if (r.status != 200 || !platform::ParseInitiateMultipartUpload(r.body, &id)) {
    LogOssRefused(kFun, bucket, key, r);
    return false;
  }
  upload_id = id;
  return true;
}

// Sends one block as one part. The block is read whole into memory by the transfer store's reader,
// using the same layout numbers as the rest of the transfer. A failed read leaves error_code
// untouched; it is written only when the request itself fails.
bool AliyunOssUtil::MutiplyUploadfile(const uiadaptor::OssTokenData& token, const std::string& upload_id,
                                      const std::string& bucket, const std::string& key,
                                      const std::string& local_path, uint32_t block_size, int32_t block_index,
                                      uint32_t block_count, int64_t file_size, std::string* error_code) {
  static const char kFun[] = "util::AliyunOssUtil::MutiplyUploadfile";
  const std::string local = Utf8ToAnsiCopy(local_path);
  FileTransferInfo layout = BlockLayout(local, block_size, block_count, file_size);
  FileTransferManager blocks;
  std::string data, error;
  FileTransferBlockState state;
  const int32_t rc = blocks.ReadFileBlock(layout, block_index, data, state, error);
  if (rc != kBlockOk) {
    // The log names the kind of file operation that failed; a code other than the open and
    // short-read ones is reported as a seek failure.
    const char* what = rc == kBlockOpenFailed ? "fopen" : rc == kBlockShortIo ? "fread" : "fseek";
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file:%s, %s failed", kFun, local.c_str(), what);
    return false;
  }
  platform::OssRequest req;
  req.method = platform::OssMethod::kPut;
  req.bucket = bucket;
  req.key = key;
  // Blocks count from 0 but parts from 1, so block 0 is sent as part 1 and block 4 as part 5. The
  // sum is made in 64 bits so that the largest index cannot overflow.
  req.subresources = {{"partNumber", std::to_string(int64_t{block_index} + 1)}, {"uploadId", upload_id}};
  req.body = data;
  platform::OssResponse r;
  if (!SendExpecting200(Host::kRegional, token, req, &r, kFun)) {
    if (error_code) *error_code = r.error_code;
    return false;
  }
  return true;
}

// Collects the parts the store holds for one upload, page by page. Pages are appended to parts,
// which is not cleared first, so a failure on a later page leaves the earlier ones in it.
// error_code is written only for a reply whose status is not 200.
bool AliyunOssUtil::ListAllParts(const uiadaptor::OssTokenData& token, const std::string& upload_id,
                                 const std::string& bucket, const std::string& key, int32_t max_parts,
                                 std::string* error_code, std::vector<platform::OssPart>* parts) {
  // The caller's name, so the listing's log lines appear under the completion step.
  static const char kFun[] = "util::AliyunOssUtil::FinishMutiplyUploadfile";
  int32_t marker = 0;
  // A store lists at most 10,000 parts; each page moves the marker forward.
  for (int page = 0; page <= 10000; ++page) {
    platform::OssRequest req;
    req.method = platform::OssMethod::kGet;
    req.bucket = bucket;
    req.key = key;
    req.subresources = {{"uploadId", upload_id}};
    // With zero or less the page size is left to the store.
    if (max_parts > 0) req.query.emplace_back("max-parts", std::to_string(max_parts));
    // The listing resumes after the marker's part number; the first page is requested without one.
    if (marker > 0) req.query.emplace_back("part-number-marker", std::to_string(marker));
    platform::OssResponse r;
    if (!Send(Host::kRegional, token, req, &r, kFun)) return false;
    platform::OssPartPage result;
    if (r.status != 200) {
      if (error_code) *error_code = r.error_code;
      LogOssRefused(kFun, bucket, key, r);
      return false;
    }
    if (!platform::ParseListParts(r.body, &result)) {
      WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s key:%s the part list is not readable", kFun, key.c_str());
      return false;
    }
    parts->insert(parts->end(), result.parts.begin(), result.parts.end());
    if (!result.truncated) return true;
    // A marker that stands still would fetch the same page again and append its parts a second
    // time.
    if (result.next_marker <= marker) {
      WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s key:%s the part list does not advance", kFun, key.c_str());
      return false;
    }
    marker = result.next_marker;
  }
  // Reached only when every page the loop allows was marked as truncated.
  return false;
}

// Completes a multipart upload in three steps: list the parts and compare them with the file's
// layout, send the completion request with that list, then ask for the object's size. The
// comparison comes first because completing closes the upload, after which a missing block could
// no longer be added under this upload_id.
bool AliyunOssUtil::FinishMutiplyUploadfile(const uiadaptor::OssTokenData& token, const std::string& upload_id,
                                            const std::string& bucket, const std::string& key, int32_t max_parts,
                                            int64_t file_size, uint32_t block_size, std::string* error_code) {
  static const char kFun[] = "util::AliyunOssUtil::FinishMutiplyUploadfile";
  std::vector<platform::OssPart> parts;
  if (!ListAllParts(token, upload_id, bucket, key, max_parts, error_code, &parts)) return false;

  // Every part 1..N must be there, once, in order, with its block's size.
  const int64_t count = BlockCountFor(file_size, static_cast<int32_t>(block_size));
  // Equal counts also keep the index into parts within bounds in the loop below.
  bool whole = count > 0 && static_cast<int64_t>(parts.size()) == count;
  for (int64_t i = 0; whole && i < count; ++i) {
    // Each part but the last is a full block, and the last takes the remainder: 2500 bytes in
    // three blocks of 1000 must be listed as 1000, 1000 and 2500 - 2000 = 500.
    const int64_t expected = i + 1 < count ? int64_t{block_size} : file_size - int64_t{block_size} * (count - 1);
    whole = parts[static_cast<size_t>(i)].number == i + 1 && parts[static_cast<size_t>(i)].size == expected;
  }
  if (!whole) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s key:%s listed %zu parts, %" PRId64 " expected: not complete", kFun,
                  key.c_str(), parts.size(), count);
    return false;
  }

  const std::string body = platform::BuildCompleteMultipartXml(parts);
  platform::OssRequest req;
  req.method = platform::OssMethod::kPost;
  req.bucket = bucket;
  req.key = key;
  req.subresources = {{"uploadId", upload_id}};
  req.headers.emplace_back("Content-Type", kFormContentType);
  req.body = body;
  platform::OssResponse r;
  if (!SendExpecting200(Host::kRegional, token, req, &r, kFun)) {
    if (error_code) *error_code = r.error_code;
    return false;
  }

  // The object must now exist with the file's size. A temporary upload
  // credential may carry no read right: then the completion reply and the
  // part check above stand.
  platform::OssRequest head;
  head.method = platform::OssMethod::kHead;
  head.bucket = bucket;
  head.key = key;
  platform::OssResponse h;
  // The completion has already been accepted here, so a false from this point on does not mean
  // that the upload is still open. error_code is not written any more either.
  if (!Send(Host::kRegional, token, head, &h, kFun)) return false;
  if (h.status == 403) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s key:%s completed; the credential may not read it back (status 403)",
                  kFun, key.c_str());
    return true;
  }
  // Stays -1, and is logged so, when the reply has no length header.
  int64_t stored = -1;
  const auto length = h.headers.find("content-length");
  if (h.status != 200 || length == h.headers.end() ||
      !platform::ParseOssDecimal(length->second, INT64_MAX, &stored) || stored != file_size) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s key:%s the completed object is missing or of size %" PRId64, kFun,
                  key.c_str(), stored);
    return false;
  }
  return true;
}

// Prepares a download without contacting the store: it sets bucket and key and rewrites
// target_path. The folder takes no part in either and is only logged. When the key is too long,
// key is left empty and target_path unchanged, but bucket is already set.
bool AliyunOssUtil::InitMutiplyDownloadfile(int32_t store_id, int32_t user_id, const std::string& folder,
                                            const std::string& file_name, std::string& bucket, std::string& key,
                                            std::string& target_path) {
  static const char kFun[] = "util::AliyunOssUtil::InitMutiplyDownloadfile";
  bucket = GetSessionFileBucket();
  if (!BuildOssObjectKey(kOssStoreFile, store_id, user_id, file_name, &key)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s folder:%s file name %s: the key is too long", kFun, folder.c_str(),
                  file_name.c_str());
    key.clear();
    return false;
  }
  std::string target = Utf8ToAnsiCopy(target_path);
  // An absolute path is joined to the root and a relative one to an empty folder. The work is done
  // on the converted copy, which is turned back into UTF-8 before it is returned.
  const bool absolute = !target.empty() && target[0] == '/';
  std::string normal;
  if (JoinInsideFolder(absolute ? "/" : "", target, &normal)) target = normal;
  AnsiToUtf8InPlace(target);
  target_path = target;
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s folder:%s key:%s", kFun, folder.c_str(), key.c_str());
  return true;
}

// Learns an object's size from the Content-Range header of a two-byte request: "bytes 0-1/5000"
// gives 5000. A reply without that header or without a readable total still returns true and
// leaves size alone, so the caller has to give it a known value beforehand.
bool AliyunOssUtil::GetDownloadfileSize(const uiadaptor::OssTokenData& token, const std::string& bucket,
                                        const std::string& key, int64_t& size) {
  static const char kFun[] = "util::AliyunOssUtil::GetDownloadfileSize";
  platform::OssRequest req;
  req.method = platform::OssMethod::kGet;
  req.bucket = bucket;
  req.key = key;
  req.headers.emplace_back("Range", "bytes=0-1");
  // A store that ignores the range would send the whole object: two bytes do.
  size_t received = 0;
  bool enough = false;
  auto sink = [&](const char*, size_t n) {
    received += n;
    if (received > 2) enough = true;
    return !enough;
  };
  platform::OssResponse r;
  const bool replied = Send(Host::kRegional, token, req, &r, kFun, sink);
  // A failed Send is accepted when the sink itself cut the body short, because the status and
  // headers are then still of use. Any other failure ends here.
  if (!replied && !enough) return false;
  if (r.status != 200 && r.status != 206) {
    LogOssRefused(kFun, bucket, key, r);
    return false;
  }
  const auto range = r.headers.find("content-range");
  if (range != r.headers.end()) {
    const size_t slash = range->second.find('/');
    if (slash != std::string::npos) {
      std::string digits;
      for (size_t i = slash + 1; i < range->second.size() && std::isdigit(static_cast<unsigned char>(range->second[i])); ++i)
        digits.push_back(range->second[i]);
      int64_t total = 0;
      if (platform::ParseOssDecimal(digits, INT64_MAX, &total)) size = total;
    }
  }
  return true;
}

// Fetches one block and writes it at its place in the data file. The body is first gathered in
// memory and compared with the requested range, so a refused reply never touches the file. check
// receives the block's check byte and is left alone by the failures before the write.
bool AliyunOssUtil::MutiplyDownloadfile(const uiadaptor::OssTokenData& token, const std::string& bucket,
                                        const std::string& key, const std::string& target_path, uint32_t block_size,
                                        uint32_t block_index, uint32_t block_count, int64_t file_size,
                                        unsigned char& check) {
  static const char kFun[] = "util::AliyunOssUtil::MutiplyDownloadfile";
  FileTransferInfo layout = BlockLayout(Utf8ToAnsiCopy(target_path), block_size, block_count, file_size);
  const int64_t length = BlockLength(layout, block_index);
  if (length <= 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s key:%s block %u of %u is out of range", kFun, key.c_str(), block_index,
                  block_count);
    return false;
  }
  // Both factors are widened first; a 32-bit product would wrap for offsets of 4 GiB and more.
  const int64_t start = int64_t{block_index} * int64_t{block_size};
  // Both ends of a byte range are inclusive, hence the minus one. With a block_size of 1000, a
  // last block of 500 bytes at index 2 starts at 2000 and asks for 2000-2499.
  const int64_t end = start + length - 1;
  const std::string range = std::to_string(start) + "-" + std::to_string(end);

  std::string data;
  auto sink = [&](const char* bytes, size_t n) {
    if (static_cast<int64_t>(data.size() + n) > length) return false;  // more than asked for
    data.append(bytes, n);
    return true;
  };
  platform::OssRequest req;
  req.method = platform::OssMethod::kGet;
  req.bucket = bucket;
  req.key = key;
  req.headers.emplace_back("Range", "bytes=" + range);
  platform::OssResponse r;
  if (!Send(Host::kRegional, token, req, &r, kFun, sink)) return false;
  if (r.status != 200 && r.status != 206) {
    LogOssRefused(kFun, bucket, key, r);
    return false;
  }
  // Only the exact range asked for may reach the data file.
  bool exact = static_cast<int64_t>(data.size()) == length;
  if (r.status == 206) {
    const auto cr = r.headers.find("content-range");
    // The compared prefix includes the slash: for 2000-2499 it is 6 + 9 + 1 = 16 characters.
    // Without the slash a reply for 2000-24990 would match too.
    exact = exact && cr != r.headers.end() && cr->second.compare(0, 6 + range.size() + 1, "bytes " + range + "/") == 0;
  } else {
    // A 200 reply carries the whole object, which is the wanted block only when the file consists
    // of a single one.
    exact = exact && block_count == 1 && block_index == 0;
  }
  if (!exact) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s key:%s asked bytes %s, the reply (status %ld, %zu bytes) is not that range",
                  kFun, key.c_str(), range.c_str(), r.status, data.size());
    return false;
  }
  // Written without a flush of its own: the caller syncs the data file
  // before it records the block as done.
  const std::string data_path = FileTransferManager::DataFilePath(layout.local_path);
  // Opened without O_TRUNC, since the file may already hold other blocks that truncating would
  // wipe out. The first block to arrive creates it.
  const int fd = ::open(data_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file:%s, fopen failed", kFun, data_path.c_str());
    return false;
  }
  // Taken from the bytes in memory and set before the write, so it also holds a value when the
  // write then fails.
  check = BlockCheckByte(data.data(), data.size());
  // Writing at the block's own offset lets blocks arrive in any order.
  const size_t written = platform::WriteAt(fd, data.data(), data.size(), start);
  // Closed before the result is judged, so the descriptor is released on both paths. A failing
  // close counts as a failed write, because some file systems report write errors only then.
  const bool closed = ::close(fd) == 0;
  if (written != data.size() || !closed) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file:%s, fwrite failed", kFun, data_path.c_str());
    return false;
  }
  return true;
}

}  // namespace util
