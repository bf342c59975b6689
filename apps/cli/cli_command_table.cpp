#include "cli_commands.h"

namespace cli {

const std::vector<CommandSpec>& CommandTable() {
  static const std::vector<CommandSpec> kTable = {
      {"config get", "config get KEY", "the stored value of a setting, or the one used without a row",
       &PrepareConfigGet},
      {"config set", "config set KEY VALUE", "stores a setting (VALUE is the rest of the line)", &PrepareConfigSet},
      {"login", "login ACCOUNT [--password-fd N]",
       "signs in; the password comes from descriptor N or a prompt on the terminal", &PrepareLogin},
      {"status", "status", "the connection status (0 online, 1 offline, 2 reconnecting, 3 signed out)",
       &PrepareStatus},
      {"wait", "wait TYPE [--timeout SECONDS]", "waits for a notification of TYPE (default 30 s)", &PrepareWait},
      {"help", "help", "lists the commands", &PrepareHelp},
      {"quit", "quit", "ends the program after the commands before it", &PrepareQuit},
  };
  return kTable;
}

}  // namespace cli
