// skin-images: draws the skin's pictures into a folder at build time: the
// plain pictures (shapes.cpp), the emoji of the emoji table and the classic
// emotions of the emotion picker, both from the colour emoji font. The
// output depends only on the fonts fontconfig offers, which the build fixes
// to the Debian font files it names.
//
//   skin-images --out DIR --emoji-table FILE [--only CODE] [--size N]
//
// It fails (exit 1) when any emoji is drawn with an unknown glyph or from a
// font other than the colour emoji font, naming the row; 2 for a wrong call.
#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "emoji_draw.h"
#include "shapes.h"

namespace {

using namespace skin_images;

constexpr const char* kEmojiFamily = "Noto Color Emoji";

// The classic emotions of EmotionWnd.xml, in its order: emotion/NN.png.
constexpr char32_t kClassic[] = {0x1F642, 0x1F604, 0x1F60A, 0x1F61C, 0x1F60F, 0x1F62E, 0x1F622, 0x1F61E,
                                 0x1F620, 0x1F621, 0x1F970, 0x1F60E, 0x1F634, 0x1F914, 0x1F44B, 0x1F44F,
                                 0x1F91D, 0x270C,  0x1F44D, 0x1F44E, 0x2764,  0x1F494, 0x1F339, 0x2615,
                                 0x1F382, 0x1F381, 0x2600,  0x1F319, 0x1F917, 0x1F44C, 0x1F4AA, 0x1F635};

int Usage() {
  std::cerr << "usage: skin-images --out DIR --emoji-table FILE [--only CODE] [--size N]\n";
  return 2;
}

// Draws one emoji into `file`; false with the reason.
bool DrawOne(const std::vector<char32_t>& cps, int size, const std::string& file, std::string* why) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  DrawResult r;
  const bool drawn = DrawEmoji(EncodeUtf8(WithEmojiPresentation(cps)), size, s, &r);
  bool ok = drawn && r.unknown_glyphs == 0;
  for (const std::string& f : r.families) ok = ok && f == kEmojiFamily;
  if (!ok) {
    std::ostringstream o;
    o << (drawn ? "" : "nothing drawn; ") << r.unknown_glyphs << " unknown glyphs; fonts:";
    for (const std::string& f : r.families) o << " '" << f << "'";
    *why = o.str();
  } else if (cairo_surface_write_to_png(s, file.c_str()) != CAIRO_STATUS_SUCCESS) {
    *why = "cannot write " + file;
    ok = false;
  }
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, table, only;
  int size = 32;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "--out") out = argv[++i];
    else if (a == "--emoji-table") table = argv[++i];
    else if (a == "--only") only = argv[++i];
    else if (a == "--size") size = std::atoi(argv[++i]);
    else return Usage();
  }
  if (out.empty() || table.empty() || size < 8 || size > 256) return Usage();

  std::string error;
  if (only.empty() && !DrawShapes(out, &error)) {
    std::cerr << "skin-images: " << error << "\n";
    return 1;
  }
  std::ifstream in(table);
  if (!in) {
    std::cerr << "skin-images: cannot read " << table << "\n";
    return 1;
  }
  const std::string emoji_dir = out + "/emoj/mobile_emoji";
  std::filesystem::create_directories(emoji_dir);
  std::string line;
  int line_no = 0, drawn = 0, failed = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string file, code;
    if (!(row >> file >> code) || file.find('/') != std::string::npos || file.find("..") != std::string::npos) {
      std::cerr << "skin-images: " << table << ":" << line_no << ": malformed row\n";
      return 1;
    }
    if (!only.empty() && code != only) continue;
    std::vector<char32_t> cps;
    std::string why;
    if (!DecodeHexUtf8(code, &cps)) why = "not UTF-8";
    else if (DrawOne(cps, size, emoji_dir + "/" + file, &why)) ++drawn;
    if (!why.empty()) {
      std::cerr << "skin-images: emoji row " << line_no << " " << file << " (" << code << "): " << why << "\n";
      ++failed;
    }
  }
  if (only.empty()) {
    std::filesystem::create_directories(out + "/emotion");
    int n = 0;
    for (char32_t cp : kClassic) {
      char name[32];
      std::snprintf(name, sizeof name, "/emotion/%02d.png", ++n);
      std::string why;
      if (!DrawOne({cp}, size, out + name, &why)) {
        std::cerr << "skin-images: emotion " << name + 1 << ": " << why << "\n";
        ++failed;
      }
    }
  }
  if (failed) return 1;
  if (!only.empty() && drawn == 0) {
    std::cerr << "skin-images: no row has the code " << only << "\n";
    return 1;
  }
  return 0;
}
