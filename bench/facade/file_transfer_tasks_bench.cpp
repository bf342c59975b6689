// File-transfer tasks, each beside a baseline in the same run:
// - a refresh round over 200 tasks in 20 sessions, with a UI-update callback
//   that only counts the rows, beside building the same 200 rows with
//   BuildListItem alone (target: within 2x);
// - a 100 MB upload through the object store as a task of COvAPI (signed in
//   to the chat-server fixture, the object-store fixture behind it) beside
//   the adaptor's SendFileThroughAliyun of the same file called directly
//   (target: at least 0.95 of its rate). Both end at the transfer's end
//   event as COvAPI routes it: the direct call's through a task of its key
//   that was added without a thread of its own.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../common/ratio_reporter.h"
#include "client_session.h"
#include "common/ov_utils.h"
#include "facade/file_transfer_task_manager.h"
#include "facade/new_file_task.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "oss_fixture.h"
#include "platform/clock.h"
#include "platform/codepage/utf8.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- the refresh round ----

constexpr int kTasks = 200;
constexpr int kSessions = 20;

CFileTransferTaskManager* g_manager = nullptr;
std::vector<MessageDataItem> g_items;
std::atomic<size_t> g_rows{0};

MessageDataItem RunningItem(int i, uint64_t now) {
  MessageDataItem d;
  d.direction = i % 2 ? FILE_DIRECTION_RECEIVE : FILE_DIRECTION_SEND;
  d.way = i % 3 ? FILE_WAY_OBJECT_STORE : FILE_WAY_DIRECT;
  d.state = FILE_STATE_TRANSFERRING;
  d.total_size = 50000000;
  d.done = static_cast<uint64_t>(i) * 200000;
  d.speed = 1048576 + static_cast<uint64_t>(i) * 1000;
  d.last_update = now;
  d.content.id = 1000 + i % kSessions;
  d.content.session_type = 1 + i % 2;
  d.content.content_kind = CONTENT_FILE;
  d.content.file_id = L"file-" + std::to_wstring(i);
  d.content.local_path = L"/home/user/files/quarterly-report-" + std::to_wstring(i) + L".docx";
  return d;
}

void FillManager(CFileTransferTaskManager& manager) {
  const uint64_t now = platform::TickMillis();
  for (int i = 0; i < kTasks; ++i) {
    FileTransferTask task;
    task.data = RunningItem(i, now);
    task.key = FileTaskKey(task.data.content.id, task.data.content.session_type, task.data.direction,
                           task.data.content.file_id)
                   .GetText();
    g_items.push_back(task.data);
    (void)manager.AddTask(task, false);
  }
}

void RoundOnce() { (void)g_manager->RunRefreshRound(platform::TickMillis()); }

void RowsOnce() {
  for (const MessageDataItem& d : g_items) {
    FileTransferListItem row;
    (void)g_manager->BuildListItem(d, row);
    g_rows += 1;
  }
}

void BenchRefreshRound() {
  CFileTransferTaskManager manager;
  manager.SetImageFolder(L"/usr/share/orvane/skin/");
  manager.UiUpdateCallback.Set(
      [](int64_t, int, const std::vector<FileTransferListItem>& rows) { g_rows += rows.size(); });
  g_manager = &manager;
  FillManager(manager);
  ReportTimeRatio("a refresh round over 200 tasks in 20 sessions beside BuildListItem of the 200 rows",
                  PairedTimeRatio(&RoundOnce, &RowsOnce, 20, 2000), 2.0);
  manager.UiUpdateCallback.Clear();
  manager.Clear();
  (void)manager.Shutdown(10000, false);
  g_manager = nullptr;
}

// ---- the upload ----

constexpr uint64_t kFileSize = 100000000;
constexpr int kPeer = 1002;
constexpr int kPairs = 3;

bool WriteSource(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<uint64_t> block(1 << 16);
  for (uint64_t written = 0; written < kFileSize;) {
    for (auto& word : block) word = random();
    const uint64_t n = std::min<uint64_t>(kFileSize - written, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  return static_cast<bool>(out);
}

// A send to kPeer as a chat window builds it: a new object name each time.
FileTransferTask SendTask(COvAPI& api, const std::string& path) {
  FileTransferTask task = MakeNewFileTask(kPeer, SESSION_TYPE_TWO_PERSON, FILE_DIRECTION_SEND, FILE_WAY_OBJECT_STORE,
                                          api.GetOwnUid(), COvUtils::CreateUuid(L"", true) + L".bin",
                                          platform::Utf8ToWide(path), kFileSize);
  task.data.content.file_name = L"source.bin";
  return task;
}

// Waits until the task's end event came (its state 6, or its row gone).
bool WaitEnded(COvAPI& api, const std::wstring& key) {
  const auto until = Clock::now() + std::chrono::seconds(300);
  FileTransferTask task;
  while (api.GetFileTransferTask(key, task) && task.data.state != FILE_STATE_ENDED) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

size_t Completions(const orvtest::OssFixture& oss) {
  size_t n = 0;
  for (const auto& r : oss.Requests())
    if (r["op"].asString() == "complete") ++n;
  return n;
}

// Seconds of one upload, or a negative figure when it failed.
double UploadThroughTask(COvAPI& api, const orvtest::OssFixture& oss, const std::string& path) {
  const size_t before = Completions(oss);
  const FileTransferTask task = SendTask(api, path);
  const auto start = Clock::now();
  if (!api.FileTransferTaskManager().AddTask(task, true) || !WaitEnded(api, task.key)) return -1;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return Completions(oss) == before + 1 ? seconds : -1;
}

double UploadDirectly(COvAPI& api, const orvtest::OssFixture& oss, const std::string& path) {
  const size_t before = Completions(oss);
  const FileTransferTask task = SendTask(api, path);
  if (!api.FileTransferTaskManager().AddTask(task, false)) return -1;  // sees the end event only
  const auto start = Clock::now();
  int code = -1;
  {
    COvAPI::AdaptorUse adaptor(api);
    if (adaptor)
      code = adaptor->SendFileThroughAliyun(api.GetOwnUid(), 0, kPeer, 0, 0,
                                            platform::WideToUtf8(task.data.content.file_id), path);
  }
  if (code != 0 || !WaitEnded(api, task.key)) return -1;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return Completions(oss) == before + 1 ? seconds : -1;
}

int BenchUpload() {
  orvtest::OssFixture oss;
  if (!oss.ok()) {
    std::fprintf(stderr, "the object-store fixture did not start: %s\n", oss.error().c_str());
    return 1;
  }
  testing_support::ClientSession session({{"ENABLE_LOGGING", "0"},
                                          {"OSS_ENDPOINT", oss.endpoint()},
                                          {"OSS_CA_FILE", oss.ca_file()},
                                          {"OSS_PATH_STYLE", "1"},
                                          {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", "50"}});
  std::string peer_home;
  if (!session.ok() || !session.AddAccount("13800000002", kPeer, "other-password", &peer_home)) {
    std::fprintf(stderr, "the chat-server fixture did not start\n");
    return 1;
  }
  if (!session.LoadObjectStoreToken()) return 1;
  const std::string runtime = session.home() + "/run";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string source = session.home() + "/source.bin";
  if (!WriteSource(source)) return 1;

  int result = 0;
  {
    COvAPI api;
    std::wstring error;
    if (api.Init(platform::Utf8ToWide(session.home()), L"", L"", false, false) != 0 ||
        !api.Login(platform::Utf8ToWide(testing_support::kAccount), platform::Utf8ToWide(session.Digest()), error,
                   true)) {
      std::fprintf(stderr, "cannot sign in: %s\n", platform::WideToUtf8(error).c_str());
      api.Shutdown();
      return 1;
    }
    std::atomic<size_t> rows{0};
    api.FileTransferTaskManager().UiUpdateCallback.Set(
        [&rows](int64_t, int, const std::vector<FileTransferListItem>& list) { rows += list.size(); });
    // Pairs in turn, so that both see the same load; the first pair warms
    // the page cache and the session.
    double task_seconds = 0, direct_seconds = 0;
    for (int pair = 0; pair <= kPairs && result == 0; ++pair) {
      const double a = UploadThroughTask(api, oss, source);
      const double b = UploadDirectly(api, oss, source);
      if (a < 0 || b < 0) {
        std::fprintf(stderr, "an upload failed (through a task %.3f s, directly %.3f s)\n", a, b);
        result = 1;
        break;
      }
      if (pair == 0) continue;
      task_seconds += a;
      direct_seconds += b;
    }
    if (result == 0) {
      const double through = kPairs * kFileSize / task_seconds / 1e6;
      const double direct = kPairs * kFileSize / direct_seconds / 1e6;
      const double ratio = through / direct;
      std::printf("a 100 MB upload through a task: %.1f MB/s beside SendFileThroughAliyun directly: %.1f MB/s; "
                  "rate / baseline = %.2f (target >= 0.95): %s\n",
                  through, direct, ratio, ratio >= 0.95 ? "met" : "NOT MET");
    }
    api.FileTransferTaskManager().UiUpdateCallback.Clear();
    api.Shutdown();
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BenchRefreshRound();
  const int result = BenchUpload();
  benchmark::Shutdown();
  return result;
}
