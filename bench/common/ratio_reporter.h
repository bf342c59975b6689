// A console reporter that also remembers each benchmark's items per second,
// so a program can print the ratio of a measured path to its baseline.
#pragma once

#include <benchmark/benchmark.h>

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

 private:
  std::map<std::string, double> rate_, seconds_;
};
