/*
 * Turns small secrets into base64 column texts and back, with the platform's per-user protection
 * in between. SealStoredSecret and OpenStoredSecret do the work for any bound text; ProtectDigest
 * and UnprotectDigest call them with the decimal uid as that text. The same bound text has to be
 * given for sealing and opening. Reading has to tell sealed texts from values written in clear,
 * since both can stand in the same column.
 */
#include "store/protected_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "common/base64.h"
#include "common/log_manager.h"
#include "platform/protect/data_protection.h"

namespace util {
namespace {

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict standard base64 with padding (the form Base64Encode writes); false
// for anything else.
bool DecodeBase64(const std::string& text, std::string* bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t padding = 0;
  // The length check guarantees at least four characters, so both indexes exist. At most two "="
  // are counted as padding; one anywhere else, as in "ab=c", fails the character check below.
  if (text[text.size() - 1] == '=') ++padding;
  if (text[text.size() - 2] == '=') ++padding;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    if (!IsBase64Char(text[i])) return false;
  }
  std::string out(text.size() / 4 * 3, '\0');
  // EVP_DecodeBlock counts padding as decoded zero bytes, so its result is three bytes for every
  // four characters. "QUI=" gives three bytes, and the resize below cuts the one padding byte to
  // leave "AB".
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) {
    OPENSSL_cleanse(&out[0], out.size());
    return false;
  }
  out.resize(out.size() - padding);
  bytes->swap(out);
  return true;
}

// OPENSSL_cleanse is used because a plain memset before destruction may be optimised away. The
// string keeps its length.
void Wipe(std::string* s) {
  if (!s->empty()) OPENSSL_cleanse(&(*s)[0], s->size());
}

}  // namespace

bool SealStoredSecret(const std::string& associated, const std::string& plain, std::string* stored,
                      std::string* why) {
  std::string sealed;
  if (!platform::ProtectForCurrentUser(plain, associated, &sealed, why)) return false;
  const bool encoded = Base64Encode(sealed, *stored);
  Wipe(&sealed);
  return encoded;
}

StoredSecretForm OpenStoredSecret(const std::string& associated, const std::string& stored, std::string* plain,
                                  std::string* why) {
  // Version byte, nonce and tag: the least a sealed text decodes to.
  constexpr size_t kSealedOverhead = 1 + 12 + 16;
  std::string sealed;
  if (!DecodeBase64(stored, &sealed)) {
    *plain = stored;
    return StoredSecretForm::kPlain;
  }
  std::string opened;
  const bool ok = platform::UnprotectForCurrentUser(sealed, associated, &opened, why);
  // Taken before the wipe destroys the bytes. A digest of 32 hexadecimal digits is also valid
  // base64, but decodes to 24 bytes, fewer than the 29 needed here, so it is read as plain and not
  // as unreadable.
  const bool looks_sealed = sealed.size() >= kSealedOverhead && sealed[0] == 1;
  Wipe(&sealed);
  if (ok) {
    // The swap moves the caller's former text into `opened`, so the wipe that follows clears that
    // old text.
    plain->swap(opened);
    Wipe(&opened);
    return StoredSecretForm::kSealed;
  }
  if (looks_sealed) {
    plain->clear();
    return StoredSecretForm::kUnreadable;
  }
  *plain = stored;
  return StoredSecretForm::kPlain;
}

bool ProtectDigest(int uid, const std::string& digest, std::string* stored) {
  // Handled before sealing, because a sealed empty text would no longer be empty in the column.
  if (digest.empty()) {
    stored->clear();
    return true;
  }
  std::string why;
  if (!SealStoredSecret(std::to_string(uid), digest, stored, &why)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: password digest of uid %d not protected: %s",
                  "util::ProtectDigest", uid, why.c_str());
    return false;
  }
  return true;
}

std::string UnprotectDigest(int uid, const std::string& stored) {
  std::string digest, why;
  const StoredSecretForm form = OpenStoredSecret(std::to_string(uid), stored, &digest, &why);
  if (form == StoredSecretForm::kSealed) return digest;
  if (form == StoredSecretForm::kUnreadable) {
    // Sealed, but this user's key cannot open it (refused, missing or another
    // key): the password must be typed again.
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: stored digest of uid %d cannot be opened: %s",
                  "util::UnprotectDigest", uid, why.c_str());
  } else if (!why.empty()) {
    // A base64 text that did not open; also a legacy digest that happens to be valid base64.
    WriteLevelLog(LOG_LEVEL_DEBUG, "funs: '%s' stored digest of uid %d read as stored: %s", "util::UnprotectDigest",
                  uid, why.c_str());
  }
  return stored;
}

}  // namespace util
