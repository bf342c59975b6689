// The stored form of small secrets kept in the databases: sealed for the
// current operating-system user with a text bound to it (the account's uid for
// the password digest kept for automatic sign-in, the key for a secret
// setting), kept as base64 text. The secrets themselves are never logged.
#pragma once

#include <string>

namespace util {

// How a stored text was read by OpenStoredSecret.
enum class StoredSecretForm {
  kSealed,      // sealed form, opened
  kPlain,       // not the sealed form: a value written in clear
  kUnreadable,  // the sealed form, but not under this user's key or bound text
};

// The column text for `plain` bound to `associated`; false (and nothing to be
// stored, never the secret in clear) when it cannot be sealed. `why` says what
// failed, never the secret.
[[nodiscard]] bool SealStoredSecret(const std::string& associated, const std::string& plain, std::string* stored,
                                    std::string* why = nullptr);
// Reads a column text: the opened secret (kSealed), the text as it stands
// (kPlain), or nothing (kUnreadable, `plain` cleared).
StoredSecretForm OpenStoredSecret(const std::string& associated, const std::string& stored, std::string* plain,
                                  std::string* why = nullptr);

// The column text for `digest` of account `uid`; an empty digest stays empty.
// False when the digest cannot be sealed (no key can be had): nothing is to
// be stored then, never the digest in clear.
[[nodiscard]] bool ProtectDigest(int uid, const std::string& digest, std::string* stored);

// The digest of a column text. A text that is not in the sealed form (a row
// written before the protection) is the digest as it stands.
std::string UnprotectDigest(int uid, const std::string& stored);

}  // namespace util
