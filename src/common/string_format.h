// printf-style formatting into a std::string.
#pragma once

#include <cstdarg>
#include <string>

// The formatted text, of any length; empty when the format cannot be applied.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
