// The sum of a buffer's bytes modulo 256: the one-byte check value that
// direct transfers and resumable transfers keep per block.
#pragma once

#include <cstddef>

namespace util {

// Reads sixteen bytes at a time (eight without SSE2): a 200,000-byte block
// is summed on both sides of every transfer, once per block.
unsigned char ByteSumModulo256(const void* data, size_t length);

}  // namespace util
