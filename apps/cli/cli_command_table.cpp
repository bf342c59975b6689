/*
 * Ties each verb a user can type to its usage text, its summary for help and the function that
 * prepares it. Only texts and function pointers live here: the words are checked by the prepare
 * functions, which return a Prepared holding either a job or a refusal. The usage text is for
 * people and nothing here derives it from the code, so an option added to a prepare function, such
 * as --net for sessions, has to be written into its entry as well.
 */
#include "cli_commands.h"

namespace cli {

// Builds the table on the first call and returns a reference to the same vector from then on. C++
// runs the initialiser of a function-local static once even when several threads arrive together,
// and building it on demand keeps it independent of the order in which globals of other files are
// set up. The vector is const and does not grow, so pointers to its entries stay valid while the
// program runs.
const std::vector<CommandSpec>& CommandTable() {
  // The four values follow the order of CommandSpec: verb, usage, summary, prepare. The first
  // three are all texts, so swapping two of them still compiles. "org" and "org refresh" are both
  // entries, so the longer verb has to win when a line is matched; otherwise refresh would reach
  // PrepareOrg as a CID. "file cancel" and "p2p cancel" share PrepareFileCancel, so a change there
  // affects both. Long texts are written as adjacent literals that C++ joins without a blank, so a
  // piece must bring its own at the seam.
  static const std::vector<CommandSpec> kTable = {
      {"config get", "config get KEY", "the stored value of a setting, or the one used without a row",
       &PrepareConfigGet},
      {"config set", "config set KEY VALUE", "stores a setting (VALUE is the rest of the line)", &PrepareConfigSet},
      {"login", "login ACCOUNT [--password-fd N] [--no-load]",
       "signs in (the password from descriptor N or a prompt on the terminal), then loads the organisation and "
       "the sessions (not with --no-load)",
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
      {"wait", "wait TYPE [--timeout SECONDS] [--field KEY=VALUE]...",
       "waits for a notification of TYPE (default 30 s) with those fields", &PrepareWait},
      {"users", "users", "the accounts that signed in on this machine", &PrepareUsers},
      {"sessions", "sessions [--net]", "the stored sessions (--net: refreshed from the server first)",
       &PrepareSessions},
      {"session info", "session info SID [--net]", "one session as stored, or as the server has it",
       &PrepareSessionInfo},
      {"session create", "session create UID...", "a session with these users", &PrepareSessionCreate},
      {"session rename", "session rename SID NAME", "renames a session (NAME is the rest of the line)",
       &PrepareSessionRename},
      {"session members", "session members add|remove SID UID...",
       "adds or removes members (removing oneself leaves the session)", &PrepareSessionMembers},
      {"session pin", "session pin SID|@UID on|off", "pins a session to the top of the list or releases it",
       &PrepareSessionPin},
      {"session clear", "session clear SID|@UID", "clears a session's history here and on the server",
       &PrepareSessionClear},
      {"open", "open SID|@UID", "marks a session open (its messages count as read)", &PrepareOpen},
      {"close", "close SID|@UID", "marks a session closed", &PrepareClose},
      {"read", "read SID|@UID...", "marks the sessions read and tells the server", &PrepareRead},
      {"history", "history SID|@UID [--ref ID:SEQ] [--count N] [--db-only]",
       "messages before the reference (default the newest 20), from the store or the server", &PrepareHistory},
      {"users-short", "users-short UID...", "names and head images of users", &PrepareUsersShort},
      {"send", "send SID|@UID [--after ID:SEQ] [TEXT] [--image PATH]... [--voice PATH --seconds N] "
               "[--forward SID:UID:NAME:SIZE]...",
       "sends a message after the newest stored one (or ID:SEQ); the final state comes as a 1101 event",
       &PrepareSend},
      {"profile set",
       "profile set [--name T] [--position T] [--email T] [--sig T] [--mobile T] [--phone T] [--head FILE] "
       "[--password-fd N | --password]",
       "changes the own profile (a text runs to the next option; --head uploads a head image; a new password "
       "from descriptor N or asked on the terminal)",
       &PrepareProfileSet},
      {"file send", "file send SID|@UID PATH [--url NAME] [--resend ID:SEQ]",
       "sends a file through the object store (progress as 50000 events, the end as a 50005)", &PrepareFileSend},
      {"file get", "file get SID|@UID ID:SEQ URL PATH SIZE", "fetches the file of a received file message into PATH",
       &PrepareFileGet},
      {"file cancel", "file cancel URL", "cancels a running send or fetch (its 50005 carries -107)",
       &PrepareFileCancel},
      {"download", "download TYPE SID|@UID|- OWNER NAME",
       "fetches one object (2 voice, 4 image, 5 file, 6 head icon, 7 bucket/key) as a job", &PrepareDownload},
      {"p2p send", "p2p send @UID PATH [--url NAME]",
       "offers a file directly (1 MiB or more; smaller ones go by the object store) as a job that ends when the "
       "peer has the offer; the end comes as a 50005",
       &PrepareP2pSend},
      {"p2p accept", "p2p accept URL PATH",
       "fetches a file offered in a 50001 event into PATH (ending in / : the offered name there) as a job",
       &PrepareP2pAccept},
      {"p2p turn", "p2p turn URL", "sends an offered file through the object store instead", &PrepareP2pTurn},
      {"p2p cancel", "p2p cancel URL", "cancels a direct send or fetch, or refuses an offer", &PrepareFileCancel},
      {"jobs", "jobs", "the jobs still running", &PrepareJobs},
      {"wait job", "wait job N [--timeout SECONDS]", "waits for job N to end (default 30 s)", &PrepareWaitJob},
      {"help", "help", "lists the commands", &PrepareHelp},
      {"quit", "quit", "ends the program after the commands before it", &PrepareQuit},
  };
  return kTable;
}

}  // namespace cli
