// The rich edit's model beside the plainest work on the same text: typing
// 10,000 characters one at a time with undo recording beside appending them
// to a std::wstring (target: the whole run under 100 ms); reading the text
// and the object list of 5,000 characters with 20 pictures beside a copy of
// the string.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/common/ratio_reporter.h"
#include "platform/ui/rich_edit.h"

namespace {

using platform::ui::EmbeddedPicture;
using platform::ui::RichEdit;

constexpr int kTyped = 10000;

wchar_t CharAt(int i) { return static_cast<wchar_t>(L'a' + i % 26); }

void BM_AppendChars(benchmark::State& state) {
  for (auto _ : state) {
    std::wstring s;
    for (int i = 0; i < kTyped; ++i) s += CharAt(i);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}

void BM_TypeChars(benchmark::State& state) {
  for (auto _ : state) {
    RichEdit edit;
    edit.SetLimitText(0);
    for (int i = 0; i < kTyped; ++i) {
      edit.TypeChar(CharAt(i));
      if (i % 50 == 49) edit.BreakTypingRun();  // a pause in typing: a new undo step
    }
    benchmark::DoNotOptimize(edit.GetWText().data());
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}

RichEdit& WithPictures() {
  static RichEdit* edit = [] {
    auto* e = new RichEdit();
    for (int i = 0; i < 5000 - 20; ++i) {
      e->TypeChar(CharAt(i));
      if (i % 249 == 0) e->InsertObject(std::make_shared<EmbeddedPicture>("/p.png", platform::ui::Size{20, 20}, false));
    }
    return e;
  }();
  return *edit;
}

void BM_CopyString(benchmark::State& state) {
  const std::wstring text = WithPictures().GetWText();
  for (auto _ : state) {
    std::wstring copy = text;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TextAndObjects(benchmark::State& state) {
  RichEdit& edit = WithPictures();
  for (auto _ : state) {
    std::wstring copy = edit.GetWText();
    auto objects = edit.GetObjects();
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(objects.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_AppendChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyString);
BENCHMARK(BM_TextAndObjects);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTime("BM_TypeChars", 100.0);
  reporter.PrintBeside("BM_TypeChars", "BM_AppendChars");
  reporter.PrintBeside("BM_TextAndObjects", "BM_CopyString");
  std::printf("objects: %d in %d units\n", WithPictures().ObjectCount(), WithPictures().GetTextLength());
  benchmark::Shutdown();
  return 0;
}
