// The image layer: decode, resample, turn, crop and encode one image.
//
// Decoding uses exactly the coder that the caller names (the format number
// that the file's extension gives), never a guess from the file's content,
// so a file named ".jpg" that holds another format fails instead of reaching
// another decoder. Decoding is bounded by the limits below, checked on the
// image's header before any pixel is decoded.
//
// An Image belongs to one thread at a time; distinct images may be used on
// distinct threads at once. Paths are UTF-8; they are opened as plain files
// (never interpreted by the image library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The image kit's format numbers.
enum ImageFormat : int {
  kImageUnknown = 0,
  kImageBmp = 1,
  kImageGif = 2,
  kImageJpeg = 3,
  kImagePng = 4,
  kImageIco = 5,
  kImageTiff = 6,
  kImageTga = 7,
  kImagePcx = 8,
  kImageWbmp = 9,
  kImageWmf = 10,
  kImageJpeg2000 = 11,
  kImageJpeg2000Stream = 12,
  kImagePgx = 13,
  kImagePnm = 14,
  kImageRas = 15,
  kImageMng = 17,
};

struct ImageLimits {
  uint64_t max_pixels = 50000000;                  // width * height of one image
  unsigned max_side = 16384;                       // width or height
  uint64_t max_cache_bytes = 512ull * 1024 * 1024; // pixel memory of the library
};

// Process-wide; applies to decodes that start afterwards. Thread-safe.
void SetImageLimits(const ImageLimits& limits);
ImageLimits GetImageLimits();

// Whether this build can decode the format (some of the table's formats have
// no decoder here; loading them fails).
bool CanDecodeImageFormat(ImageFormat format);

class Image {
 public:
  Image();
  ~Image();
  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Decodes the file's first frame with the coder of format (an icon whose
  // first entry is a PNG: that entry, with the PNG coder). False (and the
  // image emptied) on any failure: unknown or missing coder, unreadable or
  // malformed file, limits exceeded. A file damaged after its header may
  // still load with what could be decoded.
  [[nodiscard]] bool Load(const std::string& path, ImageFormat format);
  // Copies 32-bit BGRA pixels (rows of stride bytes); the format becomes BMP.
  [[nodiscard]] bool LoadPixels(const uint8_t* bgra, unsigned width, unsigned height, size_t stride);
  void Clear();
  // Copies the pixels out as 32-bit BGRA rows (width * 4 bytes each).
  bool ReadPixels(std::vector<uint8_t>* bgra) const;

  bool IsValid() const;
  unsigned Width() const;
  unsigned Height() const;
  ImageFormat Format() const;

  // EXIF block of the loaded file (JPEG), kept apart from the pixels.
  bool HasExif() const;
  int ExifOrientation() const;  // 1..8; 1 when there is none
  void CopyExifFrom(const Image& other);

  // A resized copy into *out (bilinear filter); out keeps no EXIF.
  [[nodiscard]] bool Resample(unsigned width, unsigned height, Image* out) const;
  // Turns the pixels upright for an EXIF orientation (2..8 flip and/or turn;
  // anything else does nothing); the EXIF block then says orientation 1.
  void RotateExif(int orientation);
  // Keeps the rectangle (clipped to the image); false without an image.
  bool Crop(unsigned left, unsigned top, unsigned width, unsigned height);

  // Quality of the next JPEG save, 1..100 (default 75).
  void SetJpegQuality(int quality);
  int JpegQuality() const;

  // Encodes as BMP, GIF, JPEG, PNG or ICO and writes the file (through a
  // temporary file and a rename, so a failed save leaves no partial file).
  // The EXIF block, when there is one, goes into a JPEG with the current
  // width and height. An icon is one 32-bit PNG-compressed entry with the
  // image's alpha, at most 256 on each side. False on any failure, or for
  // another format.
  [[nodiscard]] bool Save(const std::string& path, ImageFormat format) const;

 private:
  struct Impl;
  // Decodes `data` with exactly `coder`, within the limits.
  bool DecodeBlob(std::string_view data, const char* coder, const ImageLimits& limits);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
