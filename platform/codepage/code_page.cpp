/*
 * Converts between wide text and numbered code pages. A symbolic number is resolved first; UTF-8
 * then goes to the utf8.h functions, while other pages go through iconv with UTF-32LE as the wide
 * side, built and read byte by byte. When iconv stops at input it cannot convert, the loops write
 * a replacement, step past the offending unit and go on. The one piece of shared state is the
 * atomic legacy page number.
 */
#include "platform/codepage/code_page.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/codepage/utf8.h"

namespace platform {
namespace {

// Relaxed access is enough because the number stands alone and publishes no other data.
std::atomic<int> g_legacy_code_page{kDefaultLegacyCodePage};

// A symbolic code page number resolved to a real one.
int Resolve(int code_page) {
  // A resolved number comes back unchanged, so ConvertCodePage can resolve its pages before
  // WideToCodePage and CodePageToWide do so again.
  switch (code_page) {
    case kCodePageAnsi: return AnsiCodePage();
    case kCodePageOem: return OemCodePage();
    case kCodePageThread: return ThreadCodePage();
    case kCodePageMac: return 10000;
    default: return code_page;
  }
}

// The iconv name of a Windows code page number.
std::string IconvName(int code_page) {
  switch (code_page) {
    case kCodePageUtf8: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20127: return "ASCII";
    case 20936: return "GB2312";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 10000: return "MACINTOSH";
    default: break;
  }
  if (code_page >= 28591 && code_page <= 28606) {
    // The part number is the distance from 28590: 28605 gives "ISO-8859-15".
    return "ISO-8859-" + std::to_string(code_page - 28590);
  }
  if (code_page <= 0) return std::string();
  return "CP" + std::to_string(code_page);
}

// Owns one conversion descriptor; iconv_t may not be shared between threads,
// so each call opens its own.
class Iconv {
 public:
  // An empty name must not reach iconv_open, since glibc reads it as the locale's own encoding;
  // the object is then just not ok().
  Iconv(const std::string& to, const std::string& from)
      : cd_(to.empty() || from.empty() ? kInvalid : iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != kInvalid; }
  iconv_t get() const { return cd_; }

 private:
  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
  iconv_t cd_;
};

// Fixes the byte order by shifting, whatever the machine's own order: 0x4E2D becomes 2D 4E 00 00.
void PutUtf32Le(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k) & 0xFF));
}

uint32_t GetUtf32Le(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Runs one iconv step over *in, appending what it writes to out. Returns the
// errno of the step (0 when all input was taken).
int ConvertStep(iconv_t cd, char** in, size_t* in_left, std::string& out) {
  char buffer[4096];
  for (;;) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t r = iconv(cd, in, in_left, &dst, &dst_left);
    // errno is taken before the append below, which may allocate and change it.
    const int err = r == static_cast<size_t>(-1) ? errno : 0;
    // Output is kept even when the step failed, because iconv may have converted good characters
    // before it stopped.
    out.append(buffer, sizeof buffer - dst_left);
    // E2BIG only means the buffer is full; iconv has already moved *in and *in_left on, so the
    // next round continues from there.
    if (err != E2BIG) return err;
  }
}

}  // namespace

int AnsiCodePage() { return kCodePageUtf8; }
int OemCodePage() { return kCodePageUtf8; }
int ThreadCodePage() { return kCodePageUtf8; }

int LegacyCodePage() { return g_legacy_code_page.load(std::memory_order_relaxed); }

bool SetLegacyCodePage(int code_page) {
  if (!IsKnownCodePage(code_page)) return false;
  g_legacy_code_page.store(code_page, std::memory_order_relaxed);
  return true;
}

bool IsKnownCodePage(int code_page) {
  code_page = Resolve(code_page);
  if (code_page == kCodePageUtf8) return true;
  const std::string name = IconvName(code_page);
  // Both directions must open, since a page that converts only one way does not count as known.
  return Iconv(name, "UTF-32LE").ok() && Iconv("UTF-32LE", name).ok();
}

std::string WideToCodePage(const std::wstring& text, int code_page) {
  code_page = Resolve(code_page);
  if (code_page == kCodePageUtf8) return WideToUtf8(text);
  Iconv cd(IconvName(code_page), "UTF-32LE");
  if (!cd.ok()) return std::string();
  std::string wide;
  wide.reserve(text.size() * 4);
  for (size_t i = 0; i < text.size();) {
    const long cp = DecodeWideAt(text, &i);
    // A lone surrogate or a value above U+10FFFF turns into "?" here, so iconv receives only
    // Unicode scalar values.
    PutUtf32Le(wide, cp < 0 ? uint32_t{'?'} : static_cast<uint32_t>(cp));
  }
  std::string out;
  char* in = wide.data();
  size_t in_left = wide.size();
  while (in_left > 0) {
    const int err = ConvertStep(cd.get(), &in, &in_left, out);
    if (err == 0) break;
    if (err != EILSEQ || in_left < 4) break;  // EINVAL cannot happen on whole units
    // A character this code page lacks: its default character, as Windows does.
    in += 4;
    in_left -= 4;
    // The "?" goes through the same descriptor, so it is encoded for the target page and in its
    // current shift state.
    char question[4] = {'?', 0, 0, 0};
    char* q = question;
    size_t q_left = sizeof question;
    ConvertStep(cd.get(), &q, &q_left, out);
  }
  char* none = nullptr;
  size_t zero = 0;
  ConvertStep(cd.get(), &none, &zero, out);  // the closing shift sequence, if any
  return out;
}

std::wstring CodePageToWide(const std::string& bytes, int code_page) {
  code_page = Resolve(code_page);
  if (code_page == kCodePageUtf8) return Utf8ToWide(bytes);
  Iconv cd("UTF-32LE", IconvName(code_page));
  if (!cd.ok()) return std::wstring();
  std::string wide;
  std::string copy = bytes;  // iconv takes a non-const input pointer
  char* in = copy.data();
  size_t in_left = copy.size();
  while (in_left > 0) {
    const int err = ConvertStep(cd.get(), &in, &in_left, wide);
    if (err == 0) break;
    PutUtf32Le(wide, 0xFFFD);
    if (err != EILSEQ) break;  // an incomplete sequence at the end
    // Only one byte is skipped, so that a good character right after it is still found: on page
    // 20127 the bytes 41 80 42 give "A", U+FFFD, "B".
    ++in;
    --in_left;
  }
  std::wstring out;
  out.reserve(wide.size() / 4);
  for (size_t i = 0; i + 4 <= wide.size(); i += 4) {
    const uint32_t v = GetUtf32Le(wide.data() + i);
    out.push_back(static_cast<wchar_t>(v > 0x10FFFF ? 0xFFFD : v));
  }
  return out;
}

std::string ConvertCodePage(const std::string& bytes, int from_code_page, int to_code_page) {
  from_code_page = Resolve(from_code_page);
  to_code_page = Resolve(to_code_page);
  if (from_code_page == kCodePageUtf8 && to_code_page == kCodePageUtf8) return SanitizeUtf8(bytes);
  // A bad source byte may change twice: it becomes U+FFFD first, then "?" if the target page lacks
  // that character.
  return WideToCodePage(CodePageToWide(bytes, from_code_page), to_code_page);
}

}  // namespace platform
