// The texts the store reads back from a database file, which may be damaged
// or written by another program: numbers must parse exactly as decimal
// integers or not at all, a row of any texts must convert without fault, and
// a digest column or a secret setting of any content must read back without
// fault (its sealing must round-trip).
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/protect/data_protection.h"
#include "store/decimal_text.h"
#include "store/protected_digest.h"
#include "store/row_cursor.h"

namespace {

std::string g_key_folder;

void RemoveKeyFolder() {
  unlink((g_key_folder + "/data_protection.key").c_str());
  rmdir(g_key_folder.c_str());
}

// The reference reading: strtoll over the same text, only sign and digits allowed.
bool Reference(const std::string& text, long long* value) {
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  errno = 0;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return errno != ERANGE;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz_store_keys_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 0;
  g_key_folder = pattern;
  platform::SetProtectionKeyFolder(g_key_folder);
  atexit(RemoveKeyFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  long long expected = 0;
  const bool valid = input.find('\0') == std::string::npos && Reference(input, &expected);
  int32_t small = 0;
  if (util::ParseDecimalInt32(input, &small) != (valid && expected >= INT32_MIN && expected <= INT32_MAX))
    __builtin_trap();
  if (valid && expected >= INT32_MIN && expected <= INT32_MAX && small != expected) __builtin_trap();
  int64_t wide = 0;
  if (util::ParseDecimalInt64(input, &wide) != valid) __builtin_trap();
  if (valid && wide != expected) __builtin_trap();

  // The input as one row, its columns split at '|', "\x01" standing for NULL.
  std::vector<std::string> pieces(1);
  for (const char c : input) {
    if (c == '|') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  std::vector<const char*> values;
  for (const std::string& p : pieces) values.push_back(p == "\x01" ? nullptr : p.c_str());
  util::RowCursor row(values.data(), static_cast<int>(values.size()));
  for (int c = -1; c <= static_cast<int>(values.size()); ++c) {
    (void)row.Int(c);
    (void)row.Int64(c);
    (void)row.Bool(c);
    (void)row.Text(c);
    (void)row.IdList(c);
  }

  (void)util::UnprotectDigest(7, input);
  std::string stored;
  if (util::ProtectDigest(7, input, &stored) && util::UnprotectDigest(7, stored) != input) __builtin_trap();

  // A secret setting of any content: read as it stands, or opened, or
  // nothing; sealed, it opens to itself.
  const char kBinding[] = "configuration:KEY";
  std::string opened = "x";
  switch (util::OpenStoredSecret(kBinding, input, &opened)) {
    case util::StoredSecretForm::kPlain:
      if (opened != input) __builtin_trap();
      break;
    case util::StoredSecretForm::kUnreadable:
      if (!opened.empty()) __builtin_trap();
      break;
    case util::StoredSecretForm::kSealed:
      break;
  }
  std::string sealed;
  if (util::SealStoredSecret(kBinding, input, &sealed) &&
      (util::OpenStoredSecret(kBinding, sealed, &opened) != util::StoredSecretForm::kSealed || opened != input))
    __builtin_trap();
  return 0;
}
