// The driver's commands over the adaptor, one per line (`help` lists them):
//   config get KEY            config set KEY VALUE (VALUE is the rest of the line)
//   login ACCOUNT [--password-fd N] [--no-load]   (without a descriptor: a prompt on the terminal)
//   org CID...   org refresh   user UID [--cid CID]...   user-status --cid CID... UID...
//   report-status online|away   verify send MOBILE [--kind K]   verify check MOBILE CODE [--kind K]
//   status    wait TYPE [--timeout SECONDS] [--field KEY=VALUE]...    help    quit
//   users    sessions [--net]    session info SID [--net]    session create UID...
//   open SID|@UID    close SID|@UID    read SID|@UID...    users-short UID...
//   history SID|@UID [--ref ID:SEQ] [--count N] [--db-only]
//   send SID|@UID [--after ID:SEQ] [TEXT] [--image PATH]... [--voice PATH --seconds N] [--forward ...]
//   profile set [--name T] [--position T] [--email T] [--sig T] [--mobile T] [--phone T] [--head FILE]
//               [--password-fd N | --password]
// Each command's `prepare` and job are declared here and listed in the table
// of cli_command_table.cpp.
#pragma once

#include <functional>
#include <string>

#include "cli_command.h"
#include "records/responses.h"

namespace cli {

// The salt of the password digest when the configuration has no
// "LOGIN_PASSWORD_SALT" row; it must match the server's.
constexpr char kDefaultPasswordSalt[] = "PK3Vdhln";
constexpr char kPasswordSaltKey[] = "LOGIN_PASSWORD_SALT";

// The digest the server expects (COvUtils::GetPasswordDigest of the UTF-8
// texts): the lower-case hexadecimal MD5 of the salt followed by the
// password, in the legacy code page.
// The companies of a sign-in reply as `login` prints them.
Json::Value LoginCompanies(const uiadaptor::LoginRsp& reply);
std::string MakePasswordDigest(const std::string& salt, const std::string& password);

// The signed-in uid, or 0 with the outcome set to a refusal ("not signed in").
int SignedInUid(Context& context, Outcome* out);

// The version this program reports (the build's ORV_VERSION_ID).
const char* ProgramVersion();

// A session as named on the command line: an id, or @UID for a two-man session.
struct SessionName {
  int session_id = 0;
  int peer_uid = 0;
};
bool ParseSessionName(const std::string& word, SessionName* out, std::string* why);
// "ID:SEQ", each part 0 to INT_MAX; `what` names the word in `why`.
bool ParseKey(const std::string& text, const char* what, long long* id, long long* seq, std::string* why);
// The extension of the path's last component in lower case, with its dot.
std::string LowerExtension(const std::string& path);
// The path made absolute and normal (as given when that fails).
std::string AbsolutePath(const std::string& path);

// The upgrade commands (cli_upgrade_commands.cpp).
Prepared PrepareUpgradeCheck(const Request& request);
Prepared PrepareUpgradeGet(const Request& request);
Prepared PrepareConfigGet(const Request& request);
// The jobs of config get and set, shared by both modes: `defaults` gives the
// value the client uses for a key without a row.
Outcome ConfigGetOutcome(const std::string& key,
                         const std::function<bool(const std::string&, std::string*)>& defaults);
Outcome ConfigSetOutcome(const std::string& key, const std::string& value);
Prepared PrepareConfigSet(const Request& request);
Prepared PrepareLogin(const Request& request);
Prepared PrepareStatus(const Request& request);
Prepared PrepareWait(const Request& request);
Prepared PrepareHelp(const Request& request);
// The organisation, presence and verification-code commands (cli_organisation_commands.cpp).
Prepared PrepareOrg(const Request& request);
Prepared PrepareOrgRefresh(const Request& request);
Prepared PrepareUser(const Request& request);
Prepared PrepareUserStatus(const Request& request);
Prepared PrepareReportStatus(const Request& request);
Prepared PrepareVerifySend(const Request& request);
Prepared PrepareVerifyCheck(const Request& request);
// The session, history and user commands (cli_chat_commands.cpp).
Prepared PrepareUsers(const Request& request);
Prepared PrepareSessions(const Request& request);
Prepared PrepareSessionInfo(const Request& request);
Prepared PrepareSessionCreate(const Request& request);
Prepared PrepareSessionRename(const Request& request);
Prepared PrepareSessionMembers(const Request& request);
Prepared PrepareSessionPin(const Request& request);
Prepared PrepareSessionClear(const Request& request);
Prepared PrepareOpen(const Request& request);
Prepared PrepareClose(const Request& request);
Prepared PrepareRead(const Request& request);
Prepared PrepareHistory(const Request& request);
Prepared PrepareUsersShort(const Request& request);
// The message command (cli_message_commands.cpp).
Prepared PrepareSend(const Request& request);
Prepared PrepareQuit(const Request& request);
// The own profile (cli_profile_command.cpp).
Prepared PrepareProfileSet(const Request& request);
// The file commands (cli_file_commands.cpp): file send, file get, file
// cancel, download (a job), jobs and wait job.
Prepared PrepareFileSend(const Request& request);
Prepared PrepareFileGet(const Request& request);
Prepared PrepareFileCancel(const Request& request);
Prepared PrepareDownload(const Request& request);
Prepared PrepareJobs(const Request& request);
Prepared PrepareWaitJob(const Request& request);
// Direct transfers (cli_p2p_commands.cpp).
Prepared PrepareP2pSend(const Request& request);
Prepared PrepareP2pAccept(const Request& request);
Prepared PrepareP2pTurn(const Request& request);

}  // namespace cli
