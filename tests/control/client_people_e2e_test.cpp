// People through the whole client program, on the sign-in tests' fixture
// (tester01 is user 1042 of company 12, with a one-to-one session with 张三,
// 1002): the panel's head opens the own person window, whose head image
// chosen in the (scripted) file dialog reaches the object-store fixture and
// then the profile; the pointer resting on 张三's head in the session list
// shows the hover card, its details button opens 张三's person window, and
// leaving hides the card.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/image/image_fixtures.h"
#include "client_signin_fixture.h"
#include "oss_fixture.h"

namespace {

using signin_test::Args;
using signin_test::ChatServerProcess;
using signin_test::FindControl;
using signin_test::kLong;
using signin_test::kPanel;

constexpr const char* kPerson = "PerInfoWnd.xml";
constexpr const char* kCard = "MiniPerInfoWnd.xml";

Json::Value On(const std::string& window, const std::string& target) {
  Json::Value a(Json::objectValue);
  a["window"] = window;
  a["target"] = target;
  return a;
}

class ClientPeople : public signin_test::SignIn {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SignIn::SetUp());
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    Control(R"({"op":"chat.load","data":{"sessions":[{"session_id":1002,"session_type":1,"members":[1042,1002],)"
            R"("peer_id":1002,"name":"张三","read":{"1042":1},)"
            R"("messages":[{"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]}],)"
            R"("organizations":[{"company":{"cid":12,"full_name":"Twelve Full","short_name":"Twelve","update_time":"100"},)"
            R"("department":[{"cid":12,"pid":120,"name":"Dev","ppid":0,"update_time":"100"}],)"
            R"("companyUser":[{"cid":12,"uid":1042,"username":"Tester","update_time":"100","belong_department":"120"},)"
            R"({"cid":12,"uid":1002,"username":"张三","email":"zs@x.com","position":"Engineer","update_time":"100",)"
            R"("belong_department":"120"}]}],)"
            R"("token":{"accessKeyId":"test-id","accessKeySecret":"test-secret","securityToken":"test-token",)"
            R"("expire_seconds":"3600"}}})");
    WriteSettings();
    ASSERT_NO_FATAL_FAILURE(UseObjectStore(oss_));
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      (void)tree_.Wait(pid_, 15000);
    }
    SignIn::TearDown();
  }

  std::string Text(const std::string& window, const std::string& name) {
    return ControlIn(client_, window, name)["text"].asString();
  }
  bool WaitText(const std::string& window, const std::string& name, const std::string& text) {
    if (WaitUntil([&] { return Text(window, name) == text; }, kLong)) return true;
    ADD_FAILURE() << window << " " << name << ": " << Text(window, name);
    return false;
  }
  // The profile updates (17) the fixture received, after a ping.
  std::vector<Json::Value> Updates() {
    (void)server_.Control(R"({"op":"ping"})");
    std::vector<Json::Value> out;
    for (const Json::Value& e : server_.Events(ChatServerProcess::Received(17))) out.push_back(e["body"]);
    return out;
  }

  orvtest::OssFixture oss_;
  ui_automation::Client client_;
  pid_t pid_ = 0;
};

TEST_F(ClientPeople, ThePanelsHeadOpensTheOwnWindowAndAChosenHeadReachesTheStoreAndTheProfile) {
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client_, &pid_));
  ASSERT_TRUE(client_.Call("click", On(kPanel, "btn_headicon"))["ok"].asBool());
  ASSERT_TRUE(WaitShown(client_, kPerson)) << tree_.ErrText(pid_);
  ASSERT_TRUE(WaitText(kPerson, "edt_user_name", "Tester"));
  EXPECT_EQ(ControlIn(client_, kPerson, "btn_user_headicon")["tooltip"].asString(), "点击修改头像");

  tree_.Write("work/.keep", "");
  const std::string picture = tree_.Path("work/pic.jpg");
  ASSERT_TRUE(fixtures::MakeImage(picture, 3000, 2000, platform::kImageJpeg));
  Json::Value answer = client_.Call("file", Args(R"({"action":"answer","path":")" + picture + "\"}"));
  ASSERT_TRUE(answer["ok"].asBool()) << answer;
  const int64_t clicked = client_.Send("click", On(kPerson, "btn_user_headicon"));
  ASSERT_GT(clicked, 0);
  EXPECT_TRUE(client_.Wait(clicked, &answer, kLong)) << answer;

  // The profile names the stored copy, which the object store got.
  std::vector<Json::Value> updates;
  ASSERT_TRUE(WaitUntil([&] { return !(updates = Updates()).empty(); }, kLong)) << tree_.ErrText(pid_);
  ASSERT_EQ(updates.size(), 1u);
  const std::string name = updates[0]["img_url"].asString();
  ASSERT_EQ(name.size(), 36u + 4u) << updates[0];
  EXPECT_EQ(name.substr(36), ".jpg");
  bool uploaded = false;
  for (const Json::Value& r : oss_.Requests())
    uploaded = uploaded || (r["op"].asString() == "put" && r["key"].asString().find(name) != std::string::npos);
  EXPECT_TRUE(uploaded) << "no upload of " << name;
  // The window shows the new head's large variant.
  EXPECT_TRUE(WaitUntil([&] {
    const std::string bk = ControlIn(client_, kPerson, "btn_user_headicon")["bkimage"]["file"].asString();
    return bk.size() > name.size() && bk.find("/large_" + name) == bk.size() - name.size() - 7;
  }, kLong)) << ControlIn(client_, kPerson, "btn_user_headicon");
  for (const Json::Value& line : ui_automation::ReadTrace(tree_.Trace()))
    EXPECT_FALSE(line["event"] == "service" && line["service"] == "box" && line["what"] == "open") << line;
}

TEST_F(ClientPeople, TheHoverCardShowsThePersonOpensTheirWindowAndHidesWhenThePointerLeaves) {
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client_, &pid_));
  const std::string head = "imlist_session > im_list_head";
  ASSERT_TRUE(WaitUntil([&] {
    const Json::Value dump = client_.Call("dump", Args(std::string(R"({"window":")") + kPanel + "\"}"));
    return FindControl(dump["dump"]["root"], "im_list_head") != nullptr;
  }, kLong)) << "no session row";

  // The pointer rests on 张三's head image.
  Json::Value answer = client_.Call("hover", On(kPanel, head));
  ASSERT_TRUE(answer["ok"].asBool()) << answer;
  ASSERT_TRUE(WaitShown(client_, kCard)) << tree_.ErrText(pid_);
  ASSERT_TRUE(WaitText(kCard, "lb_name", "张三"));
  // Beside the panel, not over it.
  Json::Value card, panel;
  for (const Json::Value& w : client_.Call("list")["windows"]) {
    if (w["layout"].asString() == kCard) card = w;
    if (w["layout"].asString() == kPanel) panel = w;
  }
  EXPECT_TRUE(card["rect"][2].asInt() <= panel["rect"][0].asInt() || card["rect"][0].asInt() >= panel["rect"][2].asInt())
      << card << panel;

  // Its details open 张三's window for his company.
  ASSERT_TRUE(client_.Call("click", On(kCard, "btn_lookup_detail"))["ok"].asBool());
  ASSERT_TRUE(WaitShown(client_, kPerson)) << tree_.ErrText(pid_);
  EXPECT_TRUE(WaitText(kPerson, "edt_user_name", "张三（zs@x.com）"));
  EXPECT_TRUE(WaitText(kPerson, "edt_user_position", "Engineer"));
  EXPECT_TRUE(WaitText(kPerson, "edt_user_department", "Dev"));
  EXPECT_TRUE(WaitText(kPerson, "edt_com_fullname", "Twelve Full"));
  EXPECT_EQ(ControlIn(client_, kPerson, "btn_user_headicon")["tooltip"].asString(), "点击查看头像");

  // The pointer goes from the head to the panel's settings button: the card hides.
  ASSERT_TRUE(client_.Call("hover", On(kPanel, head))["ok"].asBool());
  ASSERT_TRUE(client_.Call("hover", On(kPanel, "btn_setting"))["ok"].asBool());
  EXPECT_TRUE(WaitShown(client_, kCard, false)) << tree_.ErrText(pid_);
}

}  // namespace
