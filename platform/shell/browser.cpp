#include "platform/shell/browser.h"

#include <cstdlib>

#include "platform/shell/spawn.h"

namespace platform {
namespace {

std::vector<std::string> SplitBlanks(const std::string& text) {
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

// "%s" becomes the address and "%%" a percent sign; true when "%s" was seen.
bool Substitute(const std::string& word, const std::string& address, std::string* out) {
  bool used = false;
  out->clear();
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 's' || word[i + 1] == '%')) {
      if (word[i + 1] == 's') {
        *out += address;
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

// The first entry whose program exists, with its path in front.
std::vector<std::string> ChosenCommand() {
  const char* env = std::getenv("BROWSER");
  const std::string list = env != nullptr ? env : "";
  size_t start = 0;
  while (start <= list.size()) {
    const size_t colon = list.find(':', start);
    std::vector<std::string> words =
        SplitBlanks(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (!words.empty()) {
      const std::string program = FindProgram(words[0]);
      if (!program.empty()) {
        words[0] = program;
        return words;
      }
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  const std::string opener = FindProgram("xdg-open");
  if (opener.empty()) return {};
  return {opener};
}

}  // namespace

std::vector<std::string> BrowserCommand(const std::string& address) {
  std::vector<std::string> command = ChosenCommand();
  if (command.empty()) return command;
  bool placed = false;
  for (size_t i = 1; i < command.size(); ++i) {
    std::string word;
    placed = Substitute(command[i], address, &word) || placed;
    command[i] = word;
  }
  if (!placed) command.push_back(address);
  return command;
}

std::string BrowserProgram() {
  const std::vector<std::string> command = ChosenCommand();
  return command.empty() ? std::string() : command[0];
}

}  // namespace platform
