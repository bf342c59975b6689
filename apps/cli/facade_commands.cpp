// The commands of orvane-cli --facade: help, config get|set, status, jobs,
// init, shutdown, wait slot|manager|job, quit (the sign-in commands are in
// facade_signin_commands.cpp).
#include <climits>

#include "bussiness/login_connection_status.h"
#include "cli_args.h"
#include "cli_commands.h"
#include "facade/ov_api.h"
#include "facade/ui_runable_object.h"
#include "facade_board.h"
#include "facade_driver.h"
#include "facade_messages.h"
#include "facade_request_commands.h"
#include "facade_rows.h"
#include "facade_session.h"
#include "facade_signin_commands.h"
#include "facade_transfers.h"
#include "uiadaptor/installation_settings.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

// The LL suffix makes the product 64 bits wide. It comes to 31,622,400 seconds, which the wait job
// multiplies by 1000 to 31,622,400,000 ms, a value past the 32-bit range.
constexpr long long kLongestWaitSeconds = 366LL * 24 * 3600;

// Lists the same table in which the driver has just found this command, so the table is already
// built when the job asks for it. The rows come out in table order.
FacadePrepared PrepareFacadeHelp(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return FacadeRefuse(why);
  return FacadeRun([](FacadeContext&) {
    Outcome out;
    Json::Value commands(Json::arrayValue);
    for (const FacadeCommandSpec& desc : FacadeCommandTable()) {
      Json::Value command;
      command["usage"] = desc.usage;
      command["summary"] = desc.summary;
      commands.append(command);
    }
    out.fields["commands"] = commands;
    return out;
  });
}

// The key is copied into the job because args is gone once this function returns. The job hands
// ConfigGetOutcome a look-up for the default instead of a ready value.
FacadePrepared PrepareFacadeConfigGet(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"KEY"}, {}, &args, &why)) return FacadeRefuse(why);
  const std::string key = args.positional[0];
  return FacadeRun([key](FacadeContext&) {
    return ConfigGetOutcome(key, [](const std::string& k, std::string* value) {
      // The adaptor use tests false when there is no adaptor to ask. The default then comes from
      // two look-ups: the installation settings first, and the connection timings only when the
      // first does not know the key.
      COvAPI::AdaptorUse adaptor(COvAPI::GetInstance());
      if (adaptor) return adaptor->GetConfigurationDefault(k, value);
      return uiadaptor::InstallationSettingDefault(k, value) || bussiness::ConnectionTimingDefault(k, value);
    });
  });
}

// Does not go through ParseArgs, because VALUE may be several words and may begin with dashes.
// Only the presence of KEY and of one word after it is checked here; the rest is left to
// ConfigSetOutcome.
FacadePrepared PrepareFacadeConfigSet(const Request& request) {
  if (request.args.empty()) return FacadeRefuse("missing KEY");
  if (request.args.size() < 2) return FacadeRefuse("missing VALUE");
  const std::string key = request.args[0];
  const std::string value = request.RestAfter(1);
  return FacadeRun([key, value](FacadeContext&) { return ConfigSetOutcome(key, value); });
}

// The job tests neither for a started client nor for a sign-in, so it answers at any stage; read
// the other values together with `adaptor`.
FacadePrepared PrepareFacadeStatus(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return FacadeRefuse(why);
  return FacadeRun([](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    out.fields["adaptor"] = api.HasAdaptor();
    out.fields["offline"] = api.GetOfflineFlag();
    out.fields["away"] = api.GetOwnAwayFlag();
    out.fields["uid"] = api.GetOwnUid();
    return out;
  });
}

// The list comes from the driver through the context's callback. This command runs on the reading
// thread and is not one of the driver's jobs, so it does not list itself.
FacadePrepared PrepareFacadeJobs(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return FacadeRefuse(why);
  return FacadeRun([](FacadeContext& context) {
    Outcome out;
    out.fields["jobs"] = context.running_jobs();
    return out;
  });
}

// Reads a 0 or 1 option. When the option is absent, *value is left alone and the result is true,
// so the default in the init options stands; false means a bad value was given, with the reason in
// *why.
bool ParseSwitch(ParsedArgs& args, const char* name, int* value, std::string* why) {
  if (!args.Has(name)) return true;
  long long v = 0;
  if (!ParseWholeNumber(args.options[name], 0, 1, name, &v, why)) return false;
  *value = static_cast<int>(v);
  return true;
}

// Checks every option before it builds the job, so a bad line starts nothing. Options that are not
// given keep the defaults of FacadeInitOptions, and the job holds its own copy of the result.
FacadePrepared PrepareFacadeInit(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {},
                 {"--server", "--port", "--log", "--crash-report", "--version", "--temp", "--resources", "--emotions",
                  "--company"},
                 &args, &why))
    return FacadeRefuse(why);
  FacadeInitOptions options;
  long long number = 0;
  if (args.Has("--server")) options.server = args.options["--server"];
  if (args.Has("--port")) {
    if (!ParseWholeNumber(args.options["--port"], 1, 65535, "--port", &number, &why)) return FacadeRefuse(why);
    // The option is a string, so the checked number is turned back into text: the client gets
    // plain decimal digits from 1 to 65535.
    options.port = std::to_string(number);
  }
  if (!ParseSwitch(args, "--log", &options.log, &why) ||
      !ParseSwitch(args, "--crash-report", &options.crash_report, &why))
    return FacadeRefuse(why);
  if (args.Has("--version")) {
    if (!ParseWholeNumber(args.options["--version"], 0, INT_MAX, "--version", &number, &why))
      return FacadeRefuse(why);
    options.version = std::to_string(number);
  }
  if (args.Has("--company")) {
    if (!ParseWholeNumber(args.options["--company"], 0, INT_MAX, "--company", &number, &why))
      return FacadeRefuse(why);
    options.company = static_cast<int>(number);
  }
  if (args.Has("--temp")) options.temp = args.options["--temp"];
  if (args.Has("--resources")) options.resources = args.options["--resources"];
  // A bad emotion file is a failure of the command and not of its spelling. The code is therefore
  // changed from kUsage to -1, which also keeps the driver from adding the usage text to the
  // error.
  if (args.Has("--emotions") && !ReadEmotionFile(args.options["--emotions"], &options.emotions, &why)) {
    FacadePrepared p = FacadeRefuse(why);
    p.code = -1;
    return p;
  }
  return FacadeRun([options](FacadeContext& context) {
    Outcome out;
    // Starts as a failure, so that only a value returned by InitFacade can turn it into success.
    int code = -1;
    CUIRunableObject handover;
    const std::string home = context.home;
    const int id = context.id;
    // The lambda writes to `code` on another thread through a reference, which relies on
    // RunOnUIThread returning only after the call has ended. A result of 0 means the call was not
    // run, and `code` is then not looked at.
    if (handover.RunOnUIThread([&] { code = InitFacade(id, home, options); }) == 0) {
      out.code = -1;
      out.fields["error"] = "the UI thread did not run the start-up";
      return out;
    }
    // The start-up's own result becomes the command's code: 1 when the client was already running,
    // negative when it failed, both with an error text.
    out.code = code;
    if (code == 1) out.fields["error"] = "already initialised";
    if (code < 0) out.fields["error"] = "the client could not be started (see the log)";
    return out;
  });
}

// Stops the client but not the program: the driver goes on reading commands afterwards, unlike
// after quit. The job itself runs on the reading thread and hands the work to the UI thread,
// waiting for it there.
FacadePrepared PrepareFacadeShutdown(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return FacadeRefuse(why);
  return FacadeRun([](FacadeContext& context) {
    Outcome out;
    CUIRunableObject handover;
    const std::string home = context.home;
    if (handover.RunOnUIThread([&home] { ShutdownFacade(home); }) == 0) {
      out.code = -1;
      out.fields["error"] = "the UI thread did not run the shut-down";
    }
    return out;
  });
}

// wait slot N | wait manager CALL | wait job ID, each [--timeout S].
FacadePrepared PrepareWaitFor(const Request& request, const char* what, const char* name) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {name}, {"--timeout"}, &args, &why)) return FacadeRefuse(why);
  std::string key = args.positional[0];
  long long number = 0;
  // Slot and job keys are numbers; a manager key is a call name. For a manager `number` stays 0,
  // so the key is kept as typed.
  if (std::string(what) == "slot" && !ParseWholeNumber(key, 1, 9, name, &number, &why)) return FacadeRefuse(why);
  if (std::string(what) == "job" && !ParseWholeNumber(key, 1, INT_MAX, name, &number, &why))
    return FacadeRefuse(why);
  // Rewrites the key in the decimal form in which results are posted, since the board is asked by
  // text. The result of command 12 is posted under "job 12", and `kind` below must come out the
  // same.
  if (number > 0) key = std::to_string(number);
  // The default stays in force when --timeout is absent. A timeout of 0 is accepted too.
  long long seconds = 30;
  if (args.Has("--timeout") &&
      !ParseWholeNumber(args.options["--timeout"], 0, kLongestWaitSeconds, "--timeout", &seconds, &why))
    return FacadeRefuse(why);
  const std::string kind = std::string(what) + " " + key;
  return FacadeRun([kind, seconds](FacadeContext&) {
    Outcome out;
    out.fields["for"] = kind;
    Json::Value line;
    // Take gives 0 with the line filled in, -1 when the time ran out, and another code when the
    // wait was cancelled, as happens when the driver stops the board at the end of the program.
    out.code = EventBoard::Instance().Take(kind, seconds * 1000, &line);
    if (out.code == 0) {
      out.fields["line"] = line;
    } else {
      out.fields["error"] = out.code == -1 ? "no such line in time" : "cancelled";
    }
    return out;
  });
}

// The three waits differ only in the prefix of the board key and in the name used for their
// argument. They are not in-turn commands, so the reader goes on to the next line while a wait is
// pending.
FacadePrepared PrepareWaitSlot(const Request& request) { return PrepareWaitFor(request, "slot", "N"); }
FacadePrepared PrepareWaitManager(const Request& request) { return PrepareWaitFor(request, "manager", "CALL"); }
FacadePrepared PrepareWaitJob(const Request& request) { return PrepareWaitFor(request, "job", "ID"); }

// Returns neither a job nor an error, only the flag. The driver must test the flag before it tests
// for a job; it then leaves its reading loop and does the shutting down itself.
FacadePrepared PrepareFacadeQuit(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return FacadeRefuse(why);
  FacadePrepared p;
  p.quit = true;
  return p;
}

}  // namespace

// The table is built once, on the first call, and the reference stays good until the program
// exits. The rows hold plain pointers to their texts, so every text put into a row must live as
// long as the table; the literals here do.
const std::vector<FacadeCommandSpec>& FacadeCommandTable() {
  static const std::vector<FacadeCommandSpec> kTable = [] {
    std::vector<FacadeCommandSpec> table = {
      {"config get", "config get KEY", "the stored value of a setting, or the one used without a row", true,
       &PrepareFacadeConfigGet},
      {"config set", "config set KEY VALUE", "stores a setting (VALUE is the rest of the line)", true,
       &PrepareFacadeConfigSet},
      {"init",
       "init [--server HOST] [--port P] [--log 0|1] [--crash-report 0|1] [--version N] [--temp DIR] "
       "[--resources DIR] [--emotions FILE] [--company C]",
       "starts the client as the application does (each start-up call printed), on the UI thread", true,
       &PrepareFacadeInit},
      {"login", "login ACCOUNT [--password-fd N | --saved] [--no-load]",
       "signs in (the password from descriptor N, else asked for with echo off; never on the line; --saved: the "
       "digest kept for the account on this machine); then, unless --no-load, prints the organisation and "
       "stored sessions and asks the server for both", false,
       &PrepareFacadeLogin},
      {"logout", "logout", "signs out (the account is free for another client; the status thread goes on)", true,
       &PrepareFacadeLogout},
      {"idle", "idle SECONDS", "puts the user's last keyboard or mouse input that long ago (0: now)", true,
       &PrepareFacadeIdle},
      {"period", "period MS", "sets the status thread's poll period as the main window does (180000 shown, "
       "3600000 hidden); it polls at once", true, &PrepareFacadePeriod},
      {"status", "status", "whether the client runs, the offline and away flags and the own uid", true,
       &PrepareFacadeStatus},
      {"jobs", "jobs", "the commands still running", true, &PrepareFacadeJobs},
      {"wait slot", "wait slot N [--timeout SECONDS]", "waits for the next call of handler slot N (default 30 s)",
       false, &PrepareWaitSlot},
      {"wait manager", "wait manager CALL [--timeout SECONDS]",
       "waits for the next call of the session window manager named CALL", false, &PrepareWaitManager},
      {"wait job", "wait job ID [--timeout SECONDS]", "waits for the result of command ID", false, &PrepareWaitJob},
      {"shutdown", "shutdown", "stops the client (every thread joined), on the UI thread", true,
       &PrepareFacadeShutdown},
      {"help", "help", "lists the commands", true, &PrepareFacadeHelp},
      {"quit", "quit", "shuts the client down at once, ends the running commands and the program", true,
       &PrepareFacadeQuit},
    };
    // The rows and look-ups, before help and quit.
    const std::vector<FacadeCommandSpec> rows = FacadeRowCommands();
    // The 15 rows above end with help and quit, so end() - 2 is the place just after shutdown.
    // These two must stay last, or the added groups land in the wrong place in the help list.
    table.insert(table.end() - 2, rows.begin(), rows.end());
    const std::vector<FacadeCommandSpec> messages = FacadeMessageCommands();
    // The position is worked out anew for each group, because an insert may move the vector's
    // storage and leave older iterators invalid. Each group lands behind the one before it.
    table.insert(table.end() - 2, messages.begin(), messages.end());
    const std::vector<FacadeCommandSpec> requests = FacadeRequestCommands();
    table.insert(table.end() - 2, requests.begin(), requests.end());
    // The file-transfer tasks, before help and quit.
    const std::vector<FacadeCommandSpec> transfers = FacadeTransferCommands();
    table.insert(table.end() - 2, transfers.begin(), transfers.end());
    return table;
  }();
  return kTable;
}

}  // namespace cli
