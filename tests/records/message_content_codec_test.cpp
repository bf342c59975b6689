// The text form of message contents: writing, reading and their fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "records/message_content_codec.h"
#include "records/msg_data.h"

namespace {

using uiadaptor::MessageContentAudio;
using uiadaptor::MessageContentBase;
using uiadaptor::MessageContentFile;
using uiadaptor::MessageContentImage;
using uiadaptor::MessageContentList;

// Builds lists of content items, writes them to text and reads bodies back, comparing exact bytes
// on the way out and item classes and fields on the way in. A list holding just one text item is
// written as its bare text; other non-empty lists become a JSON array. Reading depends on the
// message type passed beside the body: plain text types take the body as it is, while the others
// try JSON and can fall back to one text item. Small helpers wrap the codec calls and check that
// each returns true.
std::shared_ptr<MessageContentBase> Text(const std::string& text) {
  auto item = std::make_shared<MessageContentBase>();
  item->text = text;
  return item;
}

std::shared_ptr<MessageContentImage> Image(const std::string& url, int64_t size) {
  auto item = std::make_shared<MessageContentImage>();
  item->image_url = url;
  item->file_size = size;
  return item;
}

// An item of a type the writer does not know.
class VideoItem : public MessageContentBase {
 public:
  int GetType() const override { return 3; }
};

std::string Write(const MessageContentList& list) {
  // Starting from old content shows that the writer replaces the string instead of appending, even
  // for an empty list, which must give "".
  std::string out = "stale";
  EXPECT_TRUE(SerializeMessageContents(list, out));
  return out;
}

MessageContentList Read(int type, const std::string& body) {
  MessageContentList out;
  EXPECT_TRUE(ParseMessageContents(type, body, out));
  return out;
}

// The one-text-item fallback: exactly one base item holding `text`.
void ExpectSingleText(const MessageContentList& items, const std::string& text) {
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->GetType(), 1);
  EXPECT_EQ(items[0]->text, text);
}

TEST(SerializeMessageContents, WritesTheStyledFormByteForByte) {
  const std::string expected =
      "[\n"
      "   {\n"
      "      \"text\" : \"你好 [微笑]\",\n"
      "      \"type\" : \"1\"\n"
      "   },\n"
      "   {\n"
      "      \"file_size\" : 1234,\n"
      "      \"image_url\" : \"img/图片.png\",\n"
      "      \"source_session_id\" : 0,\n"
      "      \"source_two_man_session_id\" : 0,\n"
      "      \"source_uid\" : 0,\n"
      "      \"type\" : \"4\"\n"
      "   }\n"
      "]\n";
  EXPECT_EQ(Write({Text("你好 [微笑]"), Image("img/图片.png", 1234)}), expected);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 14);
}

TEST(SerializeMessageContents, ShapesOfTheList) {
  EXPECT_EQ(Write({}), "");
  EXPECT_EQ(Write({Text("[{\"type\":\"1\"}]")}), "[{\"type\":\"1\"}]");  // bare, even when it looks like JSON
  EXPECT_EQ(Write({Text("a \"quoted\"\ttab")}), "a \"quoted\"\ttab");
  EXPECT_EQ(Write({std::make_shared<VideoItem>()}), "[]\n");
  EXPECT_EQ(Write({nullptr}), "[]\n");
  // The bare form depends on the list as passed, not on what is left after dropping: three entries
  // with one writable text still give an array.
  EXPECT_EQ(Write({Text("x"), std::make_shared<VideoItem>(), nullptr}),
            "[\n   {\n      \"text\" : \"x\",\n      \"type\" : \"1\"\n   }\n]\n");
  EXPECT_EQ(Write({Image("u", 7)}),
            "[\n   {\n      \"file_size\" : 7,\n      \"image_url\" : \"u\",\n"
            "      \"source_session_id\" : 0,\n      \"source_two_man_session_id\" : 0,\n"
            "      \"source_uid\" : 0,\n      \"type\" : \"4\"\n   }\n]\n");
}

TEST(SerializeMessageContents, VoiceAndFileMembersAndEscaping) {
  auto audio = std::make_shared<MessageContentAudio>();
  audio->audio_url = "v/1.amr";
  audio->file_size = 5000000000LL;
  audio->voice_length = 12;
  auto file = std::make_shared<MessageContentFile>();
  file->file_url = "f/1";
  file->original_file_name = "报告 \"终\".docx";
  // The full path is filled in here and absent from the expected text: the writer must not put it
  // in a message.
  file->file_full_path = "/home/u/secret/报告.docx";
  file->file_size = 42;
  file->transfer_failed_reason = -111;
  EXPECT_EQ(Write({audio, file}),
            "[\n"
            "   {\n"
            "      \"audio_url\" : \"v/1.amr\",\n"
            "      \"file_size\" : 5000000000,\n"
            "      \"type\" : \"2\",\n"
            "      \"voice_length\" : 12\n"
            "   },\n"
            "   {\n"
            "      \"file_size\" : 42,\n"
            "      \"file_url\" : \"f/1\",\n"
            "      \"original_file_name\" : \"报告 \\\"终\\\".docx\",\n"
            "      \"transfer_failed_reason\" : -111,\n"
            "      \"type\" : \"5\"\n"
            "   }\n"
            "]\n");
}

// A body that is valid JSON stays literal text for these types, and an empty body still gives one
// item with empty text, not an empty list.
TEST(ParseMessageContents, PlainTextTypesNeverParseJson) {
  for (int type : {1, 10, 11, 12, 13, 20}) {
    ExpectSingleText(Read(type, "[{\"type\":\"4\"}]"), "[{\"type\":\"4\"}]");
    ExpectSingleText(Read(type, ""), "");
  }
}

TEST(ParseMessageContents, FallbacksForBodiesThatAreNotItems) {
  // With type 0 the JSON check decides: a body that parses is replaced by the unsupported-message
  // text, while plain words are kept. For the other types here the body itself becomes the text,
  // also when words follow a complete value, as in "[] trailing words".
  struct { int type; const char* body; const char* text; } cases[] = {
      {4, "not json", "not json"},
      {4, "", ""},
      {6, "null", "null"},
      {5, "[1, 2", "[1, 2"},
      {4, "[] trailing words", "[] trailing words"},
      {0, "plain words", "plain words"},
      {0, "[{\"type\":\"1\",\"text\":\"x\"}]", "[当前版本不支持该消息,请升级版本]"},
      {0, "{}", "[当前版本不支持该消息,请升级版本]"},
      {4, "{\"type\":\"4\"}", "{\"type\":\"4\"}"},  // a non-empty object root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ExpectSingleText(Read(c.type, c.body), c.text);
  }
  EXPECT_EQ(UnsupportedMessageText(), "[当前版本不支持该消息,请升级版本]");
}

TEST(ParseMessageContents, RootsWithoutElementsGiveNoItems) {
  // An empty result is a success too, so a caller must not assume a first item. Elements that are
  // null, empty, without a type or of an unknown type are skipped, unlike the malformed ones
  // further down, which end in a text item.
  for (const char* body : {"5", "\"words\"", "true", "{}", "[]", "[null, {}, {\"type\":null}]",
                           "[{\"type\":\"3\"}, {\"type\":\"100\"}]"}) {
    EXPECT_TRUE(Read(6, body).empty()) << body;
  }
}

TEST(ParseMessageContents, ReadsEachItemKindWithDefaults) {
  // Five elements give four items: the first has no type and is skipped although it has text. The
  // type may be a number or a string, and a missing or null member leaves its default, such as ""
  // or 0.
  auto items = Read(6,
                    "[{\"text\":\"t\"},"
                    " {\"type\":4, \"image_url\":\"i\"},"
                    " {\"type\":\"2\", \"audio_url\":null, \"voice_length\":3},"
                    " {\"type\":\"5\", \"file_url\":\"f\", \"file_size\":9, \"transfer_failed_reason\":-2},"
                    " {\"type\":\"1\"}]");
  ASSERT_EQ(items.size(), 4u);
  auto image = std::dynamic_pointer_cast<MessageContentImage>(items[0]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->image_url, "i");
  EXPECT_EQ(image->file_size, 0);
  auto audio = std::dynamic_pointer_cast<MessageContentAudio>(items[1]);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->audio_url, "");
  EXPECT_EQ(audio->voice_length, 3);
  auto file = std::dynamic_pointer_cast<MessageContentFile>(items[2]);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file_url, "f");
  EXPECT_EQ(file->file_size, 9);
  EXPECT_EQ(file->transfer_failed_reason, -2);
  EXPECT_EQ(items[3]->GetType(), 1);
  EXPECT_EQ(items[3]->text, "");
}

TEST(ParseMessageContents, AFailureKeepsEarlierItemsInFrontOfTheWholeBody) {
  // `before` counts the items read ahead of the bad element. Among the limits, 4294967296 is one
  // past the unsigned 32-bit range, 3000000000 does not fit a signed int, and the negative size
  // and uid are refused.
  struct { const char* body; size_t before; } cases[] = {
      {"[{\"type\":\"4\",\"image_url\":\"a\"}, {\"type\":\"4\",\"source_uid\":-1}]", 1},
      {"[{\"type\":\"1\",\"text\":\"a\"}, 7]", 1},
      {"[{\"type\":\"1\",\"text\":\"a\"}, \"text\"]", 1},
      {"[{\"type\":\"4x\"}]", 0},
      {"[{\"type\":\"\"}]", 0},
      {"[{\"type\":4.5}]", 0},
      {"[{\"type\":\"99999999999\"}]", 0},
      {"[{\"type\":{}}]", 0},
      {"[{\"type\":\"4\",\"file_size\":\"big\"}]", 0},
      {"[{\"type\":\"2\",\"file_size\":-5}]", 0},
      {"[{\"type\":\"2\",\"voice_length\":4294967296}]", 0},
      {"[{\"type\":\"5\",\"transfer_failed_reason\":3000000000}]", 0},
      {"[{\"type\":\"1\",\"text\":[1]}]", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    MessageContentList out;
    out.push_back(Text("already there"));
    ASSERT_TRUE(ParseMessageContents(6, c.body, out));
    // The reader appends: the old item stays, then come the items read before the failure, then
    // the whole body as text. The first case gives 1 + 1 + 1 = 3.
    ASSERT_EQ(out.size(), 1 + c.before + 1);
    EXPECT_EQ(out.front()->text, "already there");
    EXPECT_EQ(out.back()->GetType(), 1);
    EXPECT_EQ(out.back()->text, c.body);
  }
}

TEST(ParseMessageContents, DeepNestingFallsBackToText) {
  // The brackets balance, so the text is well formed; its depth must not make the call throw,
  // overflow the stack or return false.
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  ExpectSingleText(Read(6, deep), deep);
}

TEST(MessageContentCodec, RoundTripsEveryKindWithNonAsciiText) {
  auto image = Image("图/1.jpg", 123456789012LL);
  image->source_session_id = 11;
  image->source_two_man_session_id = 22;
  image->source_uid = 33;
  auto audio = std::make_shared<MessageContentAudio>();
  audio->audio_url = "声音/a.amr";
  audio->file_size = 77;
  audio->voice_length = 59;
  auto file = std::make_shared<MessageContentFile>();
  file->file_url = "文件/x";
  file->original_file_name = "季度 报告\n\"v2\".xlsx";
  file->file_full_path = "/tmp/季度.xlsx";
  file->file_size = 1;
  file->transfer_failed_reason = -114;
  // The backslash and the control character 0x01 need escaping in JSON, so this checks that writer
  // and reader agree on it.
  MessageContentList list = {Text("早上好 [微笑] \\ / \x01"), image, audio, file};

  std::string body;
  ASSERT_TRUE(SerializeMessageContents(list, body));
  auto back = Read(6, body);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0]->text, list[0]->text);
  auto i = std::dynamic_pointer_cast<MessageContentImage>(back[1]);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->image_url, image->image_url);
  EXPECT_EQ(i->file_size, image->file_size);
  EXPECT_EQ(i->source_session_id, 11);
  EXPECT_EQ(i->source_two_man_session_id, 22);
  EXPECT_EQ(i->source_uid, 33);
  EXPECT_EQ(i->text, "");
  auto a = std::dynamic_pointer_cast<MessageContentAudio>(back[2]);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->audio_url, audio->audio_url);
  EXPECT_EQ(a->file_size, 77);
  EXPECT_EQ(a->voice_length, 59);
  auto f = std::dynamic_pointer_cast<MessageContentFile>(back[3]);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->file_url, file->file_url);
  EXPECT_EQ(f->original_file_name, file->original_file_name);
  EXPECT_EQ(f->file_size, 1);
  EXPECT_EQ(f->transfer_failed_reason, -114);
  EXPECT_EQ(f->file_full_path, "");  // never written

  // A single text item stays bare and reads back as type 1.
  ASSERT_TRUE(SerializeMessageContents({Text("你好 [微笑]")}, body));
  ExpectSingleText(Read(1, body), "你好 [微笑]");
}

TEST(GetMessageTitle, ReadsTheTitleOfAJsonObject) {
  std::string title = "unchanged";
  EXPECT_TRUE(GetMessageTitle("{\"title\":\"通知: 放假\",\"body\":\"x\"}", title));
  EXPECT_EQ(title, "通知: 放假");

  // True does not mean that a title was found: a missing or null title also returns true and
  // leaves the string alone, so a caller needs to set it beforehand.
  struct { const char* body; bool result; } cases[] = {
      {"{}", true},                  // no title: true, title untouched
      {"{\"title\":null}", true},
      {"[\"title\"]", false},
      {"[]", false},
      {"\"text\"", false},
      {"12", false},
      {"not json", false},
      {"", false},
      {"null", false},
      {"{\"title\":{\"a\":1}}", false},
      {"{\"title\":[1]}", false},
  };
  for (const auto& c : cases) {
    std::string t = "unchanged";
    EXPECT_EQ(GetMessageTitle(c.body, t), c.result) << c.body;
    EXPECT_EQ(t, "unchanged") << c.body;
  }
  std::string number;
  // A number is converted to text, whereas the object and array titles above are refused.
  EXPECT_TRUE(GetMessageTitle("{\"title\":5}", number));
  EXPECT_EQ(number, "5");
}

}  // namespace
