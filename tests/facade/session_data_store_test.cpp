// The store of session data objects: keys, life of the objects handed out,
// and work on an object while other threads remove and recreate it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "facade/session_data_store.h"

namespace {

TEST(SessionDataStore, KeysAndObjects) {
  SessionDataStore store;
  auto a = store.GetOrCreate(80, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(store.GetOrCreate(80, 2), a);  // the same object twice
  auto b = store.GetOrCreate(80, 1);       // the same id as a two-person session
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->GetId(), 80);
  EXPECT_EQ(a->GetType(), 2);
  EXPECT_EQ(b->GetType(), 1);
  // The key text names the id's low 32 bits, so this is session "2_80" again.
  EXPECT_EQ(store.GetOrCreate(80 + (int64_t{1} << 32), 2), a);
  EXPECT_EQ(store.GetCount(), 2u);

  std::shared_ptr<CSessionData> found;
  EXPECT_TRUE(store.Find(80, 1, found));
  EXPECT_EQ(found, b);
  EXPECT_FALSE(store.Find(81, 1, found));
  EXPECT_EQ(found, nullptr);

  store.Remove(99, 2);  // unknown: nothing
  EXPECT_EQ(store.GetCount(), 2u);
  a->SetMembers({11, 12});
  store.Remove(80, 2);
  EXPECT_FALSE(store.Find(80, 2, found));
  // The holder's object outlives its removal and keeps its data.
  EXPECT_EQ(a->FindMemberIndex(12, 0), 2);
  auto again = store.GetOrCreate(80, 2);
  EXPECT_NE(again, a);
  EXPECT_EQ(again->FindMemberIndex(12, 0), 0);
  EXPECT_EQ(&SessionDataStore::GetInstance(), &SessionDataStore::GetInstance());
}

// A worker keeps using the object it holds while a second thread removes the
// session and a third makes it again: no use after free (run under the
// sanitizers), and an object the third thread makes holds nothing of the
// removed one: every message in it was numbered after it was made.
TEST(SessionDataStore, WorkOnAnObjectWhileItIsRemovedAndRecreated) {
  SessionDataStore store;
  std::atomic<bool> stop{false};
  std::atomic<int> next_seq{1};
  std::atomic<int> stale{0};
  std::atomic<long> worked{0}, removed{0}, created{0};

  std::thread worker([&] {
    while (!stop.load()) {
      std::shared_ptr<CSessionData> data;
      if (!store.Find(80, 2, data)) {
        std::this_thread::yield();
        continue;
      }
      for (int i = 0; i < 20; ++i) {
        const int seq = next_seq.fetch_add(1);
        CSessionMessage m;
        m.marks.msg_id = seq;
        m.marks.local_id = L"msg-" + std::to_wstring(seq) + L"-0";
        data->AddMessages({m}, (seq & 1) != 0);
        data->AdvanceLastMark(seq, 0);
        SessionMessageMarks state = m.marks;
        state.status = SESSION_MESSAGE_DONE;
        data->UpdateMessageState(state);
        CSessionMessage found;
        data->FindMessage(m.marks.local_id, found);
        data->AddSendingMessage(m);
        data->RemoveSendingMessage(seq, 0);
        if (i % 5 == 0) data->RemoveMessage(m.marks.local_id);
      }
      worked.fetch_add(1);
    }
  });
  std::thread remover([&] {
    while (!stop.load()) {
      store.Remove(80, 2);
      removed.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::thread creator([&] {
    while (!stop.load()) {
      std::shared_ptr<CSessionData> data;
      if (store.Find(80, 2, data)) {
        data.reset();
        std::this_thread::yield();
        continue;
      }
      // Only this thread makes objects, so this one is new; the worker can
      // number messages into it only after finding it, after this point.
      const int made_at = next_seq.load();
      data = store.GetOrCreate(80, 2);
      ASSERT_NE(data, nullptr);
      for (const CSessionMessage& m : data->GetMessages())
        if (m.marks.msg_id < made_at) stale.fetch_add(1);
      created.fetch_add(1);
    }
  });

  // Run until every thread has done real work, within a generous bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline &&
         (worked.load() < 200 || removed.load() < 200 || created.load() < 200)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  worker.join();
  remover.join();
  creator.join();
  EXPECT_GE(worked.load(), 200);
  EXPECT_GE(removed.load(), 200);
  EXPECT_GE(created.load(), 200);
  EXPECT_EQ(stale.load(), 0);

  // After the storm, a session made again starts empty.
  store.Remove(80, 2);
  auto data = store.GetOrCreate(80, 2);
  EXPECT_TRUE(data->GetMessages().empty());
  SessionMessageMarks first;
  data->GetFirstMarks(first);
  EXPECT_EQ(first.msg_id, 0);
}

}  // namespace
