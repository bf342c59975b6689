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
#include "control/ov_org_tree_manager.h"
#include "facade/ov_api.h"

namespace {

using orv::winclient::ui::ctrl::COvOrgTreeManager;

constexpr int kDepartments = 500;
constexpr int kTopDepartments = 20;
constexpr int kRows = 20000;
constexpr int64_t kFirstUid = 100000;

// The delivered list: 20 top departments with 24 below each, then persons,
// every third of them in a second department. `round` changes the update
// time (and so the name) of one person in a hundred.
std::vector<OrgNodeItem> Organisation(int round) {
  std::vector<OrgNodeItem> rows;
  rows.reserve(kRows);
  auto add = [&rows](int type, const std::wstring& id, int parent, const std::wstring& name, int64_t time) {
    OrgNodeItem row;
    row.type = type;
    row.id = id;
    row.node_index = std::to_wstring(rows.size());
    row.parent_index = parent < 0 ? L"" : std::to_wstring(parent);
    row.name = name;
    row.update_time = time;
    if (type == ORG_NODE_PERSON) row.icon = L"/heads/small_" + id + L".png";
    rows.push_back(row);
  };
  for (int d = 0; d < kDepartments; ++d)
    add(ORG_NODE_DEPARTMENT, std::to_wstring(1000 + d), d < kTopDepartments ? -1 : d % kTopDepartments,
        L"department " + std::to_wstring(d), 1);
  for (int64_t p = 0; static_cast<int>(rows.size()) < kRows; ++p) {
    const std::wstring uid = std::to_wstring(kFirstUid + p);
    const int64_t time = 1 + (p % 100 == 0 ? round : 0);
    const std::wstring name = L"person " + uid + L" " + std::to_wstring(time);
    add(ORG_NODE_PERSON, uid, static_cast<int>(p % kDepartments), name, time);
    if (p % 10 < 3 && static_cast<int>(rows.size()) < kRows)
      add(ORG_NODE_PERSON, uid, static_cast<int>((p * 7 + 13) % kDepartments), name, time);
  }
  return rows;
}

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
