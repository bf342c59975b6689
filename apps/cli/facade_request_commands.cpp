// The requests of orvane-cli --facade that are not chat messages: sessions
// (info, create, rename, pin, clear), ignore-unread, profile set, the upgrade
// check and its cancel, the verification codes and pinyin. Each runs on a
// command worker of its own and blocks there for COvAPI's call.
#include "facade_request_commands.h"

#include <climits>
#include <map>
#include <memory>
#include <set>

#include "cli_args.h"
#include "cli_commands.h"
#include "cli_profile_words.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"

namespace cli {
namespace {

// The driver's words are UTF-8 and COvAPI takes and gives wide strings, so text crosses through
// this pair on its way in and out of each call.
std::wstring Wide(const std::string& text) { return platform::Utf8ToWide(text); }
std::string Narrow(const std::wstring& text) { return platform::WideToUtf8(text); }

Json::Value DescribeSessionInfo(const SessionInfoItem& info) {
  Json::Value record(Json::objectValue);
  record["key"] = Narrow(info.key);
  record["name"] = Narrow(info.name);
  record["creator"] = Narrow(info.creator_name);
  record["date"] = Narrow(info.create_date);
  Json::Value members(Json::arrayValue);
  // The cast names jsoncpp's own 64-bit type, so the right overload is picked whichever built-in
  // type int64_t is on the platform.
  for (const int64_t uid : info.members) members.append(static_cast<Json::Int64>(uid));
  record["members"] = members;
  return record;
}

// Turns a session word into the id and type the COvAPI calls take. On false only `why` is meant
// for use: it quotes the word, and the caller passes it to FacadeRefuse.
bool ParseRef(const std::string& word, int64_t* id, int* type, std::string* why) {
  if (ParseSessionRef(word, id, type)) return true;
  *why = "'" + word + "' names no session (SID, @UID or TYPE_ID)";
  return false;
}

// The stored record of a multi-person session after a change, when it can be read.
void AddStoredRecord(COvAPI& api, int64_t id, int type, Outcome& out) {
  SessionInfoItem info;
  // Type 1 is a two-person session, which has no record, so it is not asked for; mode 2 reads the
  // local store. A failed read only leaves the "session" field out and does not touch the code.
  // Callers come here after a failed change too, so the field shows what is stored and is no proof
  // that the change was made.
  if (type != 1 && api.GetSessionInfo(id, type, info, 2)) out.fields["session"] = DescribeSessionInfo(info);
}

// Every request but pinyin needs the running client.
FacadeJob NeedsClient(FacadeJob job) {
  // Wraps a job so that the client is looked for when the job runs, not when the command is
  // parsed. Bad arguments are therefore refused with their own text even while no client is
  // running. The inner job is captured by value because the wrapper outlives this call.
  return [job](FacadeContext& context) {
    if (!COvAPI::GetInstance().HasAdaptor()) {
      Outcome out;
      out.code = -1;
      out.fields["error"] = "the client is not running (init first, or it is shutting down)";
      return out;
    }
    return job(context);
  };
}

// Maps a COvAPI bool to the command's outcome: true gives code 0 and result true, false gives code
// 1, result false and the failure text. Code 1 thus means the client was asked and declined, while
// NeedsClient's -1 means it was not asked at all.
Outcome BoolOutcome(bool ok, const char* failure) {
  Outcome out;
  out.code = ok ? 0 : 1;
  out.fields["result"] = ok;
  if (!ok) out.fields["error"] = failure;
  return out;
}

// Shows the pattern of the commands here: the arguments are checked first and a mistake is refused
// with `why`, then the parsed values are copied into a job. The copies are needed because the job
// runs on a worker after these locals are gone.
FacadePrepared PrepareSessionInfo(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID"}, {"--mode"}, &args, &why)) return FacadeRefuse(why);
  int64_t id = 0;
  int type = 0;
  if (!ParseRef(args.positional[0], &id, &type, &why)) return FacadeRefuse(why);
  // Stays 2 without --mode. The check below lets only 1 to 3 through, so the later cast from long
  // long to int loses nothing.
  long long mode = 2;
  if (args.Has("--mode") && !ParseWholeNumber(args.options["--mode"], 1, 3, "--mode", &mode, &why))
    return FacadeRefuse(why);
  return FacadeRun(NeedsClient([id, type, mode](FacadeContext&) {
    SessionInfoItem info;
    const bool found = COvAPI::GetInstance().GetSessionInfo(id, type, info, static_cast<int>(mode));
    // A two-person session is still asked for and not refused beforehand; its type only selects
    // the text that explains the failure.
    Outcome out = BoolOutcome(found, type == 1 ? "a two-person session has no session record"
                                               : "no such session (or the client is not running)");
    if (found) out.fields["session"] = DescribeSessionInfo(info);
    return out;
  }));
}

// Checks each UID before the job exists, so one bad word refuses the whole command and no session
// is made from the rest. The list goes on in the order typed, with duplicates kept and nobody
// added to it here.
FacadePrepared PrepareSessionCreate(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"UID..."}, {}, {}, &args, &why)) return FacadeRefuse(why);
  std::vector<int64_t> members;
  for (const std::string& word : args.positional) {
    long long uid = 0;
    // Both ends of the range are accepted: 1 and 2147483647 pass, 0 and 2147483648 are refused,
    // although the vector itself could hold larger values.
    if (!ParseWholeNumber(word, 1, INT_MAX, "UID", &uid, &why)) return FacadeRefuse(why);
    members.push_back(uid);
  }
  return FacadeRun(NeedsClient([members](FacadeContext&) {
    SessionInfoItem info;
    const bool made = COvAPI::GetInstance().CreateSession(members, info);
    Outcome out = BoolOutcome(made, "the session was not created");
    if (made) out.fields["session"] = DescribeSessionInfo(info);
    return out;
  }));
}

// Does without ParseArgs because NAME may hold spaces and words that look like options. For
// "session rename 42 Team West" the first argument is "42" and the name is "Team West". The two
// size checks stand in for ParseArgs and must come before args[0] is read.
FacadePrepared PrepareSessionRename(const Request& request) {
  if (request.args.empty()) return FacadeRefuse("missing SID");
  if (request.args.size() < 2) return FacadeRefuse("missing NAME");
  int64_t id = 0;
  int type = 0;
  std::string why;
  if (!ParseRef(request.args[0], &id, &type, &why)) return FacadeRefuse(why);
  // ChangeSessionName gets the id without its type, so this is the last place where a person's id
  // can be told from the id of a multi-person session.
  if (type == 1) return FacadeRefuse("a two-person session has no name of its own");
  const std::string name = request.RestAfter(1);
  return FacadeRun(NeedsClient([id, type, name](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out = BoolOutcome(api.ChangeSessionName(id, Wide(name)), "the session was not renamed");
    // Read after the change, so that a successful rename shows the new name.
    AddStoredRecord(api, id, type, out);
    return out;
  }));
}

FacadePrepared PrepareSessionPin(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID", "on|off"}, {}, &args, &why)) return FacadeRefuse(why);
  int64_t id = 0;
  int type = 0;
  if (!ParseRef(args.positional[0], &id, &type, &why)) return FacadeRefuse(why);
  const std::string& word = args.positional[1];
  // "on|off" in the ParseArgs call is only the name of the argument, so its value has to be
  // checked here. Without this line a mistyped word would count as "off" below and unpin the
  // session.
  if (word != "on" && word != "off") return FacadeRefuse("pin is 'on' or 'off', not '" + word + "'");
  const int pinned = word == "on" ? 1 : 0;
  return FacadeRun(NeedsClient([id, type, pinned](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out = BoolOutcome(api.ChangeSessionProperty(id, type, pinned), "the session's pin was not changed");
    AddStoredRecord(api, id, type, out);
    return out;
  }));
}

// Accepts two-person sessions as well, unlike the rename; for those the outcome carries no
// "session" field. The history is removed without a question being asked first.
FacadePrepared PrepareSessionClear(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID"}, {}, &args, &why)) return FacadeRefuse(why);
  int64_t id = 0;
  int type = 0;
  if (!ParseRef(args.positional[0], &id, &type, &why)) return FacadeRefuse(why);
  return FacadeRun(NeedsClient([id, type](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out = BoolOutcome(api.RemoveSessionHistoryMessage(id, type), "the history was not removed");
    AddStoredRecord(api, id, type, out);
    return out;
  }));
}

// Parses all keys before the job, so a bad one refuses the command while no session has been
// marked yet. The list then goes to the client in one call, and the single result stands for the
// whole list.
FacadePrepared PrepareIgnoreUnread(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"KEY..."}, {}, {}, &args, &why)) return FacadeRefuse(why);
  std::vector<std::wstring> keys;
  for (const std::string& word : args.positional) {
    int64_t id = 0;
    int type = 0;
    // The UI's key texts ("1_42"); a bare id or @UID is turned into one.
    if (!ParseRef(word, &id, &type, &why)) return FacadeRefuse(why);
    keys.push_back(SessionIdentity::MakeText(id, type));
  }
  return FacadeRun(NeedsClient([keys](FacadeContext&) {
    Outcome out = BoolOutcome(COvAPI::GetInstance().IgnoreUnreadedSessions(keys), "the sessions were not marked read");
    Json::Value sessions(Json::arrayValue);
    // Echoes the keys in the normalised form that was sent, on failure too. They tell which
    // sessions were asked for, not which were changed.
    for (const std::wstring& key : keys) sessions.append(Narrow(key));
    out.fields["keys"] = sessions;
    return out;
  }));
}

// The driver's option of each profile field index.
const std::pair<const char*, int> kProfileOptions[] = {
    {"--name", COvAPI::PROFILE_NAME},         {"--sig", COvAPI::PROFILE_SIGNATURE},
    {"--position", COvAPI::PROFILE_POSITION}, {"--mobile", COvAPI::PROFILE_MOBILE},
    {"--phone", COvAPI::PROFILE_PHONE},       {"--email", COvAPI::PROFILE_EMAIL},
};

// Works in two stages. Before the job, the words are parsed, the head image is checked and the new
// password's digest is read; the job then copies the image, gathers the changed fields in one map
// and sends them with a single UpdateUserInfo call.
FacadePrepared PrepareProfileSet(const Request& request) {
  ProfileWords words;
  std::string why;
  if (!ParseProfileWords(request, &words, &why)) return FacadeRefuse(why);
  if (words.prompt) return FacadeRefuse("here a new password is read only with --password-fd N");
  auto head = words.texts.find("--head");
  // Checked before the password is read, so a bad image file refuses the command without taking
  // anything from the descriptor.
  if (head != words.texts.end() && !CheckHeadImage(head->second, &why)) return FacadeRefuse(why);
  // Shared and not copied: copies of the job point to the same Secret, so one Wipe clears it for
  // all of them. A null pointer means that the password is not to be changed.
  std::shared_ptr<Secret> digest;
  const SecretStatus status = ReadNewPasswordDigest(request, words, &digest, &why);
  if (status == SecretStatus::kStopped) {
    FacadePrepared p = FacadeRefuse("cancelled");
    // Replaces the code of an ordinary refusal, so that a stopped read can be told from bad
    // arguments.
    p.code = kCancelled;
    return p;
  }
  if (status != SecretStatus::kRead) return FacadeRefuse(why);
  // The map is moved out, so words.texts must not be read below this line.
  std::map<std::string, std::string> texts = std::move(words.texts);
  return FacadeRun(NeedsClient([texts, digest](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    std::map<int, std::wstring> changes;
    // Only options that were typed enter the map, which leaves the other profile fields out of the
    // request. For example, --name and --sig give two entries, PROFILE_NAME and PROFILE_SIGNATURE.
    // A new text option needs a row in kProfileOptions, or it is dropped here without a word.
    for (const auto& option : kProfileOptions) {
      auto it = texts.find(option.first);
      if (it != texts.end()) changes[option.second] = Wide(it->second);
    }
    auto source = texts.find("--head");
    if (source != texts.end()) {
      std::string name;
      std::string why;
      // The image has to be in the client's head icon store before the update, because the profile
      // is sent only the file name that CopyHeadImage returns, not the path typed. If the copy
      // fails, the job ends with -101 and no other field is sent either.
      if (!CopyHeadImage(source->second, Narrow(api.GetPath(COvAPI::PATH_HEAD_ICON_STORE)), &name, &why)) {
        out.code = -101;
        out.fields["error"] = why;
        return out;
      }
      changes[COvAPI::PROFILE_HEAD_IMAGE] = Wide(name);
      out.fields["head_image"] = name;
    }
    if (digest) {
      changes[COvAPI::PROFILE_PASSWORD] = Wide(digest->text());
      // Must follow the conversion above, which still reads the text. From here on this function's
      // copy of the digest is the one in `changes`.
      digest->Wipe();
    }
    const bool changed = api.UpdateUserInfo(changes);
    // Overwrites the values once UpdateUserInfo has read them, since one may be the password
    // digest. The writes go through a volatile pointer because a compiler may drop plain writes to
    // memory that is about to be freed.
    for (auto& change : changes)
      for (wchar_t& c : change.second) *const_cast<volatile wchar_t*>(&c) = L'\0';
    out.code = changed ? 0 : 1;
    out.fields["result"] = changed;
    if (!changed) out.fields["error"] = "the profile was not changed";
    return out;
  }));
}

Json::Value DescribeVersion(const OvVersionInfo& version) {
  Json::Value record(Json::objectValue);
  record["version_name"] = Narrow(version.version_name);
  record["version_id"] = Narrow(version.version_id);
  record["package_md5"] = Narrow(version.package_md5);
  record["change_notes"] = Narrow(version.change_notes);
  record["package_path"] = Narrow(version.package_path);
  return record;
}

// The answer is in the "result" field (0, 1 or 9), and the outcome's code is left at its default.
// A caller must read the field to learn whether there is a newer client.
FacadePrepared PrepareUpgradeCheck(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, {"--download"}, &args, &why)) return FacadeRefuse(why);
  const bool download = args.Has("--download");
  return FacadeRun(NeedsClient([download](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    // As the update window: its progress function is in slot 8 only while
    // it downloads.
    if (download) InstallUpdateProgressSlot(api);
    OvVersionInfo version;
    const int result = api.CheckUpgrade(download, &version);
    // Follows the call whatever its result, so the slot is emptied after a failed or cancelled
    // download as well. Clearing it earlier would lose the progress lines.
    if (download) api.UpdateProgressHandler.Set(nullptr);
    Outcome out;
    out.fields["result"] = result;
    out.fields["version"] = DescribeVersion(version);
    return out;
  }));
}

// Useful only because it runs on another worker: the one that runs "upgrade check --download" is
// still blocked in CheckUpgrade at that moment.
FacadePrepared PrepareUpgradeCancel(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return FacadeRefuse(why);
  return FacadeRun(NeedsClient([](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out = BoolOutcome(api.CancleAppUpdate(), "no update download to cancel");
    // The transfer id is printed under the name "url", also when there was nothing to cancel.
    out.fields["url"] = Narrow(api.GetUpdateTransferId());
    return out;
  }));
}

bool ParseKind(ParsedArgs& args, long long* kind, std::string* why) {
  *kind = 3;
  // Without --kind the test ends at the first half, true, with the default 3 set above. The upper
  // bound INT_MAX keeps the callers' cast to int exact.
  return !args.Has("--kind") || ParseWholeNumber(args.options["--kind"], 0, INT_MAX, "--kind", kind, why);
}

// Only a result of 1 counts as success; for instance 0 and 2 both give code 1. The raw number and
// the client's text are kept in either case, so a failure can still be told apart.
Outcome CodeOutcome(int result, const std::wstring& text) {
  Outcome out;
  out.code = result == 1 ? 0 : 1;
  out.fields["result"] = result;
  out.fields["text"] = Narrow(text);
  return out;
}

FacadePrepared PrepareVerifySend(const Request& request) {
  ParsedArgs args;
  std::string why;
  long long kind = 3;
  // The order matters: --kind is looked at only after ParseArgs has succeeded, and `why` then
  // holds the text of whichever step failed.
  if (!ParseArgs(request.args, {"MOBILE"}, {"--kind"}, &args, &why) || !ParseKind(args, &kind, &why))
    return FacadeRefuse(why);
  const std::string mobile = args.positional[0];
  return FacadeRun(NeedsClient([mobile, kind](FacadeContext&) {
    std::wstring text;
    const int result = COvAPI::GetInstance().SendVerifyCodeToMobile(Wide(mobile), static_cast<int>(kind), text);
    return CodeOutcome(result, text);
  }));
}

// The default kind is the same as in the send command, so a send and a check without --kind agree.
// CODE stays text and is not parsed as a number, which keeps leading zeros: "0042" is sent as
// typed.
FacadePrepared PrepareVerifyCheck(const Request& request) {
  ParsedArgs args;
  std::string why;
  long long kind = 3;
  if (!ParseArgs(request.args, {"MOBILE", "CODE"}, {"--kind"}, &args, &why) || !ParseKind(args, &kind, &why))
    return FacadeRefuse(why);
  const std::string mobile = args.positional[0];
  const std::string code = args.positional[1];
  return FacadeRun(NeedsClient([mobile, code, kind](FacadeContext&) {
    std::wstring text;
    const int result = COvAPI::GetInstance().CheckVerifyCode(Wide(mobile), Wide(code), static_cast<int>(kind), text);
    return CodeOutcome(result, text);
  }));
}

// Takes the whole rest of the line, so a name may hold spaces. GetPinyinSearchKeys is static and
// uses no client instance, which is why this job is not wrapped in NeedsClient.
FacadePrepared PreparePinyin(const Request& request) {
  if (request.args.empty()) return FacadeRefuse("missing NAME");
  const std::string name = request.RestAfter(0);
  return FacadeRun([name](FacadeContext&) {
    // The set drops repeated pairs and orders them by text, then by flag. One text that is both a
    // full spelling and the initials stays as two entries, the one with "full" false first.
    std::set<std::pair<std::wstring, bool>> keys;
    COvAPI::GetPinyinSearchKeys(Wide(name), keys);
    Outcome out;
    Json::Value list(Json::arrayValue);
    for (const auto& key : keys) {
      Json::Value entry;
      entry["key"] = Narrow(key.first);
      entry["full"] = key.second;
      list.append(entry);
    }
    out.fields["keys"] = list;
    return out;
  });
}

}  // namespace

// Each row ties the words of a command to its usage, its help and the function that prepares it.
// The usage texts are written by hand, so a change to an option or range in a Prepare function,
// such as --mode 1 to 3, has to be repeated here.
std::vector<FacadeCommandSpec> FacadeRequestCommands() {
  return {
      {"session info", "session info SID|@UID [--mode 1|2|3]",
       "a session's record: 2 the local store (default), 3 the server; a two-person session has none", false,
       &PrepareSessionInfo},
      {"session create", "session create UID...", "creates a multi-person session with these people", false,
       &PrepareSessionCreate},
      {"session rename", "session rename SID NAME", "renames a session (NAME is the rest of the line)", false,
       &PrepareSessionRename},
      {"session pin", "session pin SID|@UID on|off", "pins a session to the top of the list, or unpins it", false,
       &PrepareSessionPin},
      {"session clear", "session clear SID|@UID", "deletes a session's local history", false, &PrepareSessionClear},
      {"ignore-unread", "ignore-unread KEY...", "marks sessions read (keys as 1_UID, 2_SID, or SID, @UID)", false,
       &PrepareIgnoreUnread},
      {"profile set",
       "profile set [--name T] [--position T] [--email T] [--sig T] [--mobile T] [--phone T] [--head FILE] "
       "[--password-fd N]",
       "changes the own profile (a text runs to the next option; the new password only from descriptor N)", false,
       &PrepareProfileSet},
      {"upgrade check", "upgrade check [--download]",
       "asks for a newer client: 0 none, 1 offered (with --download: fetched and verified), 9 the package is here",
       false, &PrepareUpgradeCheck},
      {"upgrade cancel", "upgrade cancel", "cancels the package download of upgrade check --download", false,
       &PrepareUpgradeCancel},
      {"verify send", "verify send MOBILE [--kind K]", "sends a verification code to the mobile number (kind 3)",
       false, &PrepareVerifySend},
      {"verify check", "verify check MOBILE CODE [--kind K]", "checks a verification code (kind 3)", false,
       &PrepareVerifyCheck},
      {"pinyin", "pinyin NAME", "the search keys of a name: one full spelling and one of initials", false,
       &PreparePinyin},
  };
}

}  // namespace cli
