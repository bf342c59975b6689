// Start-up of the whole client, from starting App/orvane to its login window
// shown (headless, seen through the automation socket), beside starting a
// program that only opens the same layout and serves the same socket, in the
// same run. Targets: at most 1.5 s, and within 3 times the baseline.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "client_tree.h"
#include "ui_automation_client.h"

namespace {

using Clock = std::chrono::steady_clock;

bool LayoutShown(ui_automation::Client& client, const std::string& layout) {
  const Json::Value answer = client.Call("list", Json::Value(Json::objectValue), 5000);
  for (const Json::Value& w : answer["windows"])
    if (w["layout"].asString() == layout && w["shown"].asBool()) return true;
  return false;
}

// One start: seconds until the layout shows, or a negative value when it never did.
double TimeStart(ClientTree& tree, bool client_program) {
  const Clock::time_point began = Clock::now();
  const pid_t pid = client_program
                        ? tree.StartClient({"--portable", "userdir=\"data\""})
                        : tree.StartProgram("layout-app", {"--skin", ORV_BINARY_DIR "/skin", "--layout", "LoginWnd.xml"});
  ui_automation::Client client;
  const bool shown = client.Connect(tree.Socket(), 30000) &&
                     WaitUntil([&] { return LayoutShown(client, "LoginWnd.xml"); }, 30000);
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  client.Disconnect();
  ::kill(pid, SIGKILL);
  (void)tree.Wait(pid, 10000);
  std::remove(tree.Socket().c_str());
  return shown ? seconds : -1;
}

// The layout-only program's mean start, measured first in the same run.
double g_baseline_seconds = 0;

void Run(benchmark::State& state, bool client_program) {
  ClientTree tree;
  if (!client_program) {
    std::error_code ec;
    std::filesystem::copy_file(ORV_LAYOUT_APP_BIN, tree.Path("layout-app"), ec);
    std::filesystem::permissions(tree.Path("layout-app"), std::filesystem::perms::owner_all, ec);
  }
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const double s = TimeStart(tree, client_program);
    if (s < 0) {
      state.SkipWithError("the login window did not show");
      break;
    }
    state.SetIterationTime(s);
    total += s;
    ++runs;
  }
  if (runs == 0) return;
  const double mean = total / runs;
  if (!client_program) {
    g_baseline_seconds = mean;
  } else if (g_baseline_seconds > 0) {
    state.counters["ratio"] = mean / g_baseline_seconds;  // target: at most 3
    state.counters["mean_ms"] = mean * 1000;              // target: at most 1500
  }
}

void BM_ClientStartToLoginWindow(benchmark::State& state) { Run(state, true); }
void BM_LayoutOnlyProgram(benchmark::State& state) { Run(state, false); }

}  // namespace

BENCHMARK(BM_LayoutOnlyProgram)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientStartToLoginWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
