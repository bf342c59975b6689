// Thumbnail of a 3000x2000 JPEG to 1280 px wide through CImageFile, beside
// `gm convert -resize 1280x` of the same file in the same run.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/image_file.h"
#include "platform/image/image.h"
#include "ratio_reporter.h"
#include "bench_dir.h"

// main draws a synthetic picture and saves it as src.jpg in a temporary folder, and both
// benchmarks shrink that file to their own output there. One works in this process through
// CImageFile; the other starts the gm program for every iteration, so its time includes launching
// a process. The ratio of their times is printed at the end.
extern char** environ;

namespace {

std::string g_dir;

std::string Path(const char* name) { return g_dir + "/" + name; }

// A photo-like source: smooth gradients with noise, so the JPEG is not trivial.
bool MakeSource() {
  const unsigned w = 3000, h = 2000;
  // The product is widened to size_t before multiplying; the buffer takes 24,000,000 bytes, four
  // for each pixel.
  std::vector<uint8_t> px(size_t{w} * h * 4);
  std::mt19937 rng(7);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      const unsigned n = rng() & 31;
      // The sums stay within a byte: at x = 2999 the gradient is 199, and noise of at most 31
      // brings it to 230. The same n goes into all three channels, so the noise changes brightness
      // more than colour.
      p[0] = static_cast<uint8_t>((x * 200 / w) + n);
      p[1] = static_cast<uint8_t>((y * 200 / h) + n);
      p[2] = static_cast<uint8_t>(((x + y) * 100 / (w + h)) + n);
      p[3] = 255;
    }
  platform::Image img;
  img.SetJpegQuality(90);
  return img.LoadPixels(px.data(), w, h, size_t{w} * 4) && img.Save(Path("src.jpg"), platform::kImageJpeg);
}

void BM_ImageFileThumbnail(benchmark::State& state) {
  for (auto _ : state) {
    CImageFile img;
    if (!img.Load(std::filesystem::path(Path("src.jpg")).wstring()) ||
        !img.SaveThumbnail(1280, std::filesystem::path(Path("ours.jpg")).wstring(), true, true)) {
      state.SkipWithError("thumbnail failed");
      return;
    }
  }
}

void BM_GmConvertResize(benchmark::State& state) {
  std::vector<std::string> args = {"gm", "convert", Path("src.jpg"), "-resize", "1280x", Path("gm.jpg")};
  std::vector<char*> argv;
  // These pointers lead into the strings in args, so args must stay unchanged while argv is in
  // use. The closing null marks the end of the list for posix_spawnp.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    // posix_spawnp returns an error number rather than -1, hence the test against 0. The wait
    // keeps the child's whole run inside the iteration, and a signal or a nonzero exit code counts
    // as failure.
    if (posix_spawnp(&pid, "gm", nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("gm convert failed");
      return;
    }
  }
}

// Wall time is needed for a fair comparison, because the work of the gm child does not show in
// this process's own CPU time.
BENCHMARK(BM_ImageFileThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GmConvertResize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = MakeBenchDir("bench_image");
  if (g_dir.empty()) return 1;
  int rc = 0;
  if (MakeSource()) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // This is a ratio of times, so lower is better: the thumbnail may take up to 1.2 times as long
    // as gm.
    reporter.PrintRatio("BM_ImageFileThumbnail", "BM_GmConvertResize", 1.2, /*time_ratio=*/true);
  } else {
    rc = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return rc;
}
