// The request parser and the command table, without a socket: what the
// socket's thread answers by itself, and what reaches a handler.
#include "platform/ui/automation_commands.h"

#include <gtest/gtest.h>

#include "platform/ui/messages.h"

namespace platform::ui::automation {
namespace {

// Gathers what ParseRequest returns and what it writes through its pointers, so a test can still
// look at the id, error and message after a refusal.
struct Parsed {
  bool ok;
  Request request;
  Json::Value id;
  std::string error, message;
};

// The id starts as a null value, so a null id after a refusal means that the parser got no usable
// id from the line.
Parsed Parse(const std::string& line) {
  Parsed p;
  p.ok = ParseRequest(line, &p.request, &p.id, &p.error, &p.message);
  return p;
}

// These lines are refused by the parser, before a handler could run. The id survives a refusal
// once the line is one valid object with an integer id: {"id":2} is refused for its lack of a
// command, yet the answer carries 2. Text after the object, a repeated id, or an id such as "7",
// 1.5 or 1e30 leaves it null.
TEST(AutomationRequestTest, MalformedLinesAreRefusedWithTheirCode) {
  struct Row {
    std::string line;
    const char* error;
    Json::Value id;  // what the answer carries
  };
  // The order runs from lines that yield no id to lines whose id is known but whose command or
  // arguments are wrong. Of the two unsigned values, 18446744073709551615 is 2^64-1 and
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. The last row's text
  // alone is 1048576 characters, so the whole line is longer than 1 MiB.
  const Row rows[] = {
      {"not json", kBadRequest, Json::Value()},
      {"[1,2]", kBadRequest, Json::Value()},
      {"{\"id\":1,\"cmd\":\"list\"} trailing", kBadRequest, Json::Value()},
      {"{\"id\":1,\"id\":2,\"cmd\":\"list\"}", kBadRequest, Json::Value()},
      {"{\"cmd\":\"list\"}", kBadRequest, Json::Value()},
      {"{\"id\":\"7\",\"cmd\":\"list\"}", kBadRequest, Json::Value()},
      {"{\"id\":1.5,\"cmd\":\"list\"}", kBadRequest, Json::Value()},
      {"{\"id\":1e30,\"cmd\":\"list\"}", kBadRequest, Json::Value()},
      {"{\"id\":2}", kBadRequest, 2},
      {"{\"id\":3,\"cmd\":7}", kBadRequest, 3},
      {"{\"id\":4,\"cmd\":\"\"}", kBadRequest, 4},
      {"{\"id\":5,\"cmd\":\"nonsense\"}", kUnknownCommand, 5},
      {"{\"id\":6,\"cmd\":\"click\",\"window\":\"T.xml\"}", kBadRequest, 6},           // no target
      {"{\"id\":7,\"cmd\":\"click\",\"window\":\"T.xml\",\"taget\":\"b\"}", kBadRequest, 7},  // a typo
      {"{\"id\":8,\"cmd\":\"click\",\"window\":0,\"target\":\"b\"}", kBadRequest, 8},
      {"{\"id\":9,\"cmd\":\"click\",\"window\":[1],\"target\":\"b\"}", kBadRequest, 9},
      {"{\"id\":10,\"cmd\":\"wheel\",\"window\":1,\"target\":\"b\",\"notches\":101}", kBadRequest, 10},
      {"{\"id\":11,\"cmd\":\"wheel\",\"window\":1,\"target\":\"b\",\"notches\":\"up\"}", kBadRequest, 11},
      {"{\"id\":12,\"cmd\":\"key\",\"window\":1,\"key\":256}", kBadRequest, 12},
      {"{\"id\":13,\"cmd\":\"key\",\"window\":1,\"key\":\"hyper\"}", kBadRequest, 13},
      {"{\"id\":14,\"cmd\":\"key\",\"window\":1,\"key\":9,\"modifiers\":[\"meta\"]}", kBadRequest, 14},
      {"{\"id\":15,\"cmd\":\"settle\",\"limit\":-1}", kBadRequest, 15},
      {"{\"id\":16,\"cmd\":\"block_ui\"}", kBadRequest, 16},
      {"{\"id\":17,\"cmd\":\"type\",\"window\":1,\"target\":\"e\",\"text\":null}", kBadRequest, 17},
      // Unsigned values past the signed range: refused, never thrown.
      {"{\"id\":18,\"cmd\":\"block_ui\",\"ms\":18446744073709551615}", kBadRequest, 18},
      {"{\"id\":19,\"cmd\":\"key\",\"window\":1,\"key\":9223372036854775808}", kBadRequest, 19},
      {std::string(100, '[') + std::string(100, ']'), kBadRequest, Json::Value()},  // nesting is refused
      {"{\"id\":1,\"cmd\":\"list\",\"x\":\"" + std::string(1 << 20, 'a') + "\"}", kBadRequest, Json::Value()},
  };
  for (const Row& row : rows) {
    const Parsed p = Parse(row.line);
    // One row is over a megabyte long, so a failure prints just its first 80 characters.
    const std::string shown = row.line.substr(0, 80);
    EXPECT_FALSE(p.ok) << shown;
    EXPECT_EQ(p.error, row.error) << shown;
    // Json::Value compares the type as well as the value, so a null id does not pass for 0, nor
    // the string "7" for the number 7.
    EXPECT_EQ(p.id, row.id) << shown;
    EXPECT_FALSE(p.message.empty()) << shown;
    // The answer line is what the client reads: the id it sent, when it could be read.
    Json::Value answer;
    Json::Reader().parse(ErrorLine(p.id, p.error, p.message), answer);
    EXPECT_FALSE(answer["ok"].asBool());
    EXPECT_EQ(answer["error"].asString(), row.error);
    EXPECT_EQ(answer["id"], row.id);
  }
}

// Handlers read one form of each argument, whatever form the client sent: a window given as a
// number becomes text, a key becomes its numeric code, and the list of modifiers becomes one bit
// mask.
TEST(AutomationRequestTest, ArgumentsReachTheHandlerNormalised) {
  Parsed p = Parse("{\"id\":9,\"cmd\":\"click\",\"window\":17,\"target\":\"panel > btn#1\"}");
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.request.id, 9);
  EXPECT_EQ(p.request.cmd, "click");
  EXPECT_EQ(p.request.args["window"].asString(), "17");  // a handle, as the window names read it
  EXPECT_EQ(p.request.args["target"].asString(), "panel > btn#1");

  struct Key {
    const char* value;
    uint32_t code;
  };
  // The values are raw JSON, so 13 is a number taken as the code itself, while the string "7"
  // names the digit key and gives '7', which is 55. Letters give their upper-case code whether or
  // not the client wrote them so: "a" gives 65.
  const Key keys[] = {{"13", VK_RETURN}, {"\"Enter\"", VK_RETURN}, {"\"esc\"", VK_ESCAPE}, {"\"tab\"", VK_TAB},
                      {"\"a\"", 'A'},    {"\"7\"", '7'},           {"\"F4\"", VK_F4},      {"\"f12\"", VK_F1 + 11}};
  for (const Key& k : keys) {
    // The value is pasted in without added quotes, since the row itself decides between a number
    // and a string.
    p = Parse(std::string("{\"id\":1,\"cmd\":\"key\",\"window\":\"T.xml\",\"key\":") + k.value +
              ",\"modifiers\":[\"ctrl\",\"shift\"]}");
    ASSERT_TRUE(p.ok) << k.value << ": " << p.message;
    EXPECT_EQ(p.request.args["key"].asUInt(), k.code) << k.value;
    EXPECT_EQ(p.request.args["modifiers"].asUInt(), kModControl | kModShift);
  }
}

// All these requests pass the parser, so the refusals come from the handlers through RunRequest.
// The screenshot row must still be the built-in one, so this test has to run before the next one,
// which replaces that row in the table they share.
TEST(AutomationRequestTest, ServiceRowsAnswerAndTheScreenshotWaitsForItsBackend) {
  struct Row {
    const char* line;
    bool ok;
    const char* error;
  };
  // A handler can answer kBadRequest too: "choose" without an item and the box answer "Maybe" are
  // well formed for the parser, and fail once the handler looks at what they mean.
  const Row rows[] = {
      {"{\"id\":1,\"cmd\":\"screenshot\",\"window\":\"T.xml\",\"file\":\"s.png\"}", false, kNotAvailable},
      {"{\"id\":2,\"cmd\":\"menu\",\"action\":\"dismiss\"}", false, kNotAvailable},  // none open
      {"{\"id\":3,\"cmd\":\"menu\",\"action\":\"choose\"}", false, kBadRequest},
      {"{\"id\":4,\"cmd\":\"box\",\"action\":\"list\"}", true, ""},
      {"{\"id\":5,\"cmd\":\"box\",\"action\":\"answer\",\"answer\":\"Maybe\"}", false, kBadRequest},
      {"{\"id\":6,\"cmd\":\"drop\",\"window\":\"Nope.xml\",\"x\":1,\"y\":2,\"phase\":\"drop\"}", false, kNoWindow},
      {"{\"id\":7,\"cmd\":\"hotkey\",\"key\":\"\"}", false, kBadRequest},
  };
  for (const Row& row : rows) {
    const Parsed p = Parse(row.line);
    ASSERT_TRUE(p.ok) << row.line << ": " << p.message;
    const Answer a = RunRequest(p.request);
    EXPECT_EQ(a.ok, row.ok) << row.line;
    EXPECT_EQ(a.error, row.error) << row.line;
    if (!a.ok) {
      EXPECT_FALSE(a.message.empty()) << row.line;
    }
  }
}

// Registering a name that exists replaces both its argument rules and its handler. The change
// lasts for later tests in the same process.
TEST(AutomationRequestTest, ARegisteredRowReplacesItsPlaceholder) {
  CommandRow row;
  row.name = "screenshot";
  // The last field makes the key required, which is why the same command without a key is refused
  // further down.
  row.args = {{"key", ArgType::kKey, true}};
  row.handler = [](const Request& r) {
    Json::Value v(Json::objectValue);
    // The kKey type has turned "f2" into its code before the handler runs, so the handler passes
    // on a number.
    v["got"] = r.args["key"];
    return Answer::Ok(v);
  };
  RegisterCommand(row);
  Parsed p = Parse("{\"id\":4,\"cmd\":\"screenshot\",\"key\":\"f2\"}");
  ASSERT_TRUE(p.ok) << p.message;
  Json::Value answer;
  // AnswerLine puts the handler's own fields beside id and ok at the top level, where "got" is
  // looked up.
  Json::Reader().parse(AnswerLine(p.request.id, RunRequest(p.request)), answer);
  EXPECT_TRUE(answer["ok"].asBool());
  EXPECT_EQ(answer["id"].asInt(), 4);
  EXPECT_EQ(answer["got"].asUInt(), VK_F2);
  EXPECT_FALSE(Parse("{\"id\":5,\"cmd\":\"screenshot\"}").ok);  // its own rules hold from now on

  // A handler that throws is answered, never left hanging.
  row.name = "test_throws";
  // The row is reused, so its rules must be cleared: with the required key left in, the request
  // below would fail in the parser and not reach the throwing handler.
  row.args = {};
  // The return type is written out because a body that just throws would be deduced as void, which
  // does not convert to an Answer.
  row.handler = [](const Request&) -> Answer { throw std::runtime_error("boom"); };
  RegisterCommand(row);
  p = Parse("{\"id\":6,\"cmd\":\"test_throws\"}");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(RunRequest(p.request).error, kNotAvailable);
}

}  // namespace
}  // namespace platform::ui::automation
