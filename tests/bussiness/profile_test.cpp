// The own profile: the head image through the object-store fixture, command
// 17 over the scripted link, the company-user records in the cache and the
// store, the saved digest of a new password, and what reaches the UI side.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "client_harness.h"
#include "oss_test_support.h"
#include "store/database_util.h"

namespace {

using testing_support::ClientHarness;
using testing_support::NotificationLog;

// Must be the uid that the harness signs in with, because cache, store and frames are all compared
// with it.
constexpr int kOwnUid = 1001;
// A distinctive value, so that a search through the log files would find it if it were written
// there.
constexpr char kDigest[] = "00112233445566778899aabbccddeeff";

// Starts from fixed old values, so a test can tell a changed field from one that was left alone.
uiadaptor::CompanyUserData Person(int cid, std::vector<int> departments) {
  uiadaptor::CompanyUserData u;
  u.uid = kOwnUid;
  u.cid = cid;
  u.username = "Demo User";
  u.position = "Developer";
  u.personal_sig = "old signature";
  u.belongs_deparmentid_list = std::move(departments);
  u.update_time = 10;
  return u;
}

// Settings rows for the harness. They point the client at the local fixture and its certificate
// file, which sends uploads there.
std::map<std::string, std::string> OssRows(const orvtest::OssFixture& oss) {
  return {{"OSS_ENDPOINT", oss.endpoint()}, {"OSS_CA_FILE", oss.ca_file()}, {"OSS_LOW_SPEED_TIME_S", "5"}};
}

// Each test starts with the own user signed in and recorded for two companies, in both the cache
// and the store. The scripted server accepts every profile change and hands out tokens. Tests that
// need a refusal replace those callbacks.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    // Signed in to companies 7 and 9; the own record is in both.
    client_.script->companies = {{7, 1, "Demo", ""}, {9, 0, "Beta", ""}};
    uiadaptor::LoginRsp login;
    // The two companies are scripted before this call because the sign-in reply is what brings
    // them to the client.
    ASSERT_EQ(client_.Login(login), 0);
    ASSERT_EQ(login.m_rcode, 0);
    std::vector<uiadaptor::CompanyOrganization> organisation(2);
    for (int i = 0; i < 2; ++i) {
      const int cid = i == 0 ? 7 : 9;
      organisation[i].company_info.cid = cid;
      organisation[i].company_info.short_name = "C" + std::to_string(cid);
      organisation[i].company_info.update_time = 10;
      // The first department is listed twice on purpose: 70, 70, 71 for company 7 and 90, 90, 91
      // for company 9. The last test depends on the repeat.
      organisation[i].m_users_list = {Person(cid, {cid * 10, cid * 10, cid * 10 + 1})};
    }
    // The last argument asks for a full merge. Any result except a failed store will do, since
    // these tests need the records and not the kind of change.
    ASSERT_NE(cache().UpdateOrganizationCache(kOwnUid, organisation, false, true),
              bussiness::CacheRoutines::ORGANIZATION_STORE_FAILED);
    client_.script->profile_update = [](int user_id, const bussiness::ProfileTexts&,
                                        uiadaptor::UpdateUserInfoRsp& reply) {
      reply.m_rcode = 0;
      reply.m_rmsg = "success";
      reply.uid = user_id > 0 ? user_id : kOwnUid;  // the server names the user of a 0
      return 0;
    };
    client_.script->oss_token = [](int, int, uiadaptor::GetAliyunOssTokenRsp& reply) {
      reply.m_rcode = 0;
      reply.oss_token = orvtest::TestToken();
      return 0;
    };
    // Comes last, so that what the sign-in and the merge reported does not count in the tests.
    NotificationLog::Clear();
  }
  bussiness::CacheRoutines& cache() { return *client_.adaptor->Cache(); }
  bussiness::BackgroundThreadUtil& threads() { return *client_.adaptor->Threads(); }
  uiadaptor::CompanyUserData Cached(int cid) {
    uiadaptor::CompanyUserData u;
    // An EXPECT, because ASSERT macros cannot be used in a function that returns a value. After a
    // miss the empty record comes back and the caller's comparisons fail too.
    EXPECT_TRUE(cache().FindCompanyUser(kOwnUid, cid, u));
    return u;
  }
  // Reads the rows through the store instead of the cache, so a test can tell whether a change
  // reached both.
  uiadaptor::CompanyUserData Stored(int cid) {
    std::vector<uiadaptor::CompanyUserData> all;
    EXPECT_TRUE(client_.adaptor->Store()->GetCompanyUserCache(&all));
    for (const auto& u : all)
      if (u.uid == kOwnUid && u.cid == cid) return u;
    return {};
  }
  // A file in the user's head-icon folder.
  std::string HeadImage(const std::string& name, const std::string& bytes) {
    // Returns the bare name, which is what UpdateUserInfo expects; the client adds the folder
    // itself.
    orvtest::WriteFile(threads().GetUserHeadIconStorePath(kOwnUid) + "/" + name, bytes);
    return name;
  }
  // Each entry reads "signed-in uid:uid asked for:texts", with just the texts that were given.
  std::vector<std::string> Sent17() { return client_.script->Details("17"); }
  // Opens its own connection to the user database next to the client's, mainly to plant a trigger.
  // It returns void because the ASSERT macros need that.
  void Sql(const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(client_.adaptor->Store()->GetUserDatabasePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  orvtest::OssFixture oss_;  // before the client: its rows name the fixture
  ClientHarness client_{OssRows(oss_)};
};

TEST_F(Profile, TextsGoToTheServerThenToEachCompanyRecordAndOne11007) {
  const std::string position = "Lead", email = "demo@example.com";
  uiadaptor::UpdateUserInfoRsp reply;
  // A null pointer means the text is not given, which differs from an empty text. By position the
  // pointers used in these tests are the image first, then name, email fourth, position sixth,
  // phone and extension phone seventh and eighth, and the password digest last.
  ASSERT_EQ(client_.adaptor->UpdateUserInfo(kOwnUid, nullptr, nullptr, nullptr, &email, nullptr, &position, nullptr,
                                            nullptr, nullptr, reply),
            0);
  EXPECT_EQ(reply.uid, kOwnUid);
  // The frame of the signed-in uid, only the texts given.
  EXPECT_EQ(Sent17(), std::vector<std::string>{"1001:1001:email=demo@example.com,position=Lead,"});
  for (int cid : {7, 9}) {
    SCOPED_TRACE(cid);
    // The same checks run on the cached and the stored copy, for both companies.
    for (const auto& u : {Cached(cid), Stored(cid)}) {
      EXPECT_EQ(u.position, "Lead");
      EXPECT_EQ(u.email, "demo@example.com");
      EXPECT_EQ(u.personal_sig, "old signature");  // not given: left alone
      EXPECT_EQ(u.username, "Demo User");
      // The search text is built from the other fields, so it has to be rebuilt when one of them
      // changes.
      EXPECT_NE(u.search_string.find("Lead"), std::string::npos);
    }
  }
  // One notification carries the records of both companies, not one for each.
  ASSERT_EQ(NotificationLog::CountType(uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE), 1);
  EXPECT_EQ(NotificationLog::CountType(uiadaptor::CHATMESSAGETYPE_ORGNAZATION_FULL_CHANGE), 0);
  for (const auto& n : NotificationLog::All()) {
    if (n->GetType() != uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE) continue;
    const auto& change = static_cast<const uiadaptor::OrgnazationChangeNotification&>(*n);
    ASSERT_EQ(change.node_list.size(), 2u);
    // Collected in a set, so the order of the two nodes does not matter.
    std::set<int> cids;
    for (const auto& node : change.node_list) {
      ASSERT_EQ(node->GetType(), 2);
      const auto& person = static_cast<const uiadaptor::OrganizationNodePerson&>(*node).user;
      EXPECT_EQ(person.position, "Lead");
      cids.insert(person.cid);
    }
    EXPECT_EQ(cids, (std::set<int>{7, 9}));
  }

  // uid 0: the server names the user; the UI gets the stored organisation.
  NotificationLog::Clear();
  const std::string name = "New Name";
  uiadaptor::UpdateUserInfoRsp zero;
  ASSERT_EQ(client_.adaptor->UpdateUserInfo(0, nullptr, &name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, zero),
            0);
  // The frame carries the 0 as given. The records can be updated all the same because the reply
  // names uid 1001.
  EXPECT_EQ(Sent17().back(), "1001:0:name=New Name,");
  EXPECT_EQ(Cached(9).username, "New Name");
  EXPECT_EQ(NotificationLog::CountType(uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE), 0);
  EXPECT_EQ(NotificationLog::CountType(uiadaptor::CHATMESSAGETYPE_ORGNAZATION_FULL_CHANGE), 1);
}

TEST_F(Profile, ChangesThatEndBeforeOrAtTheServerLeaveEverythingHere) {
  const std::string phone = "010-1234", text = "x";
  struct Case {
    const char* name;
    int uid;
    bool phone, ext_phone, password;
    int transport, server_code;
    int result;
    bool sent;
  };
  // The first three cases end before anything is sent. A transport failure becomes -996, while a
  // refusal by the server gives 0 from the call and the server's code in the reply, so a caller
  // has to look at both.
  const Case cases[] = {
      {"a phone cannot travel", kOwnUid, true, false, false, 0, 0, -996, false},
      {"an extension phone cannot travel", kOwnUid, false, true, false, 0, 0, -996, false},
      {"a password for another uid", 2002, false, false, true, 0, 0, -995, false},
      {"a transport failure", kOwnUid, false, false, false, -991, 0, -996, true},
      {"the server refuses", kOwnUid, false, false, false, 0, -5, 0, true},
      {"the server refuses a password", kOwnUid, false, false, true, 0, -5, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationLog::Clear();
    // Captures the case by reference, which holds because each round installs a new callback
    // before it makes its call.
    client_.script->profile_update = [&c](int, const bussiness::ProfileTexts&, uiadaptor::UpdateUserInfoRsp& reply) {
      if (c.transport != 0) return c.transport;
      reply.m_rcode = c.server_code;
      reply.m_rmsg = "refused";
      return 0;
    };
    const size_t before = Sent17().size();
    uiadaptor::UpdateUserInfoRsp reply;
    EXPECT_EQ(client_.adaptor->UpdateUserInfo(c.uid, nullptr, &text, nullptr, nullptr, nullptr, nullptr,
                                              c.phone ? &phone : nullptr, c.ext_phone ? &phone : nullptr,
                                              c.password ? &text : nullptr, reply),
              c.result);
    // Counts the frames relative to the start of the round, as the list grows over all cases.
    EXPECT_EQ(Sent17().size(), before + (c.sent ? 1 : 0));
    if (c.server_code != 0) {
      EXPECT_EQ(reply.m_rcode, c.server_code);
    }
    EXPECT_EQ(Cached(7).username, "Demo User");
    EXPECT_EQ(Stored(7).username, "Demo User");
    // The password given is "x", so this shows that a refused one did not replace the saved
    // digest.
    EXPECT_NE(cache().GetCurrentLogonUser().keycodemd5, "x");
    EXPECT_TRUE(NotificationLog::All().empty());
  }
}

TEST_F(Profile, AnOwnPasswordBecomesTheSavedAndTheResignInDigestAndNothingElse) {
  const std::string digest = kDigest, name = "Ignored";
  uiadaptor::UpdateUserInfoRsp reply;
  ASSERT_EQ(client_.adaptor->UpdateUserInfo(kOwnUid, nullptr, &name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, &digest, reply),
            0);
  // The frame notes that a password was there but not its value.
  EXPECT_EQ(Sent17(), std::vector<std::string>{"1001:1001:name=Ignored,password,"});
  EXPECT_EQ(cache().GetCurrentLogonUser().keycodemd5, digest);
  std::vector<uiadaptor::LogonUserData> stored;
  ASSERT_TRUE(client_.adaptor->Store()->GetLogonUserList(&stored));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].keycodemd5, digest);  // read back through its protection
  // The name went to the server in the same request, but with a password the local records are
  // left as they are, and no notification follows.
  EXPECT_EQ(Cached(7).username, "Demo User");
  EXPECT_TRUE(NotificationLog::All().empty());
  // The next re-sign-in sends the new digest.
  uiadaptor::LoginRsp relogin;
  ASSERT_TRUE(client_.adaptor->Routines()->SystemReLogin(relogin));
  // Signing in again takes the digest from the saved account, so an old value here would break the
  // next reconnect.
  EXPECT_EQ(client_.script->last_login_password, digest);
  // The log never holds it.
  client_.adaptor->Release();
  EXPECT_EQ(testing_support::ReadTree(client_.home.path() + "/log").find(digest), std::string::npos);
}

TEST_F(Profile, TheHeadImageIsPutOnceUnderTheUidBeforeTheRequest) {
  const std::string image = orvtest::RandomBytes(5000, 3);
  const std::string name = HeadImage("5b0e6a4c-1f2d-4c3b-9a8e-7d6c5b4a3f21.png", image);
  const std::string position = "Lead";
  uiadaptor::UpdateUserInfoRsp reply;
  ASSERT_EQ(client_.adaptor->UpdateUserInfo(kOwnUid, &name, nullptr, nullptr, nullptr, nullptr, &position, nullptr,
                                            nullptr, nullptr, reply),
            0);
  const auto requests = oss_.Requests();
  // A single PUT carries the whole image; nothing is asked of the object store before or after it.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"].asString(), "PUT");
  EXPECT_EQ(requests[0]["bucket"].asString(), "demo-file");  // the file-server bucket of the sign-in
  // The uid is put in front of the name as a folder, while the server and the company record get
  // the bare name.
  EXPECT_EQ(requests[0]["key"].asString(), "1001/" + name);
  std::string bytes;
  ASSERT_TRUE(oss_.ObjectBytes("demo-file", "1001/" + name, &bytes));
  EXPECT_TRUE(bytes == image);
  EXPECT_EQ(client_.script->Details("1200"), std::vector<std::string>{"2:1001"});  // the file server's token
  EXPECT_EQ(Sent17(), std::vector<std::string>{"1001:1001:img_url=" + name + ",position=Lead,"});
  EXPECT_EQ(Cached(7).img_url, name);
  // The transfer registry has no entry left after the upload, so the same name can be uploaded
  // again.
  EXPECT_EQ(threads().TransferManager().GetTransferStatus(name), util::kTransferNone);
}

TEST_F(Profile, AHeadImageThatIsNotUploadedSendsNothing) {
  const std::string name = HeadImage("a.png", "png bytes");
  // The escape ends at the dot, so the name has one control character. As the file exists, the
  // refusal must come from the name and not from a missing file.
  const std::string control = HeadImage("a\x01.png", "png bytes");  // a file that exists, under a name refused
  struct Case {
    const char* name;
    std::string file;
    const char* oss_fault;  // a fixture command, or null
    bool busy;              // the name is in the registry already
    bool token;
  };
  // The case without a token has to come first. A token fetched by an earlier case would still be
  // held, and the upload would go through.
  const Case cases[] = {
      {"no token (the first: a fetched one is kept)", name, nullptr, false, false},
      {"the store fails the put", name, "fault 5xx 1", false, true},
      {"the name is busy", name, nullptr, true, true},
      {"no such file", "missing.png", nullptr, false, true},
      {"a name that leaves the folder", "../a.png", nullptr, false, true},
      {"a name with a control character", control, nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oss_.ClearRequests();
    if (c.oss_fault) {
      ASSERT_TRUE(oss_.Command(c.oss_fault));
    }
    if (c.busy) threads().TransferManager().SetTransferMessage(c.file, util::kUploadQueued, uiadaptor::MsgData());
    // Kept so that the end of the round can put the working callback back for the next case.
    auto token = client_.script->oss_token;
    if (!c.token) {
      client_.script->oss_token = [](int, int, uiadaptor::GetAliyunOssTokenRsp& reply) {
        reply.m_rcode = -3;
        return 0;
      };
    }
    uiadaptor::UpdateUserInfoRsp reply;
    EXPECT_EQ(client_.adaptor->UpdateUserInfo(kOwnUid, &c.file, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, reply),
              -993);
    EXPECT_EQ(reply.m_rcode, -993);
    EXPECT_EQ(reply.m_rmsg, "aliyun upload file to oss failed.");
    EXPECT_TRUE(Sent17().empty());
    // The faulty store is the one case that reaches the network, with a single attempt. The others
    // stop before any request goes out.
    EXPECT_EQ(oss_.Requests().size(), c.oss_fault ? 1u : 0u);
    // Its entry goes on every way out; a busy one is left as it was.
    EXPECT_EQ(threads().TransferManager().GetTransferStatus(c.file), c.busy ? util::kUploadQueued : util::kTransferNone);
    // The busy entry was planted by this test, so the test removes it; the cases after it use
    // other names.
    if (c.busy) threads().TransferManager().EraseTransferEntry(c.file);
    client_.script->oss_token = token;
  }
  EXPECT_EQ(Cached(7).img_url, "");
}

TEST_F(Profile, ACompanyRecordWriteThatFailsGives994AndNoNotification) {
  // The trigger refuses changes to existing rows, so the reading of records still works and just
  // the write fails.
  Sql("CREATE TRIGGER refuse BEFORE UPDATE ON company_user_cache BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const std::string position = "Lead";
  uiadaptor::UpdateUserInfoRsp reply;
  EXPECT_EQ(client_.adaptor->UpdateUserInfo(kOwnUid, nullptr, nullptr, nullptr, nullptr, nullptr, &position, nullptr,
                                            nullptr, nullptr, reply),
            -994);
  // The server has already taken the change when the local write fails, so -994 does not mean that
  // nothing happened there.
  EXPECT_EQ(Sent17().size(), 1u);
  // The cache must not run ahead of the store: it keeps the old position when the row could not be
  // written.
  EXPECT_EQ(Cached(7).position, "Developer");
  EXPECT_EQ(Stored(9).position, "Developer");
  EXPECT_TRUE(NotificationLog::All().empty());
}

TEST_F(Profile, CompanyRecordsTakeDepartmentsOnceAndLoseTheFirstOccurrence) {
  const std::string sig = "new signature";
  bussiness::ProfileTexts texts;
  texts.personal_sig = &sig;
  std::vector<uiadaptor::CompanyUserData> out;
  // A refused request changes nothing.
  EXPECT_FALSE(cache().UpdateCompanyUserInfo(kOwnUid, texts, {}, {}, -1, out));
  EXPECT_FALSE(cache().UpdateCompanyUserInfo(4242, texts, {}, {}, 0, out));  // no companies
  EXPECT_TRUE(out.empty());
  // Company 7's record lists 70 twice and 71 once.
  ASSERT_TRUE(cache().UpdateCompanyUserInfo(kOwnUid, texts, {71, 72, 72}, {70}, 0, out));
  ASSERT_EQ(out.size(), 2u);
  // Traced for company 7: 70, 70, 71 loses its first 70 and becomes 70, 71. Adding 71 does nothing
  // as it is there already, and 72 is added once although it is given twice.
  EXPECT_EQ(Cached(7).belongs_deparmentid_list, (std::vector<int>{70, 71, 72}));
  EXPECT_EQ(Stored(7).belongs_deparmentid_list, (std::vector<int>{70, 71, 72}));
  // Company 9 has no 70 to lose, so 71 and 72 are appended. The repeated 90 stays, because repeats
  // are checked for the added departments and not cleaned up in the old list.
  EXPECT_EQ(Cached(9).belongs_deparmentid_list, (std::vector<int>{90, 90, 91, 71, 72}));
  EXPECT_EQ(Cached(9).personal_sig, sig);
  EXPECT_EQ(Cached(9).position, "Developer");
}

}  // namespace
