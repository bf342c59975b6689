// Printing spreadsheets through a spreadsheet program that is driven step by
// step (connect, open the file, print, quit, disconnect) by the second
// document thread. The program here is the installation's sheet-print
// command; tests put their own printer behind the same interface.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uiadaptor {

class SpreadsheetPrinter {
 public:
  enum class Connection { kConnected, kNotYet, kFailed };
  virtual ~SpreadsheetPrinter() = default;
  // kNotYet: the program does not answer yet (tried again next round);
  // kFailed: it cannot be driven at all.
  virtual Connection Connect() = 0;
  // False: the program refused the file for now (tried again next round).
  virtual bool ExecuteOpen(const std::string& path) = 0;
  virtual bool Print() = 0;
  virtual bool Quit() = 0;
  virtual void Disconnect() = 0;
};

using SpreadsheetPrinterFactory = std::function<std::unique_ptr<SpreadsheetPrinter>()>;

// Runs `command` (platform::CommandWithArgument) with the opened file as
// its argument when asked to print, waiting up to `limit_ms` for it.
std::unique_ptr<SpreadsheetPrinter> MakeCommandSpreadsheetPrinter(const std::string& command, int limit_ms = 120000);

}  // namespace uiadaptor
