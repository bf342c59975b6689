// orvane-cli against the chat-server fixture with the installation's
// settings: the default host is where the client connects, and the legacy
// code page makes the bytes of the password digest.
#include <gtest/gtest.h>

#include <chrono>

#include "client_session.h"
#include "platform/codepage/code_page.h"

namespace {

using protocol_test::ChatServerProcess;
using testing_support::ClientSession;
using testing_support::ScaledMs;

TEST(ClientSettingsEndToEnd, DefaultHostSettingIsWhereTheClientConnects) {
  // No row names the server-list host: it is the installation's default host.
  const std::map<std::string, std::string> rows = {{"IP_DISTRIBUTOR_SERVICENAME", testing_support::kNoRow},
                                                   {"DEFAULT_SERVER_HOST", "127.0.0.1"}};
  ClientSession s(rows);
  ASSERT_TRUE(s.ok());
  auto cli = s.StartCli();
  ASSERT_TRUE(s.SignIn(*cli));
  size_t at = 0;
  auto list = s.server().WaitEvent(ChatServerProcess::Received(1), std::chrono::milliseconds(1000), &at);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["port"].asString(), "serverlist");
  cli->Send("quit");
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(ScaledMs(3000), &code));
  EXPECT_EQ(s.StoredConfiguration("IP_DISTRIBUTOR_SERVICENAME"), "127.0.0.1");
}

TEST(ClientSettingsEndToEnd, LegacyCodePageMakesTheDigestBytes) {
  // The account was set up where the password's letters are single bytes of
  // code page 1252; in the default 936 they are two bytes each.
  const std::string password = "caf\xc3\xa9-\xc3\xbc";  // "café-ü"
  ASSERT_TRUE(platform::SetLegacyCodePage(1252));
  ClientSession s({}, "", password);
  ASSERT_TRUE(platform::SetLegacyCodePage(platform::kDefaultLegacyCodePage));
  ASSERT_TRUE(s.ok());
  {
    auto cli = s.StartCli(password);
    Json::Value login;
    EXPECT_FALSE(s.SignIn(*cli, &login));
    EXPECT_EQ(login["rcode"].asInt(), -1002);
    cli->Send("config set LEGACY_CODE_PAGE 1252");
    Json::Value set;
    ASSERT_TRUE(cli->ReadUntil(set, "result", "config set", ScaledMs(3000)));
    EXPECT_EQ(set["code"].asInt(), 0);
    cli->Send("quit");
    int code = -1;
    ASSERT_TRUE(cli->WaitExit(ScaledMs(3000), &code));
  }
  // The next start reads the setting.
  auto cli = s.StartCli(password);
  ASSERT_TRUE(s.SignIn(*cli));
  cli->Send("quit");
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(ScaledMs(3000), &code));
}

}  // namespace
