// The skin's plain pictures, drawn with cairo: badges, tree glyphs, the
// shadow's nine-grid, progress bars, status marks, head and window icons.
#pragma once

#include <string>

namespace skin_images {

// Writes every plain picture below `out` (folders made as needed); false
// with a message on the first failure.
bool DrawShapes(const std::string& out, std::string* error);

// Writes `png` (a PNG file's bytes) into an ICO file of one PNG entry.
bool WriteIcoFromPng(const std::string& png_path, const std::string& ico_path, int size);

}  // namespace skin_images
