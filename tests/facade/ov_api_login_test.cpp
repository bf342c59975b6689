// COvAPI::Login and Logout over a real adaptor against the chat-server
// fixture: the salted digest on the wire, the state kept after an accepted
// sign-in, the account's mutex, and the error texts of refusals.
#include <gtest/gtest.h>

#include <string>

#include "common/named_mutex.h"
#include "signin_fixture.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

using facade_test::kAccount;
using protocol_test::ChatServerProcess;

class OvApiLogin : public facade_test::SignInFixture {
 protected:
  void SetUp() override {
    StartAll(R"([{"cid":3,"short_name":"Three","is_admin":0,"oa_url":"https://oa.example/3"},)"
             R"({"cid":7,"short_name":"Seven","is_admin":1,"oa_url":"https://oa.example/7"}])");
  }
  // Whether another holder could take the account now (given up again at once).
  static bool AccountFree() {
    CNamedMutex other;
    const bool free = other.Create(std::wstring(L"_OV_USER_") + kAccount);
    other.Close();
    return free;
  }
  void ScriptLoginReply(const std::string& body) {
    const std::string command = R"({"op":"script","cmdid":7,"times":1,"reply":[{"cmdid":8,"type":"im.LoginRsp","body":)" +
                                body + "}]}";
    Script(command);
  }
};

TEST_F(OvApiLogin, TheSaltedDigestSignsInAndTheStateStaysUntilLogout) {
  api_.SetPreferredCompanyId(99);  // not among the reply's companies
  std::wstring error;
  ASSERT_TRUE(api_.Login(kAccount, L"123456", error, false)) << platform::WideToUtf8(error);
  const auto sign_in = server_.WaitEvent(ChatServerProcess::Received(7), std::chrono::seconds(5));
  ASSERT_TRUE(sign_in.has_value());
  EXPECT_EQ((*sign_in)["body"]["password"].asString(), "7c107ff5a06da104c22d25a59a92f1e3");
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(api_.GetOwnUid(), 1042);
  EXPECT_EQ(api_.GetCurrentCompanyId(), 3);
  EXPECT_EQ(api_.GetCompanyIdList(), (std::vector<int>{3, 7}));
  EXPECT_EQ(api_.GetCompanyOaUrl(), L"https://oa.example/3");  // the first company's
  ASSERT_EQ(api_.GetCompanyList().size(), 2u);
  EXPECT_EQ(api_.GetCompanyList()[1].short_name, L"Seven");
  EXPECT_EQ(api_.GetAccount(), kAccount);
  EXPECT_EQ(api_.GetPassword(), L"7c107ff5a06da104c22d25a59a92f1e3");
  const std::wstring home = platform::Utf8ToWide(folder_ + "/home");
  EXPECT_EQ(api_.GetPath(COvAPI::PATH_USER), home + L"/1042");
  EXPECT_EQ(api_.GetPath(COvAPI::PATH_HEAD_ICON_STORE), home + L"/1042/usericon");
  EXPECT_EQ(api_.GetPath(COvAPI::PATH_IMAGE_STORE), home + L"/1042/image");
  EXPECT_EQ(api_.GetPath(COvAPI::PATH_RECEIVED_FILES), home + L"/1042/file");
  EXPECT_EQ(api_.ContactCache().GetDefaultCompanyId(), 3);
  EXPECT_FALSE(AccountFree());  // held while signed in

  EXPECT_TRUE(api_.Logout());
  EXPECT_TRUE(AccountFree());
  EXPECT_TRUE(api_.GetCompanyList().empty());
  EXPECT_FALSE(api_.Logout());  // nobody signed in
  EXPECT_EQ(api_.GetOwnUid(), 1042);
  EXPECT_EQ(api_.GetCompanyIdList(), (std::vector<int>{3, 7}));
  EXPECT_EQ(api_.GetPath(COvAPI::PATH_USER), home + L"/1042");

  // A saved digest goes as given; the preferred company picks its address.
  api_.SetPreferredCompanyId(7);
  ASSERT_TRUE(api_.Login(kAccount, L"7c107ff5a06da104c22d25a59a92f1e3", error, true));
  EXPECT_EQ(api_.GetCompanyOaUrl(), L"https://oa.example/7");
  EXPECT_TRUE(api_.Logout());
}

TEST_F(OvApiLogin, RefusalsGiveTheirTextsAndFreeTheAccount) {
  struct Case {
    const char* reply;  // a scripted reply 8, or null for no request at all
    const wchar_t* account;
    const wchar_t* want;
  };
  const std::wstring lone_surrogate = std::wstring(L"1380000") + static_cast<wchar_t>(0xD800);
  const Case cases[] = {
      {R"({"ret_code":-2,"ret_message":""})", kAccount, L"未知错误！"},
      {R"({"ret_code":-1002,"ret_message":"wrong password"})", kAccount, L"wrong password"},
      {R"({"ret_code":0,"ret_message":"","uid":1042})", kAccount, L"该用户无所属公司！"},
      {nullptr, lone_surrogate.c_str(), L"登录失败！"},
  };
  for (const Case& c : cases) {
    if (c.reply != nullptr) ScriptLoginReply(c.reply);
    std::wstring error;
    EXPECT_FALSE(api_.Login(c.account, L"123456", error, false)) << c.reply;
    EXPECT_EQ(error, c.want) << (c.reply ? c.reply : "conversion");
    EXPECT_TRUE(AccountFree());
  }
  // -1004 with a company signs in (on the same connection after the refusals).
  ScriptLoginReply(R"({"ret_code":-1004,"ret_message":"","uid":1042,"companyUserInfo":[{"cid":5,"short_name":"Five","oa_url":"https://oa.example/5"}]})");
  std::wstring error;
  ASSERT_TRUE(api_.Login(kAccount, L"123456", error, false)) << platform::WideToUtf8(error);
  EXPECT_EQ(api_.GetCompanyIdList(), (std::vector<int>{5}));
  // Held elsewhere: refused, and the holder keeps it.
  EXPECT_TRUE(api_.Logout());
  CNamedMutex other;
  ASSERT_TRUE(other.Create(std::wstring(L"_OV_USER_") + kAccount));
  EXPECT_FALSE(api_.Login(kAccount, L"123456", error, false));
  EXPECT_EQ(error, L"该帐号已经登录！");
  CNamedMutex third;
  EXPECT_FALSE(third.Create(std::wstring(L"_OV_USER_") + kAccount));
  other.Close();
}

TEST(OvApiLoginWithoutAdaptor, FailsAndLeavesTheTextAlone) {
  COvAPI api;
  std::wstring error = L"before";
  EXPECT_FALSE(api.Login(kAccount, L"123456", error, false));
  EXPECT_EQ(error, L"before");
  EXPECT_FALSE(api.Logout());
}

}  // namespace

// The adaptor's failures against a real server process that is down or
// silent, with short request time-outs (rows read at the adaptor's start).
class OvApiLoginUnreachable : public OvApiLogin {
 protected:
  void SetUp() override {
    OvApiLogin::SetUp();
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"CLIENT_REQUEST_TIMEOUT_MS", "400"},
                                     {"CLIENT_LOGIN_RETRY_PAUSE_MS", "10"}})
      ASSERT_TRUE(uiadaptor::UIAdaptor::SetConfiguration(key, value));
    api_.Shutdown();
    ASSERT_EQ(api_.Init(platform::Utf8ToWide(folder_ + "/home"), L"127.0.0.1",
                        std::to_wstring(server_.Port("serverlist")), false, false),
              0);
  }
};

TEST_F(OvApiLoginUnreachable, DownOrSilentServersGiveTheirTextsAndFreeTheAccount) {
  struct Case {
    const char* script;  // fixture commands before the sign-in
    const wchar_t* want;
  };
  const Case cases[] = {
      // The chat listener refuses connections (first: no link exists yet): -998.
      // Down long enough for the three attempts on a loaded machine.
      {R"({"op":"down","seconds":6})", L"服务器连接超时！"},
      // Accepts, never answers the session key; keyed, never answers the
      // sign-in; closes the link while the sign-in waits: -997 after the
      // three attempts.
      {R"({"op":"script","cmdid":3,"reply":[]})", L"服务器连接异常！"},
      {R"({"op":"script","cmdid":7,"reply":[]})", L"服务器连接异常！"},
      {R"({"op":"script","cmdid":7,"reply":[{"close":true}]})", L"服务器连接异常！"},
  };
  for (const Case& c : cases) {
    // Every link closed, the listener open, no script.
    size_t from = 0;
    if (std::string(c.script).find("down") == std::string::npos) {
      ASSERT_TRUE(server_.WaitEvent([](const Json::Value& e) { return e["event"].asString() == "listener" &&
                                                                       e["open"].asBool(); },
                                    std::chrono::seconds(20), &from)
                      .has_value());
    }
    Script(R"({"op":"reset"})");
    Script(c.script);
    std::wstring error;
    EXPECT_FALSE(api_.Login(kAccount, L"123456", error, false)) << c.script;
    EXPECT_EQ(error, c.want) << c.script << " gave " << platform::WideToUtf8(error);
    EXPECT_TRUE(AccountFree());
  }
}
