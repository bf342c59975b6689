// Test doubles for the desktop a client hands files to: a private session bus
// (its own dbus-daemon), a file manager on it that records ShowItems, and a
// recording xdg-open. Each is started by the test and stopped by its
// destructor within bounded waits.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {

// A dbus-daemon on a unix socket in `folder`, with no activatable services.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::string& folder);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool ok() const { return pid_ > 0; }
  // The value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  int pid_ = -1;
  std::string address_;
};

// Owns org.freedesktop.FileManager1 on `address` and records the paths of
// the file:// URIs that ShowItems receives (percent-decoded).
class FileManagerService {
 public:
  explicit FileManagerService(const std::string& address);
  ~FileManagerService();
  FileManagerService(const FileManagerService&) = delete;
  FileManagerService& operator=(const FileManagerService&) = delete;

  bool ok() const { return owned_; }
  std::vector<std::string> Items() const;
  // Waits up to `timeout_ms` until at least `count` items were received.
  bool WaitForItems(size_t count, int timeout_ms) const;

 private:
  void Serve();
  DBusConnection* connection_ = nullptr;
  bool owned_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> items_;  // guarded by mu_
  std::thread thread_;
};

// An executable `name` in `folder` (put the folder first on PATH) that
// appends each call's arguments to `folder`/`name`.calls, one call per line,
// the arguments separated by "|".
class RecordingProgram {
 public:
  RecordingProgram(const std::string& folder, const std::string& name);
  std::vector<std::string> Calls() const;
  bool WaitForCalls(size_t count, int timeout_ms) const;

 private:
  std::string record_;
};

std::string PercentDecode(const std::string& text);

}  // namespace orvtest
