// The client library's command line as the portable starter writes it: the
// markers "--portable" and "--singleton" and the keys userdir="..." and
// tempdir="...", all found as plain, case-sensitive substrings anywhere in the
// text; only a key's first occurrence counts, and its value runs from the
// quote after '=' to the next quote (none: no value).
#pragma once

#include <string>

namespace orv::winclient::ui::ctrl {

struct ClientCommandLine {
  bool portable = false;
  bool singleton = false;
  std::string user_dir;  // empty: none given (also for "" and a missing closing quote)
  std::string temp_dir;
};

ClientCommandLine ParseClientCommandLine(const std::string& line);

// The value of key="value" in `line`: the text between the quote right after
// the key's first occurrence and the next quote; empty without a closing quote.
std::string ScanQuotedValue(const std::string& line, const std::string& key);

// The folder a value names: empty gives `fallback`; a value not starting with
// "/" lies under `module_folder`; an absolute one is used as it is. Joined
// with exactly one "/".
std::string ResolveClientFolder(const std::string& value, const std::string& module_folder,
                                const std::string& fallback);

// "<base>/<name>" with exactly one "/" between them (trailing ones of base dropped).
std::string JoinFolder(const std::string& base, const std::string& name);

}  // namespace orv::winclient::ui::ctrl
