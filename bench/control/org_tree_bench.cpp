// The organisation tree manager at the size of a large company: a full
// rebuild with its comparison against the tree it replaces (20,000 rows: 500
// departments, persons in 1.3 departments on average), beside building the
// same records into a std::map; and a presence batch of 1,000 users.
// Targets: the rebuild at most 150 ms, the presence batch at most 20 ms.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "bench/control/org_rows.h"
#include "control/ov_org_tree_manager.h"
#include "facade/ov_api.h"

namespace {

using orv::winclient::ui::ctrl::COvOrgTreeManager;

using bench_org::kFirstUid;
using bench_org::kRows;
using bench_org::Organisation;

void NoListener(void*, const std::vector<OrgNodeItem>&, bool) {}

COvAPI& Api() {
  static COvAPI* api = [] {
    auto* a = new COvAPI;
    a->SetOwnUid(1);
    return a;
  }();
  return *api;
}

void BM_StdMapSameRecords(benchmark::State& state) {
  const std::vector<OrgNodeItem> rows = Organisation(0);
  for (auto _ : state) {
    std::map<std::wstring, OrgNodeItem> map;
    for (const OrgNodeItem& row : rows) map.emplace(row.id + L"_" + row.parent_index, row);
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_FullRebuildWithDiff(benchmark::State& state) {
  COvOrgTreeManager manager(Api(), [] { return false; });
  manager.AddListener(nullptr, &NoListener);
  const std::vector<OrgNodeItem> lists[2] = {Organisation(0), Organisation(1)};
  OrganizationChange first{lists[0], true};
  (void)manager.ApplyChange(first);
  int round = 1;
  std::optional<OrganizationChange> change;
  for (auto _ : state) {
    // The caller's copy of the list and the rows handed back are not the manager's work.
    state.PauseTiming();
    change.emplace(OrganizationChange{lists[round++ % 2], true});
    state.ResumeTiming();
    (void)manager.ApplyChange(*change);
    benchmark::DoNotOptimize(*change);
    state.PauseTiming();
    change.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_PresenceBatch(benchmark::State& state) {
  COvOrgTreeManager manager(Api(), [] { return false; });
  manager.AddListener(nullptr, &NoListener);
  OrganizationChange full{Organisation(0), true};
  (void)manager.ApplyChange(full);
  std::vector<UserInfoItem> users(1000);
  for (size_t i = 0; i < users.size(); ++i) {
    users[i].uid = kFirstUid + static_cast<int64_t>(i) * 7;
    users[i].name = L"person";
    users[i].head_icon.small = L"/heads/small.png";
  }
  for (auto _ : state) (void)manager.UpdateUserStatus(users);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(users.size()));
}

BENCHMARK(BM_StdMapSameRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRebuildWithDiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresenceBatch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  FLAGS_minloglevel = google::GLOG_ERROR;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTime("BM_FullRebuildWithDiff", 150.0);
  reporter.PrintBeside("BM_FullRebuildWithDiff", "BM_StdMapSameRecords");
  reporter.PrintTime("BM_PresenceBatch", 20.0);
  benchmark::Shutdown();
  return 0;
}
