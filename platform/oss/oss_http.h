// One HTTPS request of the object store's REST dialect, signed, over libcurl.
//
// Every thread keeps one libcurl handle for its requests, so the TCP and TLS
// session of an endpoint is reused from one request of a thread to the next;
// everything else (headers, body, options) is fresh per request. TLS peers are
// always verified. Blocks the calling thread for the request; may be called
// from any number of threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/oss/oss_signer.h"

namespace platform {

struct OssHttpSettings {
  std::string ca_file;                  // PEM bundle of trusted CAs; empty: the system's
  int64_t connect_timeout_ms = 10000;   // TCP + TLS connect
  int64_t low_speed_bytes_per_s = 1024; // abort below this rate ...
  int64_t low_speed_time_s = 30;        // ... kept up for this long
  int64_t max_memory_body = 64 << 20;   // a reply body kept in memory above this fails
  // When set, libcurl's trace (connection and header lines, never bodies) is
  // handed to it, with the Authorization and security-token values masked.
  std::function<void(const std::string&)> trace;
};

// "https://host[:port]". `cname`: the host is the bucket's own domain (the key
// is the whole path); `path_style`: the bucket is the first path element;
// otherwise the bucket is put before the host ("bucket.host").
struct OssEndpoint {
  std::string url;
  bool cname = false;
  bool path_style = false;
};

// True when `url` is an endpoint requests can go to: "https://" and a host
// with an optional port (anything after a "/" is not used).
bool IsOssEndpointUrl(const std::string& url);

// True for a name the object store gives a bucket: 3 to 63 lower-case
// letters, digits and hyphens, beginning and ending with a letter or digit.
// Requests for any other bucket are not sent.
bool IsOssBucketName(const std::string& name);

struct OssCredentials {
  std::string access_key_id;
  std::string access_key_secret;
  std::string security_token;  // empty: none is sent
};

enum class OssMethod { kGet, kHead, kPut, kPost };

struct OssRequest {
  OssMethod method = OssMethod::kGet;
  std::string bucket;
  std::string key;            // raw key bytes; encoded for the path, signed as they are
  OssParams subresources;     // signed query parameters (uploads, uploadId, partNumber)
  OssParams query;            // other query parameters (max-parts, part-number-marker)
  OssParams headers;          // must hold "Date"; Content-Type for a POST with a body
  std::string_view body;      // PUT and POST; must outlive the call
};

struct OssResponse {
  long status = 0;                            // 0 when no reply was received
  std::map<std::string, std::string> headers; // names lower-cased
  std::string body;                           // unless the sink took it
  std::string error_code, error_message;      // from an XML error body
  std::string transport_error;                // when no whole reply arrived
};

// Receives the body of a 200 or 206 reply in pieces; returning false aborts.
using OssBodySink = std::function<bool(const char* data, size_t size)>;

// Global set-up of the HTTP layer with the User-Agent of every request;
// 0 on success. Call once before any request, while no other thread runs one.
// The HTTP library itself is loaded and initialised with the first request.
int OssGlobalInit(const std::string& user_agent);
void OssGlobalCleanup();

// Sends the request. True when a whole reply arrived (whatever its status);
// false with `transport_error` set otherwise (no connection, TLS failure,
// time-out, short body, a sink that refused). Secrets never reach the trace.
bool PerformOssRequest(const OssEndpoint& endpoint, const OssCredentials& credentials,
                       const OssHttpSettings& settings, const OssRequest& request,
                       OssResponse* response, const OssBodySink& sink = nullptr);

// The host of "https://host[:port]/..." ("" when the text is no https URL).
std::string OssEndpointHost(const std::string& url);

}  // namespace platform
