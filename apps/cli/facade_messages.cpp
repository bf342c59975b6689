// The chat-window commands of orvane-cli --facade: open, close, send and
// history, each doing what a chat window does with COvAPI; what the window
// would show arrives as the recording manager's lines.
#include "facade_messages.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "cli_args.h"
#include "common/ov_utils.h"
#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "facade/recent_session_list.h"
#include "facade/recording_session_wnd_manager.h"
#include "facade/session_data_store.h"
#include "facade/session_keys.h"
#include "facade_rows.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"

namespace cli {
namespace {

// The first page of a chat window: the session's unread count, within these.
constexpr int kFirstPageMin = 3;
constexpr int kFirstPageMax = 20;
// An older page asked for by hand.
constexpr int kOlderPageCount = 10;

const char kSessionUsage[] = "SID (a multi-person session), @UID (a two-person one) or TYPE_ID";


// Null when there is no window manager or when it is of another kind, so callers must test the
// result before use.
RecordingSessionWndManager* Windows(COvAPI& api) {
  return dynamic_cast<RecordingSessionWndManager*>(api.GetSessionWndManager());
}

// Jobs call this before their checks, so that a failed result also names its session.
void Describe(Outcome& out, int64_t id, int type) {
  out.fields["sid"] = static_cast<Json::Int64>(id);
  out.fields["type"] = type;
}

// Narrower than ParseSessionRef: the id must be from 1 to INT_MAX and the type from 1 to 4, so
// "@0" and "9_5" are refused. The outputs may already hold the refused values then, and are only
// to be used after a true result.
bool ParseRef(const std::string& text, int64_t* id, int* type, std::string* why) {
  if (ParseSessionRef(text, id, type) && *id > 0 && *id <= INT_MAX && *type >= 1 && *type <= 4) return true;
  *why = "not a session: " + text + " (" + kSessionUsage + ")";
  return false;
}

// A command of one word, the session.
bool ParseOnlySession(const Request& request, int64_t* id, int* type, std::string* why) {
  ParsedArgs args;
  return ParseArgs(request.args, {"SESSION"}, {}, &args, why) && ParseRef(args.positional[0], id, type, why);
}

// Only the spelling of the session is checked here. Sign-in, window manager and session data are
// looked at when the job runs, since the command runs on a worker and they may change in between.
FacadePrepared PrepareOpen(const Request& request) {
  int64_t id = 0;
  int type = 0;
  std::string why;
  if (!ParseOnlySession(request, &id, &type, &why)) return FacadeRefuse(why);
  return FacadeRun([id, type](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    Describe(out, id, type);
    if (!FacadeSignedIn(api, out)) return out;
    RecordingSessionWndManager* windows = Windows(api);
    if (windows == nullptr) {
      out.code = -1;
      out.fields["error"] = "no window manager: init first";
      return out;
    }
    std::shared_ptr<CSessionData> data = SessionDataStore::GetInstance().GetOrCreate(id, type);
    if (!data) {
      out.code = -1;
      out.fields["error"] = "no session data";
      return out;
    }
    // Leaves before the reset below, so a repeated open neither drops the messages already held
    // nor asks for the page again.
    if (windows->HasSessionWnd(id, type)) {
      out.fields["already"] = true;  // a second open only shows the window
      return out;
    }
    // Comes before the page is asked for; a later reset could throw away messages that have
    // already arrived.
    data->Reset();
    windows->OpenSessionWnd(id, type);
    auto page = std::make_unique<HistoryRequest>();
    page->session_id = id;
    page->session_type = type;
    // With no unread messages the page is 3 long, with 7 it is 7, and with 50 it is cut to 20.
    page->count = std::clamp(CRecentSessionList::GetInstance().GetUnreadCount(id, type), kFirstPageMin,
                             kFirstPageMax);
    page->method = HISTORY_NEWEST_PAGE;
    out.fields["count"] = page->count;
    // The code tells only whether the request was taken; the messages come later. The request is
    // moved away here, so its count had to be read before.
    out.code = api.GetHistoryMessage(std::move(page));
    if (out.code != 0) out.fields["error"] = "the first page could not be asked for";
    // Done even when the page could not be asked for, because the window is open by now. The close
    // command takes this back.
    api.SetSessionIsActive(id, type, true);
    return out;
  });
}

// Unlike open, this does not ask for a sign-in; an open window of the session is all it needs.
// Closing one that is not open is an error with code -1.
FacadePrepared PrepareClose(const Request& request) {
  int64_t id = 0;
  int type = 0;
  std::string why;
  if (!ParseOnlySession(request, &id, &type, &why)) return FacadeRefuse(why);
  return FacadeRun([id, type](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    Describe(out, id, type);
    RecordingSessionWndManager* windows = Windows(api);
    if (windows == nullptr || !windows->HasSessionWnd(id, type)) {
      out.code = -1;
      out.fields["error"] = "no window of that session is open";
      return out;
    }
    windows->CloseSessionWnd(id, type);
    api.SetSessionIsActive(id, type, false);
    return out;
  });
}

// send SESSION [TEXT...] [--image PATH]...: the words in order; each picture
// after the text.
FacadePrepared PrepareSend(const Request& request) {
  // The words are walked by hand because --image may be repeated and may stand between words of
  // the text. "send @5 a --image p b" sends the text "a b" and then the picture p.
  if (request.args.empty()) return FacadeRefuse("missing SESSION");
  int64_t id = 0;
  int type = 0;
  std::string why;
  if (!ParseRef(request.args[0], &id, &type, &why)) return FacadeRefuse(why);
  if (type != SESSION_TYPE_TWO_PERSON && type != SESSION_TYPE_MULTI_PERSON)
    return FacadeRefuse("only two-person and multi-person sessions take messages");
  std::string text;
  std::vector<std::string> images;
  for (size_t i = 1; i < request.args.size(); ++i) {
    const std::string& word = request.args[i];
    if (word == "--image") {
      if (i + 1 >= request.args.size()) return FacadeRefuse("--image needs a PATH");
      // Takes the next word whatever it looks like, so a path that begins with dashes is not
      // mistaken for an option.
      images.push_back(request.args[++i]);
      continue;
    }
    // A consequence is that a text word cannot begin with two dashes.
    if (word.rfind("--", 0) == 0) return FacadeRefuse("unknown option " + word);
    // Joins the words with one blank each, so a run of blanks in the line shrinks to one.
    text += (text.empty() ? "" : " ") + word;
  }
  if (text.empty() && images.empty()) return FacadeRefuse("nothing to send: TEXT or --image PATH");
  // All pictures are looked up before the job exists, so one missing file refuses the whole
  // message. The code is -1 because the command was spelled correctly, and no usage text is added.
  for (const std::string& path : images) {
    if (!COvUtils::IsFileExist(platform::Utf8ToWide(path), false)) {
      FacadePrepared p = FacadeRefuse("no picture at " + path);
      p.code = -1;
      return p;
    }
  }
  return FacadeRun([id, type, text, images](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    Describe(out, id, type);
    if (!FacadeSignedIn(api, out)) return out;
    // As the chat window refuses to post.
    if (api.GetOfflineFlag() == 1) {
      out.code = 1;
      out.fields["error"] = "当前网络已断开，不能发送消息，请在网络恢复后再重试。";
      return out;
    }
    auto message = std::make_unique<CSessionMessage>();
    message->id = id;
    message->two_person = type == SESSION_TYPE_TWO_PERSON ? 1 : 0;
    message->sender_uid = api.GetOwnUid();
    message->from_me = 1;
    message->kind = SESSION_MESSAGE_RICH_TEXT;
    if (!text.empty()) {
      // The input box gives its emotions as picture parts.
      CSessionMessagePart typed;
      typed.kind = MESSAGE_PART_TEXT;
      typed.text = platform::Utf8ToWide(text);
      // When the split reports false, the text goes in whole as a single part, so typed text gets
      // into the message either way.
      if (!api.SplitEmotionParts(typed, message->parts)) message->parts.push_back(typed);
    }
    for (const std::string& path : images) {
      CSessionMessagePart picture;
      picture.kind = MESSAGE_PART_IMAGE;
      picture.text = platform::Utf8ToWide(path);
      message->parts.push_back(picture);
    }
    // Read before the message is moved into the post below. Plain text with two pictures counts as
    // 3 parts.
    out.fields["parts"] = static_cast<Json::UInt64>(message->parts.size());
    // Thread id 0 means the sending thread is not running. A successful post only puts the message
    // in that thread's queue, so the command's result says nothing about its delivery.
    const platform::ThreadId sender = api.GetWorkerThreadId(0);
    if (sender == 0 ||
        !platform::PostThreadMessage(sender, platform::Message(IM_SEND_SESSION_MSG, std::move(message)))) {
      out.code = -1;
      out.fields["error"] = "the sending thread does not run";
    }
    return out;
  });
}

FacadePrepared PrepareHistory(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SESSION"}, {"--method", "--count", "--ref"}, &args, &why)) return FacadeRefuse(why);
  int64_t id = 0;
  int type = 0;
  if (!ParseRef(args.positional[0], &id, &type, &why)) return FacadeRefuse(why);
  long long method = HISTORY_OLDER_PAGE, count = kOlderPageCount;
  if (args.Has("--method") && !ParseWholeNumber(args.options["--method"], 2, 3, "--method", &method, &why))
    return FacadeRefuse(why);
  if (args.Has("--count") && !ParseWholeNumber(args.options["--count"], 1, 1000, "--count", &count, &why))
    return FacadeRefuse(why);
  // A flag of its own is needed because 0:0 is an accepted reference and cannot stand for "not
  // given".
  bool has_ref = false;
  long long ref_id = 0, ref_seq = 0;
  if (args.Has("--ref")) {
    const std::string ref = args.options["--ref"];
    const size_t colon = ref.find(':');
    // "120:4" is split at the first colon into id 120 and sequence 4; both parts are needed.
    if (colon == std::string::npos) return FacadeRefuse("--ref is ID:SEQ");
    if (!ParseWholeNumber(ref.substr(0, colon), 0, INT_MAX, "--ref ID", &ref_id, &why) ||
        !ParseWholeNumber(ref.substr(colon + 1), 0, INT_MAX, "--ref SEQ", &ref_seq, &why))
      return FacadeRefuse(why);
    has_ref = true;
  }
  // The job copies the values it uses, as it runs after this function has returned. The ranges
  // checked above make the later casts to int exact.
  return FacadeRun([=](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    Describe(out, id, type);
    if (!FacadeSignedIn(api, out)) return out;
    auto page = std::make_unique<HistoryRequest>();
    page->session_id = id;
    page->session_type = type;
    page->count = static_cast<int>(count);
    page->method = static_cast<int>(method);
    if (has_ref) {
      page->ref_msg_id = static_cast<int>(ref_id);
      page->ref_unsent_seq = static_cast<int>(ref_seq);
    } else {
      // As the chat window asks for older messages: before its first marks.
      std::shared_ptr<CSessionData> data;
      // Only looks the data up and, unlike open, does not create it: without a window's marks
      // there is no place to page back from.
      if (!SessionDataStore::GetInstance().Find(id, type, data)) {
        out.code = -1;
        out.fields["error"] = "no data of that session: open it first, or give --ref";
        return out;
      }
      SessionMessageMarks first;
      data->GetFirstMarks(first);
      // Negative marks become 0, so marks of -1 and 12 give the reference 0:12.
      page->ref_msg_id = std::max(first.msg_id, 0);
      page->ref_unsent_seq = std::max(first.unsent_seq, 0);
    }
    out.fields["ref"] = std::to_string(page->ref_msg_id) + ":" + std::to_string(page->ref_unsent_seq);
    out.code = api.GetHistoryMessage(std::move(page));
    if (out.code != 0) out.fields["error"] = "the page could not be asked for";
    return out;
  });
}

}  // namespace

// None of these runs in turn, so the next line is read while they work. A `send` right after an
// `open` may therefore run before the open has finished; a caller that needs the order has to see
// the first result before writing the next line.
std::vector<FacadeCommandSpec> FacadeMessageCommands() {
  return {
      {"open", "open SESSION",
       "opens the session's chat window: its data reset, the first page asked for, the session made active", false,
       &PrepareOpen},
      {"close", "close SESSION", "closes the session's chat window (the session no longer active)", false,
       &PrepareClose},
      {"send", "send SESSION [TEXT] [--image PATH]...",
       "sends as a chat window does (emotion codes in TEXT become emotions; pictures after the text)", false,
       &PrepareSend},
      {"history", "history SESSION [--method 2|3] [--count N] [--ref ID:SEQ]",
       "asks for a page before the window's first message (method 3, 10 messages by default)", false,
       &PrepareHistory},
  };
}

}  // namespace cli
