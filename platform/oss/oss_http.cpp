/*
 * Sends one signed HTTPS request over libcurl and fills an OssResponse from the reply.
 * PerformOssRequest builds the URL, signs the headers, sets up the calling thread's handle and
 * runs the transfer; libcurl then calls OnHeader, OnBody, OnRead and OnTrace back with a Transfer
 * that ties them to this one call. The body of a 200 or 206 goes to the caller's sink if there is
 * one; other bodies stay in memory, where an error document can be parsed from them. Threads share
 * the User-Agent text under its mutex, while handles belong to one thread each.
 */
#include "platform/oss/oss_http.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/oss/oss_xml.h"

namespace platform {
namespace {

std::mutex g_agent_mutex;
std::string g_user_agent = "oss_download_upload";  // guarded by g_agent_mutex

// The calling thread's handle; its connection cache carries the sessions.
struct ThreadHandle {
  CURL* curl = nullptr;
  ~ThreadHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

// The first call on a thread creates the handle; later calls reset its options, which in libcurl
// leaves open connections and cached TLS sessions in place. If creation fails, null is returned
// and the next call tries again.
CURL* HandleOfThisThread() {
  thread_local ThreadHandle handle;
  if (!handle.curl) handle.curl = curl_easy_init();
  else curl_easy_reset(handle.curl);
  return handle.curl;
}

// The transfer's sockets never reach a program the client starts.
curl_socket_t OpenCloseOnExecSocket(void*, curlsocktype, struct curl_sockaddr* address) {
  // Close-on-exec is set by the socket call itself, so a fork on another thread cannot fall
  // between creating the descriptor and marking it.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 0x7f can be in a plain char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "host[:port]" of an https URL, "" for anything else.
std::string Authority(const std::string& url) {
  static const char kScheme[] = "https://";
  if (url.size() <= sizeof(kScheme) - 1 || Lower(url.substr(0, 8)) != kScheme) return "";
  std::string rest = url.substr(8);
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) rest.resize(slash);
  // Only "/" ends the host above, so these characters could still be inside. "@" would turn the
  // text before it into user info and make what follows the real host; "?" and "#" would end the
  // host early.
  if (rest.empty() || rest.find_first_of("@?#") != std::string::npos) return "";
  return rest;
}

std::string BuildUrl(const OssEndpoint& endpoint, const OssRequest& request) {
  const std::string authority = Authority(endpoint.url);
  if (authority.empty()) return "";
  // The bucket becomes part of the host name: anything but a bucket name
  // could send the request, and its credentials, to another host.
  if (!request.bucket.empty() && !IsOssBucketName(request.bucket)) return "";
  std::string url = "https://";
  const std::string key = OssEncodeKey(request.key);
  // Without a bucket there is nothing to place, so that case shares the cname form. For bucket
  // "pics", host "h:8443" and key "a b", the three branches give "h:8443/a%20b",
  // "h:8443/pics/a%20b" and "pics.h:8443/a%20b".
  if (endpoint.cname || request.bucket.empty()) {
    url += authority + "/" + key;
  } else if (endpoint.path_style) {
    url += authority + "/" + request.bucket + "/" + key;
  } else {
    url += request.bucket + "." + authority + "/" + key;
  }
  // The first parameter of either list gets "?", all later ones "&". A parameter with an empty
  // value is written as its bare name, as in "?uploads". Values are encoded here but names are
  // not, so names must already be fit for a URL.
  char sep = '?';
  for (const OssParams* list : {&request.subresources, &request.query}) {
    for (const auto& p : *list) {
      url.push_back(sep);
      sep = '&';
      url += p.first;
      if (!p.second.empty()) url += "=" + OssEncodeQueryValue(p.second);
    }
  }
  return url;
}

// A header line with its value masked when it carries a secret.
std::string MaskLine(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return line;
  const std::string name = Lower(line.substr(0, colon));
  if (name == "authorization" || name == "x-oss-security-token" || name == "proxy-authorization")
    return line.substr(0, colon) + ": ***";
  return line;
}

// State of one request, living in PerformOssRequest's frame and passed to the callbacks as their
// user pointer. Its pointers and the upload view are borrowed and must stay valid until the
// transfer ends.
struct Transfer {
  CURL* curl = nullptr;
  const OssHttpSettings* settings = nullptr;
  OssResponse* response = nullptr;
  const OssBodySink* sink = nullptr;
  std::string_view upload;
  size_t uploaded = 0;
  // Tells OnBody's own refusal apart from other write errors, which libcurl reports with the same
  // code.
  bool body_too_large = false;
};

// libcurl calls this once per header line, status lines included. If a name is repeated, the last
// value wins. A line without a colon, such as the blank one that ends the headers, is skipped but
// still counted as consumed, because any other return value aborts the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    t->response->headers.clear();  // an interim reply's headers do not count
    return size * count;
  }
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    t->response->headers[Lower(line.substr(0, colon))] = line.substr(v);
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  long status = 0;
  // The status line has been read before any body byte arrives, so the status already decides
  // where the bytes go.
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Returning 0 for a non-empty piece makes libcurl stop with a write error; this is how a sink's
  // refusal ends the request.
  if (t->sink && *t->sink && (status == 200 || status == 206)) return (*t->sink)(data, n) ? n : 0;
  // Checked before appending, so the stored body never grows past the limit. With a limit of 100
  // and 90 bytes held, a piece of 10 is taken and one of 11 fails.
  if (static_cast<int64_t>(t->response->body.size() + n) > t->settings->max_memory_body) {
    t->body_too_large = true;
    return 0;
  }
  t->response->body.append(data, n);
  return n;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Hands out the next stretch of the upload, at most what the buffer holds. Once everything is
  // sent this yields 0, which libcurl takes as the end of the data.
  const size_t n = std::min(size * count, t->upload.size() - t->uploaded);
  std::memcpy(buffer, t->upload.data() + t->uploaded, n);
  t->uploaded += n;
  return n;
}

// One call may carry a whole block of header lines, so the block is split and each line is masked
// by itself, since MaskLine looks only at the name before the first colon. Body and TLS data types
// are dropped at the top.
int OnTrace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
  const char* prefix = type == CURLINFO_TEXT ? "* " : type == CURLINFO_HEADER_IN ? "< " : "> ";
  std::string text(data, size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) t->settings->trace(prefix + MaskLine(line));
    start = end + 1;
  }
  return 0;
}

}  // namespace

bool IsOssBucketName(const std::string& name) {
  if (name.size() < 3 || name.size() > 63) return false;
  // A dot is refused too, so in the "bucket.host" form the name stays a single label in front of
  // the endpoint's host.
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return name.front() != '-' && name.back() != '-';
}

bool IsOssEndpointUrl(const std::string& url) {
  // Authority does not look for blanks and control characters, so they are refused here, anywhere
  // in the text and not just in the host.
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return !Authority(url).empty();
}

int OssGlobalInit(const std::string& user_agent) {
  {
    std::lock_guard<std::mutex> lock(g_agent_mutex);
    g_user_agent = user_agent;
  }
  // The library itself is opened and set up with the first request
  // (curl_library.cpp): a start that makes none never loads it.
  return 0;
}

void OssGlobalCleanup() { curl_global_cleanup(); }

std::string OssEndpointHost(const std::string& url) {
  std::string a = Authority(url);
  // A bracketed IPv6 host contains colons itself, so it is cut after "]" rather than at the first
  // colon: "[::1]:8443" gives "[::1]". Without a closing bracket find returns npos, npos + 1 wraps
  // to 0, and the result is empty.
  if (!a.empty() && a[0] == '[') return a.substr(0, a.find(']') + 1);
  return a.substr(0, a.find(':'));
}

bool PerformOssRequest(const OssEndpoint& endpoint, const OssCredentials& credentials,
                       const OssHttpSettings& settings, const OssRequest& request,
                       OssResponse* response, const OssBodySink& sink) {
  *response = OssResponse();
  const std::string url = BuildUrl(endpoint, request);
  if (url.empty()) {
    response->transport_error = "the endpoint is no https address, or the bucket no bucket name";
    return false;
  }
  CURL* curl = HandleOfThisThread();
  if (!curl) {
    response->transport_error = "no HTTP handle";
    return false;
  }

  const char* verb = "GET";
  switch (request.method) {
    case OssMethod::kGet: verb = "GET"; break;
    case OssMethod::kHead: verb = "HEAD"; break;
    case OssMethod::kPut: verb = "PUT"; break;
    case OssMethod::kPost: verb = "POST"; break;
  }
  OssParams headers = request.headers;
  // libcurl would add a form type to a POST itself, outside the signature.
  if (request.method == OssMethod::kPost) {
    bool typed = false;
    for (const auto& h : headers) typed = typed || Lower(h.first) == "content-type";
    if (!typed) headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  }
  if (!credentials.security_token.empty())
    headers.emplace_back("x-oss-security-token", credentials.security_token);
  // The order counts here: the content type and the security token are added before signing
  // because the signature covers them, and Authorization comes after because it carries the
  // result. A header the signature covers must be added above this point.
  const std::string to_sign =
      OssStringToSign(verb, headers, OssCanonicalResource(request.bucket, request.key, request.subresources));
  headers.emplace_back("Authorization",
                       "OSS " + credentials.access_key_id + ":" + OssSign(credentials.access_key_secret, to_sign));

  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, (h.first + ": " + h.second).c_str());
  // A name with nothing after its colon tells libcurl to leave out the header it would add itself.
  list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
  std::string agent;
  {
    // The text is copied so that the lock is not held during the transfer.
    std::lock_guard<std::mutex> lock(g_agent_mutex);
    agent = g_user_agent;
  }

  Transfer t;
  t.curl = curl;
  t.settings = &settings;
  t.response = response;
  t.sink = &sink;
  t.upload = request.body;
  char error[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from collapsing "/../" and "/./" in the path. Keys may contain them, and the
  // signature is made over the key as it stands.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
  // Stops libcurl from using signals for time-outs, which would not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenCloseOnExecSocket);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout_ms));
  // There is no limit on the total time, so a large body may take long as long as it keeps moving;
  // with the defaults, less than 1024 bytes per second for 30 seconds aborts it.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings.low_speed_bytes_per_s));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.low_speed_time_s));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  switch (request.method) {
    case OssMethod::kGet: break;
    case OssMethod::kHead: curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); break;
    case OssMethod::kPut:
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
      curl_easy_setopt(curl, CURLOPT_READDATA, &t);
      // With the size known up front, the upload is sent with a Content-Length.
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      break;
    case OssMethod::kPost:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      break;
  }
  if (settings.trace) {
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnTrace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  }

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response->status);
  curl_slist_free_all(list);
  // The handle keeps its connections; nothing of this request may stay set.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  // The buffer is in this call's frame, while the handle lives on with the thread.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  if (response->status >= 300 && !response->body.empty())
    ParseOssError(response->body, &response->error_code, &response->error_message);
  if (rc != CURLE_OK) {
    // The most specific reason wins: the size limit, then libcurl's detailed text, then the
    // general text for the code.
    response->transport_error = t.body_too_large ? "reply body too large"
                                : error[0]       ? std::string(error)
                                                 : curl_easy_strerror(rc);
    return false;
  }
  return true;
}

}  // namespace platform
