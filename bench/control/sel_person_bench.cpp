// The member picker filled with a large company's organisation (20,000 rows
// collected from the tree manager, then the preselection) beside handing the
// same rows to a tree control alone; target: within 1.5x.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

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

void BM_TreeControlAlone(benchmark::State& state) {
  std::vector<OrgNodeItem> nodes;
  COvOrgTreeManager::GetInstance().CollectAllItems(nodes);
  for (auto _ : state) {
    state.PauseTiming();
    auto pm = std::make_unique<pui::PaintManager>();
    auto* tree = new CIMTreeUI;
    pm->AttachRoot(tree);
    state.ResumeTiming();
    tree->UpdateNodes(nodes, false);
    benchmark::DoNotOptimize(tree->GetCount());
    state.PauseTiming();
    if (tree->NodeCount() != nodes.size()) state.SkipWithError("nodes missing");
    pm.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
}

void BM_PickerFilled(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto picker = std::make_unique<COvSelPersonWnd>();
    if (!picker->Create(0)) {
      state.SkipWithError("no window");
      return;
    }
    picker->SetContextId(bench_org::kFirstUid + 7);
    picker->SetSessionType(1);
    state.ResumeTiming();
    picker->StartInit(false);  // Init on this (UI) thread
    state.PauseTiming();
    auto* view = dynamic_cast<orv::winclient::ui::view::CXMLWnd*>(pui::Window::FromHandle(picker->GetHWND()));
    auto* tree = view ? view->Find<CIMTreeUI>("imtree_organization") : nullptr;
    if (!tree || tree->NodeCount() != static_cast<size_t>(bench_org::kRows)) state.SkipWithError("nodes missing");
    picker.reset();
    (void)pui::Settle(1000);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * bench_org::kRows);
}

BENCHMARK(BM_TreeControlAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerFilled)->Unit(benchmark::kMillisecond);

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
  benchmark::Shutdown();
  return 0;
}
