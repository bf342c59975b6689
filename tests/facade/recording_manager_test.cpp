// The recording session window manager: calls from a worker reach the UI
// thread, change the data of open sessions only, and reach the listener.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "facade/recording_session_wnd_manager.h"
#include "facade/session_data_store.h"
#include "tests/facade/framework_fixture.h"

namespace {

// Builds a message that is still being sent and has one image part with a placeholder text, so
// later changes of state and picture can be seen. The image id is what UpdateImage finds the part
// by, through its file_id.
CSessionMessage Message(int msg_id, const wchar_t* local_id, const wchar_t* image_id) {
  CSessionMessage m;
  m.marks.msg_id = msg_id;
  m.marks.local_id = local_id;
  m.marks.status = SESSION_MESSAGE_SENDING;
  CSessionMessagePart part;
  part.kind = MESSAGE_PART_IMAGE;
  part.id = image_id;
  part.text = L"loading.png";
  m.parts.push_back(part);
  return m;
}

TEST(RecordingSessionWndManager, OpenSessionsRecordOnTheUiThreadAndEveryCallIsReported) {
  // The listener runs on the UI thread while the vectors belong to the test's thread, so both
  // sides take this lock.
  std::mutex mu;
  std::vector<RecordingSessionWndManager::Call> calls;
  std::vector<platform::ThreadId> threads;
  RecordingSessionWndManager manager([&](const RecordingSessionWndManager::Call& c) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back(c);
    threads.push_back(platform::CurrentThreadId());
  });
  manager.OpenSessionWnd(9101, 2);
  EXPECT_TRUE(manager.HasSessionWnd(9101, 2));
  EXPECT_FALSE(manager.HasSessionWnd(9102, 2));

  // The calls come from a thread that is not the UI thread, so each has to be handed over. Their
  // order matters: the checks below go by position, and position 1 is the call for the closed
  // session.
  std::thread worker([&] {
    manager.AddMessages(9101, 2, {Message(1, L"msg-1-0", L"img-a"), Message(2, L"msg-2-0", L"img-b")}, false);
    manager.AddMessages(9102, 2, {Message(3, L"msg-3-0", L"img-c")}, false);  // closed: nothing recorded
    manager.UpdateMessageState(9101, 2, L"msg-2-0", SESSION_MESSAGE_DONE);
    ImageUpdateItem image;
    image.file_id = L"img-b";
    image.local_path = L"/img/b.png";
    image.display_path = L"/img/small/b.png";
    manager.UpdateImage(9101, 2, image);
    manager.RemoveMessage(9101, 2, L"msg-1-0");
    manager.UpdateTransferList(9101, 2, std::vector<FileTransferListItem>(3));
  });
  worker.join();

  std::shared_ptr<CSessionData> open;
  ASSERT_TRUE(SessionDataStore::GetInstance().Find(9101, 2, open));
  const std::vector<CSessionMessage> shown = open->GetMessages();
  // Two messages were added and msg-1-0 was removed, which leaves msg-2-0 with its new state and
  // picture.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].marks.local_id, L"msg-2-0");
  EXPECT_EQ(shown[0].marks.status, SESSION_MESSAGE_DONE);
  ASSERT_EQ(shown[0].parts.size(), 1u);
  // The small display picture replaces the placeholder text, and the full local file becomes the
  // link.
  EXPECT_EQ(shown[0].parts[0].text, L"/img/small/b.png");
  EXPECT_EQ(shown[0].parts[0].link, L"/img/b.png");
  std::shared_ptr<CSessionData> closed;
  // Passes if the closed session has no data at all or has data without messages.
  EXPECT_FALSE(SessionDataStore::GetInstance().Find(9102, 2, closed) && !closed->GetMessages().empty());

  std::lock_guard<std::mutex> lock(mu);
  // All six calls are expected right after the join, so a call may not return to the worker before
  // its report was made.
  ASSERT_EQ(calls.size(), 6u);
  const char* names[] = {"AddMessages", "AddMessages", "UpdateMessageState", "UpdateImage", "RemoveMessage",
                         "UpdateTransferList"};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].name, names[i]);
    EXPECT_EQ(threads[i], FrameworkUi::thread()) << names[i];
    // Only the second call names session 9102, which was never opened. It is reported like the
    // others, but marked as not open.
    EXPECT_EQ(calls[i].open, i != 1) << names[i];
  }
  EXPECT_EQ(calls[0].count, 2u);
  EXPECT_EQ(calls[2].state, SESSION_MESSAGE_DONE);
  EXPECT_EQ(calls[3].file_id, L"img-b");
  EXPECT_EQ(calls[5].count, 3u);
  manager.CloseSessionWnd(9101, 2);
  EXPECT_FALSE(manager.HasSessionWnd(9101, 2));
  // The store is shared by the whole process, so the session is taken out again to keep its
  // messages from later tests.
  SessionDataStore::GetInstance().Remove(9101, 2);
}

// In place and without the messages for the listener: recorded on the calling
// thread in their order, the listener told only how many.
TEST(RecordingSessionWndManager, InPlaceWithoutMessagesStillRecordsThemAll) {
  // Needs no lock here, because in place the listener runs on the thread that makes the call.
  std::vector<RecordingSessionWndManager::Call> calls;
  // The first flag asks for work in place, the second keeps the messages out of the report.
  RecordingSessionWndManager manager([&](const RecordingSessionWndManager::Call& c) { calls.push_back(c); }, true,
                                     false);
  manager.OpenSessionWnd(9103, 2);
  manager.AddMessages(9103, 2, {Message(1, L"msg-1-0", L"img-a"), Message(2, L"msg-2-0", L"img-b")}, false);
  manager.AddMessages(9103, 2, {Message(3, L"msg-3-0", L"img-c")}, false);
  manager.AddMessages(9103, 2, {Message(0, L"msg-0-0", L"img-d")}, true);  // an older page goes first
  std::shared_ptr<CSessionData> open;
  ASSERT_TRUE(SessionDataStore::GetInstance().Find(9103, 2, open));
  std::vector<std::wstring> ids;
  for (const CSessionMessage& m : open->GetMessages()) ids.push_back(m.marks.local_id);
  // The page added last with the history flag stands before the three earlier messages, which keep
  // the order they were added in.
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"msg-0-0", L"msg-1-0", L"msg-2-0", L"msg-3-0"}));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].count, 2u);
  // The report still counts 2 messages while its own list is empty, so a listener must not take
  // the count from that list.
  EXPECT_TRUE(calls[0].messages.empty());
  EXPECT_TRUE(calls[2].history);
  SessionDataStore::GetInstance().Remove(9103, 2);
}

}  // namespace
