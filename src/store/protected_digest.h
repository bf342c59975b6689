// The stored form of the password digest kept for automatic sign-in: sealed
// for the current operating-system user with the account's uid bound to it,
// kept as base64 text. The digest itself is never logged.
#pragma once

#include <string>

namespace util {

// The column text for `digest` of account `uid`; an empty digest stays empty.
// False when the digest cannot be sealed (no key can be had): nothing is to
// be stored then, never the digest in clear.
[[nodiscard]] bool ProtectDigest(int uid, const std::string& digest, std::string* stored);

// The digest of a column text. A text that is not in the sealed form (a row
// written before the protection) is the digest as it stands.
std::string UnprotectDigest(int uid, const std::string& stored);

}  // namespace util
