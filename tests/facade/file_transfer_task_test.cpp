// CFileTransferTaskManager on its own: the row, time-left, speed and decay
// tables, the task list's operations, the refresh rounds (with the round's
// now chosen) and the threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "facade/file_transfer_task_manager.h"
#include "facade/session_keys.h"
#include "transfer_wait.h"
#include "platform/clock.h"

namespace {

struct Reported {
  int64_t id;
  int type;
  FileTransferListItem row;
};

// Collects the UI-update calls.
struct Rows {
  void Add(int64_t id, int type, const std::vector<FileTransferListItem>& rows) {
    std::lock_guard<std::mutex> lock(mu);
    ++calls;
    for (const auto& r : rows) seen.push_back({id, type, r});
  }
  std::vector<Reported> Seen() {
    std::lock_guard<std::mutex> lock(mu);
    return seen;
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mu);
    return calls;
  }
  std::mutex mu;
  std::vector<Reported> seen;
  int calls = 0;
};

FileTransferTask Task(const std::wstring& key, int64_t session = 1002, int type = 1, int state = 1) {
  FileTransferTask t;
  t.key = key;
  t.data.content.id = session;
  t.data.content.session_type = type;
  t.data.direction = 1;
  t.data.way = 1;
  t.data.state = state;
  t.data.total_size = 100;
  t.data.content.local_path = L"/data/" + key + L".bin";
  t.data.content.file_id = key;
  return t;
}

// A last update far ahead of the real tick: the refresh thread's own rounds
// never see a pause, only the rounds a test runs at its chosen now do.
uint64_t FarAhead() { return platform::TickMillis() + 1000000000ull; }

TEST(FileTransferTable, TimeLeftTexts) {
  const struct {
    uint32_t seconds;
    const wchar_t* text;
  } cases[] = {{0, L"00:00:00"},         {3725, L"01:02:05"},       {359999, L"99:59:59"},
               {360000, L"99:99:99"},    {4294967294u, L"99:99:99"}, {4294967295u, L"正在计算..."}};
  for (const auto& c : cases)
    EXPECT_EQ(CFileTransferTaskManager::FormatTimeLeft(c.seconds), c.text) << c.seconds;
}

TEST(FileTransferTable, SpeedFromTwoUpdates) {
  const struct {
    uint64_t old_speed, old_done, old_at, new_done, new_at, speed;
  } cases[] = {
      {0, 0, 5000, 1000000, 6000, 618000},         // one second, 1 MB
      {1000, 0, 5000, 1000000, 6000, 618382},      // weighed with the old speed
      {0, 0, 5000, 1000, 5500, 1236},              // half a second: a fraction, not 0 s
      {0, 0, 5000, 3, 5999, 1},                    // 3.003 B/s truncated to 3, weighed, truncated
      {700, 500, 5000, 100, 6000, 0},              // a smaller done
      {700, 0, 5000, 100, 5000, 700},              // no time passed: the old speed
      {700, 0, 6000, 100, 5000, 700},              // time went back: the old speed
      {700, 0, 0, 100, 5000, 0},                   // no earlier update
  };
  for (const auto& c : cases) {
    MessageDataItem a, b;
    a.speed = c.old_speed;
    a.done = c.old_done;
    a.last_update = c.old_at;
    b.done = c.new_done;
    b.last_update = c.new_at;
    EXPECT_EQ(CFileTransferTaskManager::SmoothedSpeed(a, b), c.speed) << c.new_done << " at " << c.new_at;
  }
}

TEST(FileTransferTable, DecayWithoutProgress) {
  const uint64_t mib = 1048576;
  // g = 209715200 / (1048576 + 1) = 199, so a pause counts from 398 ms on.
  EXPECT_EQ(CFileTransferTaskManager::DecayedSpeed(mib, 397), mib);
  const uint64_t once = CFileTransferTaskManager::DecayedSpeed(mib, 400);
  EXPECT_EQ(once, static_cast<uint64_t>(0.382 * mib / 2 + 0.618 * mib));
  // The pause goes on: each later round decays again (the slower speed
  // waits longer: 494 ms at 848,297 B/s).
  EXPECT_EQ(CFileTransferTaskManager::DecayedSpeed(once, 490), once);
  EXPECT_LT(CFileTransferTaskManager::DecayedSpeed(once, 900), once);
  // Below about 83,886 B/s the wait is 5000 ms, the extra 5000/elapsed term small.
  EXPECT_EQ(CFileTransferTaskManager::DecayedSpeed(80000, 4999), 80000u);
  EXPECT_EQ(CFileTransferTaskManager::DecayedSpeed(80000, 5000),
            static_cast<uint64_t>(0.382 * 80000 / 1.01 + 0.618 * 80000));
  EXPECT_EQ(CFileTransferTaskManager::DecayedSpeed(0, 10000), 0u);
  // Elapsed 0, speed 0 and 300 MB/s (g would be 0) stay defined.
  EXPECT_EQ(CFileTransferTaskManager::DecayedSpeed(80000, 0), 80000u);
  const uint64_t fast = 300ull * 1000 * 1000;
  EXPECT_EQ(CFileTransferTaskManager::DecayedSpeed(fast, 0), fast);
  EXPECT_LT(CFileTransferTaskManager::DecayedSpeed(fast, 2), fast);
  EXPECT_EQ(CFileTransferTaskManager::DecayedSpeed(UINT64_MAX, 0), UINT64_MAX);
}

TEST(FileTransferTable, RowsOfWaitingAndConnectedTransfers) {
  CFileTransferTaskManager manager;
  manager.SetImageFolder(L"/res/");
  using Buttons = std::vector<std::pair<std::wstring, std::wstring>>;
  const Buttons cancel = {{L"取消", L"cancle"}};
  const struct {
    int direction, way, state;
    const wchar_t* status;
    Buttons buttons;
  } cases[] = {
      {1, 1, 1, L"传输连接中...", cancel},
      {1, 1, 2, L"传输连接中...", cancel},
      {1, 2, 1, L"传输连接中...", {{L"转离线发送", L"sendoffline"}, {L"取消", L"cancle"}}},
      {1, 2, 2, L"连接已建立...", cancel},
      {2, 2, 1, L"", {{L"接收", L"recvfile"}, {L"另存为", L"recvfileex"}, {L"取消", L"cancle"}}},
      {2, 2, 2, L"传输连接中...", cancel},
      {2, 1, 1, L"传输连接中...", cancel},
  };
  for (const auto& c : cases) {
    MessageDataItem d;
    d.direction = c.direction;
    d.way = c.way;
    d.state = c.state;
    d.total_size = 2516582;
    d.content.local_path = L"/home/u/docs/quarterly-report-final.docx";
    FileTransferListItem row;
    ASSERT_TRUE(manager.BuildListItem(d, row));
    SCOPED_TRACE(std::to_string(c.direction) + "/" + std::to_string(c.way) + "/" + std::to_string(c.state));
    EXPECT_EQ(row.title, L"quarter...ocx(2.4MB)");
    EXPECT_EQ(row.icon, L"/res/file_icon_common.png");
    EXPECT_EQ(row.direction_icon, c.direction == 1 ? L"file_send.png" : L"file_recv.png");
    EXPECT_EQ(row.local_path, d.content.local_path);
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.progress, 0.0);
    EXPECT_EQ(row.operation, FILE_LIST_ADD_OR_UPDATE);
    Buttons got;
    for (const auto& b : row.buttons) got.emplace_back(b.caption, b.command);
    EXPECT_EQ(got, c.buttons);
  }
}

TEST(FileTransferTable, RowsOfRunningAndEndedTransfers) {
  CFileTransferTaskManager manager;
  manager.SetImageFolder(L"/res/");
  const struct {
    uint64_t total, done, speed;
    double progress;
    const wchar_t* status;
  } running[] = {
      {2000, 500, 0, 0.25, L"0B/S 00:25:00"},          // speed 0: divided by 1
      {0, 0, 100, 0.0, L"100B/S 00:00:00"},            // an empty file
      {1000, 1500, 10, 1.0, L"10B/S 00:00:00"},        // done past the total: no wrap
      {600000000, 0, 300000000, 0.0, L"286.1MB/S 00:00:01"},
  };
  for (const auto& c : running) {
    MessageDataItem d;
    d.direction = 1;
    d.way = 1;
    d.state = 3;
    d.total_size = c.total;
    d.done = c.done;
    d.speed = c.speed;
    d.content.local_path = L"/x/a.bin";
    FileTransferListItem row;
    ASSERT_TRUE(manager.BuildListItem(d, row));
    EXPECT_DOUBLE_EQ(row.progress, c.progress) << c.total << "/" << c.done;
    EXPECT_EQ(row.status, c.status) << c.total << "/" << c.done;
    EXPECT_TRUE(row.buttons.empty());
    EXPECT_TRUE(row.title.empty() && row.icon.empty() && row.local_path.empty());
    EXPECT_EQ(row.operation, FILE_LIST_ADD_OR_UPDATE);
  }
  for (int state : {4, 5, 6}) {
    MessageDataItem d;
    d.state = state;
    d.total_size = 10;
    d.content.local_path = L"/x/a.bin";
    FileTransferListItem row;
    row.task_id = L"t";
    ASSERT_TRUE(manager.BuildListItem(d, row));
    EXPECT_EQ(row.task_id, L"t");
    EXPECT_TRUE(row.title.empty() && row.status.empty() && row.buttons.empty());
    EXPECT_EQ(row.operation, state == 4 ? FILE_LIST_ADD_OR_UPDATE : FILE_LIST_REMOVE) << state;
  }
}

TEST(FileTransferTasks, AddStartEndAndLookUps) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<FileTransferTask> ran;
  CFileTransferTaskManager manager;  // after what its threads use
  manager.TaskRunner.Set([&](const FileTransferTask& t) {
    std::lock_guard<std::mutex> lock(mu);
    ran.push_back(t);
    cv.notify_all();
    return t.key != L"fails";
  });
  EXPECT_FALSE(manager.IsRefreshRunning());
  ASSERT_TRUE(manager.AddTask(Task(L"a"), false));
  EXPECT_TRUE(manager.IsRefreshRunning());
  EXPECT_FALSE(manager.AddTask(Task(L"a"), true));  // duplicate: nothing started

  FileTransferTask given = Task(L"b");
  given.task_id = L"my-id";
  ASSERT_TRUE(manager.AddTask(given, true));
  FileTransferTask a, b;
  ASSERT_TRUE(manager.GetTask(L"a", a));
  ASSERT_TRUE(manager.GetTask(L"b", b));
  EXPECT_EQ(a.task_id.size(), 36u);
  EXPECT_EQ(b.task_id, L"my-id");
  std::wstring key;
  ASSERT_TRUE(manager.GetKeyByTaskId(L"my-id", key));
  EXPECT_EQ(key, L"b");
  EXPECT_FALSE(manager.GetKeyByTaskId(L"nobody", key));
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(Scaled(20000)), [&] { return ran.size() == 1; }));
    EXPECT_EQ(ran[0].key, L"b");
    EXPECT_EQ(ran[0].task_id, L"my-id");  // the copy of the stored task
  }
  // Key or local path.
  EXPECT_FALSE(manager.IsKeyAbsent(L"a"));
  EXPECT_TRUE(manager.IsKeyAbsent(L"/data/a.bin"));
  EXPECT_FALSE(manager.IsKeyOrPathAbsent(L"/data/a.bin"));
  EXPECT_FALSE(manager.IsKeyOrPathAbsent(L"a"));
  EXPECT_TRUE(manager.IsKeyOrPathAbsent(L"/data/c.bin"));

  ASSERT_TRUE(manager.StartTask(L"a"));
  ASSERT_TRUE(manager.GetTask(L"a", a));
  EXPECT_EQ(a.data.state, 2);
  EXPECT_FALSE(manager.StartTask(L"nobody"));
  ASSERT_TRUE(manager.EndTask(L"b"));
  ASSERT_TRUE(manager.GetTask(L"b", b));
  EXPECT_EQ(b.data.state, 6);
  EXPECT_FALSE(manager.EndTask(L"nobody"));

  // A runner that fails ends its task.
  ASSERT_TRUE(manager.AddTask(Task(L"fails"), true));
  EXPECT_TRUE(Eventually([&] {
    FileTransferTask t;
    return !manager.GetTask(L"fails", t) || t.data.state == 6;
  }));

  std::vector<FileTransferTask> list;
  ASSERT_TRUE(manager.AddTask(Task(L"other", 55, 2), false));
  ASSERT_TRUE(manager.GetSessionTasks(55, 2, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].key, L"other");
  EXPECT_FALSE(manager.GetSessionTasks(55, 1, list));
}

TEST(FileTransferTasks, UpdatesKeepOrReplaceTheContent) {
  CFileTransferTaskManager manager;
  ASSERT_TRUE(manager.AddTask(Task(L"k"), false));
  EXPECT_FALSE(manager.UpdateTask(L"nobody", MessageDataItem(), false));

  MessageDataItem d;
  d.state = 3;
  d.way = 2;
  d.direction = 2;
  d.total_size = 5000;
  d.done = 1000;
  d.msg_id = 9;
  d.unsent_seq = 4;
  d.local_id = L"msg-9-4";
  d.last_update = 1000;
  d.peer_addresses = {{L"127.0.0.1", L"4000"}};
  d.content.local_path = L"/elsewhere";
  d.content.file_id = L"changed";
  ASSERT_TRUE(manager.UpdateTask(L"k", d, false));
  FileTransferTask t;
  ASSERT_TRUE(manager.GetTask(L"k", t));
  EXPECT_EQ(t.data.state, 3);
  EXPECT_EQ(t.data.way, 2);
  EXPECT_EQ(t.data.done, 1000u);
  EXPECT_EQ(t.data.msg_id, 9);
  EXPECT_EQ(t.data.local_id, L"msg-9-4");
  ASSERT_EQ(t.data.peer_addresses.size(), 1u);
  EXPECT_EQ(t.data.content.local_path, L"/data/k.bin");  // the content kept
  EXPECT_EQ(t.data.content.file_id, L"k");
  EXPECT_EQ(t.data.speed, 0u);  // no earlier update

  d.done = 2000;
  d.last_update = 2000;
  ASSERT_TRUE(manager.UpdateTask(L"k", d, true));
  ASSERT_TRUE(manager.GetTask(L"k", t));
  EXPECT_EQ(t.data.content.local_path, L"/elsewhere");  // everything taken
  EXPECT_EQ(t.data.speed, 618u);                        // then the new speed

  ASSERT_TRUE(manager.EndTask(L"k"));
  d.state = 3;
  d.done = 4000;
  EXPECT_TRUE(manager.UpdateTask(L"k", d, true));  // ended: true, unchanged
  ASSERT_TRUE(manager.GetTask(L"k", t));
  EXPECT_EQ(t.data.state, 6);
  EXPECT_EQ(t.data.done, 2000u);
}

TEST(FileTransferTasks, ReportNowGivesOneRowAtOnceWithoutTheLock) {
  Rows rows;
  std::atomic<size_t> count_in_call{0};
  CFileTransferTaskManager manager;
  manager.UiUpdateCallback.Set([&](int64_t id, int type, const std::vector<FileTransferListItem>& list) {
    count_in_call.store(manager.GetTaskCount());  // would block if the lock were held
    rows.Add(id, type, list);
  });
  FileTransferTask t = Task(L"k", 1002, 1);
  t.task_id = L"id-k";
  t.data.last_update = FarAhead();
  ASSERT_TRUE(manager.AddTask(t, false));
  MessageDataItem d = t.data;
  d.state = 2;
  d.way = 2;  // "connection established", which no round of the waiting task shows
  d.report_now = true;
  ASSERT_TRUE(manager.UpdateTask(L"k", d, false));
  // The report came from this call, on this thread, before it returned.
  const auto seen = rows.Seen();
  ASSERT_GE(seen.size(), 1u);
  bool found = false;
  for (const auto& r : seen)
    if (r.row.task_id == L"id-k" && r.row.status == L"连接已建立..." && r.id == 1002 && r.type == 1) found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(count_in_call.load(), 1u);
}

TEST(FileTransferTasks, RoundsDecayReportBySessionAndRemoveEndedTasksOnce) {
  Rows rows;
  CFileTransferTaskManager manager;
  manager.UiUpdateCallback.Set(
      [&](int64_t id, int type, const std::vector<FileTransferListItem>& list) { rows.Add(id, type, list); });
  const uint64_t at = FarAhead();
  const struct {
    const wchar_t* key;
    int64_t session;
    int type;
    int state;
  } tasks[] = {{L"s9", 9, 2, 3}, {L"s1-a", 1, 2, 3}, {L"ended", 1, 2, 1}, {L"s1-b", 1, 2, 3}, {L"s1t1", 1, 1, 3}};
  for (const auto& d : tasks) {
    FileTransferTask t = Task(d.key, d.session, d.type, d.state);
    t.task_id = d.key;
    t.data.speed = 1048576;
    t.data.last_update = at;
    ASSERT_TRUE(manager.AddTask(t, false));
  }
  ASSERT_TRUE(manager.EndTask(L"ended"));

  ASSERT_EQ(manager.RunRefreshRound(at + 390), 4u);  // the ended one removed
  FileTransferTask t;
  ASSERT_TRUE(manager.GetTask(L"s9", t));
  EXPECT_EQ(t.data.speed, 1048576u);  // 390 ms: no pause yet
  EXPECT_EQ(manager.RunRefreshRound(at + 400), 4u);
  ASSERT_TRUE(manager.GetTask(L"s9", t));
  const uint64_t once = t.data.speed;
  EXPECT_LT(once, 1048576u);
  (void)manager.RunRefreshRound(at + 900);
  ASSERT_TRUE(manager.GetTask(L"s9", t));
  EXPECT_LT(t.data.speed, once);  // the next round of the pause

  // The order of the other tasks is kept.
  std::vector<FileTransferTask> all;
  ASSERT_TRUE(manager.GetAllTasks(all));
  std::vector<std::wstring> keys;
  for (const auto& x : all) keys.push_back(x.key);
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"s9", L"s1-a", L"s1-b", L"s1t1"}));

  // Rows: the ended one removed exactly once (operation 3). The manager's own
  // refresh thread may have shown it once before it ended, never after.
  int removed = 0;
  for (const auto& r : rows.Seen()) {
    if (r.row.task_id != L"ended") continue;
    if (r.row.operation == FILE_LIST_REMOVE)
      ++removed;
    else
      EXPECT_EQ(removed, 0) << "a row of the ended task after its removal";
  }
  EXPECT_EQ(removed, 1);
}

TEST(FileTransferTasks, SessionsOfARoundComeInIdThenTypeOrder) {
  std::mutex mu;
  std::vector<std::vector<std::wstring>> calls;  // per call: "id_type" then the task ids
  CFileTransferTaskManager manager;
  const uint64_t at = FarAhead();
  for (const auto& [key, session, type] : std::vector<std::tuple<const wchar_t*, int64_t, int>>{
           {L"c", 9, 2}, {L"a1", 1, 2}, {L"b", 1, 1}, {L"a2", 1, 2}}) {
    FileTransferTask t = Task(key, session, type, 3);
    t.task_id = key;
    t.data.last_update = at;
    ASSERT_TRUE(manager.AddTask(t, false));
  }
  // Installed only now, and one round run here: the thread's own rounds may
  // add calls of the same shape.
  manager.UiUpdateCallback.Set([&](int64_t id, int type, const std::vector<FileTransferListItem>& list) {
    std::vector<std::wstring> call{std::to_wstring(id) + L"_" + std::to_wstring(type)};
    for (const auto& r : list) call.push_back(r.task_id);
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back(call);
  });
  (void)manager.RunRefreshRound(at);
  manager.UiUpdateCallback.Clear();
  std::lock_guard<std::mutex> lock(mu);
  // Find our round: three consecutive calls starting with "1_1".
  bool found = false;
  for (size_t i = 0; i + 2 < calls.size(); ++i) {
    if (calls[i] == std::vector<std::wstring>{L"1_1", L"b"} &&
        calls[i + 1] == std::vector<std::wstring>{L"1_2", L"a1", L"a2"} &&
        calls[i + 2] == std::vector<std::wstring>{L"9_2", L"c"})
      found = true;
  }
  EXPECT_TRUE(found);
}

TEST(FileTransferTasks, TheRefreshThreadEndsWithTheLastTaskAndComesBack) {
  Rows rows;
  CFileTransferTaskManager manager;
  manager.UiUpdateCallback.Set(
      [&](int64_t id, int type, const std::vector<FileTransferListItem>& list) { rows.Add(id, type, list); });
  FileTransferTask t = Task(L"one");
  ASSERT_TRUE(manager.AddTask(t, false));
  ASSERT_TRUE(manager.IsRefreshRunning());
  ASSERT_TRUE(manager.EndTask(L"one"));
  ASSERT_TRUE(Eventually([&] { return !manager.IsRefreshRunning(); }));
  EXPECT_EQ(manager.GetTaskCount(), 0u);
  const auto seen = rows.Seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().row.operation, FILE_LIST_REMOVE);
  // Never again: a later round reports nothing of it.
  (void)manager.RunRefreshRound(platform::TickMillis());
  EXPECT_EQ(rows.Seen().size(), seen.size());

  ASSERT_TRUE(manager.AddTask(Task(L"two"), false));
  EXPECT_TRUE(manager.IsRefreshRunning());
  // Rounds come every 500 ms: a waiting task is reported again and again.
  EXPECT_TRUE(Eventually([&] { return rows.Calls() >= static_cast<int>(seen.size()) + 2; }));
}

TEST(FileTransferTasks, EightThreadsUpdateAndEndTasksWhileTheRefreshRuns) {
  std::atomic<int> rows{0};
  CFileTransferTaskManager manager;
  manager.UiUpdateCallback.Set(
      [&](int64_t, int, const std::vector<FileTransferListItem>& list) { rows += static_cast<int>(list.size()); });
  constexpr int kThreads = 8, kTasks = 20;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&manager, i] {
      for (int j = 0; j < kTasks; ++j) {
        const std::wstring key = std::to_wstring(i) + L"_" + std::to_wstring(j);
        (void)manager.AddTask(Task(key, i, 2, 1), false);
        MessageDataItem d;
        d.state = 3;
        d.total_size = 1000;
        for (int step = 1; step <= 10; ++step) {
          d.done = step * 100;
          d.last_update = platform::TickMillis();
          d.report_now = step == 10;
          (void)manager.UpdateTask(key, d, false);
          (void)manager.RunRefreshRound(platform::TickMillis());
        }
        (void)manager.EndTask(key);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(Eventually([&] { return manager.GetTaskCount() == 0 && !manager.IsRefreshRunning(); }));
  EXPECT_GT(rows.load(), 0);
}

TEST(FileTransferTasks, ShutdownJoinsTaskThreadsWithinTheLimitAndReportsTheRest) {
  std::atomic<bool> release{false};
  std::atomic<int> running{0};
  CFileTransferTaskManager manager;
  manager.TaskRunner.Set([&](const FileTransferTask&) {
    ++running;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  });
  ASSERT_TRUE(manager.AddTask(Task(L"x"), true));
  ASSERT_TRUE(manager.AddTask(Task(L"y"), true));
  ASSERT_TRUE(Eventually([&] { return running.load() == 2; }));
  // The refresh thread takes its quit; the two runners are still inside.
  EXPECT_EQ(manager.Shutdown(50, false), 2);
  release = true;
  EXPECT_EQ(manager.Shutdown(Scaled(20000), false), 0);
  EXPECT_FALSE(manager.IsRefreshRunning());
  // Tasks are still listed: the next AddTask starts a refresh thread again.
  ASSERT_TRUE(manager.AddTask(Task(L"z"), false));
  EXPECT_TRUE(manager.IsRefreshRunning());
}

}  // namespace
