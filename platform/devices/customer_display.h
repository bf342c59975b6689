// The customer pole display on a serial port: opened once, exclusively, set
// to 2400 baud 8N1 raw without flow control, and kept open for later writes.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace platform::devices {

class CustomerDisplay {
 public:
  CustomerDisplay() = default;
  ~CustomerDisplay();
  CustomerDisplay(const CustomerDisplay&) = delete;
  CustomerDisplay& operator=(const CustomerDisplay&) = delete;

  // Writes `bytes` to the display at `path`, opening and configuring the port
  // first when it is not open (or was opened at another path). A write that
  // fails closes the port, so that the next call opens it again. Pauses
  // `pause_ms` after a write. Returns 0, or -errno of the open, the set-up or
  // the write. Thread-safe; calls are serialised.
  [[nodiscard]] int Write(const std::string& path, std::string_view bytes, int pause_ms = 50);

  // Closes the port (the next Write opens it again).
  void Close();
  bool IsOpen();

 private:
  int OpenLocked(const std::string& path);
  void CloseLocked();

  std::mutex mutex_;  // guards the members below
  int fd_ = -1;
  std::string path_;
};

// Applies the display's line settings to an open terminal: raw, 2400 baud,
// 8 data bits, no parity, one stop bit, no hardware or software flow control,
// start 0x13 and stop 0x19, DTR and RTS cleared where the device has them
// (a pseudo-terminal has not: that is no error). Returns 0 or -errno.
[[nodiscard]] int ConfigureDisplayLine(int fd);

}  // namespace platform::devices
