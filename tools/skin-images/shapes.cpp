/*
 * Draws a fixed set of pictures with Cairo, writes them as PNG files below an output folder and
 * wraps two of them as icon files. DrawShapes holds a table of jobs, each with a relative path, a
 * pixel size and a drawing function; Picture runs one job on a new transparent surface and saves
 * it. The helpers before it build the shapes that several jobs share, at sizes or colours passed
 * in. The icons are made last because WriteIcoFromPng reads back PNG files that the jobs have
 * written.
 */
#include "shapes.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace skin_images {

namespace {

constexpr uint32_t kAccent = 0xFF2D6FB7;
constexpr uint32_t kLogoGrey = 0xFF8A8F96;  // the signed-out and offline logo

// Colours are 0xAARRGGBB with alpha not multiplied in, and Cairo wants each channel from 0 to 1. A
// constant without the leading FF would therefore draw fully transparent.
void SetColor(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

// Adds the outline to the current path without painting it; the caller fills. The four arcs run
// clockwise from the top right corner, Cairo joins them with straight edges, and closing the path
// adds the top edge. The radius must be at most half the shorter side; at exactly half, as with
// height 16 and radius 8, the ends become half circles.
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Without a new sub-path, Cairo would draw a line from any current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Draws one picture of w x h into `file` below `out`.
bool Picture(const std::string& out, const std::string& file, int w, int h, const std::function<void(cairo_t*)>& draw,
             std::string* error) {
  const std::filesystem::path path = std::filesystem::path(out) / file;
  std::error_code ec;
  // Names such as "status/online.png" need their subfolder first. The error code is not examined
  // here, because a folder that could not be made shows up as a failed PNG write below.
  std::filesystem::create_directories(path.parent_path(), ec);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  draw(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!ok) *error = "cannot write " + path.string();
  return ok;
}

// A 12 x 12 arrow, pointing up or down.
void Arrow(cairo_t* cr, bool up, uint32_t color) {
  SetColor(cr, color);
  // Only the tip and the tail end swap between the directions. The base of the head stays at 6, so
  // the two arrows mirror each other about the middle of the 12-pixel height.
  const double tip = up ? 1 : 11, base = 6, end = up ? 11 : 1;
  cairo_move_to(cr, 6, tip);
  cairo_line_to(cr, 11, base);
  cairo_line_to(cr, 8, base);
  cairo_line_to(cr, 8, end);
  cairo_line_to(cr, 4, end);
  cairo_line_to(cr, 4, base);
  cairo_line_to(cr, 1, base);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Draws within a 16-pixel cell whose left edge is ox, pointing down or, otherwise, to the right.
// With ox = 16 the downward one spans x from 20 to 28, so one picture can hold two cells side by
// side.
void Triangle(cairo_t* cr, double ox, bool down, uint32_t color) {
  SetColor(cr, color);
  if (down) {
    cairo_move_to(cr, ox + 4, 6);
    cairo_line_to(cr, ox + 12, 6);
    cairo_line_to(cr, ox + 8, 11);
  } else {
    cairo_move_to(cr, ox + 6, 4);
    cairo_line_to(cr, ox + 11, 8);
    cairo_line_to(cr, ox + 6, 12);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A person: head and shoulders, centred in a square of `size`, at scale and offset.
void Person(cairo_t* cr, double cx, double cy, double unit, uint32_t color) {
  SetColor(cr, color);
  cairo_arc(cr, cx, cy - unit * 0.9, unit * 0.75, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_save(cr);
  // The shoulders are the upper half of a unit circle, stretched to an ellipse by the scale. With
  // y growing downwards, the angles from pi to 2 pi are the upper half, and the fill closes it
  // with a flat bottom.
  cairo_translate(cr, cx, cy + unit * 1.35);
  cairo_scale(cr, unit * 1.45, unit * 1.1);
  cairo_arc(cr, 0, 0, 1, M_PI, 2 * M_PI);
  // Cairo keeps path points already transformed, so restoring before the fill keeps the ellipse
  // and only drops the scaling for later drawing.
  cairo_restore(cr);
  cairo_fill(cr);
}

void Head(cairo_t* cr, int size, bool group) {
  SetColor(cr, 0xFFDCE6F2);
  cairo_rectangle(cr, 0, 0, size, size);
  cairo_fill(cr);
  // All measures follow from this unit. For a single person at size 48 it is 8: the head is a
  // circle of radius 6 centred at y = 19.2, and the shoulders rest on y = 37.2.
  const double u = size / 6.0;
  if (group) {
    Person(cr, size * 0.36, size * 0.52, u * 0.8, 0xFF9DB2CC);
    // Drawn second, so the larger and darker figure overlaps the one behind it.
    Person(cr, size * 0.64, size * 0.56, u * 0.9, 0xFF7F98B8);
  } else {
    Person(cr, size / 2.0, size * 0.55, u, 0xFF8CA3C0);
  }
}

// The window and logo icon: a speech bubble on a rounded accent square.
void AppIcon(cairo_t* cr, int size, uint32_t color = kAccent) {
  // All coordinates are fractions of the size, so the same drawing serves every size from 16 to
  // 256.
  const double s = size;
  SetColor(cr, color);
  RoundRect(cr, 0, 0, s, s, s * 0.2);
  cairo_fill(cr);
  SetColor(cr, 0xFFFFFFFF);
  RoundRect(cr, s * 0.2, s * 0.24, s * 0.6, s * 0.42, s * 0.1);
  cairo_fill(cr);
  // The tail starts above the bubble's lower edge (0.24 + 0.42 = 0.66 of the size), so the two
  // white shapes overlap and show no gap.
  cairo_move_to(cr, s * 0.32, s * 0.62);
  cairo_line_to(cr, s * 0.3, s * 0.8);
  cairo_line_to(cr, s * 0.48, s * 0.64);
  cairo_close_path(cr);
  cairo_fill(cr);
  // Going back to the background colour makes the three dots look like holes in the bubble. Their
  // centres lie at 0.36, 0.50 and 0.64 of the width, symmetric about the middle.
  SetColor(cr, color);
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, s * (0.36 + 0.14 * i), s * 0.45, s * 0.045, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

// A white disc fills the square and a coloured one 1.5 pixels smaller in radius covers it, leaving
// a white rim. At size 14 the radii are 7 and 5.5.
void Dot(cairo_t* cr, int size, uint32_t color) {
  SetColor(cr, 0xFFFFFFFF);
  cairo_arc(cr, size / 2.0, size / 2.0, size / 2.0, 0, 2 * M_PI);
  cairo_fill(cr);
  SetColor(cr, color);
  cairo_arc(cr, size / 2.0, size / 2.0, size / 2.0 - 1.5, 0, 2 * M_PI);
  cairo_fill(cr);
}

}  // namespace

// Wraps the PNG bytes unchanged in an icon file with one image. The size is not read from the PNG,
// so the caller must pass its real width, which must equal its height.
bool WriteIcoFromPng(const std::string& png_path, const std::string& ico_path, int size) {
  std::ifstream in(png_path, std::ios::binary);
  const std::vector<char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or unreadable PNG also ends up here as empty, before the icon file is opened and
  // truncated.
  if (png.empty()) return false;
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0};  // reserved, type 1 (icon), one image
  // Icon fields are little-endian whatever the machine's byte order: put32(22) appends 16 00 00 00
  // in hexadecimal.
  auto put16 = [&](uint32_t v) { ico.push_back(v & 0xFF); ico.push_back((v >> 8) & 0xFF); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  // Width and height have one byte each, and the format writes 256 as 0.
  ico.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
  ico.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
  ico.push_back(0);  // no palette
  ico.push_back(0);
  put16(1);   // planes
  put16(32);  // bits per pixel
  put32(static_cast<uint32_t>(png.size()));
  // The image offset is the 6-byte header plus the 16-byte directory entry. Another entry would
  // move it by 16.
  put32(22);  // the PNG follows the one directory entry
  std::ofstream out(ico_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

bool DrawShapes(const std::string& out, std::string* error) {
  struct Job {
    const char* file;
    int w, h;
    std::function<void(cairo_t*)> draw;
  };
  const std::vector<Job> jobs = {
      // Unread badge: a pill whose ends (6 and 7 wide) keep their shape when stretched.
      {"msg_count_bk.png", 20, 16, [](cairo_t* cr) {
         SetColor(cr, 0xFFF25A5A);
         RoundRect(cr, 0, 0, 20, 16, 8);
         cairo_fill(cr);
       }},
      {"sticktop_bk.png", 16, 16, [](cairo_t* cr) { SetColor(cr, kAccent); cairo_paint(cr); }},
      // Tree glyphs: collapsed (0..16) and expanded (16..32), normal and hot.
      {"treeview_a.png", 32, 16, [](cairo_t* cr) { Triangle(cr, 0, false, 0xFF8A94A3); Triangle(cr, 16, true, 0xFF8A94A3); }},
      {"treeview_b.png", 32, 16, [](cairo_t* cr) { Triangle(cr, 0, false, kAccent); Triangle(cr, 16, true, kAccent); }},
      // The shadow's nine grid: alpha falls off over the 7-pixel border; the centre is empty.
      {"shadow.png", 32, 32, [](cairo_t* cr) {
         // The surface is borrowed from the context and must not be destroyed here. The flush
         // completes pending drawing before the pixels are written directly, and
         // cairo_surface_mark_dirty afterwards tells Cairo that they changed.
         cairo_surface_t* s = cairo_get_target(cr);
         cairo_surface_flush(s);
         unsigned char* data = cairo_image_surface_get_data(s);
         const int stride = cairo_image_surface_get_stride(s);
         for (int y = 0; y < 32; ++y)
           for (int x = 0; x < 32; ++x) {
             const double dx = x < 7 ? 7 - x - 0.5 : x > 24 ? x - 24 + 0.5 : 0;
             const double dy = y < 7 ? 7 - y - 0.5 : y > 24 ? y - 24 + 0.5 : 0;
             const double d = std::sqrt(dx * dx + dy * dy);
             const bool inside = dx == 0 && dy == 0;
             // The maximum cuts off the corners, where the distance exceeds 7: at (0, 0) it is
             // about 9.2.
             const double a = inside ? 0 : std::max(0.0, 1 - d / 7.0);
             // Squaring makes the shadow fade softly, and 0.33 caps its strength. In the middle
             // rows, x = 6 gives alpha 73, x = 3 gives 21 and x = 0 gives 0.
             const auto alpha = static_cast<uint32_t>(std::lround(a * a * 0.33 * 255));
             // The stride counts bytes, so the row offset is added before the cast and x after it.
             auto* px = reinterpret_cast<uint32_t*>(data + y * stride) + x;
             *px = alpha << 24;  // premultiplied black
           }
         cairo_surface_mark_dirty(s);
       }},
      {"progress_bk.png", 16, 12, [](cairo_t* cr) { SetColor(cr, 0xFFE1E6EC); RoundRect(cr, 0, 0, 16, 12, 6); cairo_fill(cr); }},
      {"progress_fore.png", 16, 12, [](cairo_t* cr) { SetColor(cr, kAccent); RoundRect(cr, 0, 0, 16, 12, 6); cairo_fill(cr); }},
      // The file-transfer rows: a file's page with a folded corner, and the
      // direction marks (sending up, receiving down).
      {"file_icon_common.png", 36, 36, [](cairo_t* cr) {
         SetColor(cr, 0xFFFFFFFF);
         cairo_move_to(cr, 7, 2);
         cairo_line_to(cr, 22, 2);
         cairo_line_to(cr, 30, 10);
         cairo_line_to(cr, 30, 34);
         cairo_line_to(cr, 7, 34);
         cairo_close_path(cr);
         // Preserving the path lets the stroke below outline the same page; a plain fill would
         // clear it.
         cairo_fill_preserve(cr);
         SetColor(cr, 0xFF8A94A3);
         cairo_set_line_width(cr, 1.5);
         cairo_stroke(cr);
         cairo_move_to(cr, 22, 2);
         cairo_line_to(cr, 22, 10);
         cairo_line_to(cr, 30, 10);
         cairo_stroke(cr);
         SetColor(cr, kAccent);
         // The three text lines go into one path, painted by the single fill that follows.
         for (double y : {16.0, 21.0, 26.0}) cairo_rectangle(cr, 11, y, 15, 2);
         cairo_fill(cr);
       }},
      {"file_send.png", 12, 12, [](cairo_t* cr) { Arrow(cr, true, kAccent); }},
      {"file_recv.png", 12, 12, [](cairo_t* cr) { Arrow(cr, false, 0xFF3BB54A); }},
      // Presence marks.
      {"status/online.png", 14, 14, [](cairo_t* cr) { Dot(cr, 14, 0xFF3BB54A); }},
      {"status/offline.png", 14, 14, [](cairo_t* cr) { Dot(cr, 14, 0xFFA0A8B3); }},
      {"status/leave.png", 14, 12, [](cairo_t* cr) {
         SetColor(cr, 0xFFF5A623);
         cairo_arc(cr, 7, 6, 5.5, 0, 2 * M_PI);
         cairo_fill(cr);
         SetColor(cr, 0xFFFFFFFF);
         cairo_set_line_width(cr, 1.5);
         // Two clock hands as one line: up from the centre area to y = 3, and a shorter one to the
         // lower right.
         cairo_move_to(cr, 7, 3);
         cairo_line_to(cr, 7, 6.5);
         cairo_line_to(cr, 9.5, 7.5);
         cairo_stroke(cr);
       }},
      {"status/mobile_online.png", 15, 20, [](cairo_t* cr) {
         SetColor(cr, 0xFF3BB54A);
         RoundRect(cr, 2, 1, 11, 18, 2);
         cairo_fill(cr);
         SetColor(cr, 0xFFFFFFFF);
         cairo_rectangle(cr, 4, 3, 7, 11);
         cairo_fill(cr);
         cairo_arc(cr, 7.5, 16.5, 1, 0, 2 * M_PI);
         cairo_fill(cr);
       }},
      // Head images and the notice session's picture.
      {"headicon/default.png", 128, 128, [](cairo_t* cr) { Head(cr, 128, false); }},
      {"headicon/default_person.png", 48, 48, [](cairo_t* cr) { Head(cr, 48, false); }},
      {"headicon/default_group.png", 48, 48, [](cairo_t* cr) { Head(cr, 48, true); }},
      {"default.png", 128, 128, [](cairo_t* cr) { Head(cr, 128, false); }},
      {"notify_icon.png", 128, 128, [](cairo_t* cr) {
         SetColor(cr, 0xFFF5A623);
         cairo_rectangle(cr, 0, 0, 128, 128);
         cairo_fill(cr);
         SetColor(cr, 0xFFFFFFFF);
         // An exclamation mark: the bar is centred on x = 58 + 6 = 64, the same x as the dot below
         // it.
         RoundRect(cr, 58, 28, 12, 52, 6);
         cairo_fill(cr);
         cairo_arc(cr, 64, 96, 7, 0, 2 * M_PI);
         cairo_fill(cr);
       }},
      // The window icon and coloured logo (resource 101), the grey logo
      // (resource 102: the tray while signed out or offline), and the logo.
      {"res/101.png", 256, 256, [](cairo_t* cr) { AppIcon(cr, 256); }},
      {"res/102.png", 256, 256, [](cairo_t* cr) { AppIcon(cr, 256, kLogoGrey); }},
      {"logo/orv_logo.png", 128, 128, [](cairo_t* cr) { AppIcon(cr, 128); }},
      {"logo/logo_64.png", 64, 64, [](cairo_t* cr) { AppIcon(cr, 64); }},
      {"logo/logo_16.png", 16, 16, [](cairo_t* cr) { AppIcon(cr, 16); }},
  };
  // Stops at the first failure, with the message set by Picture; pictures written before it stay
  // on disk.
  for (const Job& j : jobs)
    if (!Picture(out, j.file, j.w, j.h, j.draw, error)) return false;
  for (const char* name : {"default_person", "default_group"}) {
    const std::string base = out + "/headicon/" + name;
    // The 48 must match the size of these two head pictures in the table above, since it goes into
    // the icon's directory entry.
    if (!WriteIcoFromPng(base + ".png", base + ".ico", 48)) {
      *error = "cannot write " + base + ".ico";
      return false;
    }
  }
  return true;
}

}  // namespace skin_images
