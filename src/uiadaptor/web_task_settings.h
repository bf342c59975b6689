// The installation's settings of the web bridge's document and device tasks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uiadaptor {

struct WebTaskSettings {
  // Transfers with the OA server.
  int64_t connect_timeout_ms = 30000;
  int64_t low_speed_bytes_per_s = 1;  // a transfer slower than this ...
  int64_t low_speed_time_s = 60;      // ... for this long is ended
  int64_t max_bytes = int64_t{1} << 30;
  std::string ca_file;                         // one more CA for the OA server; empty: none
  std::vector<std::string> credential_origins; // more origins the signed-in credentials may go to
  // Programs a document is handed to, the file as their last argument.
  std::string open_command = "xdg-open";
  std::string print_command = "lp";
  std::string sheet_print_command;  // empty: spreadsheets are printed like other documents
  // How long a document that was never found held is watched (ms).
  int64_t unheld_finish_ms = 20000;
  // Devices.
  std::string printer_device = "/dev/lp0";
  std::string display_device = "/dev/ttyS1";
};

}  // namespace uiadaptor
