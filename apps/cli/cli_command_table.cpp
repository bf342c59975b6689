#include "cli_commands.h"

namespace cli {

const std::vector<CommandSpec>& CommandTable() {
  static const std::vector<CommandSpec> kTable = {
      {"config get", "config get KEY", "the stored value of a setting, or the one used without a row",
       &PrepareConfigGet},
      {"config set", "config set KEY VALUE", "stores a setting (VALUE is the rest of the line)", &PrepareConfigSet},
      {"login", "login ACCOUNT [--password-fd N] [--no-load]",
       "signs in; the password comes from descriptor N or a prompt on the terminal; then loads the organisation "
       "(not with --no-load)",
       &PrepareLogin},
      {"status", "status", "the connection status (0 online, 1 offline, 2 reconnecting, 3 signed out)",
       &PrepareStatus},
      {"org refresh", "org refresh", "asks the server for organisation changes (reported as 11007 or 11006)",
       &PrepareOrgRefresh},
      {"org", "org CID...", "the organisation of the companies from the server, one line per node", &PrepareOrg},
      {"user", "user UID [--cid CID]...", "the person's records in the organisation held here", &PrepareUser},
      {"user-status", "user-status [--cid CID]... [UID...]", "presence of the people and of the companies' members",
       &PrepareUserStatus},
      {"report-status", "report-status online|away", "reports this user's presence", &PrepareReportStatus},
      {"verify send", "verify send MOBILE [--kind K]", "has the server send a verification code (kind 1 by default)",
       &PrepareVerifySend},
      {"verify check", "verify check MOBILE CODE [--kind K]", "checks a verification code", &PrepareVerifyCheck},
      {"wait", "wait TYPE [--timeout SECONDS]", "waits for a notification of TYPE (default 30 s)", &PrepareWait},
      {"help", "help", "lists the commands", &PrepareHelp},
      {"quit", "quit", "ends the program after the commands before it", &PrepareQuit},
  };
  return kTable;
}

}  // namespace cli
