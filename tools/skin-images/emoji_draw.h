// Drawing one emoji with Pango from the colour emoji font, and telling
// whether it really came from that font (no unknown glyph, no fallback).
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace skin_images {

// The code points of a hexadecimal UTF-8 text ("F09F9884"); false when the
// text is not whole UTF-8.
bool DecodeHexUtf8(const std::string& hex, std::vector<char32_t>* out);

// What is drawn for a row: U+FE0F before a keycap mark that lacks it, and
// after a lone character that lacks it (so a character of text presentation
// takes its emoji form); flags and sequences that have one stay as they are.
std::vector<char32_t> WithEmojiPresentation(const std::vector<char32_t>& cps);

std::string EncodeUtf8(const std::vector<char32_t>& cps);

struct DrawResult {
  int unknown_glyphs = 0;
  std::vector<std::string> families;  // the font family of every run
};

// Draws the text centred into a size x size image; false when nothing was drawn.
bool DrawEmoji(const std::string& utf8, int size, cairo_surface_t* target, DrawResult* result);

}  // namespace skin_images
