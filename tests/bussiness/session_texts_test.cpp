// Texts shown for system messages and session summaries, names from short
// user records (and command 19 for the missing ones), and object-store tokens.
#include <atomic>
#include <memory>

#include "bussiness/fixed_texts.h"
#include "platform/clock.h"
#include "session_fixture.h"

namespace {

using namespace testing_support;

class Texts : public SignedInClient {
 protected:
  void SetUp() override {
    SignedInClient::SetUp();
    Names({{12, "张三"}, {34, "李四"}, {kOwnUid, "我"}});
  }
  std::string MessageText(int type, const std::string& text, int session_type = 2, int from = 34) {
    uiadaptor::MsgData m;
    m.msg_type = type;
    m.session_type = session_type;
    m.msg_from_uid = from;
    m.msg_body = text;
    m.contents = {TextItem(text)};
    auto shared = m.contents.front();
    cache().FillSystemMessageText(m);
    EXPECT_EQ(shared->text, text) << "the caller's item is not changed";
    return m.contents.empty() ? "<none>" : m.contents.front()->text;
  }
  std::string Summary(int type, const std::string& text, int from = 34, int session_type = 2) {
    auto s = Group(1, {12, 34, 56}, 1, 1);
    s.session_type = session_type;
    s.message_type = type;
    s.latest_message_text = text;
    s.last_message_from_uid = from;
    EXPECT_TRUE(cache().FillSessionDisplayData(s));
    return s.latest_message_text;
  }
};

TEST_F(Texts, SystemMessages) {
  struct Case {
    int type;
    std::string text;
    int session_type;
    int from;
    std::string shown;
  } cases[] = {
      {11, "12,34,", 2, 34, "张三、李四 已加入"},
      {11, "12,,34", 2, 34, "张三、李四 已加入"},
      {11, "12,x", 2, 34, "张三 已加入"},
      {11, "99,34", 2, 34, "、李四 已加入"},
      {10, "12,34", 2, 34, "张三、李四 已加入"},
      {12, "34", 2, 12, "李四 已离开"},
      {11, "12,34", 1, 34, "12,34"},  // only in multi-person sessions
      {13, "新群名", 2, kOwnUid, "你修改群名为\"新群名\""},
      {13, "新群名", 2, 34, "李四修改群名为\"新群名\""},
      {13, "新群名", 2, 77, "修改群名为\"新群名\""},
      {1, "hello", 2, 34, "hello"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageText(c.type, c.text, c.session_type, c.from), c.shown) << c.type << " " << c.text;
  }
  uiadaptor::MsgData unknown;
  unknown.msg_type = 7;
  cache().FillSystemMessageText(unknown);
  EXPECT_EQ(unknown.msg_type, 1);
  // A renaming without items gets one holding its text.
  uiadaptor::MsgData bare;
  bare.msg_type = 13;
  bare.msg_body = "N";
  bare.msg_from_uid = kOwnUid;
  cache().FillSystemMessageText(bare);
  ASSERT_EQ(bare.contents.size(), 1u);
  EXPECT_EQ(bare.contents.front()->text, "你修改群名为\"N\"");
}

TEST_F(Texts, SessionSummaries) {
  struct Case {
    int type;
    std::string text;
    int from;
    std::string shown;
  } cases[] = {
      {1, "hello", 34, "李四:hello"},
      {1, "hello", 99, "hello"},
      {2, "", 34, "李四:[语音]"},
      {3, "", 34, "李四:[视频]"},
      {4, "", 34, "李四:[图片]"},
      {6, "", 34, "李四:[图片]"},
      {5, "", 34, "李四:[文件]"},
      {100, "", 34, "李四:[文件]"},
      {10, "", 34, "张三、李四已加入"},  // the session's members (56 has no name)
      {11, "34,x,12", 34, "李四、张三已加入"},
      {12, "99,12", 34, "、张三已离开"},
      {13, "N", kOwnUid, "你修改群名为\"N\""},
      {13, "N", 12, "张三修改群名为\"N\""},
      {20, "{\"title\":\"放假通知\"}", 34, "放假通知"},
      {20, "{\"title\":\"\"}", 34, "[公告]"},
      {20, "not json", 34, "[公告]"},
      {7, "x", 34, "[未知的消息类型]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Summary(c.type, c.text, c.from), c.shown) << c.type << " " << c.text;
  EXPECT_EQ(Summary(1, "hi", 34, 1), "hi");  // no sender prefix outside groups
  EXPECT_EQ(Summary(10, "", 34, 1), "");
}

TEST_F(Texts, NamesAskTheServerOnceForTheMissingUsers) {
  script().short_users = [](const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp& reply) {
    reply.m_rcode = 0;
    for (int uid : uids) reply.user_list.push_back({uid, "U" + std::to_string(uid), "", 0});
    return 0;
  };
  uiadaptor::GetUserShortInfoRsp cached;
  EXPECT_EQ(cache().GetUserShortInfoFromDbAndNet(kOwnUid, {12, 34, 12}, cached), 0);
  EXPECT_EQ(cached.user_list.size(), 2u);
  EXPECT_EQ(script().Count("19"), 0);

  uiadaptor::GetUserShortInfoRsp mixed;
  EXPECT_EQ(cache().GetUserShortInfoFromDbAndNet(kOwnUid, {77, 12, 76, 77}, mixed), 0);
  EXPECT_EQ(script().Details("19"), (std::vector<std::string>{"76,77"}));
  ASSERT_EQ(mixed.user_list.size(), 3u);
  EXPECT_EQ(mixed.user_list.back().uid, 12);  // cached records after the server's
  std::string name;
  EXPECT_TRUE(cache().GetUserNameFromCache(77, name));
  EXPECT_EQ(name, "U77");
  std::vector<uiadaptor::UserShortInfoData> rows;
  ASSERT_TRUE(store().GetUserShortInfoCache(kOwnUid, {76, 77}, &rows));
  EXPECT_EQ(rows.size(), 2u);

  // Generated names: "、" between members, "好友" for the unknown in the fallback.
  script().short_users = nullptr;
  auto group = Group(5, {12, 34}, 1, 1);
  EXPECT_TRUE(cache().GenerateSessionNameFromDb(group, name));
  EXPECT_EQ(name, "张三、李四");
  group.muti_persion_session_uid_list = {12, 555};
  EXPECT_FALSE(cache().GenerateSessionNameFromDbAndNet(group, name));
  uiadaptor::GetLatestSessionMsgRsp reply;
  reply.m_session_msg_list = {group};
  LoadSessions();
  int64_t stamp = 0;
  ASSERT_TRUE(cache().RefreshLatestSessionsFromNet(kOwnUid, reply, stamp));
  uiadaptor::SessionData s;
  ASSERT_TRUE(cache().FindSessionById(5, s));
  EXPECT_EQ(s.backup_session_name, std::string("张三、") + bussiness::texts::kFriend);
  EXPECT_TRUE(s.name_is_generated);
}

// Names come from the company users first (the user's first company), then
// from the short records; session naming asks 19 only for users in neither.
TEST_F(Texts, CompanyUsersNameBeforeShortRecords) {
  uiadaptor::CompanyOrganization company;
  company.company_info.cid = 7;
  company.company_info.full_name = "Demo";
  for (int uid : {12, 88}) {
    uiadaptor::CompanyUserData user;
    user.uid = uid;
    user.cid = 7;
    user.username = uid == 12 ? "张三丰" : "钱八";
    user.update_time = 10;
    company.m_users_list.push_back(user);
  }
  std::vector<uiadaptor::CompanyOrganization> list = {company};
  ASSERT_NE(cache().UpdateOrganizationCache(kOwnUid, list, false, true),
            bussiness::CacheRoutines::ORGANIZATION_STORE_FAILED);
  std::string name;
  ASSERT_TRUE(cache().GetUserNameFromCache(12, name));
  EXPECT_EQ(name, "张三丰");  // the company record, not the short record "张三"
  ASSERT_TRUE(cache().GetUserNameFromCache(34, name));
  EXPECT_EQ(name, "李四");
  EXPECT_EQ(MessageText(11, "88,34,12"), "钱八、李四、张三丰 已加入");
  EXPECT_EQ(Summary(1, "hi", 88), "钱八:hi");

  script().short_users = [](const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp& reply) {
    reply.m_rcode = 0;
    for (int uid : uids) reply.user_list.push_back({uid, "U" + std::to_string(uid), "", 0});
    return 0;
  };
  LoadSessions();
  uiadaptor::GetLatestSessionMsgRsp reply;
  reply.m_session_msg_list = {Group(5, {kOwnUid, 88, 34, 99}, 1, 1), TwoMan(6, 88, 1, 1)};
  int64_t stamp = 0;
  ASSERT_TRUE(cache().RefreshLatestSessionsFromNet(kOwnUid, reply, stamp));
  EXPECT_EQ(script().Details("19"), (std::vector<std::string>{"99"}));
  uiadaptor::SessionData s;
  ASSERT_TRUE(cache().FindSessionById(5, s));
  EXPECT_EQ(s.backup_session_name, "我、钱八、李四、U99");
  ASSERT_TRUE(cache().FindSessionById(6, s));
  EXPECT_EQ(s.backup_session_name, "钱八");
}

// The clock is replaced before the client's threads start and restored after
// they ended, so that no thread reads it while it changes.
class Tokens : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTesting([this] { return now_.load(); });
    client_ = std::make_unique<ClientHarness>();
    uiadaptor::LoginRsp reply;
    ASSERT_EQ(client_->Login(reply), 0);
    script().oss_token = [this](int store_type, int store_id, uiadaptor::GetAliyunOssTokenRsp& reply) {
      reply.m_rcode = 0;
      reply.oss_token.accessKeyId = "id" + std::to_string(store_type) + "/" + std::to_string(store_id);
      reply.oss_token.expire_seconds = expire_;
      reply.oss_token.fetch_time = now_.load();
      return 0;
    };
  }
  void TearDown() override {
    client_.reset();
    platform::SetClockForTesting(nullptr);
  }
  LinkScript& script() { return *client_->script; }
  int Asks(int store_type, int target) {
    const int before = script().Count("1200");
    uiadaptor::OssTokenData token;
    EXPECT_TRUE(client_->adaptor->Cache()->GetAliyunOssTokenByToUid(kOwnUid, store_type, target, token));
    return script().Count("1200") - before;
  }
  std::atomic<int64_t> now_{1700000000000LL};
  uint64_t expire_ = 3600;
  std::unique_ptr<ClientHarness> client_;
};

TEST_F(Tokens, ReusedUntilTwoHundredSecondsBeforeTheirExpiry) {
  EXPECT_EQ(Asks(4, 10), 1);
  now_ += 100 * 1000;
  EXPECT_EQ(Asks(4, 10), 0);
  EXPECT_EQ(Asks(2, 10), 0);  // a voice clip reuses the image token of its target
  EXPECT_EQ(Asks(5, 11), 1);  // another target: its own token
  now_ += 3301 * 1000;        // 3,401 s after the first
  EXPECT_EQ(Asks(4, 10), 1);
  now_ -= 10 * 1000;          // the clock set back before the fetch: stale
  EXPECT_EQ(Asks(4, 10), 1);
  EXPECT_EQ(Asks(2, 20), 1);  // type 2 alone is never kept
  EXPECT_EQ(Asks(2, 20), 1);
  EXPECT_EQ(Asks(6, 1), 1);   // one file-server token for all
  EXPECT_EQ(Asks(6, 2), 0);
  expire_ = 150;
  EXPECT_EQ(Asks(5, 30), 1);
  EXPECT_EQ(Asks(5, 30), 1);  // a lifetime of 200 s or less is never reused
  // The wire's store type: 2 for the file server, 1 for everything else.
  const auto details = script().Details("1200");
  EXPECT_EQ(details.front(), "1:10");
  EXPECT_NE(std::find(details.begin(), details.end(), "2:1"), details.end());
}

}  // namespace
