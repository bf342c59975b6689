#pragma once
// The painter of the GTK backend: draws a control tree with cairo and pango
// (colours, nine-grid images with fade, round borders, plain text with
// alignment and end ellipsis). Each drawn text's count of glyphs no font
// had goes to the text sink, so tests and the trace see missing faces.
#include <cairo.h>

#include <functional>
#include <string>

#include "platform/ui/render.h"

namespace platform::ui::gtk {

class ImageCache;

struct DrawnText {
  Rect rect;
  std::string text;
  int unknown_glyphs = 0;
};
using TextSink = std::function<void(const DrawnText&)>;

class CairoPainter : public Painter {
 public:
  // Draws on `cr` (client coordinates); images resolve against `skin_folder`.
  CairoPainter(cairo_t* cr, ImageCache* images, std::string skin_folder, TextSink sink = TextSink());
  void FillRect(const Rect& r, uint32_t argb) override;
  void DrawBorder(const Rect& r, uint32_t argb, int size, Size round) override;
  void DrawImage(const Rect& dest, const ImageSpec& image) override;
  void DrawText(const Rect& r, const FontSpec& font, std::string_view utf8, uint32_t argb, uint32_t align,
                bool end_ellipsis) override;
  void PushClip(const Rect& r) override;
  void PopClip() override;

 private:
  cairo_t* cr_;
  ImageCache* images_;
  std::string skin_folder_;
  TextSink sink_;
};

}  // namespace platform::ui::gtk
