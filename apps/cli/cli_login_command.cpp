// login ACCOUNT [--password-fd N] [--no-load]. The password is read while the
// command is prepared, on the thread that reads the commands, so that no
// command line is ever taken for it and it is never taken for a command.
// After an accepted sign-in the organisation of the account's companies is
// loaded from the server and the stored sessions are read, then the refreshes
// of both are posted, as the main window does (not with --no-load), once the
// result is printed: their notifications follow it.
#include <memory>

#include "cli_args.h"
#include "cli_commands.h"
#include "cli_password.h"
#include "common/ov_utils.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

// Why a sign-in did not happen, in words a user can act on.
std::string Explain(int code, const uiadaptor::LoginRsp& reply) {
  switch (code) {
    case 0:
      return "the server refused the sign-in (rcode " + std::to_string(reply.m_rcode) + ")";
    case uiadaptor::kSignedOutForGood:
      return "the server signed this client out: start the client again to sign in";
    case uiadaptor::kMalformedReply:
      return "the server's answer could not be used";
    case uiadaptor::kUserDatabaseUnusable:
      return "the user's database could not be opened (see the log)";
    case -998:
      return "no chat server could be reached";
    case -991:
    case -999:
      return "the chat server did not answer";
    case kCancelled:
      return "cancelled";
    default:
      return "the sign-in failed";
  }
}

// The main window's first load of the organisation, from the server.
Json::Value LoadOrganisation(uiadaptor::UIAdaptor& adaptor, const uiadaptor::LoginRsp& reply) {
  Json::Value v(Json::objectValue);
  std::vector<int> cids;
  for (const auto& c : reply.company_list) cids.push_back(c.cid);
  uiadaptor::GetOrganizationByCidListRsp organisation;
  v["code"] = adaptor.GetOgnizationInfoFromNetByCidList(reply.uid, cids, organisation);
  v["rcode"] = organisation.m_rcode;
  v["nodes"] = static_cast<Json::UInt64>(organisation.node_list.size());
  return v;
}

Outcome RunLogin(Context& context, const std::string& account, const std::shared_ptr<Secret>& digest, bool load) {
  Outcome out;
  uiadaptor::UIAdaptor& adaptor = context.adaptor();
  uiadaptor::LoginRsp reply;
  if (!adaptor.HasServerConfigured()) {
    out.code = -998;
    out.fields["signed_in"] = false;
    out.fields["error"] =
        "no server configured: set DEFAULT_SERVER_HOST, or SERVICENAME and SERVICEPORT (config set KEY VALUE)";
    return out;
  }
  out.code = adaptor.Login(reply, account, digest->text());
  digest->Wipe();
  if (context.Cancelled()) out.code = kCancelled;
  const bool signed_in = out.code == 0 && uiadaptor::IsAcceptedLogin(reply);
  out.fields["signed_in"] = signed_in;
  out.fields["rcode"] = reply.m_rcode;
  out.fields["rmsg"] = reply.m_rmsg;
  out.fields["uid"] = reply.uid;
  out.fields["name"] = reply.name;
  out.fields["companies"] = LoginCompanies(reply);
  if (!signed_in) {
    out.fields["error"] = Explain(out.code, reply);
    return out;
  }
  if (load && !context.Cancelled()) {
    // As the main window does: the organisation, the stored sessions, then
    // the refreshes of both from the server.
    out.fields["organization"] = LoadOrganisation(adaptor, reply);
    std::vector<uiadaptor::SessionData> sessions;
    out.fields["sessions_loaded"] = adaptor.GetLatestSessionsFromDB(reply.uid, sessions);
    out.fields["stored_sessions"] = static_cast<int>(sessions.size());
    out.after = [&adaptor] {
      adaptor.PostGetOgnizationInfoFromNetRequest();
      adaptor.PostGetLatestSessionsFromNetRequest();
    };
  }
  return out;
}

}  // namespace

Json::Value LoginCompanies(const uiadaptor::LoginRsp& reply) {
  Json::Value companies(Json::arrayValue);
  for (const auto& c : reply.company_list) {
    Json::Value company;
    company["cid"] = c.cid;
    company["short_name"] = c.short_name;
    company["is_admin"] = c.is_admin;
    companies.append(company);
  }
  return companies;
}

std::string MakePasswordDigest(const std::string& salt, const std::string& password) {
  return COvUtils::WideToNarrow(
      COvUtils::GetPasswordDigest(COvUtils::NarrowToWide(salt, 65001), COvUtils::NarrowToWide(password, 65001)), 65001);
}

Prepared PrepareLogin(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"ACCOUNT"}, {"--password-fd"}, {"--no-load"}, &args, &why)) return Refuse(why);
  const bool load = !args.Has("--no-load");
  const std::string account = args.positional[0];
  Secret password;
  const SecretStatus status =
      ReadLoginPassword(account, args.Has("--password-fd") ? &args.options["--password-fd"] : nullptr,
                        request.input_fd, request.signal_fd, &password, &why);
  if (status == SecretStatus::kStopped) return Refuse("cancelled", kCancelled);
  if (status != SecretStatus::kRead) return Refuse(why);
  std::string salt;
  if (!uiadaptor::UIAdaptor::GetConfiguration(salt, kPasswordSaltKey) || salt.empty()) salt = kDefaultPasswordSalt;
  auto digest = std::make_shared<Secret>(MakePasswordDigest(salt, password.text()));
  password.Wipe();
  return Run([account, digest, load](Context& context) { return RunLogin(context, account, digest, load); });
}

}  // namespace cli
