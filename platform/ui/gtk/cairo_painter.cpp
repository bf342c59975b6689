/*
 * Turns paint calls into cairo drawing on a borrowed context. Fills and borders are drawn
 * directly; images come from the image cache and are scaled whole or as a nine grid; text goes
 * through a layout cache that outlives the single painter, so unchanged labels are not laid out
 * again. Clips are kept on cairo's own state stack, so pushes and pops must balance, and each
 * helper that changes the matrix or the clip restores it before returning.
 */
#include "platform/ui/gtk/cairo_painter.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/gtk/image_cache.h"
#include "platform/ui/gtk/pango_text.h"

namespace platform::ui::gtk {
namespace {

// The colour is 0xAARRGGBB, not premultiplied: 0x80FF0000 becomes red 1.0 with alpha 128/255,
// about 0.5.
void SetColor(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        (argb >> 24) / 255.0);
}

// Radii are cut to half the box, so opposite corners meet at most; a radius of zero gives a plain
// rectangle. Each corner is a unit arc under a scaled matrix, which makes it an ellipse, and
// cairo_arc joins it to the previous one with a straight line. The matrix is restored after each
// arc so that a later stroke keeps an even line width.
void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Without a new sub-path, a line would run from any current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_save(cr);
  cairo_translate(cr, x + w - rx, y + ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, -G_PI / 2, 0);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, x + w - rx, y + h - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, G_PI / 2);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, x + rx, y + h - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, G_PI / 2, G_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, x + rx, y + ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, G_PI, 3 * G_PI / 2);
  cairo_restore(cr);
  cairo_close_path(cr);
}

// Draws the part `src` of the surface scaled into `dst`.
void Blit(cairo_t* cr, cairo_surface_t* s, const Rect& src, const Rect& dst, double alpha) {
  // An empty source would divide by zero below, and an empty target would give a scale cairo
  // cannot invert. The nine grid relies on this to skip cells without area.
  if (src.Width() <= 0 || src.Height() <= 0 || dst.Width() <= 0 || dst.Height() <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, dst.left, dst.top, dst.Width(), dst.Height());
  cairo_clip(cr);
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, static_cast<double>(dst.Width()) / src.Width(), static_cast<double>(dst.Height()) / src.Height());
  // The offset puts the source part's top left corner at the origin, which is now the target's
  // corner.
  cairo_set_source_surface(cr, s, -src.left, -src.top);
  // Scaling samples a little past the surface's edge; padding repeats the edge pixels there
  // instead of blending in transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

}  // namespace

constexpr size_t kMaxLayouts = 4096;  // then the cache starts again

LayoutCache::LayoutCache() : context_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {}

LayoutCache::~LayoutCache() {
  for (auto& l : layouts_) g_object_unref(l.second);
  g_object_unref(context_);
}

void LayoutCache::SetFontOptions(const cairo_font_options_t* options) {
  pango_cairo_context_set_font_options(context_, options);
}

PangoLayout* LayoutCache::Get(const FontSpec& font, std::string_view utf8, int width, uint32_t align,
                              bool end_ellipsis) {
  // All inputs that shape the layout go into the key, the text last. With the separator written as
  // |, width 100, align 1 and an ellipsis add "100|1e|".
  std::string key = font.name;
  key += '\x1f' + std::to_string(font.size) + (font.bold ? "b" : "") + (font.italic ? "i" : "") + '\x1f' +
         std::to_string(width) + '\x1f' + std::to_string(align) + (end_ellipsis ? "e" : "") + '\x1f';
  key.append(utf8.data(), utf8.size());
  auto it = layouts_.find(key);
  if (it != layouts_.end()) return it->second;
  // Emptying the cache releases its layouts, so a pointer from an earlier Get must not be used
  // after a later one.
  if (layouts_.size() >= kMaxLayouts) {
    for (auto& l : layouts_) g_object_unref(l.second);
    layouts_.clear();
  }
  PangoLayout* layout = pango_layout_new(context_);
  PangoFontDescription* d = NewFontDescription(font);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  SetLayoutText(layout, utf8);
  // Pango counts in 1024ths of a pixel: a width of 100 becomes 102400.
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (end_ellipsis) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout, -1);  // one line
  }
  // The two low bits pick the horizontal alignment, and other values mean left. Vertical placement
  // is left to DrawText.
  pango_layout_set_alignment(layout, (align & 3) == kAlignCenter  ? PANGO_ALIGN_CENTER
                                     : (align & 3) == kAlignRight ? PANGO_ALIGN_RIGHT
                                                                  : PANGO_ALIGN_LEFT);
  layouts_.emplace(std::move(key), layout);
  return layout;
}

// The pointers are borrowed and must outlive the painter. Images may be null, and then no image is
// drawn; layouts may not, as DrawText uses it unchecked.
CairoPainter::CairoPainter(cairo_t* cr, ImageCache* images, LayoutCache* layouts, std::string skin_folder,
                           TextSink sink)
    : cr_(cr), images_(images), layouts_(layouts), skin_folder_(std::move(skin_folder)), sink_(std::move(sink)) {}

void CairoPainter::FillRect(const Rect& r, uint32_t argb) {
  SetColor(cr_, argb);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  cairo_fill(cr_);
}

// Cairo centres a stroke on its path, so the path is moved in by half the size to keep the border
// inside r. For a 100 by 40 box at 0,0 and size 2, the path starts at 1,1 and measures 98 by 38.
// The round size is a full corner ellipse, halved here into radii.
void CairoPainter::DrawBorder(const Rect& r, uint32_t argb, int size, Size round) {
  if (size <= 0) return;
  SetColor(cr_, argb);
  cairo_set_line_width(cr_, size);
  const double inset = size / 2.0;
  RoundRectPath(cr_, r.left + inset, r.top + inset, r.Width() - size, r.Height() - size, round.cx / 2.0,
                round.cy / 2.0);
  cairo_stroke(cr_);
}

void CairoPainter::DrawImage(const Rect& dest, const ImageSpec& image) {
  cairo_surface_t* s = images_ ? images_->Get(skin_folder_, image.file) : nullptr;
  if (!s) return;  // drawn without it; the cache logged why
  const int iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
  Rect src = image.has_source ? image.source : Rect{0, 0, iw, ih};
  src.right = std::min(src.right, iw);
  src.bottom = std::min(src.bottom, ih);
  Rect dst = dest;
  // The image's own target is relative to dest: with dest.left 10, a span of 5 to 25 lands on 15
  // to 35.
  if (image.has_dest)
    dst = Rect{dest.left + image.dest.left, dest.top + image.dest.top, dest.left + image.dest.right,
               dest.top + image.dest.bottom};
  const double alpha = std::clamp(image.fade, 0, 255) / 255.0;
  const Rect& c = image.corner;
  if (c.left <= 0 && c.top <= 0 && c.right <= 0 && c.bottom <= 0) {
    Blit(cr_, s, src, dst, alpha);
    return;
  }
  // Nine grid: corners keep their size, edges stretch one way, the middle both.
  const int sx[4] = {src.left, src.left + c.left, src.right - c.right, src.right};
  const int sy[4] = {src.top, src.top + c.top, src.bottom - c.bottom, src.bottom};
  const int dx[4] = {dst.left, dst.left + c.left, dst.right - c.right, dst.right};
  const int dy[4] = {dst.top, dst.top + c.top, dst.bottom - c.bottom, dst.bottom};
  // With side corners of 8, a source 32 wide is cut at 0, 8, 24, 32 and a target 100 wide at 0, 8,
  // 92, 100, so the middle 16 pixels stretch to 84. If the target is narrower than both corners,
  // the middle span turns negative and Blit skips it.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      Blit(cr_, s, Rect{sx[col], sy[row], sx[col + 1], sy[row + 1]}, Rect{dx[col], dy[row], dx[col + 1], dy[row + 1]},
           alpha);
}

void CairoPainter::DrawText(const Rect& r, const FontSpec& font, std::string_view utf8, uint32_t argb, uint32_t align,
                            bool end_ellipsis) {
  if (r.Width() <= 0 || r.Height() <= 0 || utf8.empty()) return;
  PangoLayout* layout = layouts_->Get(font, utf8, r.Width(), align, end_ellipsis);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  int y = r.top;
  // Bottom wins over centre when both are set. Centred text taller than the box starts above it:
  // height 30 in a box of 20 gives top - 5, and the clip cuts both ends.
  if (align & kAlignBottom) y = r.bottom - th;
  else if (align & kAlignVCenter) y = r.top + (r.Height() - th) / 2;
  cairo_save(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  cairo_clip(cr_);
  SetColor(cr_, argb | 0xFF000000u);  // text is drawn opaque, as the skins expect
  cairo_move_to(cr_, r.left, y);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  if (sink_) sink_(DrawnText{r, std::string(utf8), pango_layout_get_unknown_glyphs_count(layout)});
}

// The new clip is intersected with the current one, so nested clips can only shrink. The saved
// state stays open until the matching PopClip.
void CairoPainter::PushClip(const Rect& r) {
  cairo_save(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  cairo_clip(cr_);
}

void CairoPainter::PopClip() { cairo_restore(cr_); }

}  // namespace platform::ui::gtk
