// Secrets stay out of the business log: a sign-in and an upgrade check with
// the log written to files at DEBUG, then every log file is searched for the
// session key, the password digest and the token texts, as text and in hex.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "common/log_manager.h"
#include "protocol/handlers/message_hander_chg_client_status_req_v1.h"
#include "protocol/handlers/message_hander_keep_alive_v1.h"
#include "protocol/handlers/message_hander_update_user_info_v1.h"
#include "protocol/handlers/message_hander_upgrade_v1.h"
#include "signin_test_support.h"

namespace protocol_test {
namespace {

namespace fs = std::filesystem;

// Runs a sign-in, a keep-alive, a profile update and an upgrade check, then searches the written
// log for the secrets they carried. SetUp points the log at a fresh directory before the fixture
// starts, so the traffic lands in files of this test alone. The test body stops the filter and
// closes the log before AllLogText joins the files. DumpedBytes turns the hex dumps in that text
// back into raw bytes, so each secret is sought in the text and in the dumped data.
std::string RandomText(size_t length) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::mt19937 random(device());
  // Both bounds are inclusive. The array holds 62 characters and the terminator, so its size is 63
  // and the highest index drawn is 61; an upper bound of 62 could put a zero byte into the text.
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
  std::string out;
  for (size_t i = 0; i < length; ++i) out += alphabet[pick(random)];
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The bytes of every hex dump in `log`, run together: a secret split across
// dump lines still shows up here. A dump line is the time prefix, then
// "XX " per byte.
std::string DumpedBytes(const std::string& log) {
  static const std::regex dump_line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: ((?:[0-9A-F]{2} )+))");
  std::string bytes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, dump_line)) continue;
    const std::string hex = match[1].str();
    // Each byte takes three characters, two digits and a blank: "4A 6F " has size 6, so the steps
    // at 0 and 3 yield two bytes.
    for (size_t i = 0; i + 3 <= hex.size(); i += 3) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

class SecretsTest : public SigninTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orv-signin-secrets-XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array and dir_
    // is taken from it afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    SetLogBaseDir(dir_);
    OpenLog();
    SigninTest::SetUp();
  }
  void TearDown() override {
    SigninTest::TearDown();
    // Covers a test that left early at a failed ASSERT; one that ran to its end has closed the log
    // already.
    CloseLog();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string AllLogText() {
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      text += content.str();
    }
    return text;
  }

  std::string dir_;
};

TEST_F(SecretsTest, KeyDigestAndTokensNeverReachTheLog) {
  const std::string digest = Hex(RandomText(16));  // 32 hex characters, like an MD5 digest
  const std::string key_id = "AKID" + RandomText(16), secret = RandomText(30), token = RandomText(40);
  const std::string new_password = RandomText(24);
  // The random texts hold only letters and digits, so they go into the JSON without escaping.
  Signin(R"({"key":{"length":20,"zeroAt":9},"password":")" + digest + R"(","upgrade":{"ret_code":0,"ret_message":"",
      "upgrade":1,"aliyun_oss_token":{"accessKeyId":")" + key_id + R"(","accessKeySecret":")" + secret +
         R"(","securityToken":")" + token + R"(","expire_seconds":"900"}}})");

  // The steps of SignIn are done by hand here, because that helper sends the fixed kDigest and
  // drops the key, and the search needs both values.
  const std::string key = ConnectAndKey();
  // A key cut at a zero byte inside it would come out shorter than 20.
  ASSERT_EQ(key.size(), 20u);
  uiadaptor::LoginRsp login;
  ASSERT_EQ(util::MessageHanderLoginV1::SyncSendMessage(ClientDescription(), &login, "13800000000", digest,
                                                        filter.get(), false),
            0);
  ASSERT_EQ(login.m_rcode, 0);
  owner.SetStatus(bussiness::CONNECTION_STATUS_ONLINE);
  uiadaptor::KeepAliveRsp alive;
  ASSERT_EQ(util::MessageHanderKeepAliveV1::SyncSendMessage(filter.get(), kUid, &alive), 0);
  uiadaptor::UpdateUserInfoRsp profile;
  ASSERT_EQ(util::MessageHanderUpdateUserInfoV1::SyncSendMessage(filter.get(), kUid, 1001, nullptr, nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                 &new_password, &profile),
            0);
  uiadaptor::CheckUpgradeRsp upgrade;
  ASSERT_EQ(util::MessageHanderUpgradeV1::SyncSendOnShortConnection("127.0.0.1", std::to_string(server.Port("upgrade")),
                                                                    kUid, 310, 7, 7, &upgrade, "3.1", "1.0", 0.05),
            0);
  // Proves that the secret really reached the client; otherwise its absence from the log would
  // mean nothing.
  ASSERT_EQ(upgrade.oss_token.accessKeySecret, secret);
  filter->Stop();
  CloseLog();

  const std::string log = AllLogText();
  // An empty or terse log would pass the search below without proving anything, so these checks
  // first demand DEBUG lines, a ciphertext dump and at least one decoded dump byte.
  ASSERT_NE(log.find("recieved msg header"), std::string::npos) << "the log was not written at DEBUG";
  ASSERT_NE(log.find("write msg body encriptied text"), std::string::npos) << "no ciphertext was dumped";
  const std::string dumped = DumpedBytes(log);
  ASSERT_FALSE(dumped.empty());
  const std::pair<const char*, std::string> secrets[] = {
      {"session key", key},  {"first 16 key bytes", key.substr(0, 16)}, {"password digest", digest},
      {"access key id", key_id}, {"access key secret", secret}, {"security token", token},
      {"new password", new_password}};
  for (const auto& [what, value] : secrets) {
    SCOPED_TRACE(what);
    const std::string hex = Hex(value);
    for (const std::string& form : {value, hex, Upper(hex)}) EXPECT_EQ(log.find(form), std::string::npos) << form;
    EXPECT_EQ(dumped.find(value), std::string::npos);
    // Also a secret's text part ending at the zero byte, in case it was cut.
    const std::string head = value.substr(0, value.find('\0'));
    // Shorter heads could match by chance. With the first zero at index 9 the head has 9 bytes and
    // is searched; a value without a zero byte is its own head.
    if (head.size() >= 8) {
      EXPECT_EQ(log.find(head), std::string::npos);
      EXPECT_EQ(dumped.find(head), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace protocol_test
