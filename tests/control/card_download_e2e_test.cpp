// A received file's card, downloaded as the chat page asks for it ("接收"),
// against the chat-server fixture (a two-person session with user 1002) and
// the object-store fixture (the object 1002 uploaded): the signed-in client
// 1001 stores 1002's file message, the card built from it names 1002 as the
// sender, and its download arrives in the received-file folder with the
// uploaded bytes; so does one whose argument names the signed-in user, as the
// facade driver's receive-file does (the object's owner is taken from the
// stored message, not from the argument).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "common/ov_utils.h"
#include "control/ov_session_file_actions.h"
#include "facade/file_card.h"
#include "facade/ov_api.h"
#include "oss_fixture.h"
#include "platform/codepage/utf8.h"
#include "store/database_util.h"
#include "store/aliyun_oss_util.h"
#include "store/oss_object_key.h"
#include "tests/control/signed_in_client.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

namespace ctrl = orv::winclient::ui::ctrl;

constexpr int kOwn = 1001;
constexpr int kPeer = 1002;
constexpr int kSession = 3001;

int ScaledMs(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string DataSet() {
  return R"({"op":"chat.load","data":{"sessions":[{"session_id":3001,"session_type":1,"members":[1001,1002],)"
         R"("messages":[{"from_id":1002,"msg_type":1,"msg_content":"hello","msg_time":"1700000000000"}]}],)"
         R"("token":{"accessKeyId":"test-id","accessKeySecret":"test-secret","securityToken":"test-token",)"
         R"("expire_seconds":"3600"}}})";
}

TEST(CardDownload, APeersOfflineFileDownloadsFromItsCardWithTheUploadedBytes) {
  orvtest::OssFixture oss;
  ASSERT_TRUE(oss.ok()) << oss.error();
  orv_test::SignInSetUp how;
  how.data_set = DataSet();
  how.settings = {{"OSS_ENDPOINT", oss.endpoint()},
                  {"OSS_CA_FILE", oss.ca_file()},
                  {"OSS_PATH_STYLE", "1"},
                  {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", "50"}};
  how.load_organisation = false;
  ASSERT_TRUE(orv_test::SignedInClient::Start(how));
  COvAPI& api = COvAPI::GetInstance();
  const std::string& root = orv_test::SignedInClient::Root();
  // The session with 1002 is stored once the list from the server arrived.
  auto known = [&] {
    std::vector<CRecentSessionItem> rows;
    api.GetLatestSessions(rows, kOwn);
    for (const CRecentSessionItem& row : rows)
      if (row.key == L"1_1002") return true;
    return false;
  };
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(20000));
       !known() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(known()) << "the session list did not arrive";

  // The card names the message's sender (1002); the facade driver's
  // receive-file names the signed-in user (1001). Either downloads.
  struct Case {
    int msg_id;
    const char* url;
    const char* name;
    const wchar_t* uid_marker;  // what the argument names as the sender
  };
  const Case cases[] = {{40, "f-20261228-report.bin", "report.bin", L"?uid:1002?"},
                        {41, "f-20261228-second.bin", "second.bin", L"?uid:1001?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The object as 1002's upload left it: in the session bucket the
    // sign-in names, under the session and its sender.
    std::string bytes(300000 + c.msg_id, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + c.msg_id) % 251);
    std::string key;
    ASSERT_TRUE(util::BuildOssObjectKey(util::kOssStoreFile, kSession, kPeer, c.url, &key));
    std::ofstream(oss.ObjectPath("orv-session", key), std::ios::binary) << bytes;

    // 1002's file message as the client stored it on arrival.
    uiadaptor::MsgData m;
    m.session_id = kSession;
    m.two_man_session_id = kPeer;
    m.msg_type = uiadaptor::MSG_TYPE_FILE;
    m.msg_id = c.msg_id;
    m.msg_unsent_seq = 0;
    m.msg_from_uid = kPeer;
    m.msg_update_time = 1700000100000 + c.msg_id;
    m.operation_type = util::OPERATION_TYPE_INSERT;
    auto file = std::make_shared<uiadaptor::MessageContentFile>();
    file->file_url = c.url;
    file->original_file_name = c.name;
    file->file_size = static_cast<int64_t>(bytes.size());
    m.contents.push_back(file);
    {
      util::DatabaseUtil store;
      store.SetBaseFolder(root + "/home");
      ASSERT_TRUE(store.OpenUserDatabase(kOwn));
      ASSERT_NE(store.UpdateMessageCache(kOwn, {m}), util::CacheWriteResult::kFailed);
    }

    // Its card, as the chat window shows it: "接收" carries the download.
    SessionMessageMarks marks;
    marks.msg_id = c.msg_id;
    marks.unsent_seq = 0;
    marks.local_id = L"msg-" + std::to_wstring(c.msg_id) + L"-0";
    marks.status = SESSION_MESSAGE_DONE;
    MessageDataItem data;
    ASSERT_TRUE(chat_content::MakeFileTaskData(m, data, kPeer, 1, marks));
    CSessionMessage card;
    card.id = kPeer;
    card.two_person = 1;
    card.kind = SESSION_MESSAGE_FILE_CARD;
    card.marks = marks;
    ASSERT_TRUE(api.BuildFileCardMessage(marks.local_id, L"", L"", L"", false, card, data));
    ASSERT_GT(card.parts.size(), static_cast<size_t>(chat_content::CARD_COMMAND_1 + 1));
    std::wstring command = COvUtils::UrlDecode(card.parts[chat_content::CARD_COMMAND_1 + 1].text);
    ASSERT_EQ(command.rfind(L"download?", 0), 0u) << platform::WideToUtf8(command);
    const size_t at = command.find(L"?uid:1002?");
    ASSERT_NE(at, std::wstring::npos) << platform::WideToUtf8(command);
    command.replace(at, 10, c.uid_marker);

    oss.ClearRequests();
    ctrl::SessionFileContext context;
    context.session_id = kPeer;
    context.session_type = 1;
    ctrl::OnDownloadFile(context, command.substr(9));

    const std::string target = platform::WideToUtf8(api.GetPath(COvAPI::PATH_RECEIVED_FILES)) + "/" + c.name;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(60000));
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < until) {
      std::vector<FileTransferTask> tasks;
      (void)api.FileTransferTaskManager().GetAllTasks(tasks);
      arrived = tasks.empty() && ReadAll(target) == bytes;
      if (tasks.empty() && !arrived) break;  // the task ended without the file
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(arrived) << "the download did not arrive at " << target;
    bool fetched = false;
    for (const Json::Value& r : oss.Requests()) fetched |= r["op"].asString() == "get" && r["key"].asString() == key;
    EXPECT_TRUE(fetched) << "no download of " << key;
  }
}

}  // namespace
