// 1,000 pushed messages into an open session through COvAPI's receiving loop
// to a recording window manager that records in place (its listener only
// counts the calls, so it is not given copies of the messages), with the UI
// log at its default level, beside FillMessageContent of the same 1,000 messages alone,
// in the same run (target: the loop's time at most 3 times the fill's, on
// rounds of both taken in turn).
#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../common/ratio_reporter.h"
#include "facade/ov_api.h"
#include "facade/recording_session_wnd_manager.h"
#include "facade/session_data_store.h"
#include "platform/codepage/utf8.h"

namespace {

constexpr int kMessages = 1000;
constexpr int kOwnUid = 7;
constexpr int kPeer = 42;

COvAPI* g_api = nullptr;
std::mutex g_mu;
std::condition_variable g_cv;
int g_shown = 0;  // guarded by g_mu

std::vector<std::shared_ptr<uiadaptor::MessageDataNotification>> Messages() {
  std::vector<std::shared_ptr<uiadaptor::MessageDataNotification>> out;
  for (int i = 0; i < kMessages; ++i) {
    auto n = std::make_shared<uiadaptor::MessageDataNotification>();
    uiadaptor::MsgData& r = n->msg_data;
    r.session_type = 1;
    r.two_man_session_id = kPeer;
    r.msg_from_uid = kPeer;
    r.msg_id = 1000 + i;
    r.msg_update_time = 1700000000000 + int64_t{i} * 1000;
    auto item = std::make_shared<uiadaptor::MessageContentBase>();
    item->text = "a message of a usual length, with some words in it [smile] number " + std::to_string(i);
    r.contents.push_back(item);
    out.push_back(std::move(n));
  }
  return out;
}

const std::vector<std::shared_ptr<uiadaptor::MessageDataNotification>>& TheMessages() {
  static const auto* messages = new std::vector<std::shared_ptr<uiadaptor::MessageDataNotification>>(Messages());
  return *messages;
}

// Emptying the session of the last round's messages is not the loop's work.
void EmptySession() { SessionDataStore::GetInstance().GetOrCreate(kPeer, 1)->Reset(); }

// One round: every message posted, then asleep until the last one was
// recorded, so that the loop has the processor to itself.
void RoundOnce() {
  int before;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    before = g_shown;
  }
  for (const auto& n : TheMessages()) (void)g_api->OnNotification(n);
  std::unique_lock<std::mutex> lock(g_mu);
  g_cv.wait(lock, [&] { return g_shown - before >= kMessages; });
}

void FillOnce() {
  for (const auto& n : TheMessages()) {
    CSessionMessage m;
    m.id = kPeer;
    m.two_person = 1;
    benchmark::DoNotOptimize(g_api->FillMessageContent(n->msg_data, m));
  }
}

void BM_ReceivingLoopToManager(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    EmptySession();
    state.ResumeTiming();
    RoundOnce();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_FillMessageContentAlone(benchmark::State& state) {
  for (auto _ : state) FillOnce();
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_ReceivingLoopToManager)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillMessageContentAlone)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string folder = (std::filesystem::temp_directory_path() / "orv-bench-messages-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  ::mkdir((folder + "/run").c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
  {
    RecordingSessionWndManager manager(
        [](const RecordingSessionWndManager::Call& call) {
          if (call.name != "AddMessages") return;
          std::lock_guard<std::mutex> lock(g_mu);
          if (++g_shown % kMessages == 0) g_cv.notify_all();
        },
        true, false);
    COvAPI api;
    if (api.Init(platform::Utf8ToWide(folder + "/home"), L"", L"", false, false) != 0) return 1;
    api.SetOwnUid(kOwnUid);
    api.SetEmotionMap({{L"[smile]", L"/skin/smile.gif"}, {L"/skin/smile.gif", L"[smile]"}});
    api.SetSessionDataStore(&SessionDataStore::GetInstance());
    api.SetSessionWndManager(&manager);
    manager.OpenSessionWnd(kPeer, 1);
    g_api = &api;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintBeside("BM_ReceivingLoopToManager", "BM_FillMessageContentAlone");
    // The target on rounds of both taken in turn, so that both see the same load.
    ReportTimeRatio("1,000 received messages through the loop to the manager beside FillMessageContent of them",
                    PairedTimeRatio(&RoundOnce, &FillOnce, 1, 2000, &EmptySession), 3.0);
    benchmark::Shutdown();
    g_api = nullptr;
    api.Shutdown();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
