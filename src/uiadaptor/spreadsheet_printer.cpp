/*
 * Prints a spreadsheet by running a command on it. Connecting checks that the command's first word
 * names a program that can be found, opening just remembers the path, and printing starts the
 * command with that path and waits for it. ExecuteOpen must therefore come before Print, which
 * would otherwise pass an empty path.
 */
#include "uiadaptor/spreadsheet_printer.h"

#include <signal.h>
#include <sys/wait.h>

#include "common/log_manager.h"
#include "platform/shell/command_line.h"
#include "platform/shell/spawn.h"

namespace uiadaptor {
namespace {

class CommandSpreadsheetPrinter : public SpreadsheetPrinter {
 public:
  CommandSpreadsheetPrinter(std::string command, int limit_ms) : command_(std::move(command)), limit_ms_(limit_ms) {}

  Connection Connect() override {
    const std::vector<std::string> words = platform::SplitCommandWords(command_);
    // The answer is final: kNotYet is never given, and a command without words fails.
    return !words.empty() && !platform::FindProgram(words[0]).empty() ? Connection::kConnected : Connection::kFailed;
  }
  bool ExecuteOpen(const std::string& path) override {
    path_ = path;
    return true;
  }
  bool Print() override {
    const int pid = platform::SpawnProcess(platform::CommandWithArgument(command_, path_));
    if (pid < 0) return false;
    int status = 0;
    // After a failed wait the child is killed, then waited for again so that it leaves no zombie.
    if (platform::WaitProcess(pid, limit_ms_, &status) != 0) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: the sheet print command did not end in time and is stopped",
                    "uiadaptor::CommandSpreadsheetPrinter::Print");
      ::kill(pid, SIGKILL);
      (void)platform::WaitProcess(pid, -1, &status);
      return false;
    }
    // Only exit code 0 counts as printed; an end by a signal gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  bool Quit() override { return true; }
  void Disconnect() override {}

 private:
  std::string command_;
  int limit_ms_;
  std::string path_;
};

}  // namespace

std::unique_ptr<SpreadsheetPrinter> MakeCommandSpreadsheetPrinter(const std::string& command, int limit_ms) {
  return std::make_unique<CommandSpreadsheetPrinter>(command, limit_ms);
}

}  // namespace uiadaptor
