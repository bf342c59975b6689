// Search texts for a company of members: the time for 10,000 and whether it
// grows linearly to 100,000.
#include <string>
#include <vector>

#include "../common/ratio_reporter.h"
#include "records/search_string.h"

namespace {

// Names of two or three characters drawn from a fixed set with polyphones.
std::vector<uiadaptor::CompanyUserData> Members(size_t count) {
  static const char* const kChars[] = {"张", "王", "李", "赵", "长", "行", "乐", "重", "单", "曾",
                                       "明", "华", "伟", "芳", "强", "军", "敏", "静", "丽", "涛"};
  std::vector<uiadaptor::CompanyUserData> members(count);
  for (size_t i = 0; i < count; ++i) {
    auto& m = members[i];
    m.username = std::string(kChars[i % 20]) + kChars[(i / 20) % 20];
    if (i % 3 == 0) m.username += kChars[(i / 400) % 20];
    m.position = "工程师";
    m.phone = "010-" + std::to_string(60000000 + i);
    m.mobile = std::to_string(13800000000ull + i);
  }
  return members;
}

void UserSearchStrings(benchmark::State& state, size_t count) {
  const auto members = Members(count);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& m : members) bytes += util::BuildUserSearchString(m).size();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_UserSearchStrings_10000", UserSearchStrings, 10000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_UserSearchStrings_100000", UserSearchStrings, 100000)
      ->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Linear growth: members per second at 100,000 stay near those at 10,000.
  reporter.PrintRatio("BM_UserSearchStrings_100000", "BM_UserSearchStrings_10000", 0.7);
  benchmark::Shutdown();
  return 0;
}
