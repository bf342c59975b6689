/*
 * Encrypts and decrypts byte strings with XXTEA. Encryption packs the bytes into words, appends
 * their length as one more word, enciphers the array in place and writes it out as bytes.
 * Decryption reverses these steps and uses the recovered last word to cut off the padding. Each
 * call works on its own buffers.
 */
#include "protocol/xxtea.h"

#include <cstring>

namespace util {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

// The bytes 01 02 03 04 give 0x04030201. Widening before the shift keeps a high top byte out of
// the sign bit of an int.
uint32_t LoadLe(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// On little-endian hosts StoreWords copies directly and nothing calls this, hence the attribute.
[[maybe_unused]] void StoreLe(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Whole words between memory and host order; the copy is exact on
// little-endian hosts.
void LoadWords(uint32_t* words, const unsigned char* bytes, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
  if (count) std::memcpy(words, bytes, count * 4);
#else
  for (size_t i = 0; i < count; ++i) words[i] = LoadLe(bytes + 4 * i);
#endif
}

void StoreWords(unsigned char* bytes, const uint32_t* words, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (count) std::memcpy(bytes, words, count * 4);
#else
  for (size_t i = 0; i < count; ++i) StoreLe(bytes + 4 * i, words[i]);
#endif
}

// y is the word after the one being changed and z the word before it, wrapping round at the ends.
// Both p & 3 and e lie in 0..3, so the key index does too.
inline uint32_t Mix(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e,
                    const uint32_t* k) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void Encipher(uint32_t* v, uint32_t n, const uint32_t* k) {
  // Short inputs get more rounds: n = 2 gives 32, n = 53 or more gives 6. n must be at least 2,
  // which XxteaBlock ensures.
  uint32_t rounds = 6 + 52 / n;
  uint32_t sum = 0;
  uint32_t z = v[n - 1];
  while (rounds-- > 0) {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p = 0;
    for (; p < n - 1; ++p) {
      const uint32_t y = v[p + 1];
      z = v[p] += Mix(y, z, sum, p, e, k);
    }
    // p is now n - 1, and the neighbour after the last word is the first one, already changed in
    // this round.
    const uint32_t y = v[0];
    z = v[n - 1] += Mix(y, z, sum, p, e, k);
  }
}

void Decipher(uint32_t* v, uint32_t n, const uint32_t* k) {
  uint32_t rounds = 6 + 52 / n;
  // Starts at the sum Encipher ended with, modulo 2^32, and walks both rounds and words backwards,
  // so each Mix sees the same neighbours as when enciphering.
  uint32_t sum = rounds * kDelta;
  uint32_t y = v[0];
  while (rounds-- > 0) {
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p = n - 1;
    for (; p > 0; --p) {
      const uint32_t z = v[p - 1];
      y = v[p] -= Mix(y, z, sum, p, e, k);
    }
    const uint32_t z = v[n - 1];
    y = v[0] -= Mix(y, z, sum, p, e, k);
    sum -= kDelta;
  }
}

}  // namespace

std::optional<XxteaKey> XxteaKeyFromSessionKey(const std::string& session_key) {
  if (session_key.size() < 16) return std::nullopt;
  XxteaKey key;
  const auto* bytes = reinterpret_cast<const unsigned char*>(session_key.data());
  for (int i = 0; i < 4; ++i) key.k[i] = LoadLe(bytes + 4 * i);
  return key;
}

std::vector<uint32_t> XxteaBytesToWordsWithLength(const void* data, size_t length) {
  const size_t data_words = (length + 3) / 4;
  std::vector<uint32_t> words(data_words + 1, 0);
  const auto* bytes = static_cast<const unsigned char*>(data);
  const size_t whole = length / 4;
  LoadWords(words.data(), bytes, whole);
  // Five bytes fill one whole word; the fifth lands in the low byte of words[1], and words[2]
  // holds the length 5.
  for (size_t i = whole * 4; i < length; ++i) words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
  words[data_words] = static_cast<uint32_t>(length);
  return words;
}

void XxteaBytesToWords(std::vector<uint32_t>* words, const void* data, size_t length) {
  words->assign(length / 4, 0);
  LoadWords(words->data(), static_cast<const unsigned char*>(data), words->size());
}

void XxteaBlock(uint32_t* words, long n, const XxteaKey& key) {
  if (n > 1) {
    Encipher(words, static_cast<uint32_t>(n), key.k);
  } else if (n < -1) {
    Decipher(words, static_cast<uint32_t>(-n), key.k);
  }
}

std::string XxteaWordsToString(const uint32_t* words, size_t n) {
  if (n == 0) return std::string();
  const uint64_t stored = words[n - 1];
  // Compared in 64 bits, so 4 * n cannot wrap. All n words are written before the cut: with n = 3
  // and a last word of 5, 12 bytes shrink to 5.
  if (stored > 4 * static_cast<uint64_t>(n)) return std::string();
  std::string out(4 * n, '\0');
  StoreWords(reinterpret_cast<unsigned char*>(&out[0]), words, n);
  out.resize(static_cast<size_t>(stored));
  return out;
}

std::string XxteaEncrypt(const void* data, size_t length, const XxteaKey& key) {
  // Empty input becomes the single word 0, which XxteaBlock leaves alone, so the result is four
  // zero bytes.
  std::vector<uint32_t> words = XxteaBytesToWordsWithLength(data, length);
  XxteaBlock(words.data(), static_cast<long>(words.size()), key);
  std::string out(4 * words.size(), '\0');
  StoreWords(reinterpret_cast<unsigned char*>(&out[0]), words.data(), words.size());
  return out;
}

std::string XxteaDecrypt(const void* data, size_t length, const XxteaKey& key) {
  std::vector<uint32_t> words;
  XxteaBytesToWords(&words, data, length);
  // The negative count selects deciphering; the cast comes first because negating the unsigned
  // size would wrap.
  XxteaBlock(words.data(), -static_cast<long>(words.size()), key);
  return XxteaWordsToString(words.data(), words.size());
}

}  // namespace util

