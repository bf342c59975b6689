// status, wait TYPE [--timeout SECONDS] [--field KEY=VALUE]..., help, quit.
#include <climits>

#include "cli_args.h"
#include "cli_commands.h"
#include "cli_output.h"
#include "records/notifications.h"
#include "uiadaptor/ui_adaptor.h"

#ifndef ORV_VERSION_ID
#error "ORV_VERSION_ID comes from the build (a CMake cache variable)"
#endif

namespace cli {
namespace {

// A wait of more than a year is a typing error, not a wish.
constexpr long long kLongestWaitSeconds = 366LL * 24 * 3600;

// The notification types the client reports.
constexpr int kNotificationTypes[] = {
    uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY,
    uiadaptor::CHATMESSAGETYPE_ANOTHER_DEVICE_STATUS_NOTIFY,
    uiadaptor::CHATMESSAGETYPE_ORGANIZATION_CHG_NOTIFY,
    uiadaptor::CHATMESSAGETYPE_SEND_MSG_REQ,
    uiadaptor::CHATMESSAGETYPE_REPORT_READED_MSG_REQ,
    uiadaptor::CHATMESSAGETYPE_SESSION_UPDATE_REQUEST,
    uiadaptor::CHATMESSAGETYPE_ORGNAZATION_FULL_CHANGE,
    uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE,
    uiadaptor::CHATMESSAGETYPE_COMPANY_USER_INFO_CHANGE,
    uiadaptor::CHATMESSAGETYPE_FILE_TRANSFER_STATUS,
    uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ,
    uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_GET_FILE_BY_URL_REQ,
    uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ,
    uiadaptor::CHATMESSAGETYPE_ALIYUN_SENDING_FILE,
    uiadaptor::CHATMESSAGETYPE_ALIYUN_GETTING_FILE,
    uiadaptor::CHATMESSAGETYPE_ENTER_ACTIVE_SESSION,
    uiadaptor::CHATMESSAGETYPE_ASYNC_LOGIN,
    uiadaptor::CHATMESSAGETYPE_CONNECTION_STATE_CHANGE,
};

// A linear search; the parameter is long long so that PrepareWait can pass the parsed number
// before narrowing it.
bool IsNotificationType(long long type) {
  for (int known : kNotificationTypes)
    if (known == type) return true;
  return false;
}

std::string KnownTypes() {
  std::string list;
  // The separator goes before each entry but the first, so two types 1 and 2 would give "1, 2".
  for (int known : kNotificationTypes) list += (list.empty() ? "" : ", ") + std::to_string(known);
  return list;
}

}  // namespace

const char* ProgramVersion() { return ORV_VERSION_ID; }

Prepared PrepareStatus(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return Refuse(why);
  // The connection state is fetched when the command runs, not while it is prepared, so it
  // reflects the commands that ran before it.
  return Run([](Context& context) {
    Outcome out;
    out.fields["status"] = context.adaptor().GetLoginConnectionStatus();
    return out;
  });
}

// Checks everything while the command is prepared and captures plain values, so the closure only
// has to wait. --field words are collected first, and what is left goes through ParseArgs with
// TYPE and --timeout.
Prepared PrepareWait(const Request& request) {
  ParsedArgs args;
  std::string why;
  // --field may be given several times: taken out before the other words are checked.
  std::vector<std::string> words;
  std::vector<FieldMatch> fields;
  for (size_t i = 0; i < request.args.size(); ++i) {
    const std::string& word = request.args[i];
    std::string pair;
    if (word == "--field") {
      if (i + 1 == request.args.size()) return Refuse("--field needs KEY=VALUE");
      // Steps over the value as well, so the loop does not take it for a word of its own, even if
      // it looks like an option.
      pair = request.args[++i];
    } else if (word.compare(0, 8, "--field=") == 0) {
      pair = word.substr(8);
    } else {
      words.push_back(word);
      continue;
    }
    const size_t eq = pair.find('=');
    // Splits at the first "=": "a=b=c" gives key "a" and value "b=c", and "a=" asks for an empty
    // value. An empty key is refused.
    if (eq == std::string::npos || eq == 0) return Refuse("--field needs KEY=VALUE");
    fields.push_back({pair.substr(0, eq), pair.substr(eq + 1)});
  }
  if (!ParseArgs(words, {"TYPE"}, {"--timeout"}, &args, &why)) return Refuse(why);
  // 30 seconds apply when --timeout is left out.
  long long type = 0, seconds = 30;
  // The INT_MAX bound is what lets the closure cast the type to int without loss.
  if (!ParseWholeNumber(args.positional[0], 1, INT_MAX, "TYPE", &type, &why)) return Refuse(why);
  // Refused at once, since a wait for a type missing from the table would otherwise just run until
  // its timeout.
  if (!IsNotificationType(type)) return Refuse("TYPE must be one of " + KnownTypes());
  if (args.Has("--timeout") &&
      !ParseWholeNumber(args.options["--timeout"], 0, kLongestWaitSeconds, "--timeout", &seconds, &why))
    return Refuse(why);
  return Run([type, seconds, fields](Context& context) {
    Outcome out;
    out.fields["type"] = static_cast<int>(type);
    // The product is computed in long long: the longest wait of 31,622,400 seconds becomes
    // 31,622,400,000 ms, far more than a 32-bit int holds.
    const bool came = WaitForNotification(static_cast<int>(type), seconds * 1000, fields);
    if (came) return out;
    // WaitForNotification returns false for a timeout and for a cancelled wait alike, so the
    // context is asked which of them it was.
    out.code = context.Cancelled() ? kCancelled : -1;
    out.fields["error"] = context.Cancelled() ? "cancelled" : "no such notification in time";
    return out;
  });
}

Prepared PrepareHelp(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return Refuse(why);
  return Run([](Context&) {
    Outcome out;
    Json::Value commands(Json::arrayValue);
    // Built from the same command table on each call, so a command added there shows up in the
    // help without a change here.
    for (const CommandSpec& desc : CommandTable()) {
      Json::Value command;
      command["usage"] = desc.usage;
      command["summary"] = desc.summary;
      commands.append(command);
    }
    out.fields["commands"] = commands;
    out.fields["version"] = ProgramVersion();
    return out;
  });
}

Prepared PrepareQuit(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return Refuse(why);
  // Sets only the quit flag and attaches no closure, unlike the other commands here; acting on the
  // flag is left to the caller.
  Prepared p;
  p.quit = true;
  return p;
}

}  // namespace cli
