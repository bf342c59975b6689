// Reading 1 MB of "HTML Format" that a second X client offers as "text/html"
// (read, then wrapped in the format's header) beside reading the same bytes
// offered as "text/plain", under an Xvfb of the program's own, in the same
// run; target: within 2x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "../common/ratio_reporter.h"
#include "platform/ui/backend.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/ui_log.h"
#include "tests/platform/ui/gtk_peer_process.h"
#include "tests/support/xvfb_display.h"

namespace {

using namespace platform::ui;

constexpr size_t kBytes = 1 << 20;
testing::PeerProcess* g_peer = nullptr;

// Serves the UI thread (GTK) while waiting for the peer, at most 60 s.
bool Serve(const std::function<bool()>& cond) {
  for (int i = 0; i < 1200 && !cond(); ++i) RunModal(cond, 50);
  return cond();
}

// The peer owns the clipboard with 1 MB of text under `target`.
bool PeerOffers(const char* target) {
  std::string hex;
  hex.reserve(kBytes * 2);
  const std::string unit = "<p>abc</p>";  // ASCII, so hex pairs of "3c703e..."
  static const char* digits = "0123456789abcdef";
  for (size_t i = 0; i < kBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(unit[i % unit.size()]);
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return g_peer->Ask(std::string("ownhex ") + target + " " + hex, Serve) == "ok";
}

void BM_ReadHtmlFormat(benchmark::State& state) {
  if (!PeerOffers("text/html")) return state.SkipWithError("the peer does not own the clipboard");
  const ClipboardFormat html = RegisterFormat("HTML Format");
  for (auto _ : state) {
    auto t = OpenClipboard();
    auto bytes = t ? t->GetBytes(html) : std::nullopt;
    if (!bytes || bytes->size() < kBytes) return state.SkipWithError("no HTML Format read");
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadPlainText(benchmark::State& state) {
  if (!PeerOffers("text/plain")) return state.SkipWithError("the peer does not own the clipboard");
  for (auto _ : state) {
    auto t = OpenClipboard();
    auto text = t ? t->GetText() : std::nullopt;
    if (!text || text->size() < kBytes) return state.SkipWithError("no text read");
    benchmark::DoNotOptimize(text->data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadHtmlFormat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPlainText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetLogSink([](LogLevel, const std::string&) {});
  orv::testing::XvfbDisplay display;
  std::string error;
  if (!display.Start(&error)) {
    std::fprintf(stderr, "no Xvfb: %s\n", error.c_str());
    return 1;
  }
  gtk::Register();
  if (!SelectBackend(BackendChoice::kGtk, &error)) {
    std::fprintf(stderr, "no GTK backend: %s\n", error.c_str());
    return 1;
  }
  testing::PeerProcess peer;
  g_peer = &peer;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_ReadHtmlFormat", "BM_ReadPlainText", 2.0, true);
  benchmark::Shutdown();
  g_peer = nullptr;
  return 0;
}
