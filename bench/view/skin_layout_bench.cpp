// Building a chat window's layouts (SessionWnd.xml with the chat pane's
// ChatLayout.xml and the person card's PerInfoLayout.xml, custom classes as
// plain containers) beside parsing the same three files with Mini-XML alone;
// target: the whole build under 30 ms.
#include <benchmark/benchmark.h>
#include <mxml.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "platform/ui/builder.h"
#include "platform/ui/containers.h"
#include "platform/ui/paint_manager.h"
#include "tests/view/skin_stand_ins.h"

namespace {

namespace pui = platform::ui;

const std::string kSkin = std::string(ORV_BINARY_DIR) + "/skin";
// The order matters: the build takes entry 0 as the window and puts entries 1 and 2 into its chat
// and tab containers.
const char* const kFiles[] = {"SessionWnd.xml", "ChatLayout.xml", "PerInfoLayout.xml"};

pui::Control* StandIns(const std::string& cls) { return orv::testing::MakeStandIn(cls); }

void BM_ParseWithMiniXml(benchmark::State& state) {
  std::vector<std::string> texts;
  // Reading happens before the timed loop, so the baseline holds no file access, only parsing from
  // memory.
  for (const char* f : kFiles) {
    std::ifstream in(kSkin + "/" + f);
    std::stringstream ss;
    ss << in.rdbuf();
    texts.push_back(ss.str());
  }
  for (auto _ : state) {
    for (const std::string& t : texts) {
      mxml_node_t* tree = mxmlLoadString(nullptr, t.c_str(), MXML_OPAQUE_CALLBACK);
      if (!tree) state.SkipWithError("no tree");
      benchmark::DoNotOptimize(tree);
      // Freeing the tree falls inside the timed loop, so each pass costs three parses and three
      // deletions.
      mxmlDelete(tree);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BuildChatWindow(benchmark::State& state) {
  for (auto _ : state) {
    // A new manager and builder for each pass keep either from carrying state into the next;
    // setting them up and destroying them is timed too.
    pui::PaintManager pm;
    pui::Builder builder(kSkin);
    pui::Control* root = builder.Create(kFiles[0], &pm, StandIns);
    if (!root) {
      state.SkipWithError("SessionWnd.xml did not build");
      break;
    }
    pm.AttachRoot(root);
    auto* pane = static_cast<pui::Container*>(pm.FindControl("im_chat_layout"));
    auto* tabs = static_cast<pui::Container*>(pm.FindControl("im_tab_layout"));
    // The sub-layouts need both containers from the window's own layout, and the chain stops at
    // the first failure.
    if (!pane || !tabs || !builder.CreateInto(kFiles[1], pane, StandIns) ||
        !builder.CreateInto(kFiles[2], tabs, StandIns))
      state.SkipWithError("a sub-layout did not build");
    benchmark::DoNotOptimize(pm.FindControl("lb_email"));
  }
  // One item is a whole window, all three layouts together, not one file.
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ParseWithMiniXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildChatWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The reporter has results only after the run, and these strings must match the registered
  // function names.
  reporter.PrintTime("BM_BuildChatWindow", 30.0);
  reporter.PrintBeside("BM_BuildChatWindow", "BM_ParseWithMiniXml");
  benchmark::Shutdown();
  return 0;
}
