#pragma once
// The image library behind platform::Image, in its own loadable module
// (libORVImageMagick.so, magick_engine.cpp): the library and its coders
// bring some twenty shared libraries whose loading and start-up code would
// otherwise run in every start of every program, though most starts decode
// no image at all. The module is loaded with the first image that needs it.
//
// Only image.cpp uses this interface; it keeps everything that needs no
// pixels (files, icons, EXIF blocks, limits) on its own side.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/image/image.h"

namespace platform::image_engine {

// One decoded image in the library's own form.
class Picture {
 public:
  virtual ~Picture() = default;
  virtual unsigned Width() const = 0;
  virtual unsigned Height() const = 0;
  // 32-bit BGRA rows of Width() * 4 bytes into `bgra` (Width() * Height() * 4 bytes).
  virtual bool ReadPixels(uint8_t* bgra) const = 0;
  // A copy of exactly this size (bilinear filter); nullptr on failure.
  virtual std::unique_ptr<Picture> Resampled(unsigned width, unsigned height) const = 0;
  // Flips and/or turns the pixels for an EXIF orientation 2..8.
  virtual bool Turn(int orientation) = 0;
  // Keeps the rectangle (clipped by the library to the image).
  virtual bool Crop(unsigned left, unsigned top, unsigned width, unsigned height) = 0;
  // Encodes with the named coder ("PNG32" for a PNG with alpha); `quality`
  // and `exif` (written as the EXIF profile when not empty) are for JPEG.
  virtual bool Encode(const char* coder, int quality, const std::string& exif, std::string* out) const = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // The process-wide limits of the library (pixels, sides, memory).
  virtual void ApplyLimits(const ImageLimits& limits) = 0;
  // Whether the named coder exists and decodes.
  virtual bool CanDecode(const char* coder) = 0;
  // Decodes the first frame with exactly `coder`; sizes beyond `limits`
  // are refused from the header, before any pixel is decoded. The EXIF
  // profile is moved into *exif. nullptr on any failure.
  virtual std::unique_ptr<Picture> Decode(std::string_view data, const char* coder, const ImageLimits& limits,
                                          std::string* exif) = 0;
  // A picture of packed 32-bit BGRA rows (width * 4 bytes each).
  virtual std::unique_ptr<Picture> FromPixels(const uint8_t* bgra, unsigned width, unsigned height) = 0;
};

// The module's one entry, looked up by this name.
using EntryFunction = Engine* (*)();
constexpr const char* kEntryName = "orv_image_engine";

// The engine, loaded once; nullptr when the module cannot be loaded (then
// no image decodes or saves; the reason is written once to stderr).
Engine* TheEngine();

}  // namespace platform::image_engine
