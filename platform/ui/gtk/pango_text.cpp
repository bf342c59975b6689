#include "platform/ui/gtk/pango_text.h"

#include <pango/pangocairo.h>

#include <string>

namespace platform::ui::gtk {

PangoFontDescription* NewFontDescription(const FontSpec& font) {
  PangoFontDescription* d = pango_font_description_new();
  // "default" and the skin's Windows face names find the same CJK face;
  // fontconfig supplies the rest (emoji) glyph by glyph.
  std::string family = font.name.empty() || font.name == "default" ? "Noto Sans CJK SC" : font.name;
  family += ",Noto Sans CJK SC,Noto Color Emoji,sans-serif";
  pango_font_description_set_family(d, family.c_str());
  pango_font_description_set_absolute_size(d, (font.size > 0 ? font.size : 12) * PANGO_SCALE);
  pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

void SetLayoutText(PangoLayout* layout, std::string_view utf8) {
  // Text from peers may be malformed: pango takes only valid UTF-8.
  gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
  pango_layout_set_text(layout, valid, -1);
  g_free(valid);
}

PangoMeasurer::PangoMeasurer()
    : context_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {}

PangoMeasurer::~PangoMeasurer() { g_object_unref(context_); }

Size PangoMeasurer::Measure(const FontSpec& font, std::string_view utf8) const {
  std::lock_guard<std::mutex> lock(mu_);
  PangoLayout* layout = pango_layout_new(context_);
  PangoFontDescription* d = NewFontDescription(font);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  SetLayoutText(layout, utf8);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return Size{w, h};
}

}  // namespace platform::ui::gtk
