// CImageFile: one image for the UI side (images to send, head images, the
// input box's copy): load by the extension's format, make a reduced copy at a
// maximum width (optionally turned upright by its EXIF orientation), crop to
// a centred square. Belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/image/image.h"

class CImageFile {
 public:
  CImageFile() = default;
  CImageFile(const CImageFile&) = delete;
  CImageFile& operator=(const CImageFile&) = delete;

  // Loads the file with the format its extension names; false without
  // opening it when the extension is unknown, and false when decoding fails.
  bool Load(const std::wstring& path);
  // Makes the image from 32-bit BGRA pixels: format 1 (BMP), no path.
  bool LoadFromBitmap(const uint8_t* bgra, unsigned width, unsigned height, size_t stride);

  // Writes a copy at most max_width wide (0: same size; never enlarged) to
  // target in the target's format (the loaded format for an empty target or
  // an unknown extension; an empty target writes over the loaded file; a
  // ".ico" target gets one 32-bit icon entry, at most 256 on a side).
  // Without overwrite, a non-empty file at target counts as written. A GIF
  // saved as GIF is copied file to file, so an animation survives. The
  // target's folder is created. True only when the file is in place.
  bool SaveThumbnail(unsigned max_width, const std::wstring& target, bool rotate_by_exif, bool overwrite);

  // Crops the loaded image to its centred square; nothing without an image.
  void CropToSquare();

  // The image itself, for its settings (the JPEG quality of the next save).
  platform::Image& image() { return image_; }

  const std::wstring& path() const { return path_; }
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  bool valid() const { return valid_; }
  bool is_gif() const { return is_gif_; }

 private:
  void ReadBack();

  platform::Image image_;
  std::wstring path_;
  unsigned width_ = 0;
  unsigned height_ = 0;
  bool valid_ = false;
  bool is_gif_ = false;
  int format_ = 0;
};

// The image kit's format number of the path's extension (the text after the
// last "." in lower case; a path without "." is compared whole); 0 unknown.
int GetImageTypeByExt(const std::wstring& path);

// Whether a file exists at path; *size is its size in bytes (0 when not).
bool GetImageFileSize(uint64_t* size, const std::wstring& path);
