// The input box's hand-over of a full message: GetContent plus
// ContentToParts for 5,000 characters with 20 pictures, beside copying the
// same text (the floor of any hand-over) in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "platform/codepage/utf8.h"
#include "platform/image/image.h"
#include "platform/ui/paint_manager.h"
#include "view/im_chat_layout_ui.h"
#include "view/im_rich_edit.h"

namespace {

using namespace orv::winclient::ui::view;
namespace fs = std::filesystem;

// An input box filled to its limits, together with the folder its picture lives in. The process id
// in the folder name keeps parallel runs apart; the two benchmarks build their boxes one after the
// other and can share the name.
struct Box {
  fs::path folder = fs::temp_directory_path() / ("orv-input-bench-" + std::to_string(::getpid()));
  platform::ui::PaintManager pm;
  CIMRichEditUI* box = new CIMRichEditUI;

  Box() {
    fs::create_directories(folder);
    std::vector<uint8_t> px(32 * 32 * 4, 0x80);
    platform::Image picture;
    const std::string file = (folder / "p.png").string();
    // A failure here is just printed and the benchmark goes on. The row stride is 32 pixels of 4
    // bytes, 128 bytes.
    if (!picture.LoadPixels(px.data(), 32, 32, 32 * 4) || !picture.Save(file, platform::kImagePng))
      std::fprintf(stderr, "cannot write the picture %s\n", file.c_str());
    pm.AttachRoot(box);
    box->SetInputFolder(platform::Utf8ToWide((folder / "input").string()));
    // 250 characters, then a picture, twenty times.
    for (int i = 0; i < kInputMaxPictures; ++i) {
      // The - 1 leaves room for the "\r": 249 characters plus the break make 250, and twenty
      // rounds give 5,000.
      box->InsertText(std::wstring(kInputMaxChars / kInputMaxPictures - 1, L'字') + L"\r");
      box->InsertImage(platform::Utf8ToWide(file));
    }
  }
  ~Box() {
    // The box is detached from the paint manager before the folder is deleted.
    pm.AttachRoot(nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Content and parts are new in each pass, so their allocation and release are timed too. Filling
// the box is not.
void BM_ContentToParts(benchmark::State& state) {
  Box b;
  const std::wstring line_break = L"\n";
  for (auto _ : state) {
    RichEditContent content;
    if (!b.box->GetContent(content, false, &line_break)) state.SkipWithError("no content");
    std::vector<CSessionMessagePart> parts;
    CIMRichEditUI::ContentToParts(content, parts);
    benchmark::DoNotOptimize(parts);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CopyText(benchmark::State& state) {
  Box b;
  for (auto _ : state) {
    std::wstring copy = b.box->GetWText();
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ContentToParts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // There is no time target here; the result is the ratio between the two.
  reporter.PrintBeside("BM_ContentToParts", "BM_CopyText");
  benchmark::Shutdown();
  return 0;
}
