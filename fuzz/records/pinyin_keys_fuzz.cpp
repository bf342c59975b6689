// Any bytes as a name, with any limit: the keys stay within their bound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/pinyin_keys.h"
#include "records/search_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t limit = 0;
  if (size >= 2) {
    std::memcpy(&limit, data, 2);
    data += 2;
    size -= 2;
  }
  limit %= 1024;
  const std::string name(reinterpret_cast<const char*>(data), size);

  std::string full, initials;
  PinyinKeys(name, full, initials, limit);
  // A text stops after the first key that takes it past the limit; one key is
  // at most 22 bytes of readings per three input bytes, plus its "|".
  const size_t longest_key = 8 * name.size() + 1;
  if (full.size() > limit + longest_key || initials.size() > limit + longest_key) std::abort();

  uiadaptor::CompanyUserData user;
  user.username = name;
  (void)util::BuildUserSearchString(user);
  return 0;
}
