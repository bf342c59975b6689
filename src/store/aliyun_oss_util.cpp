/*
 * Uploads, downloads and copies whole objects in the cloud store, and uploads crash dumps. The
 * public operations turn their arguments into a bucket, a key and, where needed, a checked local
 * path, fill one OssRequest and wait for its reply. Requests made with a caller's token pass
 * through Send, which adds the date and credentials, and then SendSigned, which adds endpoint and
 * HTTP settings; crash dumps enter at SendSigned with credentials from the settings. A true from
 * either means only that a reply arrived, so the status is judged afterwards. Bucket names and
 * ownership of the HTTP library are each shared under their own mutex.
 */
#include "store/aliyun_oss_util.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "common/code_page.h"
#include "common/local_file_size.h"
#include "common/log_manager.h"
#include "common/md5_util.h"
#include "platform/clock.h"
#include "platform/fs/whole_file.h"
#include "platform/oss/oss_http.h"
#include "store/detail/aliyun_oss_helpers.h"
#include "store/oss_object_key.h"

namespace util {
namespace {

constexpr char kUserAgent[] = "oss_download_upload";

// The HTTP library is set up once per process and cleaned up by the instance
// that set it up.
std::mutex g_sdk_mutex;
// Only compared with this, never dereferenced; null means the library is not set up.
const void* g_sdk_owner = nullptr;  // guarded by g_sdk_mutex

}  // namespace

namespace detail {

// For replies that arrived with an unwanted status. Transport failures are logged by SendSigned,
// so callers must not log those here a second time.
void LogOssRefused(const char* fun, const std::string& bucket, const std::string& key,
                   const platform::OssResponse& r) {
  WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s bucket:%s key:%s status:%ld code:%s message:%s", fun,
                bucket.c_str(), key.c_str(), r.status, r.error_code.c_str(), r.error_message.c_str());
}

// Returns 0 for a missing file as well as an empty one, so callers need a single test. file_size
// may be null and is left untouched on failure.
int64_t MeasureUploadFile(const char* fun, const std::string& local, int64_t* file_size) {
  const int64_t size = GetLocalFileSize(local);
  if (size <= 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file:%s is missing or empty", fun, local.c_str());
    return 0;
  }
  if (file_size) *file_size = size;
  return size;
}

}  // namespace detail

using detail::LogOssRefused;

AliyunOssUtil::AliyunOssUtil() = default;

// The getters called here lock buckets_mutex_ themselves, so this must not be called with that
// mutex held. kOssStoreNamed gets "" because its bucket is part of the object's name.
std::string AliyunOssUtil::BucketOfType(int32_t store_type) const {
  switch (store_type) {
    case kOssStoreVoice:
    case kOssStoreImage:
    case kOssStoreFile: return GetSessionFileBucket();
    case kOssStoreHeadImage: return GetFileServerBucket();
    default: return "";
  }
}

AliyunOssUtil::~AliyunOssUtil() {
  if (sdk_initialized_ != 1) return;
  std::lock_guard<std::mutex> lock(g_sdk_mutex);
  // The flag alone is not enough: it is also 1 in an instance that found the library already set
  // up by another. Only the recorded owner may clean up.
  if (g_sdk_owner == this) {
    platform::OssGlobalCleanup();
    g_sdk_owner = nullptr;
  }
}

// The language guarantees that the static is constructed once even when threads race here. It is
// destroyed at normal process exit, which then runs the library clean-up.
AliyunOssUtil& AliyunOssUtil::GetInstance() {
  static AliyunOssUtil instance;
  return instance;
}

bool AliyunOssUtil::InitializeSdk() {
  if (sdk_initialized_ == 1) return true;
  std::lock_guard<std::mutex> lock(g_sdk_mutex);
  // A failed OssGlobalInit leaves the owner null and the flag 0, so a later call tries again. If
  // instance A has succeeded, instance B skips the init and only sets its own flag.
  if (!g_sdk_owner && platform::OssGlobalInit(kUserAgent) == 0) g_sdk_owner = this;
  if (g_sdk_owner) sdk_initialized_ = 1;
  return sdk_initialized_ == 1;
}

// Returns a copy made under the lock, so the caller can go on using it while SetBucketNames
// replaces the member.
std::string AliyunOssUtil::GetFileServerBucket() const {
  std::lock_guard<std::mutex> lock(buckets_mutex_);
  return file_server_bucket_;
}

std::string AliyunOssUtil::GetSessionFileBucket() const {
  std::lock_guard<std::mutex> lock(buckets_mutex_);
  return session_file_bucket_;
}

void AliyunOssUtil::SetBucketNames(const std::string& file_server_bucket, const std::string& session_file_bucket) {
  if (file_server_bucket.empty() || session_file_bucket.empty()) return;
  std::lock_guard<std::mutex> lock(buckets_mutex_);
  file_server_bucket_ = file_server_bucket;
  session_file_bucket_ = session_file_bucket;
}

// The names come from fixed tables because strftime's day and month names follow the locale, while
// an HTTP date must be in English.
std::string AliyunOssUtil::FormatGmtDate(const std::tm& utc) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // An index out of range falls back to entry 0, so a badly filled tm never reads past the tables.
  const int wday = utc.tm_wday >= 0 && utc.tm_wday < 7 ? utc.tm_wday : 0;
  const int mon = utc.tm_mon >= 0 && utc.tm_mon < 12 ? utc.tm_mon : 0;
  char buf[64];
  // tm_year counts from 1900, so 106 prints as 2006. A usual date takes 29 characters, well within
  // buf.
  std::snprintf(buf, sizeof buf, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", kDays[wday], utc.tm_mday, kMonths[mon],
                utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buf;
}

std::string AliyunOssUtil::RequestDate(const uiadaptor::OssTokenData& token) {
  const int64_t now = platform::NowMillis();
  int64_t date = now;
  // The local clock contributes only the difference of two readings, so a constant error in it
  // cancels out if fetch_time was read from the same clock. With timestamp 5000000, fetch_time
  // 4000000 and now 4090000, the date is 5090000 ms, that is second 5090.
  if (token.timestamp != 0) date = static_cast<int64_t>(token.timestamp) + (now - token.fetch_time);
  std::tm utc{};
  const time_t seconds = static_cast<time_t>(date / 1000);
  gmtime_r(&seconds, &utc);
  const std::string text = FormatGmtDate(utc);
  WriteLevelLog(LOG_LEVEL_INFO,
                "fun:%s server timestamp:%" PRIu64 " fetch time:%" PRId64 " now:%" PRId64 " date:%s",
                "util::AliyunOssUtil::RequestDate", static_cast<uint64_t>(token.timestamp), token.fetch_time,
                now, text.c_str());
  return text;
}

// An image host that is not configured falls back to the regional endpoint, so callers may ask for
// any Host. The cname flag is set only together with the custom domain's URL.
platform::OssEndpoint AliyunOssUtil::Endpoint(Host host) const {
  platform::OssEndpoint e;
  e.url = settings_.endpoint;
  e.path_style = settings_.path_style;
  if (host == Host::kImage && !settings_.image_endpoint.empty()) e.url = settings_.image_endpoint;
  if (host == Host::kImageCname && !settings_.image_cname.empty()) {
    e.url = settings_.image_cname;
    e.cname = true;
  }
  return e;
}

platform::OssHttpSettings AliyunOssUtil::HttpSettings() const {
  platform::OssHttpSettings s;
  s.ca_file = settings_.ca_file;
  s.connect_timeout_ms = settings_.connect_timeout_ms;
  s.low_speed_bytes_per_s = settings_.low_speed_bytes_per_s;
  s.low_speed_time_s = settings_.low_speed_time_s;
  // The trace callback stays unset unless asked for. The lambda captures nothing, so it does not
  // depend on the lifetime of this object.
  if (settings_.trace_requests)
    s.trace = [](const std::string& line) {
      WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s %s", "util::AliyunOssUtil::Trace", line.c_str());
    };
  return s;
}

// Returns true for any reply, a 404 included; the caller must look at response->status. It adds no
// date, so the headers must already carry one. response must not be null, as the failure path
// reads it.
bool AliyunOssUtil::SendSigned(Host host, const platform::OssCredentials& credentials,
                               platform::OssRequest& request, platform::OssResponse* response, const char* caller,
                               const std::function<bool(const char*, size_t)>& sink) {
  if (!platform::PerformOssRequest(Endpoint(host), credentials, HttpSettings(), request, response, sink)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s bucket:%s key:%s request failed: %s (status %ld)", caller,
                  request.bucket.c_str(), request.key.c_str(), response->transport_error.c_str(),
                  response->status);
    return false;
  }
  return true;
}

bool AliyunOssUtil::SendExpecting200(Host host, const uiadaptor::OssTokenData& token, platform::OssRequest& request,
                                     platform::OssResponse* response, const char* caller) {
  // Send has already logged this failure, so it is passed on silently. Below, any status but 200
  // counts as refused, other 2xx codes included.
  if (!Send(host, token, request, response, caller)) return false;
  if (response->status == 200) return true;
  LogOssRefused(caller, request.bucket, request.key, *response);
  return false;
}

bool AliyunOssUtil::Send(Host host, const uiadaptor::OssTokenData& token, platform::OssRequest& request,
                         platform::OssResponse* response, const char* caller,
                         const std::function<bool(const char*, size_t)>& sink) {
  // Computed once for both headers, so they cannot differ when a second passes in between. The
  // headers are appended, so a request must not be sent twice through here: it would carry two of
  // each.
  const std::string date = RequestDate(token);
  request.headers.emplace_back("Date", date);
  request.headers.emplace_back("x-oss-date", date);
  platform::OssCredentials c{token.accessKeyId, token.accessKeySecret, token.securityToken};
  return SendSigned(host, c, request, response, caller, sink);
}

// ---- whole files ----

bool AliyunOssUtil::AliyunUploadfile(int32_t store_type, int32_t store_id, int32_t user_id,
                                     const uiadaptor::OssTokenData& token, const std::string& folder,
                                     const std::string& file_name, int64_t* file_size) {
  static const char kFun[] = "util::AliyunOssUtil::AliyunUploadfile";
  const std::string name = Utf8ToAnsiCopy(file_name);
  // Plain files and named objects are turned away before any disk access; session files are
  // uploaded through the block calls instead.
  if (store_type != kOssStoreVoice && store_type != kOssStoreImage && store_type != kOssStoreHeadImage) return false;
  const std::string bucket = BucketOfType(store_type);
  std::string key, local;
  if (!BuildOssObjectKey(store_type, store_id, user_id, name, &key) || !JoinInsideFolder(folder, name, &local)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file name %s: no valid key or local path", kFun, name.c_str());
    return false;
  }
  // file_size is filled in here, so the caller gets the size even when a later step fails, for
  // example for a file over the limit.
  const int64_t size = detail::MeasureUploadFile(kFun, local, file_size);
  if (size <= 0) return false;
  // The limit itself is allowed: 41943040 bytes pass, 41943041 do not.
  if (size > kOssSingleUploadLimit) {
    WriteLevelLog(LOG_LEVEL_WARNING, "AliyunUploadfile file name %s,file_size :%" PRId64 " >40m failed",
                  name.c_str(), size);
    return false;
  }
  std::string md5;
  // The sum comes from its own pass over the file, before the body is read. The store checks
  // Content-MD5 against the body it receives, so a file changed between the two reads is refused
  // rather than stored.
  if (GetFileMd5Base64(local, md5) != kFileMd5Ok) return false;
  std::string data;
  // The size is compared again because the file may have grown or shrunk since it was measured;
  // the cap also bounds the memory used.
  if (platform::ReadWholeFile(local, &data, static_cast<size_t>(kOssSingleUploadLimit)) != 0 ||
      static_cast<int64_t>(data.size()) != size) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file:%s, fread failed", kFun, local.c_str());
    return false;
  }
  platform::OssRequest req;
  req.method = platform::OssMethod::kPut;
  req.bucket = bucket;
  req.key = key;
  req.headers.emplace_back("Content-MD5", md5);
  req.body = data;
  platform::OssResponse r;
  if (!SendExpecting200(Host::kRegional, token, req, &r, kFun)) {
    return false;
  }
  return true;
}

bool AliyunOssUtil::AliyunDownloadFile(int32_t store_type, int32_t image_kind, int32_t store_id, int32_t user_id,
                                       const uiadaptor::OssTokenData& token, const std::string& folder,
                                       const std::string& file_name, int64_t expected_size, int32_t width,
                                       int32_t height, const std::string& target_path) {
  static const char kFun[] = "util::AliyunOssUtil::AliyunDownloadFile";
  const std::string name = Utf8ToAnsiCopy(file_name);
  const std::string target = Utf8ToAnsiCopy(target_path);
  // Head images use the image-processing host, session images the custom domain and other types
  // the regional endpoint.
  Host host = Host::kRegional;
  if (store_type == kOssStoreHeadImage) host = Host::kImage;
  if (store_type == kOssStoreImage) host = Host::kImageCname;

  const std::string style = OssImageStyle(store_type, width, height);
  std::string local_folder = folder;
  if (!style.empty()) {
    const std::string sub = OssImageSubFolder(image_kind);
    // The separator is added only when needed: "a" and "a/" both become "a/" plus the sub-folder,
    // while an empty folder gets no slash, which would turn the relative path into an absolute
    // one.
    if (!sub.empty()) local_folder += (local_folder.empty() || local_folder.back() == '/' ? "" : "/") + sub;
  }

  std::string bucket, key, local;
  if (store_type == kOssStoreVoice || store_type == kOssStoreImage || store_type == kOssStoreFile ||
      store_type == kOssStoreHeadImage) {
    bucket = BucketOfType(store_type);
    // The style is appended to the key below, so both count towards the limit: a key of 1000 bytes
    // leaves room for a style of 23, not 24.
    if (!BuildOssObjectKey(store_type, store_id, user_id, name, &key) || key.size() + style.size() > kOssMaxKeyBytes) {
      WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s file name %s: the key is too long", kFun, name.c_str());
      return false;
    }
    key += style;
    // target_path is honoured for this type only and then replaces folder and name; the other
    // types ignore it.
    if (store_type == kOssStoreFile && !target.empty()) {
      local = target;
    } else if (!JoinInsideFolder(local_folder, name, &local)) {
      WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s file name %s leaves its folder", kFun, name.c_str());
      return false;
    }
  } else if (store_type == kOssStoreNamed) {
    std::string local_name;
    // The name supplies bucket, key and local file name at once, so the configured bucket names,
    // store_id and user_id play no part.
    if (!SplitNamedObject(name, &bucket, &key, &local_name) || !JoinInsideFolder(local_folder, local_name, &local)) {
      WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s name %s is no bucket/key", kFun, name.c_str());
      return false;
    }
  } else {
    WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s unknown store type %d", kFun, store_type);
    return false;
  }

  // Kept beside the target so that both are in the same directory, as rename cannot move a file
  // across file systems.
  const std::string tmp = local + ".tmp";
  // The image kinds' sub-folders may not exist yet.
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(local).parent_path();
  // This overload reports through ec instead of throwing. The result is not examined, because a
  // folder that could not be made shows up as a failed fopen.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  // Emptied before the request: a body of no bytes must not leave what an
  // earlier attempt wrote to be measured and renamed into place.
  FILE* out = std::fopen(tmp.c_str(), "wbe");
  if (!out) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file:%s, fopen failed: errno %d", kFun, tmp.c_str(), errno);
    return false;
  }
  bool write_failed = false;
  // Writes each piece as it arrives, so the object is never held whole in memory. write_failed
  // lets the code after Send tell a disk error from a network error. The sink uses out and must
  // not run after the fclose.
  auto sink = [&](const char* data, size_t n) {
    if (std::fwrite(data, 1, n, out) != n) {
      write_failed = true;
      return false;
    }
    return true;
  };
  platform::OssRequest req;
  req.method = platform::OssMethod::kGet;
  req.bucket = bucket;
  req.key = key;
  platform::OssResponse r;
  const bool replied = Send(host, token, req, &r, kFun, sink);
  // Closing comes before measuring and renaming because it flushes the buffered bytes; a full disk
  // may only show up here, so its result counts as a write error.
  const bool closed = std::fclose(out) == 0;
  if (!replied || !closed || write_failed || r.status != 200) {
    // A partial body is no file; what the target held stays as it was.
    std::remove(tmp.c_str());
    // Without a reply, SendSigned has already logged the reason.
    if (replied && r.status != 200) LogOssRefused(kFun, bucket, key, r);
    if (write_failed || !closed) WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s file:%s, fwrite failed", kFun, tmp.c_str());
    return false;
  }
  const int64_t size = GetLocalFileSize(tmp);
  if (size <= 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s key:%s the object is empty; nothing is stored", kFun, key.c_str());
    std::remove(tmp.c_str());
    return false;
  }
  // Compared only when the caller knows a size and no style was added, since a processed image
  // differs in size from the stored one.
  if (expected_size > 0 && style.empty() && size != expected_size) {
    WriteLevelLog(LOG_LEVEL_WARNING,
                  "oss_get_object_to_file download file size not correct,tmp file name %s: file size:%" PRId64
                  " -> correct file_size%" PRId64,
                  tmp.c_str(), size, expected_size);
    return false;
  }
  // POSIX rename replaces an existing target in one step, so a reader sees either the old file or
  // the complete new one.
  if (std::rename(tmp.c_str(), local.c_str()) != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s rename %s failed: errno %d", kFun, tmp.c_str(), errno);
    return false;
  }
  return true;
}

// ---- copy and crash dumps ----

bool AliyunOssUtil::AliyunForwardUploadfile(int32_t store_type, int32_t src_store_id, int32_t src_user_id,
                                            const std::string& src_file_name, int32_t dst_store_id,
                                            int32_t dst_user_id, const std::string& dst_file_name,
                                            const uiadaptor::OssTokenData& token) {
  static const char kFun[] = "util::AliyunOssUtil::AliyunForwardUploadfile";
  const std::string bucket = BucketOfType(store_type);
  if (bucket.empty()) return false;
  std::string src_key, dst_key;
  if (!BuildOssObjectKey(store_type, src_store_id, src_user_id, Utf8ToAnsiCopy(src_file_name), &src_key) ||
      !BuildOssObjectKey(store_type, dst_store_id, dst_user_id, Utf8ToAnsiCopy(dst_file_name), &dst_key)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s a key is too long", kFun);
    return false;
  }
  AnsiToUtf8InPlace(src_key);
  AnsiToUtf8InPlace(dst_key);
  platform::OssRequest req;
  req.method = platform::OssMethod::kPut;
  req.bucket = bucket;
  req.key = dst_key;
  // The source travels as a header value, so its key is encoded here, while the destination key is
  // handed over plain in req.key.
  req.headers.emplace_back("x-oss-copy-source", "/" + bucket + "/" + platform::OssEncodeKey(src_key));
  platform::OssResponse r;
  if (!SendExpecting200(Host::kRegional, token, req, &r, kFun)) {
    return false;
  }
  return true;
}

bool AliyunOssUtil::AliyunUploadDumpfile(const std::string& release_version, const std::string& local_path,
                                         const std::string& file_name) {
  static const char kFun[] = "util::AliyunOssUtil::AliyunUploadDumpfile";
  if (settings_.crash_access_key_id.empty() || settings_.crash_access_key_secret.empty()) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s the crash-report store's credentials are not set; %s not uploaded",
                  kFun, file_name.c_str());
    return false;
  }
  std::string key = release_version + "/" + Utf8ToAnsiCopy(file_name);
  if (key.size() > kOssMaxKeyBytes) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s the key is too long", kFun);
    return false;
  }
  AnsiToUtf8InPlace(key);
  std::string data;
  const int rc = platform::ReadWholeFile(local_path, &data, static_cast<size_t>(kOssSingleUploadLimit));
  if (rc != 0) {
    // The result is a negative errno: a missing path or a directory is logged as a failed open,
    // anything else as a failed read.
    WriteLevelLog(LOG_LEVEL_WARNING, rc == -ENOENT || rc == -EISDIR ? "AliyunUploadDumpfile file:%s, fopen failed"
                                                                    : "AliyunUploadDumpfile file:%s, fread failed",
                  local_path.c_str());
    return false;
  }
  platform::OssRequest req;
  req.method = platform::OssMethod::kPut;
  req.bucket = kOssCrashBucket;
  req.key = key;
  uiadaptor::OssTokenData local_clock;  // no server time: the local date
  req.headers.emplace_back("Date", RequestDate(local_clock));
  req.body = data;
  platform::OssCredentials c{settings_.crash_access_key_id, settings_.crash_access_key_secret, ""};
  platform::OssResponse r;
  // Bypasses Send, which would take the credentials from a token. The date header was therefore
  // added above, and the status is checked here.
  if (!SendSigned(Host::kRegional, c, req, &r, kFun, nullptr)) return false;
  if (r.status != 200) {
    LogOssRefused(kFun, req.bucket, key, r);
    return false;
  }
  return true;
}

}  // namespace util
