/*
 * Splits command text into words and fills one argument into them. CommandWithArgument splits
 * first and substitutes afterwards, so blanks inside the argument cannot create further words.
 */
#include "platform/shell/command_line.h"

namespace platform {

std::vector<std::string> SplitCommandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word), word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool SubstituteArgument(const std::string& word, const std::string& argument, std::string* out) {
  bool used = false;
  out->clear();
  for (size_t i = 0; i < word.size(); ++i) {
    // A "%" at the end or before another character is copied as it is; "%%s" yields a literal
    // "%s", because the pair is consumed together.
    if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 's' || word[i + 1] == '%')) {
      if (word[i + 1] == 's') {
        *out += argument;
        used = true;
      } else {
        out->push_back('%');
      }
      ++i;
    } else {
      out->push_back(word[i]);
    }
  }
  return used;
}

std::vector<std::string> CommandWithArgument(const std::string& command, const std::string& argument) {
  std::vector<std::string> words = SplitCommandWords(command);
  if (words.empty()) return words;
  bool placed = false;
  // Word 0 is the program and is left as written.
  for (size_t i = 1; i < words.size(); ++i) {
    std::string word;
    placed = SubstituteArgument(words[i], argument, &word) || placed;
    words[i] = word;
  }
  if (!placed) words.push_back(argument);
  return words;
}

}  // namespace platform
