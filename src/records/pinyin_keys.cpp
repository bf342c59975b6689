#include "records/pinyin_keys.h"

#include <cstdint>
#include <vector>

#include "records/pinyin_table.h"

namespace {

using Readings = std::vector<std::string>;

void AppendTableReadings(unsigned code_point, std::vector<Readings>& chars) {
  Readings readings;
  const char* entry = kPinyinReadings[code_point - kPinyinFirstCodePoint];
  const char* start = entry;
  for (const char* p = entry;; ++p) {
    if (*p == '|' || *p == '\0') {
      readings.emplace_back(start, p);
      if (*p == '\0') break;
      start = p + 1;
    }
  }
  chars.push_back(std::move(readings));
}

// One list of readings per character, in text order. The walk ends at the end
// of the text, at a zero byte (a cut-off character is dropped) and at a byte
// that cannot start a character.
std::vector<Readings> SplitName(const std::string& name) {
  std::vector<Readings> chars;
  const size_t size = name.size();
  size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead == 0) break;
    size_t length;
    if (lead < 0x80) length = 1;
    else if ((lead & 0xE0) == 0xC0) length = 2;
    else if ((lead & 0xF0) == 0xE0) length = 3;
    else if ((lead & 0xF8) == 0xF0) length = 4;
    else if ((lead & 0xFC) == 0xF8) length = 5;
    else if ((lead & 0xFE) == 0xFC) length = 6;
    else break;  // a continuation byte, 0xFE or 0xFF
    if (i + length > size) break;
    bool cut = false;
    for (size_t k = 1; k < length; ++k) {
      if (name[i + k] == '\0') cut = true;
    }
    if (cut) break;
    if (length == 3) {
      const unsigned code_point = ((lead & 0x0Fu) << 12) |
                                  ((static_cast<unsigned char>(name[i + 1]) & 0x3Fu) << 6) |
                                  (static_cast<unsigned char>(name[i + 2]) & 0x3Fu);
      if (code_point >= kPinyinFirstCodePoint && code_point <= kPinyinLastCodePoint) {
        AppendTableReadings(code_point, chars);
        i += length;
        continue;
      }
      if ((code_point >= 0xFF01 && code_point <= 0xFF5E) || code_point == 0x3000) {
        i += length;  // full-width forms and the ideographic space leave no trace
        continue;
      }
    }
    chars.push_back(Readings{name.substr(i, length)});
    i += length;
  }
  return chars;
}

// Every combination of one reading per character, the last character varying
// fastest, until the total length of the combinations exceeds the budget (the
// combination that crosses it is kept).
std::vector<std::string> Combine(const std::vector<Readings>& chars, bool initials,
                                 uint64_t budget) {
  std::vector<std::string> combinations;
  std::vector<size_t> choice(chars.size(), 0);
  uint64_t total = 0;
  for (;;) {
    std::string combination;
    for (size_t c = 0; c < chars.size(); ++c) {
      const std::string& reading = chars[c][choice[c]];
      if (!initials) {
        combination += reading;
      } else if (static_cast<unsigned char>(reading[0]) < 0x80) {
        combination += reading[0];
      }
    }
    total += combination.size();
    combinations.push_back(std::move(combination));
    if (total > budget) break;
    // Advance the odometer: the last character with an untried reading moves on.
    size_t c = chars.size();
    while (c > 0 && choice[c - 1] + 1 == chars[c - 1].size()) {
      choice[--c] = 0;
    }
    if (c == 0) break;
    ++choice[c - 1];
  }
  return combinations;
}

void AppendKeys(const std::vector<std::string>& combinations, std::string& out, unsigned limit) {
  for (const auto& key : combinations) {
    out += key;
    out += '|';
    if (out.size() > limit) break;
  }
}

}  // namespace

void PinyinKeys(const std::string& name, std::string& full_keys, std::string& initials,
                unsigned limit) {
  const std::vector<Readings> chars = SplitName(name);
  if (chars.empty()) return;
  const uint64_t budget = 2ull * limit;
  AppendKeys(Combine(chars, false, budget), full_keys, limit);
  AppendKeys(Combine(chars, true, budget), initials, limit);
}
