// The user's web browser: the first usable entry of $BROWSER (a ":"-separated
// list of commands, each split at blanks, where "%s" stands for the address),
// else xdg-open.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The argument vector that opens `address`, the address being one element
// (substituted for "%s", else appended); empty when no browser is found.
std::vector<std::string> BrowserCommand(const std::string& address);

// The path of the browser program that BrowserCommand would run, or empty.
std::string BrowserProgram();

}  // namespace platform
