// Base64 (RFC 4648, standard alphabet, "=" padding).
#pragma once

#include <string>

namespace util {

// Replaces out by the base64 text of the bytes; returns whether it is not empty
// (an empty input gives an empty text and false).
bool Base64Encode(const std::string& bytes, std::string& out);

}  // namespace util
