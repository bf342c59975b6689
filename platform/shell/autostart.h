// Starting a program with the user's desktop session: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<name>.desktop ($HOME/.config when the variable
// is unset or not absolute). The entry exists or it does not; its presence is
// what "starts with the session" means.
#pragma once

#include <string>

namespace platform {

// The entry's path; empty when neither an absolute XDG_CONFIG_HOME nor an
// absolute HOME is set. Read from the environment at each call.
std::string AutostartEntryPath(const std::string& name);

// One argument of an Exec line, always in double quotes, with the characters
// that have a meaning inside them (" ` $ \) escaped and "%" doubled.
std::string DesktopExecQuote(const std::string& argument);

// A value as a desktop entry's string: "\" doubled, line breaks and tabs as
// "\n", "\r", "\t", so that the value stays one line.
std::string DesktopStringEscape(const std::string& value);

// Writes the entry (the folder is made as needed, the file replaced
// atomically) with Name=`display_name` and Exec=`exec_line` (an Exec value
// before string escaping, built with DesktopExecQuote). Returns 0 or -errno
// (-ENOENT when there is no config folder).
[[nodiscard]] int WriteAutostartEntry(const std::string& name, const std::string& display_name,
                                      const std::string& exec_line);
// Removes the entry: 0, -ENOENT when there was none, or another -errno.
[[nodiscard]] int RemoveAutostartEntry(const std::string& name);
// True when a file is at the entry's path.
bool AutostartEntryExists(const std::string& name);

}  // namespace platform
