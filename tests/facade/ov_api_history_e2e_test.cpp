// COvAPI's history pages over a real adaptor, against the chat-server
// fixture (a two-person session of 25 messages, one of them a picture) and
// the object-store fixture (which lacks that picture): pages walked from the
// oldest with their separators, the marks they move, the control for more
// history, and a window closed while its page is being shown.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "facade/ov_api.h"
#include "fixture_home.h"
#include "facade/recording_session_wnd_manager.h"
#include "facade/session_data_store.h"
#include "oss_fixture.h"
#include "platform/codepage/utf8.h"
#include "store/database_util.h"
#include "support/chat_server_process.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

namespace fs = std::filesystem;
using Call = RecordingSessionWndManager::Call;
using protocol_test::ChatServerProcess;

constexpr int kOwn = 1001;  // the fixture's default account
constexpr int kPeer = 1002;
constexpr int kMessages = 25;
constexpr int kPicture = 24;  // the message id of the picture
constexpr int64_t kT0 = 1700000000000;

std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }
int ScaledMs(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

// Message i (its id) of the session: 30 s apart, except that 21 comes two
// and a half minutes after 20.
int64_t TimeOf(int i) { return kT0 + int64_t{i} * 30000 + (i >= 21 ? 120000 : 0); }

std::string DataSet() {
  std::string messages;
  for (int i = 1; i <= kMessages; ++i) {
    if (i > 1) messages += ",";
    const int from = i % 2 == 0 ? kOwn : kPeer;
    const std::string content = i == kPicture ? R"([{\"type\":\"4\",\"image_url\":\"gone.png\",\"file_size\":10}])"
                                              : "m" + std::to_string(i);
    messages += "{\"from_id\":" + std::to_string(from) + ",\"msg_type\":" + (i == kPicture ? "4" : "1") +
                ",\"msg_content\":\"" + content + "\",\"msg_time\":\"" + std::to_string(TimeOf(i)) + "\"}";
  }
  return R"({"op":"chat.load","data":{"sessions":[{"session_id":3001,"session_type":1,"members":[1001,1002],)"
         R"("messages":[)" +
         messages +
         R"(]}],"token":{"accessKeyId":"test-id","accessKeySecret":"test-secret","securityToken":"test-token",)"
         R"("expire_seconds":"3600"}}})";
}

orvtest::OssFixtureOptions OssOptions() {
  orvtest::OssFixtureOptions o;
  o.cname_bucket = "orv-session";
  return o;
}

class HistoryEndToEnd : public ::testing::Test {
 protected:
  HistoryEndToEnd() : oss_(OssOptions()) {}
  void SetUp() override {
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    root_ = facade_test::MakeFixtureHome("orv-facade-history", {{"OSS_ENDPOINT", oss_.endpoint()},
                                                                {"OSS_IMAGE_CNAME", oss_.image_cname()},
                                                                {"OSS_CA_FILE", oss_.ca_file()},
                                                                {"OSS_PATH_STYLE", "1"},
                                                                {"CLIENT_REQUEST_TIMEOUT_MS", "3000"}});
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(server_.Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    ASSERT_EQ(server_.Control(DataSet().c_str())["event"].asString(), "ok");
    ASSERT_EQ(api_.Init(W(root_ + "/home"), L"127.0.0.1", std::to_wstring(server_.Port("serverlist")), false, false),
              0);
    api_.SetTempPath(W(root_ + "/temp"));
    api_.SetAppResourcePath(W(root_ + "/res/"));
    api_.SetSessionDataStore(&SessionDataStore::GetInstance());
    api_.SetSessionWndManager(&manager_);
    // The session list from the server reaches slot 3.
    api_.SessionListHandler.Set([this](const std::vector<CRecentSessionItem>& items, int) {
      std::lock_guard<std::mutex> lock(mu_);
      for (const CRecentSessionItem& item : items) rows_.push_back(item);
      cv_.notify_all();
    });
    std::wstring error;
    ASSERT_TRUE(api_.Login(L"13800000001", L"secret", error, false)) << platform::WideToUtf8(error);
    // As the main window asks for the sessions after the sign-in.
    (void)api_.WithAdaptor([](uiadaptor::UIAdaptor& adaptor) { adaptor.PostGetLatestSessionsFromNetRequest(); });
    ASSERT_TRUE(WaitForRow([](const CRecentSessionItem& row) { return row.key == L"1_1002"; }));
    // The stored sessions, as the main window loads them after the sign-in.
    std::vector<CRecentSessionItem> rows;
    api_.GetLatestSessions(rows, kOwn);
    data_ = SessionDataStore::GetInstance().GetOrCreate(kPeer, 1);
    manager_.OpenSessionWnd(kPeer, 1);
  }
  void TearDown() override {
    api_.Shutdown();
    manager_.CloseSessionWnd(kPeer, 1);
    SessionDataStore::GetInstance().Remove(kPeer, 1);
    EXPECT_TRUE(server_.Stop());
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  static HistoryRequest Request(int method, int count, int ref_msg_id = 0) {
    HistoryRequest q;
    q.session_id = kPeer;
    q.session_type = 1;
    q.ref_msg_id = ref_msg_id;
    q.count = count;
    q.method = method;
    return q;
  }
  // The calls so far, emptied.
  std::vector<Call> TakeCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Call> out;
    out.swap(calls_);
    return out;
  }
  // Waits for a call named `name`.
  bool WaitFor(const std::string& name, Call* out) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ScaledMs(20000)), [&] {
      for (const Call& c : calls_)
        if (c.name == name) {
          *out = c;
          return true;
        }
      return false;
    });
  }
  // Waits for a row of slot 3 that `match` takes.
  bool WaitForRow(const std::function<bool(const CRecentSessionItem&)>& match) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ScaledMs(20000)), [&] {
      for (const CRecentSessionItem& row : rows_)
        if (match(row)) return true;
      return false;
    });
  }
  // The message ids of a page, oldest first, with 0 for each separator.
  static std::vector<int> Ids(const std::vector<CSessionMessage>& page) {
    std::vector<int> out;
    for (const CSessionMessage& m : page) out.push_back(m.kind == SESSION_MESSAGE_SYSTEM ? 0 : m.marks.msg_id);
    return out;
  }
  static std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
  }
  static std::vector<int> Names(const std::vector<Call>& calls, std::vector<std::string>* names) {
    std::vector<int> open;
    for (const Call& c : calls) {
      names->push_back(c.name);
      open.push_back(c.open ? 1 : 0);
    }
    return open;
  }

  std::string root_;
  orvtest::OssFixture oss_;
  ChatServerProcess server_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;            // guarded by mu_
  std::vector<CRecentSessionItem> rows_;  // of slot 3, guarded by mu_
  std::function<void(const Call&)> on_call_;  // set before the calls it sees
  RecordingSessionWndManager manager_{[this](const Call& c) {
                                        if (on_call_) on_call_(c);
                                        std::lock_guard<std::mutex> lock(mu_);
                                        calls_.push_back(c);
                                        cv_.notify_all();
                                      },
                                      true};
  COvAPI api_;
  std::shared_ptr<CSessionData> data_;
};

TEST_F(HistoryEndToEnd, PagesComeOldestFirstWithSeparatorsAndMoveTheMarks) {
  // The newest ten from the store and the server: a separator before the
  // first and before the one that came 150 s after its predecessor.
  std::vector<CSessionMessage> page;
  SessionMessageMarks first, last;
  ASSERT_FALSE(api_.LoadHistoryMessages(Request(3, 10), page, first, last, 3));
  std::vector<int> expected = {0, 16, 17, 18, 19, 20, 0, 21, 22, 23, 24, 25};
  EXPECT_EQ(Ids(page), expected);
  EXPECT_EQ(first.msg_id, 16);
  EXPECT_EQ(first.value, TimeOf(16));
  EXPECT_EQ(last.msg_id, 25);
  for (const CSessionMessage& m : page) {
    if (m.kind == SESSION_MESSAGE_SYSTEM) continue;
    EXPECT_EQ(m.marks.local_id, COvAPI::LocalIdOf(m.marks.msg_id, 0));
    EXPECT_EQ(m.from_me, m.marks.msg_id % 2 == 0 ? 1 : 0) << m.marks.msg_id;
    EXPECT_EQ(m.marks.status, SESSION_MESSAGE_DONE);
  }

  // Shown in front of the window; a full page leaves the control; its
  // picture is fetched, missing, and shown as failed.
  ASSERT_EQ(api_.OnGetHistoryMessage(std::make_unique<HistoryRequest>(Request(3, 10))), 0);
  Call image;
  ASSERT_TRUE(WaitFor("UpdateImage", &image));
  EXPECT_FALSE(image.file_id.empty());
  EXPECT_EQ(image.path, W(root_ + "/res/image_failed.png"));
  std::vector<Call> calls = TakeCalls();
  std::vector<std::string> names;
  Names(calls, &names);
  EXPECT_EQ(names, (std::vector<std::string>{"AddMessages", "UpdateImage"}));
  EXPECT_TRUE(calls[0].history);
  EXPECT_EQ(Ids(calls[0].messages), expected);
  SessionMessageMarks marks;
  data_->GetFirstMarks(marks);
  EXPECT_EQ(marks.msg_id, 16);
  data_->GetLastMarks(marks);
  EXPECT_EQ(marks.msg_id, 25);

  // The older rest, fewer than asked: the control for more goes.
  ASSERT_EQ(api_.OnGetHistoryMessage(std::make_unique<HistoryRequest>(Request(3, 20, 16))), 0);
  calls = TakeCalls();
  names.clear();
  Names(calls, &names);
  ASSERT_EQ(names, (std::vector<std::string>{"AddMessages", "HideHistoryButton"}));
  expected = Range(1, 15);
  expected.insert(expected.begin(), 0);
  EXPECT_EQ(Ids(calls[0].messages), expected);
  data_->GetFirstMarks(marks);
  EXPECT_EQ(marks.msg_id, 1);
  data_->GetLastMarks(marks);
  EXPECT_EQ(marks.msg_id, 25);
  EXPECT_EQ(data_->GetMessages().size(), 10u + 15u + 3u);  // with the separators

  // From the store alone, which now holds all 25: fewer than asked never
  // hides the control.
  ASSERT_EQ(api_.OnGetHistoryMessage(std::make_unique<HistoryRequest>(Request(2, 30))), 0);
  Call shown;
  ASSERT_TRUE(WaitFor("AddMessages", &shown));
  expected = Range(1, 25);
  expected.insert(expected.begin(), 0);
  expected.insert(expected.begin() + 21, 0);
  EXPECT_EQ(Ids(shown.messages), expected);
  ASSERT_TRUE(WaitFor("UpdateImage", &image));
  names.clear();
  Names(TakeCalls(), &names);
  EXPECT_EQ(names, (std::vector<std::string>{"AddMessages", "UpdateImage"}));
}

// The page's marks are the session's when the window shows the page: a
// request for older messages made at once starts before the page, not from
// the newest message again.
TEST_F(HistoryEndToEnd, APageShownInTheWindowHasMovedTheMarksAlready) {
  SessionMessageMarks first_seen, last_seen;
  on_call_ = [&](const Call& c) {
    if (c.name != "AddMessages") return;
    data_->GetFirstMarks(first_seen);
    data_->GetLastMarks(last_seen);
  };
  ASSERT_EQ(api_.OnGetHistoryMessage(std::make_unique<HistoryRequest>(Request(3, 10))), 0);
  EXPECT_EQ(first_seen.msg_id, 16);
  EXPECT_EQ(last_seen.msg_id, 25);
}

TEST_F(HistoryEndToEnd, AWindowClosedWhileItsPageIsShownGetsNothingMore) {
  // The window closes as its page arrives, as a user may close it on the UI
  // thread while the request's thread goes on: the short page's control and
  // the failed picture find no window.
  on_call_ = [this](const Call& c) {
    if (c.name == "AddMessages") manager_.CloseSessionWnd(kPeer, 1);
  };
  ASSERT_EQ(api_.GetHistoryMessage(std::make_unique<HistoryRequest>(Request(3, 30)), 0), 0);
  Call image;
  ASSERT_TRUE(WaitFor("UpdateImage", &image));
  std::vector<std::string> names;
  const std::vector<int> open = Names(TakeCalls(), &names);
  EXPECT_EQ(names, (std::vector<std::string>{"AddMessages", "HideHistoryButton", "UpdateImage"}));
  EXPECT_EQ(open, (std::vector<int>{1, 0, 0}));
  // Nothing was recorded for the closed window but the page itself; the
  // marks still follow the page.
  for (const CSessionMessage& m : data_->GetMessages())
    for (const CSessionMessagePart& part : m.parts) EXPECT_EQ(part.text.find(L"image_failed"), std::wstring::npos);
  SessionMessageMarks marks;
  data_->GetFirstMarks(marks);
  EXPECT_EQ(marks.msg_id, 1);

  // With no window at all the page changes only the marks.
  data_->Reset();
  ASSERT_EQ(api_.OnGetHistoryMessage(std::make_unique<HistoryRequest>(Request(3, 5))), 0);
  for (const Call& c : TakeCalls()) EXPECT_NE(c.name, "AddMessages");
  EXPECT_TRUE(data_->GetMessages().empty());
  data_->GetFirstMarks(marks);
  EXPECT_EQ(marks.msg_id, 21);
}

// As a chat window opens: the session becomes active, by its peer for a
// two-person session, and so is read (slot 3 hears of it with nothing
// unread).
TEST_F(HistoryEndToEnd, AnOpenedSessionIsActiveByItsPeer) {
  api_.SetSessionIsActive(kPeer, 1, true);
  EXPECT_TRUE(WaitForRow([](const CRecentSessionItem& row) { return row.key == L"1_1002" && row.unread == 0; }));
  api_.SetSessionIsActive(kPeer, 1, false);
}

// Own file messages that failed, kept in the store: one still failed while
// its file is there to send again, the other shown as done.
TEST_F(HistoryEndToEnd, AFailedFileStaysFailedOnlyWhileItsFileExists) {
  const std::string kept = root_ + "/kept.txt";
  std::ofstream(kept) << "abc";
  {
    util::DatabaseUtil store;
    store.SetBaseFolder(root_ + "/home");
    ASSERT_TRUE(store.OpenUserDatabase(kOwn));
    std::vector<uiadaptor::MsgData> failed(2);
    for (int seq = 1; seq <= 2; ++seq) {
      uiadaptor::MsgData& m = failed[seq - 1];
      m.session_id = 3001;
      m.two_man_session_id = kPeer;
      m.msg_type = uiadaptor::MSG_TYPE_FILE;
      m.msg_id = kMessages;
      m.msg_unsent_seq = seq;
      m.msg_from_uid = kOwn;
      m.msg_update_time = TimeOf(kMessages) + seq * 1000;
      m.sending_status = uiadaptor::SENDING_STATUS_SEND_FAILED;
      m.operation_type = util::OPERATION_TYPE_INSERT;
      auto file = std::make_shared<uiadaptor::MessageContentFile>();
      file->file_url = "file-" + std::to_string(seq);
      file->original_file_name = seq == 1 ? "kept.txt" : "gone.txt";
      file->file_size = 3;
      m.contents.push_back(file);
      uiadaptor::LocalFilePathMappingData where;
      where.session_id = 3001;
      where.two_man_session_id = kPeer;
      where.msg_id = kMessages;
      where.unsent_msg_seq = seq;
      where.local_file_name = file->original_file_name;
      where.local_full_path = seq == 1 ? kept : root_ + "/gone.txt";
      ASSERT_TRUE(store.UpdateLocalFilePathMappingCache(util::OPERATION_TYPE_INSERT, where));
    }
    ASSERT_NE(store.UpdateMessageCache(kOwn, failed), util::CacheWriteResult::kFailed);
  }
  std::vector<CSessionMessage> page;
  SessionMessageMarks first, last;
  ASSERT_FALSE(api_.LoadHistoryMessages(Request(2, 2), page, first, last, 2));
  std::map<std::wstring, int> states;
  for (const CSessionMessage& m : page)
    if (m.kind != SESSION_MESSAGE_SYSTEM) states[m.marks.local_id] = m.marks.status;
  EXPECT_EQ(states, (std::map<std::wstring, int>{{L"msg-25-1", SESSION_MESSAGE_FAILED},
                                                 {L"msg-25-2", SESSION_MESSAGE_DONE}}));
}

}  // namespace
