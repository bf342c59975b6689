/*
 * Formats printf-style text, first into a stack buffer and, when that is too small, again into a
 * string sized from the first pass.
 */
#include "common/string_format.h"

#include <cstdio>

std::string StringFormatV(const char* format, va_list args) {
  char small[256];
  // The first pass uses up its va_list, so args is kept for the second.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string StringFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = StringFormatV(format, args);
  va_end(args);
  return out;
}
