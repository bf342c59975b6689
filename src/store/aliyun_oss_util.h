// util::AliyunOssUtil: the client's single front to the cloud object store.
// It knows the bucket names, builds object keys from the store type, store id,
// user id and file name, signs every request with the temporary credentials
// the caller passes in, and dates every request by the server's clock.
//
// Threads: every operation may be called from any thread at once; each blocks
// its caller for its requests. Only the bucket names are shared (under
// buckets_mutex_); the settings are set before the first request and read
// unguarded afterwards. Secrets and tokens never reach the log.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "records/account_data.h"

namespace platform {
struct OssEndpoint;
struct OssCredentials;
struct OssHttpSettings;
struct OssRequest;
struct OssResponse;
struct OssPart;
}  // namespace platform

namespace util {

// Store types.
enum OssStoreType : int32_t {
  kOssStoreVoice = 2,
  kOssStoreImage = 4,
  kOssStoreFile = 5,
  kOssStoreHeadImage = 6,
  kOssStoreNamed = 7,  // "bucket/key" named in full; downloads only
};

// Image kinds of a download, choosing the local sub-folder.
enum OssImageKind : int32_t { kOssImageOriginal = 1, kOssImageSmall = 2, kOssImageLarge = 3 };

constexpr int64_t kOssSingleUploadLimit = 41943040;  // 40 MiB
constexpr size_t kOssMaxKeyBytes = 1023;
constexpr char kOssDefaultFileServerBucket[] = "orv-file-server";
constexpr char kOssDefaultSessionFileBucket[] = "orv-session-file";
constexpr char kOssCrashBucket[] = "orv-crash-collection";

// The installation's settings of the object store.
struct OssClientSettings {
  std::string endpoint;          // regional endpoint, "https://host[:port]"
  std::string image_endpoint;    // image-processing host (head-image downloads)
  std::string image_cname;       // the service's own image host, a custom domain of the session bucket
  bool path_style = false;       // bucket as the first path element instead of a sub-domain
  std::string ca_file;           // trusted CAs (PEM); empty: the system's
  int64_t connect_timeout_ms = 10000;
  int64_t low_speed_bytes_per_s = 1024;
  int64_t low_speed_time_s = 30;
  bool trace_requests = false;   // libcurl's trace to the log at DEBUG, secrets masked
  // The crash-report store's long-lived credentials; no default. Without
  // them crash dumps are not uploaded.
  std::string crash_access_key_id;
  std::string crash_access_key_secret;
};

class AliyunOssUtil {
 public:
  AliyunOssUtil();
  ~AliyunOssUtil();  // cleans up the HTTP library when it was initialised
  AliyunOssUtil(const AliyunOssUtil&) = delete;
  AliyunOssUtil& operator=(const AliyunOssUtil&) = delete;

  // The process-wide instance.
  static AliyunOssUtil& GetInstance();

  // Global set-up of the HTTP layer (user agent "oss_download_upload"), once;
  // true when it is (or already was) done. Call before the first request on
  // the constructing thread.
  bool InitializeSdk();
  bool IsSdkInitialized() const { return sdk_initialized_ != 0; }

  // Not to be called while requests run.
  void SetSettings(const OssClientSettings& settings) { settings_ = settings; }
  const OssClientSettings& Settings() const { return settings_; }

  std::string GetFileServerBucket() const;
  std::string GetSessionFileBucket() const;
  // Replaces both names; a call with either empty changes nothing.
  void SetBucketNames(const std::string& file_server_bucket, const std::string& session_file_bucket);

  // ---- whole files ----

  // Uploads folder/name as one object (types 2, 4 and 6; at most 40 MiB).
  bool AliyunUploadfile(int32_t store_type, int32_t store_id, int32_t user_id,
                        const uiadaptor::OssTokenData& token, const std::string& folder,
                        const std::string& file_name, int64_t* file_size = nullptr);

  // Downloads one object to a local file through "<local>.tmp" and a rename.
  bool AliyunDownloadFile(int32_t store_type, int32_t image_kind, int32_t store_id, int32_t user_id,
                          const uiadaptor::OssTokenData& token, const std::string& folder,
                          const std::string& file_name, int64_t expected_size, int32_t width,
                          int32_t height, const std::string& target_path = "");

  // ---- blocks (aliyun_oss_blocks.cpp) ----

  // Starts (or, with a non-empty upload id, resumes without a request) the
  // multipart upload of a session file; hands back bucket, key and size.
  bool InitMutiplyUploadfile(int32_t store_id, int32_t user_id, const uiadaptor::OssTokenData& token,
                             const std::string& folder, const std::string& file_name,
                             const std::string& target_path, std::string& bucket, std::string& key,
                             int64_t* file_size, std::string& upload_id);

  // Uploads block `block_index` as part block_index + 1. `error_code` (may be
  // null) receives the store's error code of a refused request.
  bool MutiplyUploadfile(const uiadaptor::OssTokenData& token, const std::string& upload_id,
                         const std::string& bucket, const std::string& key, const std::string& local_path,
                         uint32_t block_size, int32_t block_index, uint32_t block_count, int64_t file_size,
                         std::string* error_code = nullptr);

  // Pages through the part list (`max_parts` a page), checks that parts 1..N
  // of a file of `file_size` in blocks of `block_size` are all there with
  // their sizes, completes the upload and checks the object's size. True only
  // when the object exists whole; a check refused with 403 (a credential
  // without read rights) leaves the completion standing, with a WARNING.
  bool FinishMutiplyUploadfile(const uiadaptor::OssTokenData& token, const std::string& upload_id,
                               const std::string& bucket, const std::string& key, int32_t max_parts,
                               int64_t file_size, uint32_t block_size, std::string* error_code = nullptr);

  // Bucket, key and normalised target path of a session object; no request.
  bool InitMutiplyDownloadfile(int32_t store_id, int32_t user_id, const std::string& folder,
                               const std::string& file_name, std::string& bucket, std::string& key,
                               std::string& target_path);

  // The object's total size from a two-byte ranged read; `size` is left as it
  // was when the reply names no total.
  bool GetDownloadfileSize(const uiadaptor::OssTokenData& token, const std::string& bucket,
                           const std::string& key, int64_t& size);

  // Reads one block and writes it at its offset into target + ".tmp" — only
  // when the reply is exactly the range asked for — without syncing it: the
  // caller syncs before recording the block. `check` gets the sum of the
  // block's bytes modulo 256.
  bool MutiplyDownloadfile(const uiadaptor::OssTokenData& token, const std::string& bucket,
                           const std::string& key, const std::string& target_path, uint32_t block_size,
                           uint32_t block_index, uint32_t block_count, int64_t file_size,
                           unsigned char& check);

  // ---- copy and crash dumps ----

  bool AliyunForwardUploadfile(int32_t store_type, int32_t src_store_id, int32_t src_user_id,
                               const std::string& src_file_name, int32_t dst_store_id, int32_t dst_user_id,
                               const std::string& dst_file_name, const uiadaptor::OssTokenData& token);

  // Uploads a crash dump under "<version>/<name>" with the crash-report
  // store's credentials from the settings; skipped (false, one WARNING) when
  // they are not set.
  bool AliyunUploadDumpfile(const std::string& release_version, const std::string& local_path,
                            const std::string& file_name);

  // "Mon, 02 Jan 2006 15:04:05 GMT" of a UTC time.
  static std::string FormatGmtDate(const std::tm& utc);
  // The date of a request signed with `token`: the token's server time plus
  // the time since it was fetched, or now without a server time.
  static std::string RequestDate(const uiadaptor::OssTokenData& token);

 private:
  enum class Host { kRegional, kImage, kImageCname };
  // The bucket of a store type (2, 4, 5, 6); "" for another.
  std::string BucketOfType(int32_t store_type) const;
  platform::OssEndpoint Endpoint(Host host) const;
  platform::OssHttpSettings HttpSettings() const;
  // Sends a request signed with the token and dated by RequestDate, in
  // "Date" and "x-oss-date". Logs failures; true when a reply arrived.
  bool Send(Host host, const uiadaptor::OssTokenData& token, platform::OssRequest& request,
            platform::OssResponse* response, const char* caller,
            const std::function<bool(const char*, size_t)>& sink = nullptr);
  // Send, and a reply other than 200 logged as refused and false.
  bool SendExpecting200(Host host, const uiadaptor::OssTokenData& token, platform::OssRequest& request,
                        platform::OssResponse* response, const char* caller);
  bool SendSigned(Host host, const platform::OssCredentials& credentials, platform::OssRequest& request,
                  platform::OssResponse* response, const char* caller,
                  const std::function<bool(const char*, size_t)>& sink);
  bool ListAllParts(const uiadaptor::OssTokenData& token, const std::string& upload_id,
                    const std::string& bucket, const std::string& key, int32_t max_parts,
                    std::string* error_code, std::vector<platform::OssPart>* parts);

  int32_t sdk_initialized_ = 0;
  OssClientSettings settings_;
  mutable std::mutex buckets_mutex_;
  std::string file_server_bucket_ = kOssDefaultFileServerBucket;    // guarded by buckets_mutex_
  std::string session_file_bucket_ = kOssDefaultSessionFileBucket;  // guarded by buckets_mutex_
};

}  // namespace util
