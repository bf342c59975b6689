/*
 * Keeps one .desktop file per name in the user's autostart folder. Writing, removing and testing
 * all go through AutostartEntryPath, which reads the environment anew, so the three meet at the
 * same file only while XDG_CONFIG_HOME and HOME stay unchanged. A write makes the folder, escapes
 * the values and replaces the file; an empty path ends the operation before the file system is
 * touched.
 */
#include "platform/shell/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fs/whole_file.h"

namespace platform {

namespace {

bool IsAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (IsAbsolute(xdg)) return xdg;
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return std::string(home) + "/.config";
  return "";
}

// mkdir -p with the given mode for the parts it makes.
int MakeFolders(const std::string& folder, mode_t mode) {
  // Cuts the path at successive slashes: "/a/b" gives "/a", then "/a/b" once find returns npos.
  // Starting at 1 skips the root.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    // EEXIST also comes for a plain file in the way; the stat after the loop turns that into
    // -ENOTDIR.
    if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return -errno;
    if (slash == std::string::npos) break;
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return -errno;
  return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
}

}  // namespace

std::string AutostartEntryPath(const std::string& name) {
  const std::string config = ConfigFolder();
  if (config.empty()) return "";
  return config + "/autostart/" + name + ".desktop";
}

std::string DesktopExecQuote(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::string DesktopStringEscape(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

int WriteAutostartEntry(const std::string& name, const std::string& display_name,
                        const std::string& exec_line) {
  const std::string path = AutostartEntryPath(name);
  if (path.empty()) return -ENOENT;
  const int made = MakeFolders(path.substr(0, path.rfind('/')), 0700);
  if (made != 0) return made;
  // exec_line gets a second layer of escaping: a quoted "\$" is stored as "\\$", since a reader
  // undoes string escapes before Exec quoting.
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + DesktopStringEscape(display_name) +
                           "\nExec=" + DesktopStringEscape(exec_line) + "\nTerminal=false\n";
  return ReplaceFileContents(path, text);
}

int RemoveAutostartEntry(const std::string& name) {
  const std::string path = AutostartEntryPath(name);
  if (path.empty()) return -ENOENT;
  return unlink(path.c_str()) == 0 ? 0 : -errno;
}

bool AutostartEntryExists(const std::string& name) {
  const std::string path = AutostartEntryPath(name);
  struct stat st;
  // lstat counts a dangling link as present, matching unlink, which removes the link itself.
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

}  // namespace platform
