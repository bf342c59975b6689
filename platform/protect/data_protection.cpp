/*
 * Seals text with AES-256-GCM under a key kept in a per-user folder, and opens it again. Both
 * directions fetch the key through CurrentKey, which caches it for the folder in use and loads
 * another when the folder changes. The sealed form is a version byte, the nonce, the ciphertext
 * and the tag, so both functions must agree on that layout. The folder setting and the cached key
 * share one mutex; the cipher work runs outside it on a copy of the key.
 */
#include "platform/protect/data_protection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/protect/user_key_file.h"

namespace platform {
namespace {

constexpr unsigned char kVersion = 1;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

std::mutex g_lock;
std::string g_folder_setting;  // guarded by g_lock
std::string g_key_folder;      // folder of g_key; guarded by g_lock
std::string g_key;             // guarded by g_lock

// A relative path in either variable is ignored, as it would depend on the working directory. The
// result is empty when neither variable is usable.
std::string DefaultFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/orvane";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/orvane";
  return {};
}

// The caller must hold g_lock.
std::string FolderLocked() { return g_folder_setting.empty() ? DefaultFolder() : g_folder_setting; }

// The key of the folder in use now, loaded once per folder.
bool CurrentKey(std::string* key, std::string* why) {
  // Held during loading too, so two threads of this process cannot both load or create the key at
  // once.
  std::lock_guard<std::mutex> hold(g_lock);
  const std::string folder = FolderLocked();
  if (g_key.empty() || g_key_folder != folder) {
    std::string loaded;
    if (!protect_detail::LoadOrCreateUserKey(folder, &loaded, why)) return false;
    // The old key is wiped before the swap, because afterwards its memory belongs to "loaded" and
    // is freed unwiped. A failed load returns earlier and leaves the cached key as it was.
    if (!g_key.empty()) OPENSSL_cleanse(&g_key[0], g_key.size());
    g_key.swap(loaded);
    g_key_folder = folder;
  }
  *key = g_key;
  return true;
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

void Wipe(std::string* s) {
  // OPENSSL_cleanse is used because a plain memset before freeing may be optimised away.
  if (!s->empty()) OPENSSL_cleanse(&(*s)[0], s->size());
}

void Say(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
}

}  // namespace

void SetProtectionKeyFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Nothing is loaded here: the next CurrentKey call sees that the folder differs and fetches the
  // key. An empty setting selects the default folder.
  g_folder_setting = folder;
}

std::string ProtectionKeyFolder() {
  std::lock_guard<std::mutex> hold(g_lock);
  return FolderLocked();
}

bool ProtectForCurrentUser(const std::string& plain, const std::string& associated,
                           std::string* sealed, std::string* why) {
  std::string key, reason;
  if (!CurrentKey(&key, &reason)) {
    if (why != nullptr) *why = reason;
    return false;
  }
  // The full size is reserved at once and the parts are written in place: 5 bytes of text give 1 +
  // 12 + 5 + 16 = 34.
  std::string out(1 + kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* base = reinterpret_cast<unsigned char*>(&out[0]);
  base[0] = kVersion;
  unsigned char* nonce = base + 1;
  unsigned char* body = nonce + kNonceBytes;
  int n = 0;
  Cipher ctx(EVP_CIPHER_CTX_new());
  // The chain stops at the first failure. Each seal draws a new random nonce, since GCM breaks
  // down if one repeats under the same key. The nonce length must be set before key and nonce are
  // given, the associated data goes in with a null output before the text, and the tag exists only
  // after the final step.
  const bool ok =
      ctx && RAND_bytes(nonce, kNonceBytes) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, Bytes(associated), static_cast<int>(associated.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), body, &n, Bytes(plain), static_cast<int>(plain.size())) == 1 &&
      static_cast<size_t>(n) == plain.size() &&
      EVP_EncryptFinal_ex(ctx.get(), body + n, &n) == 1 && n == 0 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, body + plain.size()) == 1;
  Wipe(&key);
  if (!ok) {
    Wipe(&out);
    Say(why, "cipher failed");
    return false;
  }
  sealed->swap(out);
  return true;
}

bool UnprotectForCurrentUser(const std::string& sealed, const std::string& associated,
                             std::string* plain, std::string* why) {
  // The shortest valid input is 29 bytes, which is a sealed empty text.
  if (sealed.size() < 1 + kNonceBytes + kTagBytes || Bytes(sealed)[0] != kVersion) {
    Say(why, "not in the sealed form");
    return false;
  }
  std::string key, reason;
  if (!CurrentKey(&key, &reason)) {
    if (why != nullptr) *why = reason;
    return false;
  }
  const unsigned char* nonce = Bytes(sealed) + 1;
  const unsigned char* body = nonce + kNonceBytes;
  const size_t body_size = sealed.size() - 1 - kNonceBytes - kTagBytes;
  std::string out(body_size, '\0');
  auto* dest = reinterpret_cast<unsigned char*>(&out[0]);
  unsigned char tag[kTagBytes];
  // Copied because the control call below takes a non-const pointer.
  std::copy(body + body_size, body + body_size + kTagBytes, tag);
  int n = 0;
  int last = 0;
  Cipher ctx(EVP_CIPHER_CTX_new());
  // The associated data must be the same bytes as when sealing. The final step compares the tag,
  // so until it succeeds the decrypted bytes are unproven.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, Bytes(associated), static_cast<int>(associated.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), dest, &n, body, static_cast<int>(body_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), dest + n, &last) == 1;
  Wipe(&key);
  if (!ok) {
    // Unproven text is wiped, and the caller's output stays untouched.
    Wipe(&out);
    Say(why, "sealed text does not open under this user's key");
    return false;
  }
  plain->swap(out);
  return true;
}

}  // namespace platform
