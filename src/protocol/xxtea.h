// The body cipher: XXTEA (Corrected Block TEA, delta 0x9E3779B9, 6 + 52/n
// rounds) over little-endian 32-bit words, the plaintext length stored in the
// last word. Keyed by the first 16 bytes of a connection's session key.
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace util {

// k0..k3, each read little-endian from four key bytes.
struct XxteaKey {
  uint32_t k[4];
};

// The cipher key of a session key: its first 16 bytes, or nothing when the
// session key is shorter than 16 bytes (the body then travels in plain text).
std::optional<XxteaKey> XxteaKeyFromSessionKey(const std::string& session_key);

// Ciphertext of `length` bytes: 4 * (ceil(length / 4) + 1) bytes.
std::string XxteaEncrypt(const void* data, size_t length, const XxteaKey& key);

// Plaintext of `length` ciphertext bytes. Trailing bytes past a whole word are
// ignored; fewer than two words are not deciphered; a stored length beyond
// the words present gives an empty result. Never fails otherwise: a wrong key
// gives garbage of the stored length.
std::string XxteaDecrypt(const void* data, size_t length, const XxteaKey& key);

// The building blocks of the two above.
// ceil(length/4) + 1 words: the data little-endian (high bytes of the last
// data word 0), then the length.
std::vector<uint32_t> XxteaBytesToWordsWithLength(const void* data, size_t length);
// floor(length/4) little-endian words into `words` (resized to fit).
void XxteaBytesToWords(std::vector<uint32_t>* words, const void* data, size_t length);
// Enciphers n words in place for n > 1, deciphers -n words for n < -1, and
// leaves the words alone for n in -1..1.
void XxteaBlock(uint32_t* words, long n, const XxteaKey& key);
// The plaintext held by n deciphered words: the first L bytes, L being the last
// word; empty when n is 0 or L exceeds 4n.
std::string XxteaWordsToString(const uint32_t* words, size_t n);

}  // namespace util
