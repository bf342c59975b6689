// The upgrade commands:
//   upgrade check VERSION [--name N] [--cid C] [--user-cid C]
//   upgrade get                                  (runs as a job)
// `upgrade check` asks the upgrade service whether a newer client than
// VERSION exists and prints its answer; the token's secret and security token
// are kept for `upgrade get` and never printed. `upgrade get` downloads the
// package of the last check into the upgrade folder and checks its MD5;
// progress comes as 50000 events, the end as one 50005 and the job's line.
#include <sys/utsname.h>

#include <climits>
#include <mutex>
#include <string>

#include "cli_args.h"
#include "cli_commands.h"
#include "cli_jobs.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

// What the last check offered; guarded by its mutex (the job reads a copy).
struct Offer {
  bool known = false;
  std::string url;
  std::string md5;
  uiadaptor::OssTokenData token;
};
std::mutex g_offer_mutex;
Offer g_offer;

std::string OsVersion() {
  struct utsname name;
  if (uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release;
}

}  // namespace

Prepared PrepareUpgradeCheck(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"VERSION"}, {"--name", "--cid", "--user-cid"}, &args, &why)) return Refuse(why);
  long long version = 0, cid = 0, user_cid = 0;
  if (!ParseWholeNumber(args.positional[0], 0, INT_MAX, "VERSION", &version, &why)) return Refuse(why);
  if (args.Has("--cid") && !ParseWholeNumber(args.options["--cid"], 0, INT_MAX, "--cid", &cid, &why))
    return Refuse(why);
  if (args.Has("--user-cid") &&
      !ParseWholeNumber(args.options["--user-cid"], 0, INT_MAX, "--user-cid", &user_cid, &why))
    return Refuse(why);
  const std::string name = args.Has("--name") ? args.options["--name"] : ProgramVersion();
  return Run([version, cid, user_cid, name](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    uiadaptor::CheckUpgradeRsp reply;
    out.code = context.adaptor().CheckUpgrade(uid, static_cast<int>(version), static_cast<int>(cid),
                                              static_cast<int>(user_cid), reply, name, OsVersion());
    if (out.code != 0) {
      out.fields["error"] = out.code == -999 ? "the upgrade service was not reached" : "the upgrade check failed";
      return out;
    }
    out.fields["rcode"] = reply.m_rcode;
    if (!reply.m_rmsg.empty()) out.fields["rmsg"] = reply.m_rmsg;
    if (reply.m_rcode != 0) return out;
    out.fields["upgrade"] = reply.upgrade;
    out.fields["force_upgrade"] = reply.force_upgrade;
    out.fields["version"] = reply.version;
    out.fields["version_name"] = reply.version_name;
    out.fields["change_notes"] = reply.change_notes;
    out.fields["download_url"] = reply.download_url;
    out.fields["file_md5"] = reply.file_md5;
    // The token without its secret and security token.
    out.fields["token"]["accessKeyId"] = reply.oss_token.accessKeyId;
    out.fields["token"]["expire_seconds"] = static_cast<Json::UInt64>(reply.oss_token.expire_seconds);
    std::lock_guard<std::mutex> hold(g_offer_mutex);
    g_offer.known = true;
    g_offer.url = reply.download_url;
    g_offer.md5 = reply.file_md5;
    g_offer.token = reply.oss_token;
    return out;
  });
}

Prepared PrepareUpgradeGet(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return Refuse(why);
  return Run([](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    Offer offer;
    {
      std::lock_guard<std::mutex> hold(g_offer_mutex);
      offer = g_offer;
    }
    if (!offer.known || offer.url.empty()) {
      out.code = kUsage;
      out.fields["error"] = "no package known: run upgrade check first (and it must offer a download)";
      return out;
    }
    Jobs* jobs = context.jobs();
    uiadaptor::UIAdaptor* adaptor = &context.adaptor();
    auto work = [=] {
      Outcome end;
      end.fields["url"] = offer.url;
      end.code = adaptor->GetUpdatePackageThroughAliyun(uid, offer.token, offer.url, offer.md5);
      if (end.code == 0) {
        end.fields["folder"] = adaptor->GetAppUpgradePath();
      } else {
        end.fields["error"] = "the package was not downloaded and verified (its 50005 tells why)";
      }
      return end;
    };
    out.fields["job"] = context.number();
    out.fields["url"] = offer.url;
    if (!jobs || !jobs->Start(context.number(), "upgrade get", work)) {
      out.code = kCancelled;
      out.fields["error"] = "no job can start now";
    }
    return out;
  });
}

}  // namespace cli
