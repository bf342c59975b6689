// Session key texts of 100,000 (id, type) pairs and reading them back, beside
// the C library's swprintf and wcstoll of the same texts.
#include <cwchar>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../common/ratio_reporter.h"
#include "facade/session_keys.h"

namespace {

constexpr size_t kPairs = 100000;

// Ids of every width a session has: small, a uid of a few digits, and
// negative low halves of ids past 2^31.
std::vector<std::pair<int64_t, int>> Pairs() {
  std::vector<std::pair<int64_t, int>> pairs;
  pairs.reserve(kPairs);
  uint64_t x = 88172645463325252ull;
  for (size_t i = 0; i < kPairs; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const int64_t id = (i % 3 == 0) ? static_cast<int64_t>(x % 1000)
                       : (i % 3 == 1) ? static_cast<int64_t>(x % 100000000)
                                      : static_cast<int64_t>(x);
    pairs.emplace_back(id, static_cast<int>(1 + i % 5));
  }
  return pairs;
}

void SessionIdentityRoundTrip(benchmark::State& state) {
  const auto pairs = Pairs();
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& p : pairs) {
      const SessionIdentity made(p.first, p.second);
      const SessionIdentity back(made.GetText());
      sum += back.GetId() + back.GetType();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPairs));
}

// The same texts through the C library, into a text each as the keys are kept.
void SwprintfWcstollRoundTrip(benchmark::State& state) {
  const auto pairs = Pairs();
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& p : pairs) {
      wchar_t buffer[32];
      const int length = std::swprintf(buffer, 32, L"%d_%d", p.second, static_cast<int>(p.first));
      const std::wstring text(buffer, length > 0 ? static_cast<size_t>(length) : 0);
      wchar_t* end = nullptr;
      const long long type = std::wcstoll(text.c_str(), &end, 10);
      const long long id = (end != nullptr && *end == L'_') ? std::wcstoll(end + 1, nullptr, 10) : 0;
      const std::wstring kept = text;
      benchmark::DoNotOptimize(kept.data());
      sum += id + static_cast<int>(type);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPairs));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_SessionIdentityRoundTrip", SessionIdentityRoundTrip)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SwprintfWcstollRoundTrip", SwprintfWcstollRoundTrip)
      ->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Within 1.5 times the C library's time for the same 100,000 texts.
  reporter.PrintRatio("BM_SessionIdentityRoundTrip", "BM_SwprintfWcstollRoundTrip", 1.5, true);
  benchmark::Shutdown();
  return 0;
}
