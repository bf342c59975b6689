// Chatting on real windows: the whole client under the GTK backend on an
// Xvfb display with a window manager and the chat page in WebKitGTK, signed
// in at the chat-server fixture. A double click on the session row opens the
// one-to-one window, whose real page shows the first page of history; real
// key presses type a line into the input box and Enter sends it: the fixture
// receives it, the page marks it sent, the input box is empty again, and the
// screenshot shows the page drawn. Closing the window removes it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client_tree.h"
#include "gui_client.h"
#include "support/chat_server_process.h"
#include "tests/support/screenshot_check.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_display.h"
#include "ui_automation_client.h"

namespace {

constexpr int kLong = 60000;
constexpr const char* kChatWindow = "SessionWnd.xml";

// The one-to-one session with 张三 (1002) holds six messages, all read; the
// first page is the newest three.
std::string DataSet() {
  std::string messages;
  for (int i = 1; i <= 6; ++i)
    messages += std::string(i > 1 ? "," : "") + R"({"from_id":)" + (i % 2 ? "1002" : "1001") +
                R"(,"msg_type":1,"msg_content":"line)" + std::to_string(i) + R"(","msg_time":")" +
                std::to_string(1700000000000 + i * 60000) + R"("})";
  return R"({"op":"chat.load","data":{"sessions":[)"
         R"({"session_id":1002,"session_type":1,"members":[1001,1002],"peer_id":1002,"name":"张三","read":{"1001":6},"messages":[)" +
         messages +
         R"(]}],"organizations":[{"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},)"
         R"("department":[{"cid":7,"pid":70,"name":"Dev","father_department_pid":0,"update_time":"100"}],)"
         R"("companyUser":[{"cid":7,"uid":1001,"username":"Tester","update_time":"100","belongs_deparmentid_list":[70]},)"
         R"({"cid":7,"uid":1002,"username":"张三","update_time":"100","belongs_deparmentid_list":[70]}]}]}})";
}

const Json::Value* FindNode(const Json::Value& node, const std::string& name) {
  if (node["name"].asString() == name) return &node;
  for (const Json::Value& child : node["children"])
    if (const Json::Value* found = FindNode(child, name)) return found;
  return nullptr;
}

Json::Value Dump(ui_automation::Client& client, const std::string& window) {
  Json::Value args(Json::objectValue);
  args["window"] = window;
  return client.Call("dump", args)["dump"]["root"];
}

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &v, &errors)) return Json::Value();
  return v;
}

// The page's message rows in order (time separators left out): id, bubble
// text and state.
constexpr const char* kRowsScript =
    "Array.from(document.querySelectorAll('#messages > .msg[data-msgid^=\"msg-\"]')).map(function(e){"
    "var b=e.querySelector('.bubble'),s=e.querySelector('.state');"
    "return {id:e.getAttribute('data-msgid'),text:b?b.textContent:'',state:s?s.getAttribute('data-state'):''};})";

// A notice session (type 3) that user 1001 sees without being a member,
// created by 张三 on 2023-11-14, without a name of its own: five notices from
// an account the user does not know, all read; the first page is the newest
// three.
std::string NoticeDataSet() {
  std::string notices;
  for (int i = 1; i <= 5; ++i)
    notices += std::string(i > 1 ? "," : "") +
               R"({"from_id":9000,"msg_type":20,"msg_content":"{\"model_type\":\"1\",\"title\":\"notice)" +
               std::to_string(i) + R"(\",\"summary\":\"summary\"}","msg_time":")" +
               std::to_string(1700000000000 + i * 60000) + R"("})";
  return R"({"op":"chat.load","data":{"sessions":[)"
         R"({"session_id":3301,"session_type":3,"members":[1002,9000],"viewers":[1001],"master_id":1002,)"
         R"("create_time":"1700000000000","read":{"1001":5},"messages":[)" +
         notices +
         R"(]}],"organizations":[{"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},)"
         R"("department":[{"cid":7,"pid":70,"name":"Dev","father_department_pid":0,"update_time":"100"}],)"
         R"("companyUser":[{"cid":7,"uid":1001,"username":"Tester","update_time":"100","belongs_deparmentid_list":[70]},)"
         R"({"cid":7,"uid":1002,"username":"张三","update_time":"100","belongs_deparmentid_list":[70]}]}]}})";
}

// The titles of the page's notices, in order.
constexpr const char* kNoticesScript =
    "Array.from(document.querySelectorAll('#messages > .msg .notice .title')).map(function(e){return e.textContent;})";

platform::ui::Rect RectOf(const Json::Value& r) {
  return platform::ui::Rect{r[0].asInt(), r[1].asInt(), r[2].asInt(), r[3].asInt()};
}

// The client on Xvfb signed in at the fixture holding `data_set`, its panel
// showing the first session row, which a double click opens.
class ClientChatGui : public ::testing::Test {
 protected:
  void SignIn(const std::string& data_set) {
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(server.Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    ASSERT_EQ(server.Control(data_set.c_str())["event"].asString(), "ok");
    std::string error;
    x = orv::testing::XvfbDisplay::Shared(&error);
    ASSERT_NE(x, nullptr) << error;
    ASSERT_TRUE(x->StartWindowManager(&error)) << error;
    pid = StartGuiClient(tree, server.Port("serverlist"), x->display());
    ASSERT_TRUE(client.Connect(tree.Socket(), kLong)) << tree.ErrText(pid);
    ASSERT_TRUE(WaitUntil([&] { return WindowOf(client, "LoginWnd.xml")["shown"].asBool(); }, kLong))
        << tree.ErrText(pid);
    // Signing in (the sign-in window's own test types with real keys).
    Json::Value answer = Act("type", "LoginWnd.xml", "edt_account", "tester01");
    ASSERT_TRUE(answer["ok"].asBool()) << answer;
    answer = Act("type", "LoginWnd.xml", "edt_password", "secret");
    ASSERT_TRUE(answer["ok"].asBool()) << answer;
    answer = Act("click", "LoginWnd.xml", "btn_login", nullptr);
    ASSERT_TRUE(answer["ok"].asBool()) << answer;
    ASSERT_TRUE(WaitUntil([&] { return WindowOf(client, "MainWnd.xml")["shown"].asBool(); }, kLong))
        << tree.ErrText(pid);
  }
  // The panel's load shows the session row; its double click opens the
  // session's window.
  void OpenFirstRow() {
    ASSERT_TRUE(WaitUntil([&] {
      const Json::Value panel = Dump(client, "MainWnd.xml");
      const Json::Value* list = FindNode(panel, "imlist_session");
      return list && FindNode(*list, "im_list_element") != nullptr;
    }, kLong)) << tree.ErrText(pid);
    const Json::Value answer = Act("dclick", "MainWnd.xml", "imlist_session > im_list_element", nullptr);
    ASSERT_TRUE(answer["ok"].asBool()) << answer;
    ASSERT_TRUE(WaitUntil([&] { return WindowOf(client, kChatWindow)["shown"].asBool(); }, kLong))
        << tree.ErrText(pid);
  }
  Json::Value Act(const char* cmd, const std::string& window, const std::string& target, const char* text) {
    Json::Value args(Json::objectValue);
    args["window"] = window;
    args["target"] = target;
    if (text) args["text"] = text;
    return client.Call(cmd, args);
  }
  // The result of `script` in the chat window's page (null until one came).
  Json::Value InPage(const char* script) {
    Json::Value args(Json::objectValue);
    args["window"] = kChatWindow;
    args["target"] = "im_msg_display";
    args["script"] = script;
    const Json::Value answer = client.Call("page_eval", args);
    return answer.isMember("result") ? Parse(answer["result"].asString()) : Json::Value();
  }
  // Closing the window: it goes once its close has run.
  void CloseChat() {
    const Json::Value answer = Act("click", kChatWindow, "btn_close", nullptr);
    ASSERT_TRUE(answer["ok"].asBool()) << answer;
    EXPECT_TRUE(WaitUntil([&] { return WindowOf(client, kChatWindow).isNull(); }, kLong)) << tree.ErrText(pid);
  }

  protocol_test::ChatServerProcess server;
  orv::testing::XvfbDisplay* x = nullptr;
  ClientTree tree;
  pid_t pid = 0;
  ui_automation::Client client;
};

TEST_F(ClientChatGui, ATypedLineSentWithEnterReachesTheServerAndThePageMarksItSent) {
  ASSERT_NO_FATAL_FAILURE(SignIn(DataSet()));
  ASSERT_NO_FATAL_FAILURE(OpenFirstRow());
  Json::Value chat;

  // The real page's first page: the newest three, in order, from its own load end.
  auto rows = [&] { return InPage(kRowsScript); };
  Json::Value page;
  ASSERT_TRUE(WaitUntil([&] {
    page = rows();
    return page.isArray() && page.size() >= 1 && page[page.size() - 1]["text"].asString() == "line6";
  }, kLong)) << page.toStyledString() << tree.ErrText(pid);
  ASSERT_EQ(page.size(), 3u) << page.toStyledString();
  EXPECT_EQ(page[0]["text"].asString(), "line4");
  EXPECT_EQ(page[1]["text"].asString(), "line5");

  // Real keys into the input box; Enter sends (the default).
  const Json::Value view = Dump(client, kChatWindow);
  const Json::Value* input_node = FindNode(view, "rcedt_msg_input");
  const Json::Value* display_node = FindNode(view, "im_msg_display");
  ASSERT_NE(input_node, nullptr) << view;
  ASSERT_NE(display_node, nullptr);
  const platform::ui::Rect input_rect = RectOf((*input_node)["rect"]);
  const platform::ui::Rect display_rect = RectOf((*display_node)["rect"]);
  chat = WindowOf(client, kChatWindow);
  orv::testing::XInput keys(x->display());
  ASSERT_TRUE(keys.ok());
  keys.Click(chat["rect"][0].asInt() + (input_rect.left + input_rect.right) / 2,
             chat["rect"][1].asInt() + (input_rect.top + input_rect.bottom) / 2);
  keys.Sync();
  auto input_field = [&](const char* field) {
    const Json::Value now = Dump(client, kChatWindow);
    const Json::Value* node = FindNode(now, "rcedt_msg_input");
    return node ? (*node)[field] : Json::Value();
  };
  ASSERT_TRUE(WaitUntil([&] { return input_field("focus").asBool(); }, kLong));
  keys.Type("hello page");
  keys.Key("Return");
  keys.Sync();

  auto sent = [&] {
    (void)server.Control(R"({"op":"ping"})");
    return server.Control(R"({"op":"chat.requests","cmdid":1101})")["requests"];
  };
  ASSERT_TRUE(WaitUntil([&] {
    const Json::Value requests = sent();
    return requests.size() == 1 && requests[0]["body"].toStyledString().find("hello page") != std::string::npos;
  }, kLong)) << sent().toStyledString() << tree.ErrText(pid);
  // The page shows the space as a no-break space.
  ASSERT_TRUE(WaitUntil([&] {
    page = rows();
    return page.isArray() && page.size() == 4 && page[3]["text"].asString() == "hello\xc2\xa0page" &&
           page[3]["state"].asString() == "success";
  }, kLong)) << page.toStyledString();
  EXPECT_EQ(input_field("text"), Json::Value(""));

  // The screenshot: the page drawn inside the display, the input box blank.
  // WebKit draws the changed page in its own time (the page's rows are
  // there before the frame that shows them).
  Json::Value shot_args(Json::objectValue);
  shot_args["window"] = kChatWindow;
  shot_args["file"] = tree.Path("chat_window_sent.png");
  orv::testing::ScreenshotCheck check("");
  EXPECT_TRUE(WaitUntil([&] {
    const Json::Value shot = client.Call("screenshot", shot_args);
    check = orv::testing::ScreenshotCheck(shot["ok"].asBool() ? shot["file"].asString() : "");
    return check.loaded() && check.InkCount(display_rect, 0xF7F9FB) > 200;
  }, kLong));
  ASSERT_TRUE(check.loaded());
  EXPECT_GT(check.InkCount(display_rect, 0xF7F9FB), 200);
  const platform::ui::Rect inner{input_rect.left + 6, input_rect.top + 6, input_rect.right - 6, input_rect.bottom - 6};
  EXPECT_LT(check.InkCount(inner, 0xFFFFFF), 60) << "text left in the input box";

  CloseChat();
}

// A notice row of the panel opens the read-only notice window: the header
// shows "多人会话", the creator and the date, there is no input area, and the
// real page shows the first page of notices.
TEST_F(ClientChatGui, ANoticeRowOpensTheReadOnlyNoticeWindowWithItsNoticesOnThePage) {
  ASSERT_NO_FATAL_FAILURE(SignIn(NoticeDataSet()));
  ASSERT_NO_FATAL_FAILURE(OpenFirstRow());
  Json::Value notices;
  ASSERT_TRUE(WaitUntil([&] {
    notices = InPage(kNoticesScript);
    return notices.isArray() && notices.size() == 3;
  }, kLong)) << notices.toStyledString() << tree.ErrText(pid);
  EXPECT_EQ(notices[0].asString(), "notice3");
  EXPECT_EQ(notices[2].asString(), "notice5");

  Json::Value view;
  ASSERT_TRUE(WaitUntil([&] {
    view = Dump(client, kChatWindow);
    const Json::Value* describe = FindNode(view, "lb_describe");
    return describe && (*describe)["text"].asString() == "张三创建于 2023-11-14";
  }, kLong)) << view;
  const Json::Value* title = FindNode(view, "lb_title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ((*title)["text"].asString(), "多人会话");
  const Json::Value* bottom = FindNode(view, "hl_bottom");
  ASSERT_NE(bottom, nullptr);
  EXPECT_FALSE((*bottom)["visible"].asBool()) << "a notice window has no input area";
  CloseChat();
}

}  // namespace
