// Command lines of the installation's settings and of $BROWSER: words split
// at blanks (no quoting), with "%s" standing for the one argument that the
// caller fills in.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> SplitCommandWords(const std::string& text);

// "%s" in `word` becomes `argument` and "%%" a percent sign; true when "%s"
// was seen.
bool SubstituteArgument(const std::string& word, const std::string& argument, std::string* out);

// The words of `command` with `argument` put where a later word says "%s",
// else appended as the last argument; empty for an empty command. The
// argument stays one element whatever it holds.
std::vector<std::string> CommandWithArgument(const std::string& command, const std::string& argument);

}  // namespace platform
