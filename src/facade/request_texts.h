// Texts and checks shared by COvAPI's blocking requests (sign-in,
// verification codes). Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace facade_texts {

// A wide text that has a UTF-8 form: no lone surrogate, nothing past U+10FFFF.
inline bool HasUtf8Form(const std::wstring& text) {
  for (const wchar_t c : text) {
    const auto u = static_cast<uint32_t>(c);
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return false;
  }
  return true;
}

// The user's text for a connection failure of a blocking request; empty for
// any other result.
inline std::wstring ConnectionFailureText(int result) {
  switch (result) {
    case -999: return L"无法连接服务器！";
    case -998: return L"服务器连接超时！";
    case -997:
    case -996:
    case -995: return L"服务器连接异常！";
    default: return std::wstring();
  }
}

}  // namespace facade_texts
