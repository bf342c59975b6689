// A console reporter that also remembers each benchmark's items per second,
// so a program can print the ratio of a measured path to its baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name;  // without "/real_time" and such
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rate_[name] = it->second.value;
      seconds_[name] = r.GetAdjustedRealTime();
      wall_[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }
  // Prints measured / baseline of items per second (or of time per
  // iteration with time_ratio) and whether it meets the target.
  void PrintRatio(const std::string& measured, const std::string& baseline, double target,
                  bool time_ratio = false) const {
    const auto& m = time_ratio ? seconds_ : rate_;
    auto a = m.find(measured), b = m.find(baseline);
    if (a == m.end() || b == m.end() || b->second == 0) return;
    const double ratio = a->second / b->second;
    std::printf("%s / %s = %.2f (target %s %.2f): %s\n", measured.c_str(), baseline.c_str(), ratio,
                time_ratio ? "<=" : ">=", target,
                (time_ratio ? ratio <= target : ratio >= target) ? "met" : "NOT MET");
  }

  // Prints a benchmark's items per second divided by `scale` (1e6 for MB/s
  // when items are bytes) against an absolute target.
  void PrintRate(const std::string& name, double at_least, double scale, const char* unit) const {
    auto it = rate_.find(name);
    if (it == rate_.end()) return;
    const double value = it->second / scale;
    std::printf("%s = %.1f %s (target >= %.1f): %s\n", name.c_str(), value, unit, at_least,
                value >= at_least ? "met" : "NOT MET");
  }

  // Prints measured / baseline of the time per iteration, for scale only.
  void PrintBeside(const std::string& measured, const std::string& baseline) const {
    auto a = wall_.find(measured), b = wall_.find(baseline);
    if (a == wall_.end() || b == wall_.end() || b->second == 0) return;
    std::printf("%s takes %.1f times %s\n", measured.c_str(), a->second / b->second,
                baseline.c_str());
  }

  // Prints a benchmark's real time per iteration in milliseconds against an
  // absolute limit.
  void PrintTime(const std::string& name, double at_most_ms) const {
    auto it = wall_.find(name);
    if (it == wall_.end()) return;
    const double ms = it->second * 1e3;
    std::printf("%s = %.3f ms (target <= %.3f ms): %s\n", name.c_str(), ms, at_most_ms,
                ms <= at_most_ms ? "met" : "NOT MET");
  }

 private:
  std::map<std::string, double> rate_, seconds_, wall_;  // wall_: seconds per iteration
};

// The machine may be shared: alternates batches of `batch` calls of the
// measured path and of its baseline for about `ms` milliseconds, so that both
// see the same load, and returns measured time / baseline time. `prepare`,
// when given, runs before each call of the measured path, outside the timing.
inline double PairedTimeRatio(void (*measured)(), void (*baseline)(), int batch, int ms = 800,
                              void (*prepare)() = nullptr) {
  using Clock = std::chrono::steady_clock;
  Clock::duration a{}, b{};
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    Clock::duration prepared{};
    const auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) {
      if (prepare) {
        const auto p0 = Clock::now();
        prepare();
        prepared += Clock::now() - p0;
      }
      measured();
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < batch; ++i) baseline();
    const auto t2 = Clock::now();
    a += t1 - t0 - prepared;
    b += t2 - t1;
  }
  return std::chrono::duration<double>(a).count() / std::chrono::duration<double>(b).count();
}

// Prints a time ratio (measured / baseline, as PairedTimeRatio gives it)
// against its upper target.
inline void ReportTimeRatio(const char* what, double ratio, double target) {
  std::printf("%s: time / baseline = %.2f (target <= %.2f): %s\n", what, ratio, target,
              ratio <= target ? "met" : "NOT MET");
}
