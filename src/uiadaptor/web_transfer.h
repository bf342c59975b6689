// The document transfers with the OA server over libcurl: the download into
// an open file and the upload of an edited file. Only http and https, also
// for redirections; TLS peers are always verified, an installation's CA is
// added to the system's. Both block the calling thread for the transfer,
// which the connect and low-speed limits bound; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uiadaptor {

struct WebTransferLimits {
  int64_t connect_timeout_ms = 30000;
  int64_t low_speed_bytes_per_s = 1;
  int64_t low_speed_time_s = 60;
  int64_t max_bytes = int64_t{1} << 30;  // larger downloads fail
  std::string ca_file;                   // one more trusted CA; empty: none
  std::function<bool()> cancelled;       // true ends the transfer (the adaptor's shut-down)
};

// scheme://host:port of an http or https URL (lower case, the default port
// written out); empty for anything else.
std::string UrlOrigin(const std::string& url);

// True when the signed-in credentials may go to `url`: its origin is the OA
// server's (`oa_url`), the https form of an http OA origin (same host, port
// 443 or the same port), or one of `extra_origins`.
bool IsCredentialOrigin(const std::string& url, const std::string& oa_url,
                        const std::vector<std::string>& extra_origins);

struct WebTransferResult {
  int code = 0;            // the libcurl result
  int info_code = 0;       // the result of reading the response code
  long status = 0;         // the HTTP status
  bool too_large = false;  // the download passed max_bytes
  bool left_origin = false;  // the upload was redirected to another origin
  std::string error;       // libcurl's text of `code`
  bool ok() const { return code == 0 && info_code == 0 && status == 200; }
};

// GETs `url` into the open descriptor `fd` (at most 5 redirections).
WebTransferResult DownloadToFile(const std::string& url, int fd, const WebTransferLimits& limits);

// POSTs the first `size` bytes of `fd` to `url` with `header_lines` as they
// are; the server's answer is logged at DEBUG. Redirections (at most 5) are
// followed only within the origin of `url`, with the same request.
WebTransferResult UploadFile(const std::string& url, const std::vector<std::string>& header_lines, int fd,
                             int64_t size, const WebTransferLimits& limits);

}  // namespace uiadaptor
