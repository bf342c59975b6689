// What the chat-content fuzz targets share: the check that stops a run, and
// a table of codes each with the image "/e/" + code + suffix.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "facade/chat_content_context.h"

namespace fuzz_support {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline std::shared_ptr<const chat_content::EmotionTable> CodeTable(std::initializer_list<const wchar_t*> codes,
                                                                   const wchar_t* suffix) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  for (const wchar_t* code : codes) pairs.emplace_back(code, std::wstring(L"/e/") + code + suffix);
  return chat_content::EmotionTable::BothWays(pairs);
}

}  // namespace fuzz_support
