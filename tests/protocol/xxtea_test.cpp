// The body cipher: sizes, round trips, the decryption bounds and key use.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/xxtea.h"

namespace {

using util::XxteaKey;

// Checks the body cipher from reading the key down to the raw block step. Plain bytes are packed
// into 32-bit words with the length last, enciphered and written back as bytes; decryption undoes
// this and cuts the result to the stored length. Random inputs come from generators with fixed
// seeds, so each run sees the same data. A rejected key is recorded as a failure here and replaced
// by a default one, so the calling test still runs on.
XxteaKey KeyOf(const std::string& bytes) {
  auto key = util::XxteaKeyFromSessionKey(bytes);
  EXPECT_TRUE(key.has_value());
  return key.value_or(XxteaKey{});
}

std::string RandomBytes(std::mt19937* rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((*rng)() & 0xFF);
  return s;
}

TEST(Xxtea, KeyIsTheFirstSixteenBytesLittleEndian) {
  EXPECT_FALSE(util::XxteaKeyFromSessionKey("0123456789abcde").has_value());
  // The explicit length 20 is 16 key bytes plus "tail", which must not affect the key. The first
  // byte lands in the lowest bits, so 01 02 03 04 reads as 0x04030201.
  const XxteaKey k = KeyOf(std::string("\x01\x02\x03\x04" "\x05\x06\x07\x08" "\x09\x0a\x0b\x0c"
                                       "\x0d\x0e\x0f\x10" "tail", 20));
  EXPECT_EQ(k.k[0], 0x04030201u);
  EXPECT_EQ(k.k[1], 0x08070605u);
  EXPECT_EQ(k.k[2], 0x0c0b0a09u);
  EXPECT_EQ(k.k[3], 0x100f0e0du);
}

TEST(Xxtea, CiphertextIsWholeWordsPlusTheLengthWord) {
  const XxteaKey key = KeyOf("0123456789abcdef");
  // The size is the plain length rounded up to whole words, plus one word: 5 bytes take 2 words,
  // and with the length word that is 3 * 4 = 12.
  const std::vector<std::pair<size_t, size_t>> sizes = {
      {1, 8}, {4, 8}, {5, 12}, {8, 12}, {9, 16}, {1199996, 1200000}};
  for (const auto& [plain, cipher] : sizes) {
    const std::string body(plain, 'a');
    EXPECT_EQ(util::XxteaEncrypt(body.data(), body.size(), key).size(), cipher) << plain;
  }
}

TEST(Xxtea, PackingPutsTheLengthLast) {
  const std::vector<uint32_t> words = util::XxteaBytesToWordsWithLength("\x01\x02\x03\x04\x05", 5);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0x00000005u);  // unused high bytes are 0
  EXPECT_EQ(words[2], 5u);
  std::vector<uint32_t> whole;
  util::XxteaBytesToWords(&whole, "\x01\x02\x03\x04\x05\x06\x07", 7);
  EXPECT_EQ(whole.size(), 1u);
}

TEST(Xxtea, RoundTripsAndAWrongKeyNeverFails) {
  std::mt19937 rng(5);
  const XxteaKey key = KeyOf("0123456789abcdef");
  const XxteaKey other = KeyOf("fedcba9876543210");
  for (size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 64u, 1000u, 200005u}) {
    const std::string plain = RandomBytes(&rng, n);
    const std::string cipher = util::XxteaEncrypt(plain.data(), plain.size(), key);
    EXPECT_NE(cipher.substr(0, n), plain);
    EXPECT_EQ(util::XxteaDecrypt(cipher.data(), cipher.size(), key), plain) << n;
    // Nothing reports a wrong key; the caller just gets other bytes or an empty body, so only the
    // size bound can be checked.
    const std::string garbage = util::XxteaDecrypt(cipher.data(), cipher.size(), other);
    EXPECT_LE(garbage.size(), cipher.size());
  }
}

// Every length from 0 to 64, random words and keys: n = floor(length/4) words
// are read, at most 4n bytes come out, fewer than two words are not
// deciphered, and a stored length above 4n gives an empty body.
TEST(Xxtea, DecryptionBoundsForEveryShortLength) {
  std::mt19937 rng(11);
  for (size_t length = 0; length <= 64; ++length) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(std::to_string(length) + "/" + std::to_string(round));
      const XxteaKey key = KeyOf(RandomBytes(&rng, 16));
      const size_t n = length / 4;
      // Plain words whose last word is sometimes a fitting length.
      std::vector<uint32_t> words(n);
      for (uint32_t& w : words) w = rng();
      // Even rounds draw 0 to 4n + 3, so with n = 2 the values 0 to 8 fit and 9 to 11 are just too
      // long. Odd rounds keep a full 32-bit value, which is nearly always too long.
      if (n > 0 && round % 2 == 0) words[n - 1] = rng() % (4 * n + 4);
      const std::vector<uint32_t> plain_words = words;
      if (n > 1) util::XxteaBlock(words.data(), static_cast<long>(n), key);

      // The input: the words, then up to three stray bytes.
      std::string input(length, '\0');
      for (size_t i = 0; i < n * 4; ++i)
        input[i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
      for (size_t i = n * 4; i < length; ++i) input[i] = static_cast<char>(rng());

      const std::string out = util::XxteaDecrypt(input.data(), input.size(), key);
      // This has to come before the read of plain_words[n - 1], which has no element when n is 0.
      if (n == 0) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      const uint32_t stored = plain_words[n - 1];
      if (stored > 4 * n) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      // A stored length of exactly 4n is allowed, so the output can include the bytes of the
      // length word itself.
      ASSERT_EQ(out.size(), stored);
      for (size_t i = 0; i < stored; ++i)
        ASSERT_EQ(static_cast<uint8_t>(out[i]),
                  static_cast<uint8_t>(plain_words[i / 4] >> (8 * (i % 4))));
    }
  }
}

TEST(Xxtea, ShortBodiesAreReadWithoutDeciphering) {
  const XxteaKey key = KeyOf("0123456789abcdef");
  // 4 to 7 bytes: one word, read as the length of itself.
  EXPECT_EQ(util::XxteaDecrypt("\x03\x00\x00\x00", 4, key), std::string("\x03\x00\x00", 3));
  EXPECT_EQ(util::XxteaDecrypt("\x04\x00\x00\x00zzz", 7, key), std::string("\x04\x00\x00\x00", 4));
  EXPECT_EQ(util::XxteaDecrypt("\x05\x00\x00\x00", 4, key), "");
  EXPECT_EQ(util::XxteaDecrypt("abc", 3, key), "");
}

TEST(Xxtea, BlockLeavesOneWordAlone) {
  const XxteaKey key = KeyOf("0123456789abcdef");
  for (long n : {-1L, 0L, 1L}) {
    uint32_t w[1] = {0x12345678};
    util::XxteaBlock(w, n, key);
    EXPECT_EQ(w[0], 0x12345678u);
  }
  uint32_t v[2] = {1, 2};
  util::XxteaBlock(v, 2, key);
  EXPECT_FALSE(v[0] == 1 && v[1] == 2);
  // A negative count deciphers that many words, so -2 undoes the call with 2.
  util::XxteaBlock(v, -2, key);
  EXPECT_EQ(v[0], 1u);
  EXPECT_EQ(v[1], 2u);
}

}  // namespace
