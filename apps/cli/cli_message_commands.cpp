// The message command:
//   send SID|@UID [--after ID:SEQ] [TEXT] [--image PATH]... [--voice PATH --seconds N]
//        [--forward SID:UID:NAME:SIZE]...
// The items are built as the chat window builds them: the text first, then
// the images, the voice clip and the forwarded images in the order given. An
// image is copied into the user's image folder (a voice clip into the audio
// folder) under a random UUID with its extension in lower case; that name is
// the item's object name. The immediate answer is printed; the final state
// follows as a 1101 event when the session is open.
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "cli_args.h"
#include "cli_commands.h"
#include "common/ov_utils.h"
#include "records/message_content.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

// One item as typed, made into a content item by the job.
struct ItemWords {
  enum Kind { kImage, kVoice, kForward } kind;
  std::string path;  // image or voice file; the object name of a forward
  // Stays 0 while the words are parsed; PrepareSend fills it in for the voice item once all
  // options are read.
  int seconds = 0;
  int source_session_id = 0;
  int source_uid = 0;
  long long size = 0;
};

}  // namespace

// Splits at the first colon, so "12:3" gives id 12 and seq 3, while a second colon stays in the
// SEQ text. Both numbers are held to 0..INT_MAX, which lets PrepareSend cast them to int without
// loss. `why` must be empty on entry.
bool ParseKey(const std::string& text, const char* what, long long* id, long long* seq, std::string* why) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || !ParseWholeNumber(text.substr(0, colon), 0, INT_MAX, std::string(what) + " ID", id, why) ||
      !ParseWholeNumber(text.substr(colon + 1), 0, INT_MAX, std::string(what) + " SEQ", seq, why)) {
    // Without a colon no number is parsed and `why` is still empty; a message from
    // ParseWholeNumber is kept.
    if (why->empty()) *why = std::string(what) + " must be ID:SEQ";
    return false;
  }
  return true;
}

namespace {

bool ParseForward(const std::string& text, ItemWords* item, std::string* why) {
  // SID:UID:NAME:SIZE, the name holding no colon.
  std::vector<std::string> parts;
  size_t start = 0;
  // Takes each part that ends in a colon; the rest after the last colon is added below.
  // "5:7:a.png:90" gives four parts, and "5:7::90" also gives four, with an empty name that is
  // refused further down.
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  if (parts.size() != 4) {
    *why = "--forward must be SID:UID:NAME:SIZE";
    return false;
  }
  // Parsed as long long and bounded by INT_MAX, so the casts to int below lose nothing.
  long long sid = 0, uid = 0;
  if (!ParseWholeNumber(parts[0], 1, INT_MAX, "--forward SID", &sid, why) ||
      !ParseWholeNumber(parts[1], 1, INT_MAX, "--forward UID", &uid, why) ||
      !ParseWholeNumber(parts[3], 1, LLONG_MAX, "--forward SIZE", &item->size, why)) {
    return false;
  }
  if (parts[2].empty()) {
    *why = "--forward NAME is empty";
    return false;
  }
  item->kind = ItemWords::kForward;
  item->source_session_id = static_cast<int>(sid);
  item->source_uid = static_cast<int>(uid);
  item->path = parts[2];
  return true;
}

bool IsReadableFile(const std::string& path) {
  std::error_code ec;
  // The error_code form returns false on a failure instead of throwing. A directory is refused
  // too. The file is not opened here, so the copy made later in Send can still fail.
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Resolves against the current directory and removes "." and ".." by text alone, so the path need
// not exist and links are not followed: "/a/b/../c.png" becomes "/a/c.png". If the current
// directory cannot be had, the path comes back as given.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

// Works on the last path component, so a dot in a folder name does not count. "/tmp/Photo.JPG"
// gives ".jpg", "a.tar.GZ" gives ".gz", and a name whose sole dot comes first, such as ".profile",
// gives an empty string.
std::string LowerExtension(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot);
  // The parameter is unsigned char because tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

namespace {

// Copies the file into `folder` (made when missing) under a random UUID with
// its extension; the new name, or empty with `why`.
std::string CopyUnderUuid(const std::string& path, const std::string& folder, int64_t* size, std::string* why) {
  std::error_code ec;
  // The result is not tested here: when the folder could not be made, the copy below fails and
  // sets `ec` again, and that error is reported.
  std::filesystem::create_directories(folder, ec);
  const std::wstring uuid = COvUtils::CreateUuid(L"", true);
  // Cuts each wide character to one char, which keeps the text intact as long as the UUID is plain
  // ASCII.
  const std::string name = std::string(uuid.begin(), uuid.end()) + LowerExtension(path);
  const std::string target = folder + "/" + name;
  if (!std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing, ec)) {
    *why = "cannot copy " + path + " into " + folder + ": " + ec.message();
    return "";
  }
  *size = static_cast<int64_t>(std::filesystem::file_size(target, ec));
  // The copy already exists, so an unknown size is passed on as 0 and does not fail the command.
  if (ec) *size = 0;
  return name;
}

// Does the work of a parsed command: settles the message to follow, turns the words into content
// items, then sends them in one call. PrepareSend sets just one of `session_id` and `peer_uid`;
// the other is 0.
Outcome Send(Context& context, int session_id, int peer_uid, bool has_after, int after_id, int after_seq,
             const std::string& text, const std::vector<ItemWords>& items) {
  Outcome out;
  uiadaptor::UIAdaptor& adaptor = context.adaptor();
  bussiness::CacheRoutines* cache = adaptor.Cache();
  bussiness::BackgroundThreadUtil* threads = adaptor.Threads();
  const int uid = cache ? cache->GetCurrentLogonUser().uid : 0;
  if (uid <= 0 || !threads) {
    out.code = kUsage;
    out.fields["error"] = "not signed in: login first";
    return out;
  }
  // When nothing is stored or the lookup fails, the key keeps the 0:0 that PrepareSend passes
  // without --after.
  if (!has_after) {
    // The newest message stored in the session, if any.
    std::vector<uiadaptor::MsgData> newest;
    if (adaptor.GetMsgDataListByRefMsgIdFromDB(uid, session_id, peer_uid, 0, 0, 1, newest) && !newest.empty()) {
      after_id = newest.front().msg_id;
      after_seq = newest.front().msg_unsent_seq;
    }
  }
  uiadaptor::MessageContentList contents;
  if (!text.empty()) {
    auto item = std::make_shared<uiadaptor::MessageContentBase>();
    item->text = text;
    contents.push_back(item);
  }
  Json::Value names(Json::arrayValue);
  for (const ItemWords& words : items) {
    std::string why;
    int64_t size = 0;
    // A forward copies no file: its name and size go out as typed, along with the session and user
    // it came from.
    if (words.kind == ItemWords::kForward) {
      auto image = std::make_shared<uiadaptor::MessageContentImage>();
      image->image_url = words.path;
      image->file_size = words.size;
      image->source_session_id = words.source_session_id;
      image->source_uid = words.source_uid;
      contents.push_back(image);
      names.append(words.path);
      continue;
    }
    const bool image = words.kind == ItemWords::kImage;
    const std::string name =
        CopyUnderUuid(words.path, image ? threads->GetImageStorePath(uid) : threads->GetAudioStorePath(uid), &size, &why);
    // A failed copy ends the command before anything is sent, even if earlier items were copied.
    if (name.empty()) {
      out.code = -101;
      out.fields["error"] = why;
      return out;
    }
    names.append(name);
    if (image) {
      auto item = std::make_shared<uiadaptor::MessageContentImage>();
      item->image_url = name;
      item->file_size = size;
      contents.push_back(item);
    } else {
      auto item = std::make_shared<uiadaptor::MessageContentAudio>();
      item->audio_url = name;
      item->file_size = size;
      item->voice_length = words.seconds;
      contents.push_back(item);
    }
  }
  uiadaptor::MsgDataRsp reply;
  // A positive `peer_uid` picks the two-man call; otherwise the message goes to `session_id`.
  out.code = peer_uid > 0 ? adaptor.SendMessageToUid(uid, peer_uid, after_id, after_seq, contents, reply)
                          : adaptor.SendMessageToMutiPersonSession(uid, session_id, after_id, after_seq, contents, reply);
  // These fields are filled in whatever the code is, so a failed send also reports what the reply
  // holds.
  out.fields["session_id"] = reply.session_id;
  out.fields["msg_id"] = reply.msg_id;
  out.fields["msg_unsent_seq"] = reply.msg_unsent_seq;
  out.fields["creat_time"] = Json::Int64(reply.creat_time);
  out.fields["media"] = names;
  if (out.code != 0) {
    out.fields["error"] = out.code == -995   ? "the message key is not valid"
                          : out.code == -996 ? "no such target"
                          : out.code == -994 ? "the message could not be stored"
                                             : "the message was not sent";
  }
  return out;
}

}  // namespace

// Checks the whole command before any work is set up, so a bad option is refused with nothing
// copied or sent. Options and text words may be mixed in any order after the target.
Prepared PrepareSend(const Request& request) {
  if (request.args.empty()) return Refuse("missing SID|@UID");
  std::string why;
  int session_id = 0, peer_uid = 0;
  long long value = 0;
  const std::string& target = request.args[0];
  // "@12" sets `peer_uid` to 12 and leaves `session_id` at 0; a plain "12" does the reverse.
  if (!target.empty() && target[0] == '@') {
    if (!ParseWholeNumber(target.substr(1), 1, INT_MAX, "@UID", &value, &why)) return Refuse(why);
    peer_uid = static_cast<int>(value);
  } else {
    if (!ParseWholeNumber(target, 1, INT_MAX, "SID", &value, &why)) return Refuse(why + " (or @UID for a two-man session)");
    session_id = static_cast<int>(value);
  }
  bool has_after = false;
  long long after_id = 0, after_seq = 0;
  std::string text;
  std::vector<ItemWords> items;
  bool has_voice = false;
  // Below the accepted range of 1 to 3600, so -1 marks --seconds as not given.
  long long seconds = -1;
  for (size_t i = 1; i < request.args.size(); ++i) {
    const std::string& word = request.args[i];
    // Moves `i` on to the value, so the loop does not read that word again. The next word is taken
    // whatever it looks like: in "--image --voice" the path is "--voice".
    auto value_of = [&](const char* option, std::string* v) {
      if (i + 1 >= request.args.size()) {
        why = std::string(option) + " needs a value";
        return false;
      }
      *v = request.args[++i];
      return true;
    };
    std::string v;
    if (word == "--after") {
      if (has_after) return Refuse("--after given twice");
      if (!value_of("--after", &v) || !ParseKey(v, "--after", &after_id, &after_seq, &why)) return Refuse(why);
      has_after = true;
    } else if (word == "--image") {
      if (!value_of("--image", &v)) return Refuse(why);
      if (!IsReadableFile(v)) return Refuse("--image " + v + ": no such file");
      items.push_back({ItemWords::kImage, v});
    } else if (word == "--voice") {
      if (has_voice) return Refuse("--voice given twice");
      if (!value_of("--voice", &v)) return Refuse(why);
      if (!IsReadableFile(v)) return Refuse("--voice " + v + ": no such file");
      items.push_back({ItemWords::kVoice, v});
      has_voice = true;
    } else if (word == "--seconds") {
      if (!value_of("--seconds", &v) || !ParseWholeNumber(v, 1, 3600, "--seconds", &seconds, &why)) return Refuse(why);
    } else if (word == "--forward") {
      ItemWords item{ItemWords::kForward, ""};
      if (!value_of("--forward", &v) || !ParseForward(v, &item, &why)) return Refuse(why);
      items.push_back(item);
    } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      return Refuse("unknown option " + word);
    } else {
      // Text words are joined by one space even when options stand between them: "hello --image
      // a.png world" sends "hello world".
      text += (text.empty() ? "" : " ") + word;
    }
  }
  // Refuses a clip without a length and a length without a clip.
  if (has_voice != (seconds >= 0)) return Refuse("--voice and --seconds go together");
  // Done after the loop because --seconds may stand before --voice. At most one item is a voice
  // clip, so one length is enough.
  for (ItemWords& item : items)
    if (item.kind == ItemWords::kVoice) item.seconds = static_cast<int>(seconds);
  if (text.empty() && items.empty()) return Refuse("nothing to send: give TEXT, --image, --voice or --forward");
  // Captures by value, since the locals of this function are gone once it has returned the work.
  return Run([=](Context& context) {
    return Send(context, session_id, peer_uid, has_after, static_cast<int>(after_id), static_cast<int>(after_seq),
                text, items);
  });
}

}  // namespace cli
