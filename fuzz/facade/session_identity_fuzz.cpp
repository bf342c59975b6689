// Any text as a session key: the text is kept whole when it has a "_", the
// numbers never read past it, and a key made of the numbers reads back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/ov_utils.h"
#include "facade/session_keys.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A leading 0xFF makes the rest four-byte units (any wide character);
  // otherwise each byte is one unit, so that seeds read as text.
  std::wstring text;
  if (size > 0 && data[0] == 0xFF) {
    for (size_t i = 1; i + 4 <= size; i += 4) {
      uint32_t unit;
      std::memcpy(&unit, data + i, 4);
      text.push_back(static_cast<wchar_t>(unit));
    }
  } else {
    for (size_t i = 0; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i]));
  }

  // The units in a buffer of exactly their size, so a read past the end is seen.
  const size_t n = text.size();
  std::unique_ptr<wchar_t[]> exact(new wchar_t[n > 0 ? n : 1]);
  if (n > 0) std::memcpy(exact.get(), text.data(), n * sizeof(wchar_t));
  const int64_t whole = COvUtils::ParseInt64Range(exact.get(), exact.get() + n);
  Check(whole == COvUtils::ParseInt64(text));
  for (size_t max : {size_t{0}, size_t{1}, size_t{64}, n})
    (void)COvUtils::ParseInt64Range(exact.get(), exact.get() + (max < n ? max : n));

  const SessionIdentity parsed(text);
  const size_t separator = text.find(L'_');
  if (separator == std::wstring::npos) {
    Check(parsed.GetText().empty() && parsed.GetId() == 0 && parsed.GetType() == 5);
  } else {
    Check(parsed.GetText() == text);
    const size_t after = separator + 1;
    const size_t digits = n - after < 64 ? n - after : 64;
    Check(parsed.GetId() == COvUtils::ParseInt64Range(exact.get() + after, exact.get() + after + digits));
  }

  // The NUL-terminated form reads the text up to its first NUL.
  const SessionIdentity from_pointer(text.c_str());
  const std::wstring head(text.c_str());
  Check(from_pointer.GetText() == (head.find(L'_') == std::wstring::npos ? std::wstring() : head));

  // A key made of the parsed numbers reads back to the type and low 32 bits.
  const SessionIdentity made(parsed.GetId(), parsed.GetType());
  const SessionIdentity back(made.GetText());
  Check(back.GetType() == parsed.GetType());
  Check(back.GetId() == static_cast<int32_t>(static_cast<uint64_t>(parsed.GetId()) & 0xffffffffu));
  Check(back.GetText() == made.GetText());
  return 0;
}
