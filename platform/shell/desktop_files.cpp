/*
 * Hands local files to other desktop programs and tells whether opening one would run code.
 * ShowFileInFolder turns the path into a URI and asks the file manager over D-Bus; when that
 * brings no reply it opens the parent folder through xdg-open. OpenFileWithDesktop asks for a
 * default application first and then spawns the opener. IsRunnableFile stands apart: neither
 * opening function consults it, so that check is left to their callers.
 */
#include "platform/shell/desktop_files.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/shell/document_launch.h"
#include "platform/shell/spawn.h"

namespace platform {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot in a folder name is no extension: "/a.d/file" gives an empty text.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// One ShowItems call over a private connection to the session bus.
bool CallShowItems(const std::string& uri, int timeout_ms) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return false;
  DBusError error;
  dbus_error_init(&error);
  // A private connection is not shared through libdbus, so it can be closed below without
  // affecting other users of the bus in this process.
  DBusConnection* connection = dbus_connection_open_private(address, &error);
  if (connection == nullptr) {
    dbus_error_free(&error);
    return false;
  }
  // A private connection of ours must never end the process when it drops.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  bool shown = false;
  if (dbus_bus_register(connection, &error)) {
    DBusMessage* call =
        dbus_message_new_method_call(kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems");
    if (call != nullptr) {
      const char* item = uri.c_str();
      const char* startup_id = "";
      DBusMessageIter args, array;
      dbus_message_iter_init_append(call, &args);
      // ShowItems takes an array of URIs and a startup id. The && chain stops at the first step
      // that fails for lack of memory, and nothing is sent then.
      bool built = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array) &&
                   dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &item) &&
                   dbus_message_iter_close_container(&args, &array) &&
                   dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &startup_id);
      if (built) {
        // An error reply comes back as null, just like a timeout, so both lead to the xdg-open
        // fallback.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, timeout_ms, &error);
        if (reply != nullptr) {
          shown = true;
          dbus_message_unref(reply);
        }
      }
      dbus_message_unref(call);
    }
  }
  dbus_error_free(&error);
  // libdbus requires a private connection to be closed before its last reference is dropped.
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
  return shown;
}

}  // namespace

DesktopOpenResult OpenFileWithDesktop(const std::string& path, int timeout_ms) {
  if (HasDefaultApplication(path, timeout_ms) == 0) return DesktopOpenResult::kNoApplication;
  // The opener may wait for the application it starts: it is not our child.
  return SpawnDetached({"xdg-open", path}) > 0 ? DesktopOpenResult::kOpened : DesktopOpenResult::kFailed;
}

std::string FileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, so that the shift yields an index from 0 to 15: byte 0xC3 becomes "%C3", a blank
  // "%20".
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

bool ShowFileInFolder(const std::string& path, int timeout_ms) {
  if (path.empty()) return false;
  if (CallShowItems(FileUri(path), timeout_ms)) return true;
  return SpawnDetached({"xdg-open", ParentFolder(path)}) > 0;
}

bool IsRunnableFile(const std::string& path) {
  static const char* const kRunnable[] = {".desktop", ".sh",  ".run", ".appimage", ".jar",
                                          ".py",      ".pl",  ".exe", ".com",      ".bat",
                                          ".cmd",     ".msi", ".pif", ".scf",      ".scr"};
  // The name is judged before the disk is read, so "x.SH" counts as runnable even when no such
  // file exists.
  const std::string ext = LowerExtension(path);
  for (const char* known : kRunnable) {
    if (ext == known) return true;
  }
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  // O_NONBLOCK keeps the open from hanging should the path have become a FIFO since the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char head[2] = {0, 0};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  return got == 2 && head[0] == '#' && head[1] == '!';
}

}  // namespace platform
