// The file commands:
//   file send SID|@UID PATH [--url NAME] [--resend ID:SEQ]
//   file get SID|@UID ID:SEQ URL PATH SIZE
//   file cancel URL
//   download TYPE SID|@UID|- OWNER NAME     (runs as a job)
//   jobs        wait job N [--timeout SECONDS]
// A send or a get prints its immediate answer; progress comes as 50000
// events and the end as one 50005. A sent file's URL (its object name) is a
// random UUID with the file's extension unless --url names it.
#include <climits>
#include <filesystem>
#include <string>

#include "cli_args.h"
#include "cli_commands.h"
#include "cli_jobs.h"
#include "common/ov_utils.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

// 366 days are 31,622,400 seconds, so the milliseconds worked out in PrepareWaitJob stay at or
// below 31,622,400,000, well within a long long.
constexpr long long kLongestJobWaitSeconds = 366LL * 24 * 3600;

std::string ErrorText(int code) {
  switch (code) {
    case -101: return "the file cannot be measured or is empty";
    case -106: return "the file is busy in another transfer";
    case -108: return "nothing to cancel: the transfer is unknown or finished";
    case -981: return "the message holds no file";
    case -994: return "the message is missing or could not be stored";
    case -995: return "a key, session or URL is not valid";
    default: return "the transfer was not started";
  }
}

// `out` comes with the fields already filled in, so a failed transfer still prints its URL beside
// the error. Code 0 says only that the request was accepted, not that the transfer has ended.
Outcome Finish(int code, Outcome out) {
  out.code = code;
  if (code != 0) out.fields["error"] = ErrorText(code);
  return out;
}

}  // namespace

Prepared PrepareFileSend(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID|@UID", "PATH"}, {"--url", "--resend"}, &args, &why)) return Refuse(why);
  SessionName name;
  if (!ParseSessionName(args.positional[0], &name, &why)) return Refuse(why);
  const std::string path = AbsolutePath(args.positional[1]);
  std::error_code ec;
  // Runs while the line is being read, when earlier commands may still be queued, so the file must
  // exist by then. With `ec` a failed lookup gives false instead of throwing, and a directory is
  // refused as well.
  if (!std::filesystem::is_regular_file(path, ec)) return Refuse("PATH " + args.positional[1] + ": no such file");
  long long id = 0, seq = 0;
  if (args.Has("--resend") && !ParseKey(args.options["--resend"], "--resend", &id, &seq, &why)) return Refuse(why);
  // 0:0 passes ParseKey, but id and seq both 0 is how the job passes on that no --resend was
  // given, so it cannot name a message.
  if (args.Has("--resend") && id == 0 && seq == 0) return Refuse("--resend needs the key of a stored message");
  std::string url = args.Has("--url") ? args.options["--url"] : "";
  return Run([name, path, url, id, seq](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    uiadaptor::UIAdaptor& adaptor = context.adaptor();
    std::error_code ec;
    // The size is taken when the job runs, since the limit comes from the adaptor. If the file
    // cannot be measured, the limit check and the `size` field are skipped and the send call's own
    // code decides the result.
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && static_cast<long long>(size) > adaptor.GetMaxAllowedUserUploadFileSize()) {
      out.code = kUsage;
      out.fields["error"] = "the file is larger than " + std::to_string(adaptor.GetMaxAllowedUserUploadFileSize()) +
                            " bytes, the most a user may upload";
      return out;
    }
    std::string object = url;
    if (object.empty()) {
      // Copying wide characters one by one into a narrow string works because a UUID is plain
      // ASCII. For a path ending in `A.PNG` the object name is the UUID followed by `.png`.
      const std::wstring uuid = COvUtils::CreateUuid(L"", true);
      object = std::string(uuid.begin(), uuid.end()) + LowerExtension(path);
    }
    out.fields["url"] = object;
    out.fields["path"] = path;
    if (!ec) out.fields["size"] = static_cast<Json::Int64>(size);
    // The casts lose nothing, as ParseKey limits both parts of the key to INT_MAX.
    return Finish(adaptor.SendFileThroughAliyun(uid, name.session_id, name.peer_uid, static_cast<int>(id),
                                                static_cast<int>(seq), object, path),
                  out);
  });
}

Prepared PrepareFileGet(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID|@UID", "ID:SEQ", "URL", "PATH", "SIZE"}, {}, &args, &why)) return Refuse(why);
  SessionName name;
  if (!ParseSessionName(args.positional[0], &name, &why)) return Refuse(why);
  long long id = 0, seq = 0, size = 0;
  if (!ParseKey(args.positional[1], "ID:SEQ", &id, &seq, &why)) return Refuse(why);
  if (!ParseWholeNumber(args.positional[4], 1, LLONG_MAX, "SIZE", &size, &why)) return Refuse(why);
  const std::string url = args.positional[2];
  const std::string path = AbsolutePath(args.positional[3]);
  return Run([name, id, seq, url, path, size](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    std::error_code ec;
    // Makes the target's missing parent directories first. The `ec` form keeps a failure from
    // throwing out of the job, and the code printed is that of the transfer call.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    out.fields["url"] = url;
    out.fields["path"] = path;
    return Finish(context.adaptor().GetFileThroughAliyun(uid, name.session_id, name.peer_uid, static_cast<int>(id),
                                                         static_cast<int>(seq), size, url, path),
                  out);
  });
}

Prepared PrepareFileCancel(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"URL"}, {}, &args, &why)) return Refuse(why);
  const std::string url = args.positional[0];
  return Run([url](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    out.fields["url"] = url;
    // The transfer is looked up by uid and URL, so URL must be the object name that `file send` or
    // `file get` printed as `url`.
    return Finish(context.adaptor().CancelFileTransfer(uid, url), out);
  });
}

Prepared PrepareDownload(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"TYPE", "SID|@UID|-", "OWNER", "NAME"}, {}, &args, &why)) return Refuse(why);
  long long type = 0, owner = 0;
  if (!ParseWholeNumber(args.positional[0], 1, 7, "TYPE", &type, &why)) return Refuse(why);
  SessionName name;
  // With `-` the name keeps its defaults, and the download gets 0 for both the session and the
  // peer.
  if (args.positional[1] != "-" && !ParseSessionName(args.positional[1], &name, &why))
    return Refuse(why + "; - for none");
  if (!ParseWholeNumber(args.positional[2], 0, INT_MAX, "OWNER", &owner, &why)) return Refuse(why);
  const std::string object = args.positional[3];
  return Run([type, name, owner, object](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    Jobs* jobs = context.jobs();
    // The work can go on after this command has returned, so it must not hold the context. [=]
    // copies the pointer, whereas a reference captured that way would copy the adaptor itself.
    uiadaptor::UIAdaptor* adaptor = &context.adaptor();
    auto work = [=] {
      Outcome end;
      std::string path;
      const bool done = adaptor->AliyunDownloadFile(static_cast<int>(type), name.session_id, name.peer_uid,
                                                    static_cast<int>(owner), object, &path);
      end.fields["name"] = object;
      if (done) {
        end.fields["path"] = path;
      } else {
        end.code = -993;
        end.fields["error"] = "not downloaded: the type or name is refused, no session or token, or the store "
                              "did not deliver";
      }
      return end;
    };
    // The command's reading number serves as the job number, the N that `wait job N` takes. The
    // worker goes on to the next command once the job has started, and the outcome built in `work`
    // is separate from this answer.
    out.fields["job"] = context.number();
    // A driver built without a Jobs object and a Start that refuses give the same answer.
    if (!jobs || !jobs->Start(context.number(), "download", work)) {
      out.code = kCancelled;
      out.fields["error"] = "no job can start now";
    }
    return out;
  });
}

Prepared PrepareJobs(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return Refuse(why);
  return Run([](Context& context) {
    Outcome out;
    // Without a Jobs object the field is still an array, only empty, so a reader of the output
    // need not handle null.
    out.fields["jobs"] = context.jobs() ? context.jobs()->Running() : Json::Value(Json::arrayValue);
    return out;
  });
}

Prepared PrepareWaitJob(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"N"}, {"--timeout"}, &args, &why)) return Refuse(why);
  long long number = 0, seconds = 30;
  if (!ParseWholeNumber(args.positional[0], 1, INT_MAX, "N", &number, &why)) return Refuse(why);
  if (args.Has("--timeout") &&
      !ParseWholeNumber(args.options["--timeout"], 0, kLongestJobWaitSeconds, "--timeout", &seconds, &why))
    return Refuse(why);
  return Run([number, seconds](Context& context) {
    Outcome out;
    out.fields["job"] = static_cast<int>(number);
    // 0 means the job ended, a negative state that the number is unknown, a positive one that time
    // ran out. The wait holds up the worker, so later commands stay queued for up to the timeout,
    // 30 seconds unless given.
    const int state = context.jobs() ? context.jobs()->Wait(static_cast<int>(number), seconds * 1000) : -1;
    if (state == 0) return out;
    out.code = state < 0 ? kUsage : -1;
    out.fields["error"] = state < 0 ? "no such job" : "the job did not end in time";
    return out;
  });
}

}  // namespace cli
