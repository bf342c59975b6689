// The member picker filled with a large company's organisation (20,000 rows
// collected from the tree manager, then the preselection) beside handing the
// same rows to a tree control alone; target: within 1.5x. The fills are
// also timed in turns, so that a changing load on a shared machine falls on
// both alike.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "bench/control/org_rows.h"
#include "control/ov_org_tree_manager.h"
#include "control/ov_sel_person_wnd.h"
#include "facade/ov_api.h"
#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/window.h"
#include "view/im_tree_ui.h"
#include "view/xml_wnd.h"

namespace {

namespace pui = platform::ui;
using orv::winclient::ui::ctrl::COvOrgTreeManager;
using orv::winclient::ui::ctrl::COvSelPersonWnd;
using orv::winclient::ui::view::CIMTreeUI;

using Clock = std::chrono::steady_clock;

// The same rows into a tree control alone; the fill's time, or a negative
// one when rows are missing.
double TreeFill(const std::vector<OrgNodeItem>& nodes) {
  auto pm = std::make_unique<pui::PaintManager>();
  auto* tree = new CIMTreeUI;
  pm->AttachRoot(tree);
  const auto start = Clock::now();
  tree->UpdateNodes(nodes, false);
  benchmark::DoNotOptimize(tree->GetCount());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return tree->NodeCount() == nodes.size() ? seconds : -1;
}

// The picker filled by its Init (collecting the rows included); as above.
double PickerFill() {
  auto picker = std::make_unique<COvSelPersonWnd>();
  if (!picker->Create(0)) return -1;
  picker->SetContextId(bench_org::kFirstUid + 7);
  picker->SetSessionType(1);
  const auto start = Clock::now();
  picker->StartInit(false);  // Init on this (UI) thread
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  auto* view = dynamic_cast<orv::winclient::ui::view::CXMLWnd*>(pui::Window::FromHandle(picker->GetHWND()));
  auto* tree = view ? view->Find<CIMTreeUI>("imtree_organization") : nullptr;
  const bool whole = tree && tree->NodeCount() == static_cast<size_t>(bench_org::kRows);
  picker.reset();
  (void)pui::Settle(1000);
  return whole ? seconds : -1;
}

std::vector<OrgNodeItem>& Nodes() {
  static std::vector<OrgNodeItem> nodes = [] {
    std::vector<OrgNodeItem> all;
    COvOrgTreeManager::GetInstance().CollectAllItems(all);
    return all;
  }();
  return nodes;
}

template <double (*Fill)()>
void Measure(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = Fill();
    if (seconds < 0) {
      state.SkipWithError("nodes missing");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * bench_org::kRows);
}

double TreeFillOfAll() { return TreeFill(Nodes()); }

void BM_TreeControlAlone(benchmark::State& state) { Measure<&TreeFillOfAll>(state); }
void BM_PickerFilled(benchmark::State& state) { Measure<&PickerFill>(state); }

BENCHMARK(BM_TreeControlAlone)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerFilled)->UseManualTime()->Unit(benchmark::kMillisecond);

// On a shared machine the two runs above may see different loads: the fills
// again, one of each in turn, and the ratio of their summed times.
double PairedFillRatio(int rounds) {
  double picker = 0, tree = 0;
  for (int i = 0; i < rounds; ++i) {
    tree += TreeFillOfAll();
    picker += PickerFill();
  }
  return picker / tree;
}

}  // namespace

int main(int argc, char** argv) {
  FLAGS_minloglevel = google::GLOG_ERROR;
  pui::InstallBackend(&pui::DefaultHeadlessBackend());
  pui::SetResourcePath(std::string(ORV_BINARY_DIR) + "/skin");
  COvAPI::GetInstance().SetOwnUid(static_cast<int>(bench_org::kFirstUid));
  OrganizationChange organisation{bench_org::Organisation(0), true};
  if (COvOrgTreeManager::GetInstance().ApplyChange(organisation) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_PickerFilled", "BM_TreeControlAlone", 1.5, true);
  ReportTimeRatio("picker fill, paired with the tree alone (8 rounds)", PairedFillRatio(8), 1.5);
  benchmark::Shutdown();
  return 0;
}
