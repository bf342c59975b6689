/*
 * Turns the hexadecimal text of an emoji into code points, settles its emoji form and draws it
 * fitted into a square Cairo surface. The path is DecodeHexUtf8, WithEmojiPresentation,
 * EncodeUtf8, then DrawEmoji. Pango may substitute another font for the one requested, so
 * DrawEmoji records the families used and the unknown glyphs, and its return value tells only
 * whether there was ink. It adds to the DrawResult without resetting it, so each drawing needs a
 * fresh one.
 */
#include "emoji_draw.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace skin_images {

bool DecodeHexUtf8(const std::string& hex, std::vector<char32_t>* out) {
  if (hex.empty() || hex.size() % 2) return false;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    // Only uppercase digits pass. The check also keeps std::stoi from throwing on other text.
    if (pair.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
    bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
  }
  out->clear();
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The top bits of the lead byte give the sequence length: 0xF0 >> 3 is 30, so four bytes. A
    // continuation byte in this place, such as 0x9F, matches no case and gives 0.
    const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c >> 6) != 2) return false;
      // Each continuation byte adds six bits: F0 9F 98 84 contributes 0, 0x1F, 0x18 and 0x04,
      // which make 0x1F604. A failure in a later character leaves the earlier ones in `out`.
      cp = (cp << 6) | (c & 0x3F);
    }
    out->push_back(cp);
    i += n;
  }
  return !out->empty();
}

std::vector<char32_t> WithEmojiPresentation(const std::vector<char32_t>& cps) {
  constexpr char32_t kVs16 = 0xFE0F, kKeycap = 0x20E3;
  std::vector<char32_t> out;
  const bool has_vs16 = std::find(cps.begin(), cps.end(), kVs16) != cps.end();
  for (char32_t cp : cps) {
    // The digit one with a keycap, {0x31, 0x20E3}, becomes {0x31, 0xFE0F, 0x20E3}.
    if (cp == kKeycap && !has_vs16) out.push_back(kVs16);
    out.push_back(cp);
  }
  const bool keycap = std::find(cps.begin(), cps.end(), kKeycap) != cps.end();
  // The keycap test matters for a lone 0x20E3, which already got its selector in the loop and must
  // not get a second one.
  if (!has_vs16 && !keycap && cps.size() == 1) out.push_back(kVs16);
  return out;
}

std::string EncodeUtf8(const std::vector<char32_t>& cps) {
  std::string s;
  for (char32_t c : cps) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

bool DrawEmoji(const std::string& utf8, int size, cairo_surface_t* target, DrawResult* result) {
  cairo_t* cr = cairo_create(target);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string("Noto Color Emoji");
  // An absolute size is in device units, so the font resolution does not alter the pixel size.
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));

  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    // A null run marks the end of a line. In a do-while loop, continue still evaluates the
    // condition, so the iterator moves on.
    if (!run) continue;
    if (PangoFont* font = run->item->analysis.font) {
      PangoFontDescription* used = pango_font_describe(font);
      const char* family = pango_font_description_get_family(used);
      result->families.push_back(family ? family : "");
      pango_font_description_free(used);
    } else {
      result->families.push_back("");  // no font at all
    }
    for (int i = 0; i < run->glyphs->num_glyphs; ++i)
      if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) ++result->unknown_glyphs;
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);

  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  const bool drawn = ink.width > 0 && ink.height > 0;
  if (drawn) {
    // Shrinks oversized ink but never enlarges it. For size 32 and ink of 40 x 30 the scale is
    // 0.8, and the 32 x 24 result is moved down by 4.
    const double sc = std::min(1.0, std::min(double(size) / ink.width, double(size) / ink.height));
    cairo_translate(cr, (size - ink.width * sc) / 2, (size - ink.height * sc) / 2);
    cairo_scale(cr, sc, sc);
    // Cancels the offset of the ink inside the layout, so its top left corner lands on the
    // translated origin. It follows the scaling because ink.x and ink.y are in unscaled layout
    // units.
    cairo_move_to(cr, -ink.x, -ink.y);
    pango_cairo_show_layout(cr, layout);
  }
  pango_font_description_free(desc);
  g_object_unref(layout);
  cairo_destroy(cr);
  return drawn;
}

}  // namespace skin_images
