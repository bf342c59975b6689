#pragma once
// The painter of the GTK backend: draws a control tree with cairo and pango
// (colours, nine-grid images with fade, round borders, plain text with
// alignment and end ellipsis). Each drawn text's count of glyphs no font
// had goes to the text sink, so tests and the trace see missing faces.
#include <cairo.h>

#include <functional>
#include <string>
#include <unordered_map>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

#include "platform/ui/render.h"

namespace platform::ui::gtk {

class ImageCache;

struct DrawnText {
  Rect rect;
  std::string text;
  int unknown_glyphs = 0;
};
using TextSink = std::function<void(const DrawnText&)>;

// Laid-out texts kept between frames (most labels do not change from one
// frame to the next), keyed by font, box and text. UI thread only.
class LayoutCache {
 public:
  LayoutCache();
  ~LayoutCache();
  LayoutCache(const LayoutCache&) = delete;
  LayoutCache& operator=(const LayoutCache&) = delete;
  // The screen's antialiasing and hinting (null: cairo's defaults). The
  // layouts keep one context, so the surface drawn on does not relayout them.
  void SetFontOptions(const cairo_font_options_t* options);
  // The layout for these inputs, made on first use; the cache owns it.
  PangoLayout* Get(const FontSpec& font, std::string_view utf8, int width, uint32_t align,
                   bool end_ellipsis);
  size_t Size() const { return layouts_.size(); }

 private:
  PangoContext* context_;
  std::unordered_map<std::string, PangoLayout*> layouts_;
};

class CairoPainter : public Painter {
 public:
  // Draws on `cr` (client coordinates); images resolve against `skin_folder`;
  // texts are laid out through `layouts`.
  CairoPainter(cairo_t* cr, ImageCache* images, LayoutCache* layouts, std::string skin_folder,
               TextSink sink = TextSink());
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
  LayoutCache* layouts_;
  std::string skin_folder_;
  TextSink sink_;
};

}  // namespace platform::ui::gtk
