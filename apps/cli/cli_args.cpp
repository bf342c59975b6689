/*
 * Sorts a command's words into positionals, options and flags in one pass from left to right, and
 * turns single words into numbers for callers that ask. ParseArgs stops at the first fault, so out
 * may be half filled after a refusal and is to be read only after true. ParseWholeNumber works on
 * text that ParseArgs has already let through, and leaves value untouched when it refuses.
 */
#include "cli_args.h"

#include <cerrno>
#include <cstdlib>

namespace cli {

bool ParseArgs(const std::vector<std::string>& args, const std::vector<const char*>& names,
               const std::vector<const char*>& options, ParsedArgs* out, std::string* why) {
  return ParseArgs(args, names, options, {}, out, why);
}

bool ParseArgs(const std::vector<std::string>& args, const std::vector<const char*>& names,
               const std::vector<const char*>& options, const std::vector<const char*>& flags, ParsedArgs* out,
               std::string* why) {
  // A last name ending in "..." lifts the upper limit: {"UID..."} takes 7 8 9 as three
  // positionals, while {"SID"} refuses a second word.
  const bool variadic = !names.empty() && std::string(names.back()).size() > 3 &&
                        std::string(names.back()).compare(std::string(names.back()).size() - 3, 3, "...") == 0;
  out->positional.clear();
  out->options.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      // Without '=' eq is npos and substr takes the whole word; "--timeout=5" gives the name
      // "--timeout" and the value "5".
      const size_t eq = word.find('=');
      const std::string name = word.substr(0, eq);
      bool flag = false;
      for (const char* f : flags) flag = flag || name == f;
      if (flag) {
        if (eq != std::string::npos) {
          *why = name + " takes no value";
          return false;
        }
        if (out->Has(name)) {
          *why = name + " given twice";
          return false;
        }
        out->options[name] = "";
        continue;
      }
      bool known = false;
      for (const char* o : options) known = known || name == o;
      if (!known) {
        *why = "unknown option " + name;
        return false;
      }
      if (out->Has(name)) {
        *why = name + " given twice";
        return false;
      }
      if (eq != std::string::npos) {
        out->options[name] = word.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next word is the value even when it starts with "--"; ++i keeps the loop from
        // reading it again.
        out->options[name] = args[++i];
      } else {
        *why = name + " needs a value";
        return false;
      }
      if (out->options[name].empty()) {
        *why = name + " needs a value";
        return false;
      }
      continue;
    }
    if (out->positional.size() == names.size() && !variadic) {
      *why = "unexpected word '" + word + "'";
      return false;
    }
    out->positional.push_back(word);
  }
  // A variadic name counts as one here, so "UID..." still needs at least one word.
  if (out->positional.size() < names.size()) {
    *why = std::string("missing ") + names[out->positional.size()];
    return false;
  }
  return true;
}

bool ParseWholeNumber(const std::string& text, long long min, long long max, const std::string& what,
                      long long* value, std::string* why) {
  const std::string range = what + " must be a whole number from " + std::to_string(min) + " to " +
                            std::to_string(max);
  bool digits = !text.empty();
  // strtoll alone would skip leading blanks and accept a plus sign, so the characters are checked
  // first.
  for (size_t i = 0; i < text.size(); ++i)
    digits = digits && ((text[i] >= '0' && text[i] <= '9') || (i == 0 && text[i] == '-' && text.size() > 1));
  if (!digits) {
    *why = range;
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // On overflow strtoll returns the nearest limit, which may itself lie within [min, max], so
  // errno has to be asked too.
  if (errno == ERANGE || *end != '\0' || parsed < min || parsed > max) {
    *why = range;
    return false;
  }
  *value = parsed;
  return true;
}

}  // namespace cli
