// COvUtils: code pages, URL coding and display texts.
#include <cinttypes>
#include <cstring>
#include <cwchar>

#include "common/ov_utils.h"
#include "common/string_format.h"
#include "common/url_coding.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/utf8.h"

namespace {

// Building from c_str() ends the text at its first NUL, so nothing behind it reaches the
// conversions.
std::wstring HeadToNul(const std::wstring& text) { return std::wstring(text.c_str()); }

int ResolveCodePage(int code_page) {
  if (code_page != COvUtils::kSystemCodePage) return code_page;
  // The system code page is looked up once, when first needed, and then kept for the life of the
  // process.
  static const int system_code_page = COvUtils::GetSystemCodePage();
  return system_code_page;
}

std::wstring AsciiToWide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

int COvUtils::GetSystemCodePage() { return platform::OemCodePage(); }

std::string COvUtils::WideToNarrow(const std::wstring& text, int code_page) {
  std::string out = platform::WideToCodePage(HeadToNul(text), ResolveCodePage(code_page));
  // The converted bytes are cut at their first NUL as well, so size() and strlen() agree for
  // callers that pass c_str() on.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::wstring COvUtils::NarrowToWide(const std::string& text, int code_page) {
  std::wstring out = platform::CodePageToWide(std::string(text.c_str()), ResolveCodePage(code_page));
  out.resize(std::wcslen(out.c_str()));
  return out;
}

std::wstring COvUtils::UrlEncode(const std::wstring& text) {
  return AsciiToWide(UrlEncodeBytes(platform::WideToUtf8(HeadToNul(text))));
}

std::wstring COvUtils::UrlDecode(const std::wstring& text) {
  const std::string bytes = UrlDecodeUtf8(platform::WideToUtf8(HeadToNul(text)));
  // Decoding can bring in a NUL that the input did not show; the text ends there.
  return platform::Utf8ToWide(std::string(bytes.c_str()));
}

std::wstring COvUtils::ShortenMiddle(const std::wstring& text, int tail_length, int max_length) {
  const size_t max = max_length > 0 ? static_cast<size_t>(max_length) : 0;
  if (text.size() <= max) return text;
  size_t tail = tail_length > 0 ? static_cast<size_t>(tail_length) : 0;
  // The tail is limited to max so that max - tail cannot wrap below zero. For "abcdefghij" with
  // tail 3 and max 6 the result is "abc...hij": the dots come on top of max_length.
  if (tail > max) tail = max;
  return text.substr(0, max - tail) + L"..." + text.substr(text.size() - tail);
}

std::wstring COvUtils::FormatFileSize(uint64_t size) {
  constexpr uint64_t kKb = 1024, kMb = 1048576, kGb = 1073741824;
  std::string text;
  // Single precision on purpose: the texts must read as they always have.
  const auto value = static_cast<float>(size);
  // Each limit belongs to the smaller unit: 1024 gives "1024B", 1536 gives "1.5KB" and 1048576
  // gives "1024KB".
  if (size <= kKb)
    text = StringFormat("%" PRIu64 "B", size);
  else if (size <= kMb)
    text = StringFormat("%0.1fKB", static_cast<double>(value * (1.0f / kKb)));
  else if (size <= kGb)
    text = StringFormat("%0.1fMB", static_cast<double>(value * (1.0f / kMb)));
  else
    text = StringFormat("%0.1fGB", static_cast<double>(value * (1.0f / kGb)));
  // Whole values lose their decimal: "2.0MB" becomes "2MB".
  const size_t dot_zero = text.find(".0");
  if (dot_zero != std::string::npos) text.erase(dot_zero, 2);
  return AsciiToWide(text);
}
