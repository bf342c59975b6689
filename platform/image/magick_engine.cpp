// The image engine on GraphicsMagick: the module libORVImageMagick.so, the
// only code that links the library (see image_engine.h).
#include <Magick++.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/image/image_engine.h"

namespace platform::image_engine {
namespace {

// Owns one C-level ImageInfo set to decode with exactly one coder.
struct ForcedCoderInfo {
  explicit ForcedCoderInfo(const char* coder) : info(MagickLib::CloneImageInfo(nullptr)) {
    std::snprintf(info->magick, sizeof info->magick, "%s", coder);
    std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
    info->affirm = MagickTrue;  // do not look at the content for a format
    info->subimage = 0;                    // first frame only
    info->subrange = 1;
  }
  ~ForcedCoderInfo() { MagickLib::DestroyImageInfo(info); }
  MagickLib::ImageInfo* info;
};

struct Exception {
  Exception() { MagickLib::GetExceptionInfo(&ex); }
  ~Exception() { MagickLib::DestroyExceptionInfo(&ex); }
  bool failed() const { return ex.severity >= MagickLib::ErrorException; }
  MagickLib::ExceptionInfo ex;
};

bool WithinLimits(const ImageLimits& l, uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= l.max_side && h <= l.max_side && w * h <= l.max_pixels;
}

// Every thread that makes an image passes here first.
void ForThisThread() {
#if defined(__SANITIZE_THREAD__)
  // The library's worker threads synchronise in ways the race detector
  // cannot follow; one thread keeps its reports to our own code. The limit
  // is a setting of the calling thread's OpenMP team, so every thread that
  // makes an image sets it once.
  thread_local bool single = false;
  if (!single) {
    MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
    single = true;
  }
#endif
}

class MagickPicture : public Picture {
 public:
  explicit MagickPicture(Magick::Image img) : img_(std::move(img)) {}

  unsigned Width() const override { return static_cast<unsigned>(img_.columns()); }
  unsigned Height() const override { return static_cast<unsigned>(img_.rows()); }

  bool ReadPixels(uint8_t* bgra) const override {
    try {
      img_.write(0, 0, Width(), Height(), "BGRA", Magick::CharPixel, bgra);
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  std::unique_ptr<Picture> Resampled(unsigned width, unsigned height) const override {
    ForThisThread();
    Magick::Image copy = img_;
    try {
      copy.filterType(Magick::TriangleFilter);  // bilinear
      Magick::Geometry size(width, height);
      size.aspect(true);  // exactly this size
      copy.resize(size);
      copy.page(Magick::Geometry(0, 0, 0, 0));
    } catch (const Magick::Warning&) {
      // a warning leaves a usable result
    } catch (const std::exception&) {
      return nullptr;
    }
    return std::make_unique<MagickPicture>(std::move(copy));
  }

  bool Turn(int orientation) override {
    ForThisThread();
    try {
      switch (orientation) {
        case 2: img_.flop(); break;
        case 3: img_.rotate(180); break;
        case 4: img_.flip(); break;
        case 5: img_.rotate(90); img_.flop(); break;   // transpose
        case 6: img_.rotate(90); break;
        case 7: img_.rotate(90); img_.flip(); break;   // transverse
        case 8: img_.rotate(270); break;
      }
      img_.page(Magick::Geometry(0, 0, 0, 0));
      img_.orientation(Magick::TopLeftOrientation);
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  bool Crop(unsigned left, unsigned top, unsigned width, unsigned height) override {
    ForThisThread();
    try {
      img_.crop(Magick::Geometry(width, height, left, top));
      img_.page(Magick::Geometry(0, 0, 0, 0));
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  bool Encode(const char* coder, int quality, const std::string& exif, std::string* out) const override {
    ForThisThread();
    Magick::Blob blob;
    try {
      Magick::Image copy = img_;
      if (std::strcmp(coder, "PNG32") == 0) copy.matte(true);  // the source's alpha, opaque without one
      copy.magick(coder);
      if (std::strcmp(coder, "JPEG") == 0) {
        copy.quality(static_cast<unsigned>(quality));
        if (!exif.empty()) copy.profile("EXIF", Magick::Blob(exif.data(), exif.size()));
      }
      copy.write(&blob);
    } catch (const Magick::Warning&) {
      // written with a warning: the blob tells
    } catch (const std::exception&) {
      return false;
    }
    out->assign(static_cast<const char*>(blob.data()), blob.length());
    return !out->empty();
  }

 private:
  mutable Magick::Image img_;  // the library's reads are not const
};

class MagickEngine : public Engine {
 public:
  // The library's own signal handlers are left out: the crash handler owns
  // the process's signals.
  MagickEngine() {
    Exception e;
    MagickLib::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &e.ex);
  }

  void ApplyLimits(const ImageLimits& limits) override {
    using namespace MagickLib;
    std::lock_guard<std::mutex> lock(limits_mu_);
    SetMagickResourceLimit(PixelsResource, static_cast<magick_int64_t>(limits.max_pixels));
    SetMagickResourceLimit(WidthResource, limits.max_side);
    SetMagickResourceLimit(HeightResource, limits.max_side);
    SetMagickResourceLimit(MemoryResource, static_cast<magick_int64_t>(limits.max_cache_bytes));
    SetMagickResourceLimit(MapResource, static_cast<magick_int64_t>(limits.max_cache_bytes));
    SetMagickResourceLimit(DiskResource, 0);  // no spill to disk beyond the memory limit
  }

  bool CanDecode(const char* coder) override {
    Exception e;
    const MagickLib::MagickInfo* info = MagickLib::GetMagickInfo(coder, &e.ex);
    return info && info->decoder && std::strcmp(info->name, coder) == 0;
  }

  std::unique_ptr<Picture> Decode(std::string_view data, const char* coder, const ImageLimits& limits,
                                  std::string* exif) override {
    ForThisThread();
    ForcedCoderInfo forced(coder);
    {
      // The header alone first: sizes beyond the limits are refused before
      // a single pixel is decoded.
      Exception e;
      MagickLib::Image* head = MagickLib::PingBlob(forced.info, data.data(), data.size(), &e.ex);
      const bool ok = head && !e.failed() && WithinLimits(limits, head->columns, head->rows);
      if (head) MagickLib::DestroyImageList(head);
      if (!ok) return nullptr;
    }
    Exception e;
    MagickLib::Image* img = MagickLib::BlobToImage(forced.info, data.data(), data.size(), &e.ex);
    if (!img) return nullptr;
    if (MagickLib::Image* rest = img->next) {  // a coder that ignored the frame range
      img->next = nullptr;
      rest->previous = nullptr;
      MagickLib::DestroyImageList(rest);
    }
    if (e.failed() || !WithinLimits(limits, img->columns, img->rows)) {
      MagickLib::DestroyImageList(img);
      return nullptr;
    }
    std::string profile;
    size_t exif_len = 0;
    if (const unsigned char* block = MagickLib::GetImageProfile(img, "EXIF", &exif_len)) {
      profile.assign(reinterpret_cast<const char*>(block), exif_len);
      MagickLib::DeleteImageProfile(img, "EXIF");  // kept apart; written back on save
    }
    try {
      auto picture = std::make_unique<MagickPicture>(Magick::Image(img));  // takes ownership
      *exif = std::move(profile);
      return picture;
    } catch (const std::exception&) {
      return nullptr;
    }
  }

  std::unique_ptr<Picture> FromPixels(const uint8_t* bgra, unsigned width, unsigned height) override {
    ForThisThread();
    try {
      return std::make_unique<MagickPicture>(Magick::Image(width, height, "BGRA", Magick::CharPixel, bgra));
    } catch (const std::exception&) {
      return nullptr;
    }
  }

 private:
  std::mutex limits_mu_;
};

}  // namespace
}  // namespace platform::image_engine

extern "C" __attribute__((visibility("default"))) platform::image_engine::Engine* orv_image_engine() {
  static platform::image_engine::MagickEngine engine;
  return &engine;
}
