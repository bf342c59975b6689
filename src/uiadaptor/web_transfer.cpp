/*
 * Moves files over HTTP and HTTPS with libcurl and decides which URLs count as credential origins.
 * URLs are reduced to lower-case scheme, host and explicit port, and both the credential check and
 * the upload compare that form. Both directions share one set of options and stream between the
 * caller's descriptor and libcurl through callbacks, so a file is never held whole in memory.
 * Downloads let libcurl follow redirects; uploads follow them by hand to stay on the first origin.
 * Neither closes the descriptor.
 */
#include "uiadaptor/web_transfer.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/log_manager.h"

namespace uiadaptor {
namespace {

// A long because curl_easy_setopt is variadic and reads this option as one.
constexpr long kMaxRedirections = 5;

// Owns the URL handle and frees it once, so an instance must not be copied.
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  std::string Part(CURLUPart part, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(h, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string out = text;
    // libcurl allocated the text, so it is released with curl_free after the copy.
    curl_free(text);
    return out;
  }
};

struct OriginParts {
  std::string scheme, host, port;
};

bool ParseOrigin(const std::string& url, OriginParts* parts) {
  CurlUrl u;
  // c_str() would end at an embedded NUL, and only the part before it would be parsed.
  if (u.h == nullptr || url.find('\0') != std::string::npos) return false;
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  parts->scheme = u.Part(CURLUPART_SCHEME);
  for (char& c : parts->scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (parts->scheme != "http" && parts->scheme != "https") return false;
  parts->host = u.Part(CURLUPART_HOST);
  for (char& c : parts->host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  parts->port = u.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return !parts->host.empty() && !parts->port.empty();
}

// Adds the installation's CA to the verification store of the connection.
CURLcode AddCa(CURL*, void* ssl_ctx, void* file) {
  // The store belongs to the SSL context; the CA is added to what libcurl has already loaded
  // there, not put in its place.
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr || X509_STORE_load_locations(store, static_cast<const char*>(file), nullptr) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// A non-zero return makes libcurl abort the transfer; an empty cancelled function means it can't
// be cancelled.
int OnProgress(void* limits, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* l = static_cast<const WebTransferLimits*>(limits);
  return l->cancelled && l->cancelled() ? 1 : 0;
}

// libcurl keeps bare pointers to limits and its ca_file text, so limits must outlive the transfer.
void SetCommonOptions(CURL* curl, const WebTransferLimits& limits) {
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits.ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddCa);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, limits.ca_file.c_str());
  }
  // Keeps libcurl from using signals for timeouts, which would be unsafe in a threaded program.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout_ms));
  // A transfer ends when it stays below this rate for low_speed_time_s seconds. No total time
  // limit is set, so a large file may take long as long as it keeps moving.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.low_speed_bytes_per_s));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time_s));
  // Progress calls are off by default, and without this OnProgress would never run.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &limits);
}

// Needs result->code set first, since the error text comes from it.
void ReadStatus(CURL* curl, WebTransferResult* result) {
  result->error = curl_easy_strerror(static_cast<CURLcode>(result->code));
  result->info_code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result->status);
}

struct DownloadTarget {
  int fd;
  int64_t max_bytes;
  int64_t written = 0;
  bool too_large = false;
  bool failed = false;
};

// CurlWriteToFile: the received bytes to the open file.
size_t CurlWriteToFile(char* data, size_t size, size_t count, void* target) {
  auto* t = static_cast<DownloadTarget*>(target);
  const size_t bytes = size * count;
  // Checked before writing, so the limit is never passed: with max_bytes 100 and 90 written, 10
  // more bytes are taken but 16 are refused whole. Returning 0 makes libcurl fail with a write
  // error, and too_large tells the caller why.
  if (t->written + static_cast<int64_t>(bytes) > t->max_bytes) {
    t->too_large = true;
    return 0;
  }
  size_t done = 0;
  while (done < bytes) {
    // write may take only part of the block, so the loop goes on from done.
    const ssize_t n = ::write(t->fd, data + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      t->failed = true;
      return 0;
    }
    done += static_cast<size_t>(n);
  }
  t->written += static_cast<int64_t>(bytes);
  return bytes;
}

struct UploadSource {
  int fd;
  int64_t size;
  int64_t offset = 0;
};

// CurlReadFromFile: the file's bytes up to the size announced.
size_t CurlReadFromFile(char* buffer, size_t size, size_t count, void* source) {
  auto* s = static_cast<UploadSource*>(source);
  const int64_t left = s->size - s->offset;
  if (left <= 0) return 0;
  // With size 100, offset 90 and a 64-byte buffer, 10 bytes are asked for, so a file that has
  // grown sends no more than announced.
  const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(size * count)));
  for (;;) {
    // pread leaves the descriptor's position alone, so a repeated upload can start again at offset
    // 0.
    const ssize_t n = ::pread(s->fd, buffer, want, static_cast<off_t>(s->offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CURL_READFUNC_ABORT;
    s->offset += n;
    return static_cast<size_t>(n);  // 0 before the size: the transfer fails as short
  }
}

// UploadResponseCallback: what the server answers, logged and accepted.
size_t UploadResponseCallback(char* data, size_t size, size_t count, void*) {
  const size_t bytes = size * count;
  // Only the log text is cut; the full count is returned, as a smaller one would abort the
  // transfer.
  const std::string piece(data, std::min<size_t>(bytes, 1024));
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s: %s", "uiadaptor::UploadResponseCallback", piece.c_str());
  return bytes;
}

}  // namespace

std::string UrlOrigin(const std::string& url) {
  OriginParts p;
  if (!ParseOrigin(url, &p)) return {};
  return p.scheme + "://" + p.host + ":" + p.port;
}

bool IsCredentialOrigin(const std::string& url, const std::string& oa_url,
                        const std::vector<std::string>& extra_origins) {
  OriginParts target;
  if (!ParseOrigin(url, &target)) return false;
  OriginParts oa;
  if (ParseOrigin(oa_url, &oa) && target.host == oa.host) {
    if (target.scheme == oa.scheme && target.port == oa.port) return true;
    if (oa.scheme == "http" && target.scheme == "https" && (target.port == "443" || target.port == oa.port))
      return true;
  }
  const std::string origin = target.scheme + "://" + target.host + ":" + target.port;
  // An entry that doesn't parse gives an empty origin and so matches nothing.
  for (const std::string& extra : extra_origins)
    if (UrlOrigin(extra) == origin) return true;
  return false;
}

// An HTTP error such as 404 still leaves code at CURLE_OK and its body in the file, so callers
// must check status too.
WebTransferResult DownloadToFile(const std::string& url, int fd, const WebTransferLimits& limits) {
  WebTransferResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    result.code = CURLE_FAILED_INIT;
    result.error = curl_easy_strerror(CURLE_FAILED_INIT);
    result.info_code = CURLE_FAILED_INIT;
    return result;
  }
  DownloadTarget target{fd, limits.max_bytes};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  SetCommonOptions(curl.get(), limits);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, kMaxRedirections);
  // Stops early when the server announces too large a size; CurlWriteToFile counts the bytes when
  // none is announced.
  curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, CurlWriteToFile);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
  result.code = curl_easy_perform(curl.get());
  result.too_large = target.too_large || result.code == CURLE_FILESIZE_EXCEEDED;
  ReadStatus(curl.get(), &result);
  return result;
}

WebTransferResult UploadFile(const std::string& url, const std::vector<std::string>& header_lines, int fd,
                             int64_t size, const WebTransferLimits& limits) {
  WebTransferResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_slist* headers = nullptr;
  for (const std::string& line : header_lines) headers = curl_slist_append(headers, line.c_str());
  // No "Expect: 100-continue": the request goes out as the lines say.
  headers = curl_slist_append(headers, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  if (!curl || !headers) {
    result.code = CURLE_FAILED_INIT;
    result.error = curl_easy_strerror(CURLE_FAILED_INIT);
    result.info_code = CURLE_FAILED_INIT;
    return result;
  }
  // Taken from the first URL and kept for all hops.
  const std::string origin = UrlOrigin(url);
  std::string current = url;
  for (long redirections = 0;; ++redirections) {
    // A fresh source for each request sends the file from its start again.
    UploadSource source{fd, size};
    curl_easy_reset(curl.get());
    curl_easy_setopt(curl.get(), CURLOPT_URL, current.c_str());
    SetCommonOptions(curl.get(), limits);
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, CurlReadFromFile);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &source);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, UploadResponseCallback);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, UploadResponseCallback);
    result.code = curl_easy_perform(curl.get());
    ReadStatus(curl.get(), &result);
    if (result.code != CURLE_OK || result.status < 300 || result.status > 399) return result;
    char* location = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr)
      return result;
    // Scheme and port count too, so a redirect from http to https on the same host also ends here,
    // with code still CURLE_OK and left_origin set.
    if (UrlOrigin(location) != origin) {
      result.left_origin = true;
      return result;
    }
    // The first request runs with 0, so five redirects are followed and a sixth is reported as an
    // error.
    if (redirections == kMaxRedirections) {
      result.code = CURLE_TOO_MANY_REDIRECTS;
      result.error = curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS);
      return result;
    }
    // location belongs to the curl handle, so it is copied before the handle is reset and used
    // again.
    current = location;
  }
}

}  // namespace uiadaptor
