// The direct transfer commands:
//   p2p send @UID PATH [--url NAME]   offers a file; a job that ends when the
//                                     peer has the offer (the end comes as 50005)
//   p2p accept URL PATH               fetches an offer seen as a 50001 event;
//                                     a PATH ending in "/" takes the offered name
//   p2p turn URL                      sends an offered file by the object store
// The offers seen are kept by URL, so that an accept needs only the URL: the
// sender, its addresses, the size and the MD5 come from the offer itself.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "cli_args.h"
#include "cli_commands.h"
#include "cli_jobs.h"
#include "common/ov_utils.h"
#include "common/safe_file_name.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

std::mutex g_offers_mutex;
std::map<std::string, uiadaptor::P2PDirectSendFileNotification> g_offers;  // guarded by g_offers_mutex

bool FindOffer(const std::string& url, uiadaptor::P2PDirectSendFileNotification* out) {
  std::lock_guard<std::mutex> hold(g_offers_mutex);
  auto it = g_offers.find(url);
  if (it == g_offers.end()) return false;
  *out = it->second;
  return true;
}

std::string ErrorText(int code) {
  switch (code) {
    case -101: return "the file cannot be measured, or its state file cannot be written";
    case -105: return "the finished file could not be renamed or its state file removed";
    case -106: return "the file is busy in another transfer";
    case -107: return "the transfer was cancelled";
    case -108: return "no such offer, or nothing to turn";
    case -109: return "the direct transfer failed";
    case -110: return "no local port for the direct file service";
    case -111: return "the offer no longer allows this step";
    case -112: return "the file's MD5 does not match the offer's";
    case -994: return "the file message could not be stored";
    case -995: return "a sender, size or path that does not match the offer";
    case -999: return "no address of the sender could be reached";
    default: return "the direct transfer did not complete";
  }
}

Outcome Ended(int code, Outcome out) {
  out.code = code;
  if (code != 0) out.fields["error"] = ErrorText(code);
  return out;
}

// Starts `work` as this command's job; the immediate answer names the job.
Outcome StartJob(Context& context, const char* command, Outcome out, std::function<Outcome()> work) {
  out.fields["job"] = context.number();
  Jobs* jobs = context.jobs();
  if (!jobs || !jobs->Start(context.number(), command, std::move(work))) {
    out.code = kCancelled;
    out.fields["error"] = "no job can start now";
  }
  return out;
}

}  // namespace

void RememberDirectOffer(const uiadaptor::P2PDirectSendFileNotification& offer) {
  std::lock_guard<std::mutex> hold(g_offers_mutex);
  g_offers[offer.file_url] = offer;
}

Prepared PrepareP2pSend(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"@UID", "PATH"}, {"--url"}, &args, &why)) return Refuse(why);
  SessionName name;
  if (!ParseSessionName(args.positional[0], &name, &why)) return Refuse(why);
  if (name.peer_uid <= 0) return Refuse("a direct transfer goes to one user: @UID");
  const std::string path = AbsolutePath(args.positional[1]);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Refuse("PATH " + args.positional[1] + ": no such file");
  const std::string url = args.Has("--url") ? args.options["--url"] : "";
  if (args.Has("--url") && !util::IsSafeFileName(url)) return Refuse("--url must be one file name");
  const int peer = name.peer_uid;
  return Run([peer, path, url](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    std::string object = url;
    if (object.empty()) {
      const std::wstring uuid = COvUtils::CreateUuid(L"", true);
      object = std::string(uuid.begin(), uuid.end());
    }
    out.fields["url"] = object;
    out.fields["path"] = path;
    uiadaptor::UIAdaptor* adaptor = &context.adaptor();
    Outcome fields = out;
    return StartJob(context, "p2p send", out, [adaptor, uid, peer, object, path, fields] {
      return Ended(adaptor->SendFileToUidDirectly(uid, peer, object, path), fields);
    });
  });
}

Prepared PrepareP2pAccept(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"URL", "PATH"}, {}, &args, &why)) return Refuse(why);
  const std::string url = args.positional[0];
  const std::string given = args.positional[1];
  return Run([url, given](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    out.fields["url"] = url;
    uiadaptor::P2PDirectSendFileNotification offer;
    if (!FindOffer(url, &offer)) {
      out.code = -108;
      out.fields["error"] = "no offer with this URL was seen (a 50001 event)";
      return out;
    }
    // A folder takes the offered name, made one safe file name: the peer
    // never chooses where the file goes.
    std::string path = given;
    if (!path.empty() && path.back() == '/') path += util::MakeSafeFileName(offer.original_file_name);
    path = AbsolutePath(path);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    out.fields["path"] = path;
    out.fields["sender"] = offer.source_id;
    out.fields["size"] = Json::Int64(offer.file_size);
    uiadaptor::UIAdaptor* adaptor = &context.adaptor();
    Outcome fields = out;
    return StartJob(context, "p2p accept", out, [adaptor, uid, offer, path, fields] {
      return Ended(adaptor->GetFileFromUidDirectly(uid, offer.source_id, offer.service_addr_list, offer.file_size,
                                                   offer.file_url, path, offer.md5),
                   fields);
    });
  });
}

Prepared PrepareP2pTurn(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"URL"}, {}, &args, &why)) return Refuse(why);
  const std::string url = args.positional[0];
  return Run([url](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    out.fields["url"] = url;
    return Ended(context.adaptor().TurnSendFileDirectlyToThoughAliyun(uid, url), out);
  });
}

}  // namespace cli
