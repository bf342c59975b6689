// Painting a 300-control window with the GTK backend's painter (cairo and
// pango, to an off-screen surface) beside filling the same surface with one
// colour, in the same run; target: a frame under 8 ms.
#include <cairo.h>

#include "../common/ratio_reporter.h"
#include "layout300.h"
#include "platform/ui/builder.h"
#include "platform/ui/gtk/cairo_painter.h"
#include "platform/ui/gtk/image_cache.h"
#include "platform/ui/gtk/pango_text.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/ui_log.h"

namespace {

using namespace platform::ui;

// Parsing and layout happen once before the loop, so the timing covers painting alone. The image
// and layout caches also live outside the loop, which lets later frames reuse whatever the first
// one put in them.
void BM_PaintLayout300(benchmark::State& state) {
  gtk::PangoMeasurer measurer;
  // Installed before the tree is built and laid out, so that text is measured with pango from the
  // start.
  InstallMeasurer(&measurer);
  Builder builder("/nonexistent-skin");
  PaintManager pm;
  pm.AttachRoot(builder.CreateFromText(bench_layouts::Layout300(), "bench.xml", &pm));
  pm.SetClientSize(Size{800, 600});
  pm.UpdateLayoutIfNeeded();
  gtk::ImageCache images;
  gtk::LayoutCache layouts;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    gtk::CairoPainter painter(cr, &images, &layouts, "/nonexistent-skin");
    PaintTree(pm, painter, Rect{0, 0, 800, 600});
    cairo_destroy(cr);
    // Finishes any drawing cairo still has pending, so its cost falls inside the timed frame.
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
  // The measurer is a local of this function, so the installed pointer must be cleared before it
  // goes out of scope.
  InstallMeasurer(nullptr);
  state.SetItemsProcessed(state.iterations());
}

// The floor for a frame: the same surface size and format, with a new context and a flush each
// time, but only one fill.
void BM_FillSurface(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PaintLayout300)->UseRealTime();
BENCHMARK(BM_FillSurface)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetLogSink([](LogLevel, const std::string&) {});
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTime("BM_PaintLayout300", 8.0);
  reporter.PrintBeside("BM_PaintLayout300", "BM_FillSurface");
  benchmark::Shutdown();
  return 0;
}
