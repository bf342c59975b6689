// Batch updates of the keyed controls, each beside a plain container doing
// the same amount of keyed work in the same run:
//   the organisation tree from empty with 10,000 persons under 500
//   departments (target under 300 ms), and a batch of 100 changed nodes into
//   that tree (under 5 ms), beside std::map inserts of the same keys;
//   the session list from empty with 2,000 rows and the sort (under 20 ms),
//   and a 20-row batch into it (under 1 ms), beside std::stable_sort of
//   2,000 records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "platform/ui/paint_manager.h"
#include "view/im_list_ui.h"
#include "view/im_tree_ui.h"

namespace {

namespace pui = platform::ui;
using orv::winclient::ui::view::CIMListUI;
using orv::winclient::ui::view::CIMTreeUI;

// The persons divide evenly: 10,000 over 500 departments is 20 in each. With the company that
// makes 1 + 500 + 10,000 = 10,501 nodes, the count the tree is checked against.
constexpr int kDepartments = 500;
constexpr int kPersons = 10000;

// A company, its departments, then the persons spread over the departments
// in turn (so every insert lands inside the list, not at its end).
const std::vector<OrgNodeItem>& Organisation() {
  // Built once, on first use, and kept until the program ends, so the maps below can hold pointers
  // to its items.
  static const std::vector<OrgNodeItem> items = [] {
    std::vector<OrgNodeItem> v;
    OrgNodeItem company;
    company.node_index = L"1";
    company.type = ORG_NODE_COMPANY;
    company.company_flag = 1;
    company.name = L"公司";
    company.change_kind = 4;
    v.push_back(company);
    for (int d = 0; d < kDepartments; ++d) {
      OrgNodeItem dept;
      dept.node_index = std::to_wstring(2 + d);
      dept.parent_index = L"1";
      dept.type = ORG_NODE_DEPARTMENT;
      dept.name = L"部门" + std::to_wstring(d);
      dept.change_kind = 4;
      v.push_back(dept);
    }
    for (int p = 0; p < kPersons; ++p) {
      OrgNodeItem person;
      // Person keys run from "10000" to "19999" and so cannot meet the departments' "2" to "501".
      // The parent follows from the remainder: p = 0 and p = 500 both give "2", p = 501 gives "3".
      person.node_index = std::to_wstring(10000 + p);
      person.parent_index = std::to_wstring(2 + p % kDepartments);
      person.type = ORG_NODE_PERSON;
      person.name = L"同事" + std::to_wstring(p);
      person.icon = L"headicon/default.png";
      person.change_kind = 4;
      v.push_back(person);
    }
    return v;
  }();
  return items;
}

// Copies of a hundred persons with their old keys and an icon that depends on the round, so a
// batch updates nodes already present and adds none.
std::vector<OrgNodeItem> ChangedNodes(int round) {
  std::vector<OrgNodeItem> batch;
  const std::vector<OrgNodeItem>& all = Organisation();
  for (int i = 0; i < 100; ++i) {
    // Index 0 is the company and 1 to 500 the departments, so persons start at 501. The step of 97
    // reaches 99 * 97 = 9,603, below kPersons, so no person comes twice in a batch. Round 1 takes
    // persons 1, 98, 195 and so on.
    OrgNodeItem item = all[1 + kDepartments + (i * 97 + round) % kPersons];
    item.icon = (round & 1) ? L"file='headicon/default.png' fade='80'" : L"headicon/default.png";
    batch.push_back(item);
  }
  return batch;
}

// The map is local to the loop body, so its destruction is timed along with the inserts.
void BM_MapInsertOrganisationKeys(benchmark::State& state) {
  for (auto _ : state) {
    std::map<std::wstring, const OrgNodeItem*> m;
    for (const OrgNodeItem& item : Organisation()) m.emplace(item.node_index, &item);
    benchmark::DoNotOptimize(m.size());
  }
}

void BM_TreeFromEmpty(benchmark::State& state) {
  for (auto _ : state) {
    // Making and attaching the tree stays out of the time; a new tree per pass keeps the start
    // empty.
    state.PauseTiming();
    auto pm = std::make_unique<pui::PaintManager>();
    auto* tree = new CIMTreeUI;
    pm->AttachRoot(tree);
    state.ResumeTiming();
    tree->UpdateNodes(Organisation(), false);
    benchmark::DoNotOptimize(tree->GetCount());
    state.PauseTiming();
    // The check uses the tree, so it comes before the paint manager is released.
    if (tree->NodeCount() != Organisation().size()) state.SkipWithError("nodes missing");
    pm.reset();
    // The timer has to run again when the body ends, because the benchmark loop stops it itself
    // after the last pass.
    state.ResumeTiming();
  }
}

void BM_MapInsert100Keys(benchmark::State& state) {
  std::map<std::wstring, const OrgNodeItem*> m;
  for (const OrgNodeItem& item : Organisation()) m.emplace(item.node_index, &item);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<OrgNodeItem> batch = ChangedNodes(++round);
    state.ResumeTiming();
    // These keys are already in the map, so this overwrites values and the size stays at 10,501.
    for (const OrgNodeItem& item : batch) m[item.node_index] = &item;
    benchmark::DoNotOptimize(m.size());
  }
}

void BM_TreeBatchOf100(benchmark::State& state) {
  pui::PaintManager pm;
  auto* tree = new CIMTreeUI;
  pm.AttachRoot(tree);
  // The full load happens once, before the loop, so the passes time just the batches into a filled
  // tree.
  tree->UpdateNodes(Organisation(), false);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<OrgNodeItem> batch = ChangedNodes(++round);
    state.ResumeTiming();
    tree->UpdateNodes(batch, false);
  }
}

std::vector<CRecentSessionItem> Sessions(int n, int round) {
  std::vector<CRecentSessionItem> v;
  for (int i = 0; i < n; ++i) {
    CRecentSessionItem item;
    // 7919 shares no factor with 2000, so 2,000 rows get 2,000 different keys. A later round's
    // keys are also below 2000 and therefore name rows the full list already has: round 1 starts
    // with "1_13" and "1_1932".
    item.key = L"1_" + std::to_wstring((i * 7919 + round * 13) % 2000);
    item.title = L"会话 " + item.key;
    item.preview = L"最后一条消息";
    item.time_text = L"10:00";
    // The times are scattered, so the rows arrive unsorted, and the + 1 keeps them above zero. In
    // round 0 the first rows get 1, 4730 and 9459.
    item.time = static_cast<uint64_t>((i * 104729 + round) % 100000) + 1;
    item.unread = i % 5;
    item.stay_on_top = i % 50 == 0 ? 1 : 0;
    item.icons = {L"headicon/default.png"};
    v.push_back(item);
  }
  return v;
}

// The sort fields of a session row, with the key carried along so that moving a record also moves
// a string.
struct Record {
  bool stuck;
  uint64_t time;
  std::wstring key;
};

void BM_StableSort2000Records(benchmark::State& state) {
  std::vector<Record> base;
  for (const CRecentSessionItem& s : Sessions(2000, 0)) base.push_back({s.stay_on_top == 1, s.time, s.key});
  for (auto _ : state) {
    // The sort works in place, so each pass needs a fresh unsorted copy; the copying is part of
    // the measured time.
    std::vector<Record> v = base;
    std::stable_sort(v.begin(), v.end(), [](const Record& a, const Record& b) {
      // Rows that stay on top come first, whatever their time; within either group the newest
      // leads.
      if (a.stuck != b.stuck) return a.stuck;
      return a.time > b.time;
    });
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_ListFromEmpty(benchmark::State& state) {
  const std::vector<CRecentSessionItem> items = Sessions(2000, 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto pm = std::make_unique<pui::PaintManager>();
    auto* list = new CIMListUI;
    pm->AttachRoot(list);
    state.ResumeTiming();
    list->UpdateItems(items, false);
    state.PauseTiming();
    // This count holds because the 2,000 keys are all different.
    if (list->GetCount() != 2000) state.SkipWithError("rows missing");
    pm.reset();
    state.ResumeTiming();
  }
}

void BM_ListBatchOf20(benchmark::State& state) {
  pui::PaintManager pm;
  auto* list = new CIMListUI;
  pm.AttachRoot(list);
  list->UpdateItems(Sessions(2000, 0), false);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<CRecentSessionItem> batch = Sessions(20, ++round);
    state.ResumeTiming();
    list->UpdateItems(batch, false);
  }
}

BENCHMARK(BM_MapInsertOrganisationKeys)->Unit(benchmark::kMillisecond);
// The pass count is fixed here, since the paused set-up would not count towards the time the
// library uses to choose one.
BENCHMARK(BM_TreeFromEmpty)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MapInsert100Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBatchOf100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSort2000Records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFromEmpty)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ListBatchOf20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The reporter collects results during the run, so printing has to follow it. The number is the
  // target in milliseconds.
  reporter.PrintTime("BM_TreeFromEmpty", 300.0);
  reporter.PrintBeside("BM_TreeFromEmpty", "BM_MapInsertOrganisationKeys");
  reporter.PrintTime("BM_TreeBatchOf100", 5.0);
  reporter.PrintBeside("BM_TreeBatchOf100", "BM_MapInsert100Keys");
  reporter.PrintTime("BM_ListFromEmpty", 20.0);
  reporter.PrintBeside("BM_ListFromEmpty", "BM_StableSort2000Records");
  reporter.PrintTime("BM_ListBatchOf20", 1.0);
  // The 20-row batch is set beside a sort of the whole 2,000 records, not of 20.
  reporter.PrintBeside("BM_ListBatchOf20", "BM_StableSort2000Records");
  benchmark::Shutdown();
  return 0;
}
