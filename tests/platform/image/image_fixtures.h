// Test images made on the spot: JPEGs with a hand-written EXIF segment, a
// hand-encoded animated GIF, PNG bombs, and `gm identify` as the outside check.
#pragma once

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <fcntl.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image/image.h"

extern char** environ;

namespace fixtures {

// A fresh folder per test, removed afterwards.
struct TempDir {
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orv_image_XXXXXX";
    path = mkdtemp(&tmpl[0]) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Pixels whose colour tells their place: blue = x, green = y (mod 256), red
// marks the left half, so rotations and crops can be checked.
inline std::vector<uint8_t> Gradient(unsigned w, unsigned h) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = x < w / 2 ? 255 : 0;
      p[3] = 255;
    }
  return px;
}

inline bool MakeImage(const std::string& path, unsigned w, unsigned h, platform::ImageFormat f) {
  platform::Image img;
  std::vector<uint8_t> px = Gradient(w, h);
  return img.LoadPixels(px.data(), w, h, size_t{w} * 4) && img.Save(path, f);
}

inline void Put16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string* s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<uint16_t>(v >> 16));
}
inline void PutEntry(std::string* s, uint16_t tag, uint16_t type, uint32_t value) {
  Put16(s, tag);
  Put16(s, type);
  Put32(s, 1);
  if (type == 3) {
    Put16(s, static_cast<uint16_t>(value));
    Put16(s, 0);
  } else {
    Put32(s, value);
  }
}

// A minimal EXIF block (little-endian TIFF): IFD0 with the orientation and a
// pointer to an EXIF IFD holding the pixel width and height.
inline std::string ExifBlock(int orientation, uint32_t width, uint32_t height) {
  std::string t = "II*";
  t.push_back('\0');
  Put32(&t, 8);
  Put16(&t, 2);                      // IFD0 at 8: two entries
  PutEntry(&t, 0x0112, 3, static_cast<uint32_t>(orientation));
  PutEntry(&t, 0x8769, 4, 8 + 2 + 24 + 4);  // EXIF IFD right after IFD0
  Put32(&t, 0);
  Put16(&t, 2);
  PutEntry(&t, 0xA002, 4, width);
  PutEntry(&t, 0xA003, 4, height);
  Put32(&t, 0);
  return std::string("Exif\0\0", 6) + t;
}

// A JPEG of the gradient with the EXIF block as an APP1 segment right after SOI.
inline bool MakeExifJpeg(const std::string& path, unsigned w, unsigned h, int orientation) {
  if (!MakeImage(path, w, h, platform::kImageJpeg)) return false;
  std::string jpeg = ReadFile(path);
  if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF) return false;
  const std::string exif = ExifBlock(orientation, w, h);
  std::string seg = "\xFF\xE1";
  const size_t len = exif.size() + 2;
  seg.push_back(static_cast<char>(len >> 8));
  seg.push_back(static_cast<char>(len & 0xFF));
  WriteFile(path, jpeg.substr(0, 2) + seg + exif + jpeg.substr(2));
  return true;
}

// An animated GIF of `frames` frames of w x h, four colours; LZW data with a
// clear code before every pixel keeps every code 3 bits wide.
inline std::string AnimatedGif(unsigned w, unsigned h, int frames) {
  std::string g = "GIF89a";
  Put16(&g, static_cast<uint16_t>(w));
  Put16(&g, static_cast<uint16_t>(h));
  g += "\xF1";  // global table of 4 colours
  g.push_back('\0');
  g.push_back('\0');
  g += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
  g += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (int f = 0; f < frames; ++f) {
    g += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 0.1 s a frame
    g += "\x2C";
    Put32(&g, 0);
    Put16(&g, static_cast<uint16_t>(w));
    Put16(&g, static_cast<uint16_t>(h));
    g.push_back('\0');
    g.push_back('\x02');  // minimum code size
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    auto emit = [&](uint32_t code) {
      acc |= code << bits;
      bits += 3;
      while (bits >= 8) {
        data.push_back(static_cast<char>(acc & 0xFF));
        acc >>= 8;
        bits -= 8;
      }
    };
    for (unsigned i = 0; i < w * h; ++i) {
      emit(4);
      emit((i + static_cast<unsigned>(f)) % 4);
    }
    emit(5);
    if (bits > 0) data.push_back(static_cast<char>(acc & 0xFF));
    for (size_t i = 0; i < data.size(); i += 255) {
      const size_t n = std::min<size_t>(255, data.size() - i);
      g.push_back(static_cast<char>(n));
      g += data.substr(i, n);
    }
    g.push_back('\0');
  }
  g += "\x3B";
  return g;
}

inline void PutBe32(std::string* s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PngChunk(std::string* png, const char* type, const std::string& body) {
  PutBe32(png, static_cast<uint32_t>(body.size()));
  std::string td = std::string(type, 4) + body;
  *png += td;
  PutBe32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()), td.size())));
}

// A decompression bomb: a grey PNG of w x h zero pixels, a few KiB on disk.
inline std::string PngBomb(uint32_t w, uint32_t h) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutBe32(&ihdr, w);
  PutBe32(&ihdr, h);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  PngChunk(&png, "IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, 9);
  std::string row(w + 1, '\0'), out;
  std::vector<char> buf(1 << 16);
  for (uint32_t y = 0; y <= h; ++y) {
    const bool last = y == h;
    z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : &row[0]);
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  PngChunk(&png, "IDAT", out);
  PngChunk(&png, "IEND", "");
  return png;
}

// Runs a program with its arguments; its standard output without the last
// line ends, or "" on failure.
inline std::string RunTool(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Runs `gm identify -format <format> <path>`; the output, or "" on failure.
inline std::string Identify(const std::string& path, const std::string& format) {
  return RunTool({"gm", "identify", "-format", format, path});
}

}  // namespace fixtures
