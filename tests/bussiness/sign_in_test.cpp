// Sign-in through the adaptor: what a fresh home gets, what a refusal leaves
// alone, the adaptor's guard and its configuration pass-through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "bussiness/chat_message_routines.h"
#include "client_harness.h"
#include "store/aliyun_oss_util.h"
#include "platform/clock.h"
#include "store/database_util.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ClientHarness;
using testing_support::ReadTree;
using testing_support::NotificationLog;
using testing_support::Scaled;

// The script's call list shows the order of a sign-in: connect, key, login. The folders, the
// user's database and the row in the shared user list are checked one by one, since the reply
// alone would not show that one is missing.
TEST(ClientSignIn, FreshHomeGetsAccountFoldersDatabaseAndOneOnlineReport) {
  ClientHarness c;
  uiadaptor::LoginRsp reply;
  ASSERT_EQ(c.Login(reply, "d47674ac2c7e54972b55dccb0338e717"), 0);
  const int64_t signed_in = testing_support::SteadyMillis();
  EXPECT_EQ(reply.uid, 1001);

  // The stored list "127.0.0.1," / "8884," names one host and one port.
  const auto calls = c.script->Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].what, "connect");
  EXPECT_EQ(calls[0].detail, "127.0.0.1:8884");
  EXPECT_EQ(calls[1].what, "key");
  EXPECT_EQ(calls[2].what, "login");  // a first sign-in, not a re-sign-in
  EXPECT_EQ(c.script->last_login_password, "d47674ac2c7e54972b55dccb0338e717");
  EXPECT_EQ(util::AliyunOssUtil::GetInstance().GetFileServerBucket(), "demo-file");
  EXPECT_EQ(util::AliyunOssUtil::GetInstance().GetSessionFileBucket(), "demo-session");

  // The first keep-alive follows within a second.
  ASSERT_TRUE(c.script->WaitCount("keepalive", 1, Scaled(3000)));
  // Measured from the return of Login, so the sign-in's own duration does not count. back() takes
  // the newest call, so this line relies on the keep-alive being the last one recorded.
  EXPECT_LT(c.script->Calls().back().at_ms - signed_in, Scaled(1000));
  EXPECT_EQ(NotificationLog::Statuses(), (std::vector<int>{0}));

  const std::string h = c.home.path();
  for (const char* folder :
       {"app_upgrade", "1001/usericon/hd", "1001/usericon/small", "1001/image/hd", "1001/image/small", "1001/file",
        "1001/filecache", "1001/database", "1001/webfile", "1001/backupwebfile/upload",
        "1001/backupwebfile/download"})
    EXPECT_TRUE(fs::is_directory(h + "/" + folder)) << folder;
  // The user's tree, with its database, is this user's only.
  for (const char* folder : {"1001", "1001/database", "1001/file", "1001/image"})
    EXPECT_EQ(fs::status(h + "/" + folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  EXPECT_FALSE(fs::exists(h + "/1001/audio"));
  EXPECT_FALSE(fs::exists(h + "/dump"));
  EXPECT_TRUE(fs::exists(h + "/1001/database/1001.db"));
  // The image and icon getters name the parent of the hd and small folders, so a caller has to add
  // the size folder itself. None of the paths ends in a slash.
  EXPECT_EQ(c.adaptor->GetImageStorePath(1001), h + "/1001/image");
  EXPECT_EQ(c.adaptor->GetUserHeadIconStorePath(1001), h + "/1001/usericon");
  EXPECT_EQ(c.adaptor->GetFilePath(1001), h + "/1001/file");
  EXPECT_EQ(c.adaptor->GetAppUpgradePath(), h + "/app_upgrade");

  std::vector<uiadaptor::LogonUserData> users;
  ASSERT_TRUE(util::DatabaseUtil::GetInstance()->GetLogonUserList(&users));
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].uid, 1001);
  EXPECT_EQ(users[0].username, "13800000001");
  ASSERT_EQ(users[0].companies.size(), 1u);
  EXPECT_EQ(users[0].companies[0].cid, 7);
}

// Each half has its own scope, so the first harness is destroyed before the second is built. Login
// returns 0 in both, so only the status and the files tell a refusal from an accepted -1004.
TEST(ClientSignIn, RefusalLeavesNoTraceAndMinus1004SignsIn) {
  {
    ClientHarness c;
    c.script->login_rcode = -2001;
    uiadaptor::LoginRsp reply;
    EXPECT_EQ(c.Login(reply), 0);  // the server answered; its verdict is in the reply
    EXPECT_EQ(reply.m_rcode, -2001);
    EXPECT_EQ(c.script->Count("login"), 1);  // one attempt only
    std::vector<uiadaptor::LogonUserData> users;
    ASSERT_TRUE(util::DatabaseUtil::GetInstance()->GetLogonUserList(&users));
    EXPECT_TRUE(users.empty());
    EXPECT_FALSE(fs::exists(c.home.path() + "/1001"));
    // Background work started by mistake would need a moment to show, and an absence gives nothing
    // to wait for, hence a fixed pause before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(NotificationLog::Statuses().empty());
    EXPECT_EQ(c.script->Count("keepalive"), 0);
    EXPECT_EQ(c.adaptor->GetLoginConnectionStatus(), 3);
  }
  {
    ClientHarness c;
    c.script->login_rcode = -1004;
    uiadaptor::LoginRsp reply;
    EXPECT_EQ(c.Login(reply), 0);
    EXPECT_EQ(c.adaptor->GetLoginConnectionStatus(), 0);
    EXPECT_TRUE(fs::exists(c.home.path() + "/1001/database/1001.db"));
  }
}

// With the server down each attempt ends at connect, and Login returns a negative code, unlike the
// 0 of a refusal that the server did answer.
TEST(ClientSignIn, NoServerGivesTheLastCodeAfterThreeAttempts) {
  ClientHarness c;
  c.script->down = true;
  uiadaptor::LoginRsp reply;
  EXPECT_EQ(c.Login(reply), -998);
  EXPECT_EQ(c.script->Count("connect"), 3);
  EXPECT_EQ(c.adaptor->GetLoginConnectionStatus(), 3);
}

// The choice among the stored chat servers (a fresh list): five failures in
// a row move to the next entry, and the end of the list back to the first.
TEST(ClientSignIn, ServerChoiceRotatesAfterFiveFailures) {
  // The failed_ fields are stored before the sign-in; connects and index_after are what the
  // attempts make of them. With 4 failures at index 0 and one refusal, the first attempt goes to a
  // and brings the count to 5, so the second moves on to b, connects, and index 1 is stored.
  struct Case {
    const char* name;
    int failed_count;
    int failed_index;
    int refused;  // connections refused first; -1: the server is down
    std::vector<std::string> connects;
    int result;
    int index_after;
  };
  const std::string a = "10.0.0.1:1", b = "10.0.0.2:2";
  const Case cases[] = {
      {"five failures give the next entry", 5, 0, 0, {b}, 0, 1},
      {"four fail once, then rotate", 4, 0, 1, {a, b}, 0, 1},
      {"none tries the first entry three times", 0, 0, -1, {a, a, a}, -998, 0},
      {"five failures at the last entry give the first", 5, 1, 0, {a}, 0, 0},
  };
  for (const Case& k : cases) {
    // A new harness for each row keeps one row's counters out of the next. In the third row the
    // count only gets from 0 to 3, so all attempts stay at a; in the last, index 1 is the end of a
    // list of two and the choice wraps to index 0.
    ClientHarness c({{"ENABLE_GET_SERVICE_LIST_FROM_SERVICE_DISTRIGBUTOR", "1"},
                     {"SERVICENAME", "10.0.0.1,10.0.0.2,"},
                     {"SERVICEPORT", "1,2,"},
                     {"LAST_UPDATE_SERVICE_LIST_TIME_STAMP", std::to_string(platform::NowMillis())},
                     {"LAST_LOGIN_FAILED_COUNT", std::to_string(k.failed_count)},
                     {"LAST_LOGIN_FAILED_IP_INDEX", std::to_string(k.failed_index)}});
    // The field holds two cases: a positive number goes to refuse_connects, while -1 sets down and
    // leaves refuse_connects at 0.
    c.script->refuse_connects = k.refused > 0 ? k.refused : 0;
    c.script->down = k.refused < 0;
    uiadaptor::LoginRsp reply;
    EXPECT_EQ(c.Login(reply), k.result) << k.name;
    std::vector<std::string> connects;
    for (const auto& call : c.script->Calls())
      if (call.what == "connect") connects.push_back(call.detail);
    EXPECT_EQ(connects, k.connects) << k.name;
    std::string index;
    ASSERT_TRUE(util::DatabaseUtil::GetInstance()->GetConfiguration("LAST_LOGIN_FAILED_IP_INDEX", &index));
    EXPECT_EQ(index, std::to_string(k.index_after)) << k.name;
  }
}

// The login replies the adaptor can get and what each leaves: the result,
// the status, whether the link stays open at the server, and the account.
TEST(ClientSignIn, LoginRepliesAndWhatEachLeaves) {
  // The result and the status are separate because an answered refusal returns 0 yet leaves status
  // 3. The link differs too: a refusal keeps it open, but a sign-in that fails after an accepting
  // reply closes it.
  struct Case {
    const char* name;
    int rcode;
    int uid;
    bool database_blocked;
    int result;
    int status;
    bool link_open;
    // True in the last row although Login fails with -994: the account is in the shared list even
    // when the user's own database cannot be opened.
    bool account_saved;
  };
  const Case cases[] = {
      {"accepted", 0, 1001, false, 0, 0, true, true},
      {"accepted with -1004", -1004, 1001, false, 0, 0, true, true},
      {"refused", -1002, 1001, false, 0, 3, true, false},
      {"accepted without a user", 0, 0, false, -996, 3, false, false},
      {"accepted with a negative user", -1004, -7, false, -996, 3, false, false},
      {"user database cannot be opened", 0, 1001, true, -994, 3, false, true},
  };
  for (const Case& k : cases) {
    // The log outlives the harness, and the accepted rows leave a report in it that would break
    // the later checks for an empty log.
    NotificationLog::Clear();
    ClientHarness c;
    c.script->login_rcode = k.rcode;
    c.script->uid = k.uid;
    // A plain file where the folder 1001 belongs keeps the user's tree, and so the database, from
    // being created. It has to be there before Login.
    if (k.database_blocked) std::ofstream(c.home.path() + "/1001") << "not a folder";
    uiadaptor::LoginRsp reply;
    EXPECT_EQ(c.Login(reply), k.result) << k.name;
    EXPECT_EQ(c.adaptor->GetLoginConnectionStatus(), k.status) << k.name;
    {
      // Background threads may use the script at the same time, so the flag is read under the
      // mutex, which the braces release right after.
      std::lock_guard<std::mutex> hold(c.script->mutex);
      EXPECT_EQ(c.script->connected, k.link_open) << k.name;
    }
    std::vector<uiadaptor::LogonUserData> users;
    ASSERT_TRUE(util::DatabaseUtil::GetInstance()->GetLogonUserList(&users));
    EXPECT_EQ(!users.empty(), k.account_saved) << k.name;
    if (k.status == 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(NotificationLog::Statuses().empty()) << k.name;
      EXPECT_EQ(c.script->Count("keepalive"), 0) << k.name;
    }
  }
}

TEST(ClientAdaptor, LogFollowsTheSettingAndNeverHoldsTheDigest) {
  const std::string digest = "5f4dcc3b5aa765d61d8327deb882cf99";
  {
    ClientHarness c(std::map<std::string, std::string>{{"ENABLE_LOGGING", "0"}});
    uiadaptor::LoginRsp reply;
    ASSERT_EQ(c.Login(reply, digest), 0);
    EXPECT_FALSE(fs::exists(c.home.path() + "/log"));
  }
  ClientHarness c;
  uiadaptor::LoginRsp reply;
  ASSERT_EQ(c.Login(reply, digest), 0);
  // The wait lets background traffic reach the log as well, and Release comes before the read so
  // that the search runs after the shut-down.
  ASSERT_TRUE(c.script->WaitCount("keepalive", 1, Scaled(3000)));
  c.adaptor->Release();
  const std::string logs = ReadTree(c.home.path() + "/log");
  // Shows that the log was written and covers Login; without it, an empty log would pass the
  // search for the digest.
  EXPECT_NE(logs.find("Interface: 'uiadaptor::UIAdaptor::Login' enter"), std::string::npos);
  EXPECT_EQ(logs.find(digest), std::string::npos);
}

TEST(ClientAdaptor, ConfigurationInsertsThenUpdates) {
  ClientHarness c;
  std::string value;
  EXPECT_FALSE(uiadaptor::UIAdaptor::GetConfiguration(value, "SOME_KEY"));
  EXPECT_TRUE(uiadaptor::UIAdaptor::SetConfiguration("SOME_KEY", "one"));
  EXPECT_TRUE(uiadaptor::UIAdaptor::SetConfiguration("SOME_KEY", "two"));
  ASSERT_TRUE(uiadaptor::UIAdaptor::GetConfiguration(value, "SOME_KEY"));
  EXPECT_EQ(value, "two");
}

// The answer depends on the kind of call: -1000 for most requests, false for the configuration, an
// empty string for paths. The update package gives 1 and the removal of session history gives 0,
// so a caller cannot test for -1000 alone.
TEST(ClientAdaptor, AfterReleaseEveryOperationReportsMissingParts) {
  ClientHarness c;
  c.adaptor->Release();
  EXPECT_FALSE(c.adaptor->IsReady());
  uiadaptor::LoginRsp login;
  EXPECT_EQ(c.adaptor->Login(login, "a", "b"), -1000);
  std::string value;
  EXPECT_FALSE(uiadaptor::UIAdaptor::GetConfiguration(value, "ENABLE_LOGGING"));
  EXPECT_FALSE(uiadaptor::UIAdaptor::SetConfiguration("K", "V"));
  EXPECT_EQ(c.adaptor->GetImageStorePath(1), "");
  EXPECT_EQ(c.adaptor->GetAppUpgradePath(), "");
  uiadaptor::SessionNameChgRsp rename;
  EXPECT_EQ(c.adaptor->ChangeSessionName(1, 5, rename, "x"), -1000);
  // The file operations report missing parts too, not success.
  EXPECT_EQ(c.adaptor->SendFileToUidDirectly(1, 2, "u", "p"), -1000);
  EXPECT_EQ(c.adaptor->GetFileFromUidDirectly(1, 2, {}, 10, "u", "p", "m"), -1000);
  EXPECT_EQ(c.adaptor->SendFileThroughAliyun(1, 2, 0, 3, 0, "u", "p"), -1000);
  EXPECT_EQ(c.adaptor->GetFileThroughAliyun(1, 2, 0, 3, 0, 10, "u", "p"), -1000);
  EXPECT_EQ(c.adaptor->CancelFileTransfer(1, "u"), -1000);
  EXPECT_EQ(c.adaptor->TurnSendFileDirectlyToThoughAliyun(1, "u"), -1000);
  EXPECT_EQ(c.adaptor->GetUpdatePackageThroughAliyun(1, {}, "u", "m"), 1);  // 0 only for a verified package
  uiadaptor::CheckUpgradeRsp upgrade;
  EXPECT_EQ(c.adaptor->CheckUpgrade(1, 310, 0, 0, upgrade, "3.1", "Linux"), -1000);
  EXPECT_EQ(c.adaptor->RemoveSessionHistoryMessage(1, 2, 0), 0);
  // 1024 * 1024 * 1024 bytes, still answered because it needs none of the released parts.
  EXPECT_EQ(c.adaptor->GetMaxAllowedUserUploadFileSize(), 1073741824LL);
  c.adaptor->Release();  // a second release does nothing
}

// Nobody is signed in here, so -995 also shows that the arguments are checked before the
// connection status.
TEST(ClientAdaptor, ChangeSessionNameRefusesBadArguments) {
  ClientHarness c;
  uiadaptor::SessionNameChgRsp reply;
  EXPECT_EQ(c.adaptor->ChangeSessionName(1, 0, reply, "name"), -995);
  EXPECT_EQ(c.adaptor->ChangeSessionName(1, 5, reply, ""), -995);
}

}  // namespace
