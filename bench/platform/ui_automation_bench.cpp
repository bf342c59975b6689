// A click through the automation socket to an idle headless window, beside
// the same click injected in process, in the same run: median and 99th
// percentile of each, and the socket's extra cost (target: a round trip
// under 2 ms).
//
// The socket's path: the command goes to the socket's thread, is parsed,
// posted to the UI thread, clicked, settled, answered and sent back.
// In process: the same Click and Settle on the UI thread.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/threads/thread.h"
#include "platform/ui/automation.h"
#include "platform/ui/automation_commands.h"
#include "platform/ui/automation_server.h"
#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/ui_log.h"
#include "platform/uithread/dispatcher.h"
#include "ui_automation_client.h"

namespace {

using namespace platform::ui;
using Steady = std::chrono::steady_clock;
constexpr int kRounds = 2000;

class View : public SkinWindow {
 public:
  std::string GetSkinFile() const override { return "B.xml"; }
};

double Micros(Steady::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void Print(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  const double median = us[us.size() / 2], p99 = us[us.size() * 99 / 100];
  std::printf("%-34s median %8.1f us   p99 %8.1f us   (%zu rounds)\n", what, median, p99, us.size());
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orv-uab-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(dir / "B.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"400,300\">"
                                  "<VerticalLayout><Button name=\"btn_ok\" text=\"OK\" height=\"30\"/>"
                                  "</VerticalLayout></Window>";
  SetLogSink([](LogLevel, const std::string&) {});
  platform::Dispatcher dispatcher;
  InstallBackend(&DefaultHeadlessBackend());
  SetResourcePath(dir.string());
  View view;
  view.Create(0, "bench", WindowStyle::kPopup);
  view.ShowWindow(ShowCommand::kShow);
  Settle();
  const std::string sock = (dir / "ui.sock").string();
  auto server = automation::Server::Start(sock);
  if (!server) return std::fprintf(stderr, "no socket\n"), 1;

  std::vector<double> socket_us;
  bool client_ok = true;
  const platform::ThreadId ui = platform::CurrentThreadId();
  const platform::ThreadId client = platform::StartThread([&] {
    ui_automation::Client c;
    Json::Value args(Json::objectValue);
    args["window"] = "B.xml";
    args["target"] = "btn_ok";
    client_ok = c.Connect(sock, 5000);
    for (int i = 0; client_ok && i < kRounds + 100; ++i) {
      const auto start = Steady::now();
      const Json::Value answer = c.Call("click", args, 10000);
      client_ok = answer["ok"].asBool();
      if (i >= 100) socket_us.push_back(Micros(Steady::now() - start));  // the first ones warm up
    }
    platform::PostQuitToThread(ui, 0);
  });
  Run();
  (void)platform::WaitThread(client, 10000);
  if (!client_ok || socket_us.empty()) return std::fprintf(stderr, "the socket's clicks failed\n"), 1;

  std::vector<double> local_us;
  Control* target = automation::Select(view.GetPaintManager(), "btn_ok");
  for (int i = 0; i < kRounds + 100; ++i) {
    const auto start = Steady::now();
    automation::Click(view, target);
    Settle(automation::kDefaultSettleMs);
    if (i >= 100) local_us.push_back(Micros(Steady::now() - start));
  }
  Print("click in process", local_us);
  Print("click through the socket", socket_us);
  std::sort(socket_us.begin(), socket_us.end());
  const double median_ms = socket_us[socket_us.size() / 2] / 1000.0;
  std::printf("socket round trip median %.3f ms: %s (target under 2 ms)\n", median_ms,
              median_ms < 2.0 ? "meets the target" : "MISSES the target");
  server.reset();
  view.DestroyWindow();
  fs::remove_all(dir);
  return 0;
}
