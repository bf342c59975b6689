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
  if (text[text.size() - 1] == '=') ++padding;
  if (text[text.size() - 2] == '=') ++padding;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    if (!IsBase64Char(text[i])) return false;
  }
  std::string out(text.size() / 4 * 3, '\0');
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

void Wipe(std::string* s) {
  if (!s->empty()) OPENSSL_cleanse(&(*s)[0], s->size());
}

}  // namespace

bool ProtectDigest(int uid, const std::string& digest, std::string* stored) {
  if (digest.empty()) {
    stored->clear();
    return true;
  }
  std::string sealed, why;
  if (!platform::ProtectForCurrentUser(digest, std::to_string(uid), &sealed, &why)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: password digest of uid %d not protected: %s",
                  "util::ProtectDigest", uid, why.c_str());
    return false;
  }
  const bool encoded = Base64Encode(sealed, *stored);
  Wipe(&sealed);
  return encoded;
}

std::string UnprotectDigest(int uid, const std::string& stored) {
  std::string sealed;
  if (!DecodeBase64(stored, &sealed)) return stored;
  std::string digest, why;
  const bool opened = platform::UnprotectForCurrentUser(sealed, std::to_string(uid), &digest, &why);
  Wipe(&sealed);
  if (!opened) {
    // Also a legacy digest that happens to be valid base64 lands here.
    WriteLevelLog(LOG_LEVEL_DEBUG, "funs: '%s' stored digest of uid %d read as stored: %s", "util::UnprotectDigest",
                  uid, why.c_str());
    return stored;
  }
  return digest;
}

}  // namespace util
