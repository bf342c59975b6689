/*
 * Stands in for the desktop during tests: it runs a private D-Bus daemon, answers ShowItems calls
 * on it from a background thread, and writes a shell script that logs its arguments. The bus has
 * to be up first, since the file manager connects to an address that is set only once the bus
 * socket exists. Results arrive from another thread or process, so the waiting methods poll the
 * recorded items or calls through one shared WaitUntil.
 */
#include "tests/support/desktop_doubles.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/shell/spawn.h"

namespace orvtest {
namespace {

bool WaitUntil(int timeout_ms, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      // For "a%20b" the '%' is at 1, "20" becomes a space, and i moves to 3 so that the loop goes
      // on at "b". A '%' with fewer than two characters after it is copied as it is.
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

PrivateSessionBus::PrivateSessionBus(const std::string& folder) {
  const std::string socket = folder + "/bus";
  const std::string config = folder + "/bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path="
                        << socket
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  // --nofork keeps the daemon in the spawned process, so pid_ is the one to signal and reap.
  const int pid = platform::SpawnProcess({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"});
  if (pid <= 0) return;
  pid_ = pid;
  struct stat st;
  if (!WaitUntil(20000, [&] { return ::stat(socket.c_str(), &st) == 0; })) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    (void)platform::WaitProcess(pid_, 10000, &status);
    pid_ = -1;
    return;
  }
  address_ = "unix:path=" + socket;
}

PrivateSessionBus::~PrivateSessionBus() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  if (platform::WaitProcess(pid_, 10000, &status) != 0) {
    ::kill(pid_, SIGKILL);
    (void)platform::WaitProcess(pid_, 10000, &status);
  }
}

FileManagerService::FileManagerService(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  connection_ = dbus_connection_open_private(address.c_str(), &error);
  if (connection_ != nullptr) {
    // libdbus can end the whole process when a connection drops; with this off, the test outlives
    // its bus.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    // Registering must come first, as the bus accepts no other call before it. DO_NOT_QUEUE makes
    // a name that is already taken a failure and not a place in the queue.
    if (dbus_bus_register(connection_, &error) &&
        dbus_bus_request_name(connection_, "org.freedesktop.FileManager1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
      owned_ = true;
  }
  dbus_error_free(&error);
  if (owned_) thread_ = std::thread([this] { Serve(); });
}

FileManagerService::~FileManagerService() {
  // Serve notices stop_ within about 50 ms, its read timeout. The join comes before the close
  // because the thread still uses the connection, and a private connection has to be closed before
  // its last reference goes.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (connection_ != nullptr) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }
}

void FileManagerService::Serve() {
  while (!stop_) {
    if (!dbus_connection_read_write(connection_, 50)) return;
    while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
      if (dbus_message_is_method_call(message, "org.freedesktop.FileManager1", "ShowItems")) {
        DBusMessageIter args, array;
        if (dbus_message_iter_init(message, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
          dbus_message_iter_recurse(&args, &array);
          while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
            const char* uri = nullptr;
            dbus_message_iter_get_basic(&array, &uri);
            std::string item = uri;
            if (item.rfind("file://", 0) == 0) item = PercentDecode(item.substr(7));
            std::lock_guard<std::mutex> lock(mu_);
            items_.push_back(item);
            dbus_message_iter_next(&array);
          }
        }
        // The reply follows the recording, so a caller that has its answer can already find the
        // paths in Items().
        DBusMessage* reply = dbus_message_new_method_return(message);
        dbus_connection_send(connection_, reply, nullptr);
        dbus_connection_flush(connection_);
        dbus_message_unref(reply);
      }
      dbus_message_unref(message);
    }
  }
}

std::vector<std::string> FileManagerService::Items() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_;
}

bool FileManagerService::WaitForItems(size_t count, int timeout_ms) const {
  return WaitUntil(timeout_ms, [&] { return Items().size() >= count; });
}

RecordingProgram::RecordingProgram(const std::string& folder, const std::string& name)
    : record_(folder + "/" + name + ".calls") {
  const std::string program = folder + "/" + name;
  // A call with the arguments "a b" and "c" adds the line "a b|c", and one without arguments an
  // empty line. The record path sits in single quotes, so it must not contain one.
  std::ofstream(program) << "#!/bin/sh\n"
                            "out=''; sep=''\n"
                            "for a in \"$@\"; do out=\"$out$sep$a\"; sep='|'; done\n"
                            "printf '%s\\n' \"$out\" >> '"
                         << record_ << "'\n";
  ::chmod(program.c_str(), 0755);
}

std::vector<std::string> RecordingProgram::Calls() const {
  std::ifstream in(record_);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

bool RecordingProgram::WaitForCalls(size_t count, int timeout_ms) const {
  return WaitUntil(timeout_ms, [&] { return Calls().size() >= count; });
}

}  // namespace orvtest
