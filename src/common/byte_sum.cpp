#include "common/byte_sum.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace util {

namespace {

// Eight bytes at a time in four 16-bit lanes: each word adds at most 2 x 255
// to a lane, so 128 words fit before a lane could carry into the next one.
uint64_t SumWords(const unsigned char* p, size_t words) {
  constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  constexpr size_t kWordsPerRound = 128;
  uint64_t total = 0;
  while (words > 0) {
    const size_t round = std::min(words, kWordsPerRound);
    uint64_t lanes = 0;
    for (size_t i = 0; i < round; ++i, p += 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    words -= round;
    total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
  return total;
}

}  // namespace

unsigned char ByteSumModulo256(const void* data, size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint64_t total = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the sum of absolute differences against zero
  // adds each half's eight bytes into a 64-bit lane. Four sums side by side
  // keep the loads going while the additions complete.
  const __m128i zero = _mm_setzero_si128();
  const auto sum16 = [&zero](const unsigned char* at) {
    return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), zero);
  };
  __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
  for (; length >= 64; length -= 64, p += 64) {
    s0 = _mm_add_epi64(s0, sum16(p));
    s1 = _mm_add_epi64(s1, sum16(p + 16));
    s2 = _mm_add_epi64(s2, sum16(p + 32));
    s3 = _mm_add_epi64(s3, sum16(p + 48));
  }
  for (; length >= 16; length -= 16, p += 16) s0 = _mm_add_epi64(s0, sum16(p));
  const __m128i sums = _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3));
  uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  total = halves[0] + halves[1];
#endif
  total += SumWords(p, length / 8);
  p += length / 8 * 8;
  for (length %= 8; length > 0; --length) total += *p++;
  return static_cast<unsigned char>(total);
}

}  // namespace util
