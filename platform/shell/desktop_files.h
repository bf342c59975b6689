// Local files handed to the desktop: opening a file with the application its
// type is associated with, showing a file in its folder, and telling whether
// opening a file would run a program. Paths are UTF-8 and always reach the
// other program as one argument (argv or a D-Bus string); no shell is used.
#pragma once

#include <string>

namespace platform {

enum class DesktopOpenResult {
  kOpened,         // the opener started
  kNoApplication,  // the desktop has no application for the file's type
  kFailed,         // anything else (no opener, spawn failure)
};

// Opens `path` with xdg-open. kNoApplication when `xdg-mime query default`
// names nothing for the file's type (see HasDefaultApplication); when the
// type cannot be told the opener is tried. Blocks up to `timeout_ms` for each
// type query: call it off the UI thread.
DesktopOpenResult OpenFileWithDesktop(const std::string& path, int timeout_ms = 5000);

// Shows `path` selected in its folder: org.freedesktop.FileManager1.ShowItems
// on the session bus ($DBUS_SESSION_BUS_ADDRESS, a private connection per
// call) when a file manager answers it within `timeout_ms`, else the
// containing folder opened with xdg-open. True when either was handed over.
// Blocks up to `timeout_ms` on the bus.
bool ShowFileInFolder(const std::string& path, int timeout_ms = 5000);

// The "file://" URI of an absolute path: every byte outside the unreserved
// set and "/" percent-encoded.
std::string FileUri(const std::string& path);

// True when opening the file would run it: a regular file with an execute
// bit, a type that runs when opened (.desktop, .sh, .run, .AppImage, .jar,
// .py, .pl, .exe, .com, .bat, .cmd, .msi, .pif, .scf, .scr, any letter
// case), or a regular file that starts with "#!". Reads at most two bytes.
bool IsRunnableFile(const std::string& path);

}  // namespace platform
