/*
 * Sends receipt text and hex-coded commands to the printer and the customer display. Each write
 * turns its input into bytes, copies the device path under a mutex and reaches the device after
 * the lock is released, so a slow device does not hold up SetWebDevicePaths. The paths and the
 * display port live in one process-wide object. Failed writes are logged at debug level; the lamp,
 * amount and reset calls drop the result.
 */
#include "uiadaptor/web_devices.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/log_manager.h"
#include "platform/devices/customer_display.h"
#include "platform/devices/receipt_printer.h"
#include "uiadaptor/web_command_bodies.h"

namespace uiadaptor {
namespace {

struct Devices {
  std::mutex mutex;  // guards the two paths
  std::string printer = "/dev/lp0";
  std::string display = "/dev/ttyS1";
  platform::devices::CustomerDisplay display_port;
};

Devices& TheDevices() {
  static Devices* devices = new Devices;  // lives to the end of the process, as the port does
  return *devices;
}

std::string PrinterPath() {
  // Returns a copy, since the string may be replaced as soon as the lock is gone.
  std::lock_guard<std::mutex> hold(TheDevices().mutex);
  return TheDevices().printer;
}

std::string DisplayPath() {
  std::lock_guard<std::mutex> hold(TheDevices().mutex);
  return TheDevices().display;
}

bool WriteToPrinter(const std::string& bytes) {
  const int rc = platform::devices::WriteToPrinter(PrinterPath(), bytes);
  if (rc != 0)
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s: printer not written: %s", "uiadaptor::WriteToLpt", std::strerror(-rc));
  return rc == 0;
}

}  // namespace

void SetWebDevicePaths(const std::string& printer, const std::string& display) {
  std::lock_guard<std::mutex> hold(TheDevices().mutex);
  TheDevices().printer = printer;
  TheDevices().display = display;
}

bool PrintLineToLpt(const std::string& text) { return WriteToPrinter(text + "\n"); }

bool WriteHexToLpt(const std::string& hex) {
  std::string bytes;
  if (!HexToBytes(hex, &bytes)) return false;
  return WriteToPrinter(bytes);
}

bool WriteHexToDisplay(const std::string& hex) {
  std::string bytes;
  if (!HexToBytes(hex, &bytes)) return false;
  const int rc = TheDevices().display_port.Write(DisplayPath(), bytes);
  if (rc != 0)
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s: display not written: %s", "uiadaptor::WriteHexToDisplay", std::strerror(-rc));
  return rc == 0;
}

void SetDisplayLampMode(int n) {
  // One digit keeps the hex text even: 2 gives "1B7332", while 10 would give an odd length.
  if (n < 1 || n > 4) return;
  (void)WriteHexToDisplay("1B733" + std::to_string(n));
}

void ShowDisplayAmount(float amount) {
  if (!std::isfinite(amount) || !(amount > 0.f)) return;
  char text[64];
  // 12.5 becomes "12.50" and then 31322E3530 between the prefix and the closing 0d.
  std::snprintf(text, sizeof text, "%0.2f", static_cast<double>(amount));
  std::string hex = "1B5141";
  for (const char* p = text; *p != '\0'; ++p) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(*p));
    hex += pair;
  }
  hex += "0d";
  (void)WriteHexToDisplay(hex);
}

// The amount 0.00 is spelled out in hex, as ShowDisplayAmount writes nothing for zero.
void ResetDisplay() {
  (void)WriteHexToDisplay("0c");
  (void)WriteHexToDisplay("1B7332");
  (void)WriteHexToDisplay("1B5141302e30300d");
}

void CloseDisplay() { TheDevices().display_port.Close(); }

}  // namespace uiadaptor
