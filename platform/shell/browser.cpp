/*
 * Finds the browser command and fits the address into it. ChosenCommand walks $BROWSER until an
 * entry's first word resolves to a program, else falls back to xdg-open. BrowserCommand and
 * BrowserProgram both start from it, so they agree while the environment and the installed
 * programs stay the same.
 */
#include "platform/shell/browser.h"

#include <cstdlib>

#include "platform/shell/command_line.h"
#include "platform/shell/spawn.h"

namespace platform {
namespace {

// The first entry whose program exists, with its path in front.
std::vector<std::string> ChosenCommand() {
  const char* env = std::getenv("BROWSER");
  const std::string list = env != nullptr ? env : "";
  size_t start = 0;
  // With "<=" an empty list, or one ending in ":", makes a last pass that yields no words.
  while (start <= list.size()) {
    const size_t colon = list.find(':', start);
    std::vector<std::string> words =
        SplitCommandWords(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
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
    // The call stands left of "||" so that it runs for later words too; otherwise they would
    // become empty.
    placed = SubstituteArgument(command[i], address, &word) || placed;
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
