// libcurl is opened with the first transfer, not with the program (it and
// its protocol, TLS and name libraries are some twenty shared libraries, and
// most starts make no transfer): the curl functions the program calls are
// defined here, each forwarding to the opened library's own. Their types
// come from curl's header, so a mismatch does not compile.
//
// Opening it also initialises it (curl_global_init), once. When it cannot be
// opened the handle makers give nullptr and the others an error or nothing,
// which every caller already handles as a failed transfer.
#include <curl/curl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/late_library.h"

namespace {

platform::LateLibrary& Curl() {
  static platform::LateLibrary library(ORV_CURL_LIBRARY, false);
  return library;
}

std::atomic<bool> g_initialised{false};

// Opens and initialises the library at the first call; false when it cannot
// be opened (said once on stderr).
bool Ready() {
  static const bool ready = [] {
    std::string error;
    if (!Curl().Load(&error)) {
      std::fprintf(stderr, "http: %s\n", error.c_str());
      return false;
    }
    using Init = decltype(&curl_global_init);
    auto init = reinterpret_cast<Init>(Curl().Symbol("curl_global_init"));
    g_initialised = init && init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return g_initialised.load();
  }();
  return ready;
}

// The library's own function of that name; nullptr without the library.
template <class F>
F Real(const char* name) {
  return Ready() ? reinterpret_cast<F>(Curl().Symbol(name)) : nullptr;
}

// A forwarder's own pointer to the real function, found at its first call.
#define ORV_REAL(function) static const auto real = Real<decltype(&function)>(#function)

}  // namespace

extern "C" {

CURL* curl_easy_init() {
  ORV_REAL(curl_easy_init);
  return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
  ORV_REAL(curl_easy_cleanup);
  if (real) real(curl);
}

void curl_easy_reset(CURL* curl) {
  ORV_REAL(curl_easy_reset);
  if (real) real(curl);
}

CURLcode curl_easy_perform(CURL* curl) {
  ORV_REAL(curl_easy_perform);
  return real ? real(curl) : CURLE_FAILED_INIT;
}

// Every option takes one value, whose type the option's number range says
// (curl's own CURLOPTTYPE_ bases). Callbacks travel as data pointers, as
// curl itself reads them on this platform.
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  ORV_REAL(curl_easy_setopt);
  if (!real) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = real(curl, option, va_arg(values, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    result = real(curl, option, va_arg(values, curl_off_t));
  else
    result = real(curl, option, va_arg(values, void*));
  va_end(values);
  return result;
}

// Every piece of information is written through one pointer.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
  ORV_REAL(curl_easy_getinfo);
  if (!real) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, info);
  const CURLcode result = real(curl, info, va_arg(values, void*));
  va_end(values);
  return result;
}

const char* curl_easy_strerror(CURLcode code) {
  ORV_REAL(curl_easy_strerror);
  return real ? real(code) : "the HTTP library cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  ORV_REAL(curl_slist_append);
  return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  ORV_REAL(curl_slist_free_all);
  if (real) real(list);
}

void curl_free(void* p) {
  ORV_REAL(curl_free);
  if (real) real(p);
}

CURLU* curl_url() {
  ORV_REAL(curl_url);
  return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
  ORV_REAL(curl_url_cleanup);
  if (real) real(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  ORV_REAL(curl_url_get);
  return real ? real(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  ORV_REAL(curl_url_set);
  return real ? real(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

// Only a library that was opened and initialised has anything to clean up.
void curl_global_cleanup() {
  if (!g_initialised.exchange(false)) return;
  using Cleanup = decltype(&curl_global_cleanup);
  if (auto real = reinterpret_cast<Cleanup>(Curl().Symbol("curl_global_cleanup"))) real();
}

}  // extern "C"
