// Checking the words of a command: a fixed number of positional arguments
// and named options that each take one value ("--name VALUE" or
// "--name=VALUE"). Anything else is refused with a short reason.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cli {

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // "--timeout" -> "5"

  bool Has(const std::string& option) const { return options.count(option) != 0; }
};

// `names` are the positional arguments in order (all required, e.g. "KEY"),
// `options` the accepted option names. False with `why` set on a missing
// argument, a word too many, an unknown or repeated option or one without
// its value.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<const char*>& names,
               const std::vector<const char*>& options, ParsedArgs* out, std::string* why);
// The same with `flags`, options without a value ("--net": Has() is true), and
// a last name that ends in "..." ("UID...") taking one or more words.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<const char*>& names,
               const std::vector<const char*>& options, const std::vector<const char*>& flags, ParsedArgs* out,
               std::string* why);

// A whole decimal number within [min, max] (no sign for min >= 0, no blanks,
// no fraction). False with `why` naming `what` and the range otherwise.
bool ParseWholeNumber(const std::string& text, long long min, long long max, const std::string& what,
                      long long* value, std::string* why);

}  // namespace cli
