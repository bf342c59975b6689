// Internal to the crash facility: small helpers that a signal handler may
// call: none allocates or takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
namespace detail {

// A text built in a fixed buffer; silently cut when full.
struct Text {
  char* data;
  size_t cap;
  size_t len = 0;
  Text(char* buffer, size_t size) : data(buffer), cap(size) { data[0] = '\0'; }
  void Add(const char* s) {
    while (*s && len + 1 < cap) data[len++] = *s++;
    data[len] = '\0';
  }
  void AddChar(char c) {
    if (len + 1 < cap) data[len++] = c;
    data[len] = '\0';
  }
  void AddNumber(uint64_t value, int width = 0) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (n < width) digits[n++] = '0';
    while (n) AddChar(digits[--n]);
  }
};

// Writes all of `data` (retrying after signals); false on an error.
bool WriteAll(int fd, const void* data, size_t size);

// Copies up to `size` bytes of this process's memory at `address`; returns
// how many could be read (an unmapped page ends the copy instead of faulting).
size_t ReadOwnMemory(uint64_t address, void* out, size_t size);

// Reads up to `cap` bytes of the file at `path`; returns how many were read.
size_t ReadFileInto(const char* path, char* out, size_t cap);

}  // namespace detail
}  // namespace platform
