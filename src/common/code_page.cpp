/*
 * Converts narrow text between the ANSI code page and UTF-8 in place; the public functions share
 * one helper, which cuts the text at its first NUL both before and after the conversion.
 */
#include "common/code_page.h"

#include <cstring>

#include "platform/codepage/code_page.h"

namespace util {
namespace {

std::string ConvertToFirstNul(const std::string& text, int from, int to) {
  const std::string head(text.c_str());  // callers hand over NUL-terminated text
  std::string out = platform::ConvertCodePage(head, from, to);
  // A NUL that the conversion itself produced ends the text too, so size() and strlen() agree.
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace

int AnsiToUtf8InPlace(std::string& text) {
  if (!text.empty())
    text = ConvertToFirstNul(text, platform::AnsiCodePage(), platform::kCodePageUtf8);
  return static_cast<int>(text.size());
}

int Utf8ToAnsiInPlace(std::string& text) {
  if (!text.empty())
    text = ConvertToFirstNul(text, platform::kCodePageUtf8, platform::AnsiCodePage());
  return static_cast<int>(text.size());
}

std::string Utf8ToAnsiCopy(const std::string& text) {
  std::string copy = text;
  Utf8ToAnsiInPlace(copy);
  return copy;
}

}  // namespace util
