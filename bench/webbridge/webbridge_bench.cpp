// The web bridge's two costs a page feels, each beside its bare baseline in
// the same run:
// - a notice's round trip (send_msg until the page's answer wakes it) beside
//   the same message and answer through platform/wss with no protocol on top:
//   p99 within 2x;
// - 50 pages upgrading at once, and the same with one stalled client holding
//   a connection open, beside 50 bare TLS handshakes with the same server and
//   certificate: within 2x;
// - a cached notice reaching a page that connects (upgrade answered to the
//   notice on the page's clock): within 50 ms.
// The page side is the Node ws fixture (tests/fixtures/wss-client).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_dir.h"
#include "../common/ratio_reporter.h"
#include "platform/wss/wss_server.h"
#include "webbridge/bridge_server.h"
#include "wss_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 50;
constexpr int kCompany = 123;
constexpr int kSecondCompany = 456;  // no page but while a cached notice is timed
constexpr char kOrigin[] = "http://oa.test";

// The bare server's side of the baseline: counts the page's answers.
class AnswerCounter : public platform::wss::Handler {
 public:
  int OnUpgrade(platform::wss::ConnectionId, const platform::wss::UpgradeRequest&) override { return 0; }
  void OnOpen(platform::wss::ConnectionId id, const std::string&) override {
    std::lock_guard<std::mutex> hold(mutex_);
    page_ = id;
    changed_.notify_all();
  }
  void OnMessage(platform::wss::ConnectionId, const std::string&) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++answers_;
    changed_.notify_all();
  }
  void OnClose(platform::wss::ConnectionId, int, const std::string&) override {}
  void Log(platform::wss::LogLevel, const std::string&) override {}

  platform::wss::ConnectionId WaitPage() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, std::chrono::seconds(20), [&] { return page_ != 0; });
    return page_;
  }
  uint64_t answers() {
    std::lock_guard<std::mutex> hold(mutex_);
    return answers_;
  }
  bool WaitAnswers(uint64_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return answers_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  platform::wss::ConnectionId page_ = 0;
  uint64_t answers_ = 0;
};

struct World {
  std::string dir;
  orvtest::WssClient client;
  std::unique_ptr<Websocket::BridgeServer> bridge;
  AnswerCounter counter;
  std::unique_ptr<platform::wss::Server> bare;
  platform::wss::ConnectionId bare_page = 0;
};
World* g_world = nullptr;
std::map<std::string, double> g_p99_us;

std::string BridgeUrl(const std::string& path) {
  return "wss://127.0.0.1:" + std::to_string(g_world->bridge->port()) + path;
}

bool OpenPage(const std::string& name, const std::string& url) {
  const std::string origin = kOrigin;
  Json::Value e;
  if (!g_world->client.Connect(name, url, &origin)) return false;
  if (!g_world->client.ExpectEvent(name, "open|refused|error", 20000, &e) || e["ev"] != "open") return false;
  return g_world->client.Answer(name, "ok", true);
}

bool SetUpWorld() {
  g_world = new World;
  g_world->dir = MakeBenchDir("bench_webbridge");
  if (!g_world->client.ok() || g_world->dir.empty()) {
    std::fprintf(stderr, "bench_webbridge: %s\n", g_world->client.error().c_str());
    return false;
  }
  Websocket::BridgeOptions options;
  options.first_port = orvtest::FreePort();
  options.port_tries = 5;
  options.user_cert_folder = g_world->dir + "/cert";
  g_world->bridge = std::make_unique<Websocket::BridgeServer>(options);
  g_world->bridge->start();
  if (!g_world->bridge->running()) return false;
  g_world->bridge->set_endpoints({{kCompany, kOrigin}, {kSecondCompany, kOrigin}});

  platform::wss::TlsSettings tls;
  if (!orvtest::MakeTestCertificate(g_world->dir, &tls.certificate_pem, &tls.private_key_pem)) return false;
  g_world->bare = std::make_unique<platform::wss::Server>(platform::wss::ServerOptions(), &g_world->counter);
  if (g_world->bare->Listen().port == 0 || !g_world->bare->Start(tls)) return false;

  if (!OpenPage("bridge", BridgeUrl("/123"))) return false;
  if (!OpenPage("bare", "wss://127.0.0.1:" + std::to_string(g_world->bare->port()) + "/")) return false;
  g_world->bare_page = g_world->counter.WaitPage();
  // The bridge lists the page just after its upgrade is answered.
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!g_world->bridge->has_connection(kCompany) && Clock::now() < end) std::this_thread::yield();
  return g_world->bare_page != 0 && g_world->bridge->has_connection(kCompany);
}

void TearDownWorld() {
  if (!g_world) return;
  if (g_world->bridge) g_world->bridge->stop();
  if (g_world->bare) g_world->bare->Stop(std::chrono::seconds(2));
  std::error_code ec;
  if (!g_world->dir.empty()) std::filesystem::remove_all(g_world->dir, ec);
}

void ReportLatencies(benchmark::State& st, const char* name, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  const double p50 = us[us.size() / 2], p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  st.counters["p50_us"] = p50;
  st.counters["p99_us"] = p99;
  g_p99_us[name] = p99;
}

// send_msg: envelope, transaction, the page's answer parsed and matched.
void BM_NoticeRoundTrip(benchmark::State& st) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(st.max_iterations));
  for (auto _ : st) {
    const auto t0 = Clock::now();
    if (g_world->bridge->send_msg(kCompany, 1, "notice") != 0) {
      st.SkipWithError("the page did not answer");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  ReportLatencies(st, "notice", us);
}

// The same message and answer straight through the TLS WebSocket server.
void BM_BareEchoRoundTrip(benchmark::State& st) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(st.max_iterations));
  uint64_t seq = g_world->counter.answers();
  for (auto _ : st) {
    const auto t0 = Clock::now();
    ++seq;
    g_world->bare->Send(g_world->bare_page,
                        "{\"cmdid\":1,\"seq\":" + std::to_string(seq) + ",\"body\":\"notice\"}");
    if (!g_world->counter.WaitAnswers(seq)) {
      st.SkipWithError("the page did not answer");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  ReportLatencies(st, "bare echo", us);
}

// Runs one burst of the fixture and gives its time in seconds (0 on failure).
double Burst(const std::string& kind) {
  static int round = 0;
  Json::Value c, e;
  c["op"] = "burst";
  c["name"] = "burst" + std::to_string(++round);
  c["kind"] = kind;
  c["n"] = kPages;
  c["url"] = BridgeUrl("/123");
  c["origin"] = kOrigin;
  c["port"] = g_world->bridge->port();
  if (!g_world->client.Command(c) || !g_world->client.ExpectEvent(c["name"].asString(), "burst", 60000, &e))
    return 0;
  return e["ok"].asInt() == kPages ? e["ms"].asDouble() / 1e3 : 0;
}

void RunBursts(benchmark::State& st, const std::string& kind, bool stalled) {
  static int stalls = 0;
  for (auto _ : st) {
    if (stalled) {
      // A client that connects and never starts TLS, held until its deadline.
      g_world->client.Stall("stall" + std::to_string(++stalls), "raw-tcp", g_world->bridge->port());
    }
    const double seconds = Burst(kind);
    if (seconds <= 0) {
      st.SkipWithError("a connection failed");
      break;
    }
    st.SetIterationTime(seconds);
  }
  st.SetItemsProcessed(st.iterations() * kPages);
}

// A notice cached while its company has no page, until the page that
// connects has it.
void BM_CachedNoticeOnConnect(benchmark::State& st) {
  static int pages = 0;
  const std::string origin = kOrigin;
  for (auto _ : st) {
    const std::string name = "cached" + std::to_string(++pages);
    Json::Value opened, message, close;
    // The answer is set before the page opens, so that the cache thread is not held.
    if (g_world->bridge->send_msg(kSecondCompany, 1, "waiting") != -1 || !g_world->client.Answer(name, "ok") ||
        !g_world->client.Connect(name, BridgeUrl("/456"), &origin) ||
        !g_world->client.ExpectEvent(name, "open|refused|error", 20000, &opened) || opened["ev"] != "open" ||
        !g_world->client.ExpectEvent(name, "message", 20000, &message)) {
      st.SkipWithError("the cached notice did not arrive");
      break;
    }
    st.SetIterationTime((message["at"].asDouble() - opened["at"].asDouble()) / 1e3);
    close["op"] = "close";
    close["name"] = name;
    g_world->client.Command(close);
    g_world->client.ExpectEvent(name, "close", 20000, &close);
    // The bridge forgets the page just after its close frame.
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (g_world->bridge->has_connection(kSecondCompany) && Clock::now() < end) std::this_thread::yield();
  }
}

void BM_FiftyPagesUpgrade(benchmark::State& st) { RunBursts(st, "wss", false); }
void BM_FiftyPagesUpgradeBesideAStalledClient(benchmark::State& st) { RunBursts(st, "wss", true); }
void BM_FiftyBareTlsHandshakes(benchmark::State& st) { RunBursts(st, "tls", false); }

BENCHMARK(BM_NoticeRoundTrip)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareEchoRoundTrip)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CachedNoticeOnConnect)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftyPagesUpgrade)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftyPagesUpgradeBesideAStalledClient)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftyBareTlsHandshakes)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintP99Ratio(const std::string& measured, const std::string& baseline, double target) {
  auto a = g_p99_us.find(measured), b = g_p99_us.find(baseline);
  if (a == g_p99_us.end() || b == g_p99_us.end() || b->second == 0) return;
  const double ratio = a->second / b->second;
  std::printf("p99 %s / %s = %.2f (target <= %.2f): %s\n", measured.c_str(), baseline.c_str(), ratio, target,
              ratio <= target ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!SetUpWorld()) {
    std::fprintf(stderr, "bench_webbridge: the bridge, the bare server or the page could not start\n");
    TearDownWorld();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintP99Ratio("notice", "bare echo", 2.0);
  reporter.PrintTime("BM_CachedNoticeOnConnect", 50.0);
  reporter.PrintRatio("BM_FiftyPagesUpgrade", "BM_FiftyBareTlsHandshakes", 2.0, true);
  reporter.PrintRatio("BM_FiftyPagesUpgradeBesideAStalledClient", "BM_FiftyBareTlsHandshakes", 2.0, true);
  TearDownWorld();
  benchmark::Shutdown();
  return 0;
}
