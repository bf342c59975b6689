// The skin toolkit's two costs that grow with a layout: building a
// 300-control layout beside parsing the same text with Mini-XML alone
// (target: within 3x), and FindControl over 5,000 controls beside an
// std::unordered_map of the same names.
#include <mxml.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "../common/ratio_reporter.h"
#include "layout300.h"
#include "platform/ui/builder.h"
#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_log.h"

namespace {

using namespace platform::ui;

// Built on the first call and kept, so both parsing benchmarks read the same text and later passes
// don't pay for making it.
const std::string& Text() {
  static const std::string text = bench_layouts::Layout300();
  return text;
}

// The builder is shared by all passes, but each pass gets a new PaintManager, whose destruction at
// the end of the pass is timed too. Layout is included as well as parsing.
void BM_BuildLayout300(benchmark::State& state) {
  Builder builder("/nonexistent-skin");
  for (auto _ : state) {
    PaintManager pm;
    Control* root = builder.CreateFromText(Text(), "bench.xml", &pm);
    pm.AttachRoot(root);
    pm.SetClientSize(Size{800, 600});
    pm.UpdateLayoutIfNeeded();
    benchmark::DoNotOptimize(root);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MiniXmlParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    // The parsed nodes hang under this element, so the single mxmlDelete below frees the whole
    // tree.
    mxml_node_t* top = mxmlNewElement(MXML_NO_PARENT, "top");
    mxmlLoadString(top, Text().c_str(), MXML_OPAQUE_CALLBACK);
    benchmark::DoNotOptimize(top);
    mxmlDelete(top);
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr int kControls = 5000;

std::vector<std::string> Names() {
  std::vector<std::string> names;
  // Scatters the numbers instead of counting up: i = 1 gives 7919, and i = 13 gives 102947 %
  // 100003 = 2944. As 100003 is prime and i stays below it, no name repeats; the largest product,
  // about 39.6 million, fits in an int.
  for (int i = 0; i < kControls; ++i) names.push_back("control_name_" + std::to_string(i * 7919 % 100003));
  return names;
}

void BM_FindControl5000(benchmark::State& state) {
  const std::vector<std::string> names = Names();
  PaintManager pm;
  auto* root = new VerticalLayout();
  for (const std::string& n : names) {
    auto* c = new Label();
    c->SetName(n);
    root->Add(c);
  }
  // Attached only once all 5,000 labels are in, so the timed loop works on a finished tree.
  pm.AttachRoot(root);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pm.FindControl(names[i]));
    // Steps through the names in turn and wraps at the end, so lookups cover the whole tree rather
    // than one spot.
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UnorderedMap5000(benchmark::State& state) {
  const std::vector<std::string> names = Names();
  // Sized once and never grown, because the map keeps pointers to its elements.
  std::vector<Label> controls(names.size());
  std::unordered_map<std::string, Control*> map;
  for (size_t k = 0; k < names.size(); ++k) map.emplace(names[k], &controls[k]);
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(names[i]);
    benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BuildLayout300);
BENCHMARK(BM_MiniXmlParseOnly);
BENCHMARK(BM_FindControl5000);
BENCHMARK(BM_UnorderedMap5000);

}  // namespace

int main(int argc, char** argv) {
  SetLogSink([](LogLevel, const std::string&) {});
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The last argument makes this a limit on time instead of a floor on rate: building may take up
  // to three times as long as parsing, and FindControl up to twice as long as the map.
  reporter.PrintRatio("BM_BuildLayout300", "BM_MiniXmlParseOnly", 3.0, true);
  reporter.PrintRatio("BM_FindControl5000", "BM_UnorderedMap5000", 2.0, true);
  benchmark::Shutdown();
  return 0;
}
