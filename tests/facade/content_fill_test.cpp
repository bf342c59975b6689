// Stored and received messages as chat-window parts; text back into items;
// time separators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "common/ov_utils.h"
#include "facade/image_parts.h"
#include "facade/message_content_fill.h"
#include "facade/ov_api.h"
#include "platform/clock.h"
#include "facade/time_separator.h"

using namespace chat_content;
using namespace content_test;

namespace {

// Runs hand-made messages through FillMessageContent and compares the resulting parts, flattened
// to one string by Describe. Image parts then go on to PrepareImageParts, which lists the pictures
// still to be downloaded. Further tests cover appending typed text to the last content item and
// the time separators, which depend on the TZ setting and on a "now" passed in. The last test
// repeats the main calls through COvAPI, whose own folders and emotion map must be set first.
uiadaptor::MessageContentPtr Text(const std::string& text) {
  auto item = std::make_shared<uiadaptor::MessageContentBase>();
  item->text = text;
  return item;
}
uiadaptor::MessageContentPtr Image(const std::string& url) {
  auto item = std::make_shared<uiadaptor::MessageContentImage>();
  item->image_url = url;
  return item;
}
uiadaptor::MessageContentPtr Audio() { return std::make_shared<uiadaptor::MessageContentAudio>(); }
uiadaptor::MessageContentPtr File(const std::string& name) {
  auto item = std::make_shared<uiadaptor::MessageContentFile>();
  item->file_url = "oss/f1";
  item->original_file_name = name;
  item->file_size = 1000;
  return item;
}

// Defaults to session type 2 and sending status 6, which counts as a received message; tests that
// need another session type set it afterwards.
uiadaptor::MsgData Message(int from, int type, uiadaptor::MessageContentList contents) {
  uiadaptor::MsgData m;
  m.msg_from_uid = from;
  m.msg_type = type;
  m.session_type = 2;
  m.sending_status = 6;
  m.contents = std::move(contents);
  return m;
}

// "kind:a,b,c" per part, joined by "|"; placeholders of the folders shortened.
std::wstring Describe(const ContentFolders& f, const CSessionMessage& m) {
  // Replaces the two folder prefixes, so that expected strings do not depend on where the
  // temporary folder lies. The resources path ends in a separator and the image store does not,
  // hence "RES/" but "STORE".
  auto shorten = [&](std::wstring s) {
    for (const auto& [from, to] : {std::pair<std::wstring, std::wstring>{f.context().resources, L"RES/"},
                                   {f.context().image_store, L"STORE"}})
      if (s.compare(0, from.size(), from) == 0) s = to + s.substr(from.size());
    return s;
  };
  std::wstring out = std::to_wstring(m.kind) + L"=";
  for (size_t i = 0; i < m.parts.size(); ++i) {
    const CSessionMessagePart& p = m.parts[i];
    if (i) out += L"|";
    out += std::to_wstring(p.kind) + L":" + shorten(p.id) + L"," + shorten(p.text) + L"," + shorten(p.link);
  }
  return out;
}

// Sender 0 makes a system line whatever the type, so a type 5 message with a file item does not
// become a card there. Type 20 keeps its text whole: the "[smile]" inside it is not split, unlike
// in the type 1 row.
TEST(FillMessageContent, KindsAndPartsOfEachContent) {
  ContentFolders f;
  const std::wstring voice = kVoiceNotice;
  const std::wstring smile = kSmileImage;
  struct Case {
    const char* what;
    uiadaptor::MsgData message;
    // Written as Describe prints it: the message kind, "=", then kind:id,text,link for each part.
    // "5=4:,," is a kind 5 message with a single part of kind 4 whose three strings are empty.
    std::wstring parts;
  } cases[] = {
      {"system line even with a file type", Message(0, 5, {File("a.txt")}), L"5=4:,,"},
      {"system line of a session change", Message(7, 11, {Text("张三 joined")}), L"5=1:,张三 joined,"},
      {"voice message", Message(7, 2, {Audio()}), L"1=1:," + voice + L","},
      {"rich message of every item", Message(7, 6, {Text("a"), Audio(), File("x.txt"), Image("p.png")}),
       L"1=1:,a,|3:," + voice + L",|4:,,|2:p.png,STORE/p.png,STORE/p.png"},
      {"emotion codes and emoji", Message(7, 1, {Text("hi[smile]\xF0\x9F\x98\x80")}),
       L"1=1:,hi,|2:," + smile + L",[emoj]|2:," + kGrinImage + L",[emoj]"},
      {"notice text as it stands", Message(7, 20, {Text("{\"title\":\"[smile]\"}")}),
       L"4=1:,{\"title\":\"[smile]\"},"},
      {"unknown type is rich text", Message(7, 99, {Text("x")}), L"1=1:,x,"},
      {"no contents", Message(7, 1, {}), L"1="},
  };
  for (Case& c : cases) {
    CSessionMessage out;
    out.parts.resize(3);  // replaced, not appended to
    EXPECT_TRUE(FillMessageContent(f.context(), c.message, out)) << c.what;
    EXPECT_EQ(Describe(f, out), c.parts) << c.what;
  }
}

// The card takes its id from the local id already in the marks, so marks, id and two_person must
// be set before the fill.
TEST(FillMessageContent, FileMessagesBecomeCardsOrFail) {
  ContentFolders f;
  CSessionMessage out;
  out.id = 9;
  out.two_person = 1;
  out.marks.local_id = L"msg-3-0";
  // The status is read from the message being filled, not from the MsgData.
  out.marks.status = SESSION_MESSAGE_DONE;
  ASSERT_TRUE(FillMessageContent(f.context(), Message(7, 100, {File("r.pdf")}), out));
  EXPECT_EQ(out.kind, SESSION_MESSAGE_FILE_CARD);
  ASSERT_EQ(out.parts.size(), 13u);
  EXPECT_EQ(out.parts[0].id, L"msg-3-0");
  EXPECT_EQ(out.parts[2].id, L"oss/f1");
  EXPECT_EQ(out.parts[1].text, L"r.pdf");
  // Its transfer data carries the message's identity: the cancel command names the task.
  out.marks.status = SESSION_MESSAGE_SENDING;
  // Only a card that is being sent or received offers the cancel command, the third one, at part
  // 11.
  ASSERT_TRUE(FillMessageContent(f.context(), Message(7, 5, {File("r.pdf")}), out));
  // The task is named by id, session type, direction and file id. The MsgData's session type is 2,
  // so the 1 in the middle does not come from there; two_person is 1. The 2 is the receiving
  // direction.
  EXPECT_NE(COvUtils::UrlDecode(out.parts[11].text).find(L"taskid:9_1_2_oss/f1"), std::wstring::npos)
      << N(out.parts[11].text);

  CSessionMessage bad;
  // A file type needs a file item in first place: a text item, or no items at all, makes the fill
  // return false.
  EXPECT_FALSE(FillMessageContent(f.context(), Message(7, 5, {Text("no file item")}), bad));
  EXPECT_FALSE(FillMessageContent(f.context(), Message(7, 100, {}), bad));
}

// Session types 3 and 4 get the notification icon when the avatar is empty or still the default
// head image, and the name when it is empty; values already set stay. Types 1 and 2 are left
// alone, even with the default image.
TEST(FillMessageContent, NotificationSessionsGetTheirIconAndName) {
  ContentFolders f;
  const std::wstring icon = f.context().resources + L"notify_icon.png";
  struct Case {
    int session_type;
    std::wstring avatar, name, want_avatar, want_name;
  } cases[] = {
      {3, L"", L"", icon, L"管理员"},
      {4, f.context().default_head_image, L"提醒", icon, L"提醒"},
      {3, L"/h/a.png", L"", L"/h/a.png", L"管理员"},
      {1, L"", L"", L"", L""},
      {2, f.context().default_head_image, L"", f.context().default_head_image, L""},
  };
  for (const Case& c : cases) {
    uiadaptor::MsgData m = Message(7, 1, {Text("x")});
    m.session_type = c.session_type;
    CSessionMessage out;
    out.avatar = c.avatar;
    out.name = c.name;
    ASSERT_TRUE(FillMessageContent(f.context(), m, out));
    EXPECT_EQ(out.avatar, c.want_avatar) << c.session_type;
    EXPECT_EQ(out.name, c.want_name) << c.session_type;
  }
}

// Lists files and folders by path, so it notices anything created or removed, but not a change
// inside an existing file.
std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) out.insert(e.path().string());
  return out;
}

// A chat image's name is the sender's text: a name that is no safe file name
// never becomes a path, shows the failed picture and is never downloaded.
TEST(FillMessageContent, UnsafeImageNamesShowTheFailedPictureAndAreNeverJoined) {
  ContentFolders f;
  const std::wstring failed = f.context().resources + L"image_failed.png";
  // Taken once the fixture has laid out its folders, so that they do not count as new.
  const std::set<std::string> before = FilesBelow(f.root());
  // The literal is split after \x01 because the following b would otherwise be read as another hex
  // digit. The last name has 304 characters, beyond the 255 bytes that common file systems allow
  // for a name.
  for (const std::string& url : {std::string("../x.png"), std::string("/etc/x.png"), std::string("a\x01" "b.png"),
                                 std::string("a/b.png"), std::string(".."), std::string(""),
                                 std::string("a\\..\\..\\x.png"), std::string(300, 'a') + ".png"}) {
    CSessionMessage out;
    // A refused name does not fail the message: the fill returns true and the picture is replaced.
    ASSERT_TRUE(FillMessageContent(f.context(), Message(7, 4, {Image(url)}), out));
    ASSERT_EQ(out.parts.size(), 1u);
    EXPECT_EQ(out.parts[0].text, failed) << url;
    EXPECT_EQ(out.parts[0].link, failed) << url;
    std::vector<MessageContentInfo> downloads;
    // The failed picture is itself an image part, so this step must neither queue it for download
    // nor alter it.
    PrepareImageParts(f.context(), out, downloads);
    EXPECT_TRUE(downloads.empty()) << url;
    EXPECT_EQ(out.parts[0].text, failed) << url;
  }
  EXPECT_EQ(FilesBelow(f.root()), before);  // nothing written anywhere
  // A safe name is joined to the image store and, missing, listed for download there.
  CSessionMessage out;
  ASSERT_TRUE(FillMessageContent(f.context(), Message(7, 4, {Image("x.png")}), out));
  std::vector<MessageContentInfo> downloads;
  PrepareImageParts(f.context(), out, downloads);
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].local_path, f.wpath("store/x.png"));
}

// Returns false when the list is empty or the last item is an image or null, and the list then
// gains nothing. On a trailing text item the wide text is added as UTF-8 to that same item.
TEST(AppendTextToLastContent, OnlyOntoATrailingTextItem) {
  CSessionMessagePart part{MESSAGE_PART_TEXT, L"", L"世界", L""};
  uiadaptor::MessageContentList contents;
  EXPECT_FALSE(AppendTextToLastContent(contents, part));
  contents.push_back(Text("hello "));
  EXPECT_TRUE(AppendTextToLastContent(contents, part));
  EXPECT_EQ(contents.back()->text, "hello 世界");
  contents.push_back(Image("p.png"));
  EXPECT_FALSE(AppendTextToLastContent(contents, part));
  contents.push_back(nullptr);
  EXPECT_FALSE(AppendTextToLastContent(contents, part));
}

// Sets TZ for one test and puts the old value back.
class ZoneScope {
 public:
  // Copies the old value before TZ is set, because the pointer from getenv may not outlive the
  // change.
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Runs even when an ASSERT leaves the test early. tzset must follow the change, or the C library
  // could go on using the test's zone.
  ~ZoneScope() {
    if (had_) ::setenv("TZ", old_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Tells a TZ that was unset from one that was empty, since the two are restored differently.
  bool had_ = false;
  std::string old_;
};

// 2024-05-01 00:30:00 at UTC+8 (2024-04-30 16:30:00 UTC), in milliseconds.
constexpr int64_t kNow = 1714494600000;

// Both times are cut to whole seconds before they are compared. 10999 and 70000 become 10 and 70,
// 60 apart, so a separator is made; 10000 and 69999 become 10 and 69, so none is. A step back by a
// whole second also makes one, but 100500 to 100000 is the same second 100.
TEST(MakeTimeSeparator, SecondsApartDecide) {
  struct Case {
    uint64_t previous, current;
    bool made;
  } cases[] = {
      {10000, 69999, false},   // 59 whole seconds
      {10999, 70000, true},    // 60 whole seconds, though only 59.001 s apart
      {10000, 70000, true},
      {10000, 10000, false},
      {100000, 99000, true},   // a later message with an earlier time
      {100500, 100000, false}, // the same second
  };
  for (const Case& c : cases) {
    // Starts out with the identity of an ordinary message, to show that a separator clears it and
    // that a refusal leaves the local id as it was.
    CSessionMessage m;
    m.sender_uid = 5;
    m.marks.msg_id = 12;
    m.marks.unsent_seq = 2;
    m.marks.local_id = L"msg-12-2";
    EXPECT_EQ(MakeTimeSeparator(m, c.previous, c.current, kNow), c.made) << c.previous << " " << c.current;
    EXPECT_EQ(m.parts.size(), c.made ? 1u : 0u);
    if (!c.made) {
      EXPECT_EQ(m.marks.local_id, L"msg-12-2");
      // Without a separator there is no parts[0] to look at.
      continue;
    }
    EXPECT_EQ(m.sender_uid, 0);
    EXPECT_EQ(m.from_me, 1);
    EXPECT_EQ(m.marks.msg_id, 0);
    EXPECT_EQ(m.marks.unsent_seq, 0);
    EXPECT_EQ(m.marks.local_id, L"__TIME__");
    EXPECT_EQ(m.marks.status, SESSION_MESSAGE_DONE);
    EXPECT_EQ(m.kind, SESSION_MESSAGE_SYSTEM);
    EXPECT_EQ(m.parts[0].kind, MESSAGE_PART_TEXT);
  }
}

// A time on the current local day shows only the clock, another day the date too. In POSIX TZ
// strings the sign is reversed, so XST-8 is eight hours ahead of UTC. The row 365 days back guards
// the year: 2024-04-30 and 2023-05-01 are both day 121 of their years, so comparing the day number
// alone would call it today.
TEST(MakeTimeSeparator, LocalDayDecidesTheForm) {
  struct Case {
    const char* zone;
    int64_t when;
    const wchar_t* text;
  } cases[] = {
      {"XST-8", kNow - 20 * 60 * 1000, L"00:10:00"},                   // today, local
      {"XST-8", kNow - 40 * 60 * 1000, L"2024/04/30 23:50:00"},        // yesterday, local
      {"UTC0", kNow - 40 * 60 * 1000, L"15:50:00"},                    // the same instant is today in UTC
      {"UTC0", kNow - 365LL * 24 * 3600 * 1000, L"2023/05/01 16:30:00"},  // same day of another year
      {"XST-8", kNow + 24LL * 3600 * 1000, L"2024/05/02 00:30:00"},    // tomorrow
  };
  for (const Case& c : cases) {
    // Must stand before the separator is made, as the conversion reads the zone then; it is undone
    // at the end of each round.
    ZoneScope zone(c.zone);
    CSessionMessage m;
    // A previous time of 0 lies more than 60 seconds before the times in the table, so a separator
    // is made in every row.
    ASSERT_TRUE(MakeTimeSeparator(m, 0, static_cast<uint64_t>(c.when), kNow));
    EXPECT_EQ(m.parts.at(0).text, c.text) << c.zone << " " << c.when;
  }
}

// COvAPI's members read its own folders and emotion map.
TEST(OvApiContent, MembersUseTheObjectsFoldersAndEmotionMap) {
  ContentFolders f;
  COvAPI api;
  api.SetTempPath(f.wpath("temp"));
  api.SetAppResourcePath(f.context().resources);
  api.SetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE, L"/skin/headicon/default.png");
  api.SetEmotionMap(TestEmotions()->entries());
  EXPECT_EQ(api.GetEmotionMap(), TestEmotions()->entries());

  uiadaptor::MsgData m = Message(7, 1, {Text("hi[smile]"), Image("../up.png")});
  m.session_type = 3;
  CSessionMessage out;
  // Equals the path given to SetPath above; the icon below appears only if the object compares the
  // avatar with its own default image.
  out.avatar = L"/skin/headicon/default.png";
  ASSERT_TRUE(api.FillMessageContent(m, out));
  ASSERT_EQ(out.parts.size(), 3u);
  EXPECT_EQ(out.parts[1].text, kSmileImage);
  EXPECT_EQ(out.parts[2].text, f.context().resources + L"image_failed.png");
  EXPECT_EQ(out.avatar, f.context().resources + L"notify_icon.png");

  std::vector<CSessionMessagePart> parts;
  // Goes from image back to code, so the map set on the object must work in both directions.
  EXPECT_TRUE(api.SplitEmotionParts({MESSAGE_PART_IMAGE, L"", kGrinImage, L""}, parts));
  EXPECT_EQ(parts.at(0).text, L"[&F09F9880]");
  std::string encoded;
  EXPECT_TRUE(api.EncodeEmojiChars("\xF0\x9F\x98\x80", encoded));
  EXPECT_EQ(encoded, "[&F09F9880]");

  // Thumbnails go to the temporary folder's image cache.
  std::filesystem::create_directories(f.path("pics"));
  // The picture has to exist and be readable, as the thumbnail is made from it.
  ASSERT_TRUE(fixtures::MakeImage(f.path("pics/p.png"), 30, 20, platform::kImagePng));
  CSessionMessage picture;
  picture.parts.push_back({MESSAGE_PART_IMAGE, L"", f.wpath("pics/p.png"), L""});
  std::vector<MessageContentInfo> downloads;
  api.PrepareImageParts(picture, downloads);
  // The part's text now points at the thumbnail instead of the picture in pics.
  EXPECT_EQ(COvUtils::GetParentPath(picture.parts[0].text), f.wpath("temp/AppCache/image"));

  // The separator's day is today's.
  CSessionMessage separator;
  // The static call takes no "now" and reads the clock itself, so the message time is taken right
  // before it.
  const uint64_t now = static_cast<uint64_t>(platform::NowMillis());
  ASSERT_TRUE(COvAPI::MakeTimeSeparator(separator, 0, now));
  // A form with the date would have 19 characters, so the length alone tells the two apart.
  EXPECT_EQ(separator.parts.at(0).text.size(), 8u);  // "%H:%M:%S"
}

}  // namespace
