/*
 * Checks the order in which a message queue delivers, who owns the payloads, and how blocked
 * readers are woken. Messages enter through Post, PostUrgent or PostQuit and leave through Get,
 * Peek or WaitUrgent. Numbers in wparam or in the payload expose reordering, while Counted's
 * shared count exposes payloads that leak. Tests that start threads join them before the queue
 * they share goes out of scope.
 */
#include "platform/threads/message_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "counted.h"

using platform::Message;
using platform::MessageQueue;
using GR = platform::MessageQueue::GetResult;

TEST(Payload, TypeCheckedAccessAndRelease) {
  platform::Payload p(std::make_unique<std::string>("abc"));
  // Asking for the wrong type yields null from both calls and leaves the payload in place, which
  // the string release further down depends on.
  EXPECT_EQ(p.Get<int>(), nullptr);
  EXPECT_EQ(p.Release<int>(), nullptr);
  ASSERT_NE(p.Get<std::string>(), nullptr);
  std::unique_ptr<std::string> s = p.Release<std::string>();
  EXPECT_EQ(*s, "abc");
  EXPECT_FALSE(p);
}

// Urgent messages overtake everything posted, while a quit keeps its place among the posted ones:
// 200 comes first, then 100, 101, the quit and 102.
TEST(MessageQueue, KeepsOrderWithQuitAndUrgentFirst) {
  MessageQueue q;
  ASSERT_TRUE(q.Post(Message(100, 1)));
  ASSERT_TRUE(q.Post(Message(101, 2)));
  ASSERT_TRUE(q.PostQuit(7));
  ASSERT_TRUE(q.Post(Message(102)));
  ASSERT_TRUE(q.PostUrgent(Message(200)));
  Message m;
  // Peek with false leaves the message queued, so the next Get returns the same 200; with true, as
  // below, it removes it.
  ASSERT_TRUE(q.Peek(&m, false));
  EXPECT_EQ(m.code, 200u);
  EXPECT_EQ(q.Get(&m), GR::kMessage);
  EXPECT_EQ(m.code, 200u);
  EXPECT_EQ(q.Get(&m), GR::kMessage);
  EXPECT_EQ(m.wparam, 1u);
  EXPECT_EQ(q.Get(&m), GR::kMessage);
  EXPECT_EQ(m.code, 101u);
  // The quit carries its exit code in wparam and does not close the queue, so 102 can still be
  // read after it.
  EXPECT_EQ(q.Get(&m), GR::kQuit);
  EXPECT_EQ(m.wparam, 7u);
  ASSERT_TRUE(q.Peek(&m, true));
  EXPECT_EQ(m.code, 102u);
  EXPECT_FALSE(q.Peek(&m, true));
  EXPECT_EQ(q.Get(&m, 20), GR::kTimeout);
}

TEST(MessageQueue, OwnsPayloadsThroughFailedPostAndClose) {
  ASSERT_EQ(Counted::Alive(), 0);
  {
    MessageQueue q;
    ASSERT_TRUE(q.Post(Message(1, std::make_unique<Counted>(1))));
    ASSERT_TRUE(q.Post(Message(2, std::make_unique<Counted>(2))));
    Message m;
    ASSERT_EQ(q.Get(&m), GR::kMessage);
    EXPECT_EQ(m.payload.Get<Counted>()->value, 1);
    // One payload is held by m and the other still waits in the queue.
    EXPECT_EQ(Counted::Alive(), 2);
    q.Close();  // frees the waiting one
    EXPECT_EQ(Counted::Alive(), 1);
    // The refused message is destroyed together with its payload, so the count stays at the one m
    // holds.
    EXPECT_FALSE(q.Post(Message(3, std::make_unique<Counted>(3))));
    EXPECT_EQ(Counted::Alive(), 1);
    EXPECT_EQ(q.Get(&m, 0), GR::kClosed);
    EXPECT_EQ(Counted::Alive(), 1);  // the failed Get leaves *out alone
  }
  EXPECT_EQ(Counted::Alive(), 0);
  {
    MessageQueue q;  // torn down with messages in it
    ASSERT_TRUE(q.Post(Message(1, std::make_unique<Counted>())));
  }
  EXPECT_EQ(Counted::Alive(), 0);
}

TEST(MessageQueue, BlockingGetWakesOnPostAndOnClose) {
  MessageQueue q;
  std::thread poster([&] {
    // The loop index travels in wparam so that the reader can detect a lost or swapped message.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(q.Post(Message(1, static_cast<uint64_t>(i))));
    ASSERT_TRUE(q.PostQuit());
  });
  Message m;
  uint64_t expected = 0;
  // Kept beyond the loop to tell a quit from a timeout or a close, all of which end it.
  GR r;
  while ((r = q.Get(&m, 10000)) == GR::kMessage) EXPECT_EQ(m.wparam, expected++);
  EXPECT_EQ(r, GR::kQuit);
  EXPECT_EQ(expected, 1000u);
  poster.join();

  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.Close();
  });
  EXPECT_EQ(q.Get(&m), GR::kClosed);  // no limit: only the close ends it
  closer.join();
}

// Only the post that fills an empty lane signals the waiters: a reader that
// sleeps between bursts wakes for every burst at once (a missed signal would
// leave it waiting out its limit), and a thread waiting for urgent messages
// wakes for one while posted messages wait.
TEST(MessageQueue, EveryBurstWakesTheReaderAndAnUrgentOneTheSender) {
  MessageQueue q;
  std::thread poster([&] {
    for (int burst = 0; burst < 40; ++burst) {
      // Pauses of 0 to 3 ms let the reader drain the queue and fall asleep before some bursts and
      // find messages waiting at others.
      std::this_thread::sleep_for(std::chrono::milliseconds(burst % 4));
      // Numbers run on across bursts, from 0 to 39 * 25 + 24 = 999, matching the reader's count.
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(q.Post(Message(1, static_cast<uint64_t>(burst * 25 + i))));
    }
  });
  Message m;
  for (uint64_t expected = 0; expected < 1000; ++expected) {
    const auto start = std::chrono::steady_clock::now();
    // A Get that ran out its 20 seconds could still find the message and return kMessage, so the
    // time check below is what catches a missed signal.
    ASSERT_EQ(q.Get(&m, 20000), GR::kMessage);
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "woken late at " << expected;
    EXPECT_EQ(m.wparam, expected);
  }
  poster.join();

  ASSERT_TRUE(q.Post(Message(2)));
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(q.PostUrgent(Message(3)));
  });
  Message urgent;
  const auto start = std::chrono::steady_clock::now();
  // The condition stays false, so before the limit only the urgent message can end this wait.
  EXPECT_TRUE(q.WaitUrgent(&urgent, [] { return false; }, 20000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(urgent.code, 3u);
  sender.join();
  EXPECT_EQ(q.Size(), 1u);  // the posted one still waits
}

TEST(MessageQueue, ProducersConsumerAndCloseRacingKeepOrderAndFreeEverything) {
  const int before = Counted::Alive();
  for (int round = 0; round < 20; ++round) {
    MessageQueue q;
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
      producers.emplace_back([&q, p] {
        for (int i = 0; i < 2000; ++i) {
          Message m(1, std::make_unique<Counted>(i));
          m.wparam = static_cast<uint64_t>(p);
          // Multiples of 7 go to the urgent lane and the rest are posted. A refused post means the
          // queue has closed, and the producer stops there.
          if (!(i % 7 ? q.Post(std::move(m)) : q.PostUrgent(std::move(m)))) return;  // closed
        }
      });
    }
    std::thread closer([&q, round] {
      // The close comes after 0 to 1900 microseconds, so it hits the producers at a different
      // point in each round.
      std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
      q.Close();
    });
    // Indexed by producer number, which travels in wparam. Starting at -1 lets the first value, 0,
    // pass the strict comparison.
    int last_posted[3] = {-1, -1, -1}, last_urgent[3] = {-1, -1, -1};
    Message m;
    while (q.Get(&m, 5000) == GR::kMessage) {
      const int v = m.payload.Get<Counted>()->value;
      // The reader derives the lane by the producer's rule: 14 was urgent, 15 was posted.
      // Comparing across lanes would fail, since urgent messages overtake.
      int* last = (v % 7) ? last_posted : last_urgent;  // each lane keeps its own order
      EXPECT_GT(v, last[m.wparam]);
      last[m.wparam] = v;
    }
    closer.join();
    for (std::thread& t : producers) t.join();
  }
  EXPECT_EQ(Counted::Alive(), before);
}
