// The sign-in commands of orvane-cli --facade. `login` reads its password
// while the command is prepared, on the thread that reads the commands (so no
// command line is ever taken for it), and signs in through COvAPI::Login,
// which makes the digest; every copy of the password is wiped. An accepted
// sign-in is followed by the main window's first loads (not with --no-load).
#include "facade_signin_commands.h"

#include <climits>
#include <cstdint>
#include <memory>

#include "cli_args.h"
#include "cli_commands.h"
#include "cli_password.h"
#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "facade_rows.h"
#include "platform/clock.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "platform/uithread/last_input.h"

namespace cli {
namespace {

// A wide text that is overwritten when it goes away.
struct WideSecret {
  std::wstring text;
  ~WideSecret() { Wipe(); }
  void Wipe() {
    for (wchar_t& c : text) *const_cast<volatile wchar_t*>(&c) = L'\0';
  }
};

}  // namespace

FacadePrepared PrepareFacadeLogin(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"ACCOUNT"}, {"--password-fd"}, {"--saved", "--no-load"}, &args, &why))
    return FacadeRefuse(why);
  const std::string account = args.positional[0];
  const bool load = !args.Has("--no-load");
  auto secret = std::make_shared<WideSecret>();
  const bool saved = args.Has("--saved");
  if (saved && args.Has("--password-fd")) return FacadeRefuse("--saved and --password-fd exclude each other");
  if (!saved) {
    Secret password;
    const SecretStatus status =
        ReadLoginPassword(account, args.Has("--password-fd") ? &args.options["--password-fd"] : nullptr,
                          request.input_fd, request.signal_fd, &password, &why);
    if (status == SecretStatus::kStopped) {
      FacadePrepared p = FacadeRefuse("cancelled");
      p.code = kCancelled;
      return p;
    }
    if (status != SecretStatus::kRead) return FacadeRefuse(why);
    secret->text = platform::Utf8ToWide(password.text());
    password.Wipe();
  }
  return FacadeRun([account, secret, saved, load](FacadeContext& context) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    if (saved && !api.HasAdaptor()) {
      out.code = -1;
      out.fields["signed_in"] = false;
      out.fields["error"] = "the client is not running (init first, or it is shutting down)";
      return out;
    }
    if (saved) {
      // The digest the login window signs in with when the password is
      // saved: that of the account's row among the logon users read at Init.
      for (uiadaptor::LogonUserData& user : api.GetLogonUsers()) {
        if (user.username == account) secret->text = platform::Utf8ToWide(user.keycodemd5);
        for (char& c : user.keycodemd5) *const_cast<volatile char*>(&c) = '\0';
      }
      if (secret->text.empty()) {
        out.code = kUsage;
        out.fields["signed_in"] = false;
        out.fields["error"] = "no saved password of " + account + " on this machine";
        return out;
      }
    }
    std::wstring text;
    const bool signed_in = api.Login(platform::Utf8ToWide(account), secret->text, text, saved);
    secret->Wipe();
    out.code = signed_in ? 0 : -1;
    out.fields["signed_in"] = signed_in;
    out.fields["text"] = platform::WideToUtf8(text);
    if (signed_in) {
      const uiadaptor::LoginRsp reply = api.GetLoginReply();
      out.fields["rcode"] = reply.m_rcode;
      out.fields["rmsg"] = reply.m_rmsg;
      out.fields["uid"] = reply.uid;
      out.fields["name"] = reply.name;
      out.fields["companies"] = LoginCompanies(reply);
      // Its lines come before the login's result, which ends the job.
      if (load) RunFacadeLoads(context.id);
    } else if (text.empty()) {
      out.fields["error"] = "the client is not running (init first, or it is shutting down)";
    }
    return out;
  });
}

FacadePrepared PrepareFacadeLogout(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return FacadeRefuse(why);
  return FacadeRun([](FacadeContext&) {
    Outcome out;
    const bool signed_out = COvAPI::GetInstance().Logout();
    out.fields["signed_out"] = signed_out;
    if (!signed_out) {
      out.code = 1;
      out.fields["error"] = "nobody is signed in";
    }
    return out;
  });
}

FacadePrepared PrepareFacadeIdle(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SECONDS"}, {}, &args, &why)) return FacadeRefuse(why);
  long long seconds = 0;
  if (!ParseWholeNumber(args.positional[0], 0, 366LL * 24 * 3600, "SECONDS", &seconds, &why))
    return FacadeRefuse(why);
  return FacadeRun([seconds](FacadeContext&) {
    const uint64_t back = static_cast<uint64_t>(seconds) * 1000;
    const uint64_t now = platform::TickMillis();
    platform::SetLastInputTick(now > back ? now - back : 0);
    Outcome out;
    out.fields["idle_ms"] = static_cast<Json::UInt64>(back);
    return out;
  });
}

FacadePrepared PrepareFacadePeriod(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"MS"}, {}, &args, &why)) return FacadeRefuse(why);
  long long period = 0;
  if (!ParseWholeNumber(args.positional[0], 1, UINT32_MAX, "MS", &period, &why)) return FacadeRefuse(why);
  return FacadeRun([period](FacadeContext&) {
    Outcome out;
    const platform::ThreadId status = COvAPI::GetInstance().GetStatusThreadId();
    if (status == 0 ||
        !platform::PostThreadMessage(status, platform::Message(IM_SET_STATUS_POLL_PERIOD, 0, period))) {
      out.code = -1;
      out.fields["error"] = "no status thread runs (login first)";
      return out;
    }
    out.fields["period"] = static_cast<Json::Int64>(period);
    return out;
  });
}

}  // namespace cli
