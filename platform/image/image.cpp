#include "platform/image/image.h"

#include <Magick++.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/fs/whole_file.h"
#include "platform/image/exif.h"
#include "platform/image/icon_file.h"

namespace platform {
namespace {

std::mutex g_limits_mu;
ImageLimits g_limits;  // guarded by g_limits_mu

void ApplyLimitsLocked() {
  using namespace MagickLib;
  SetMagickResourceLimit(PixelsResource, static_cast<magick_int64_t>(g_limits.max_pixels));
  SetMagickResourceLimit(WidthResource, g_limits.max_side);
  SetMagickResourceLimit(HeightResource, g_limits.max_side);
  SetMagickResourceLimit(MemoryResource, static_cast<magick_int64_t>(g_limits.max_cache_bytes));
  SetMagickResourceLimit(MapResource, static_cast<magick_int64_t>(g_limits.max_cache_bytes));
  SetMagickResourceLimit(DiskResource, 0);  // no spill to disk beyond the memory limit
}

// Once per process. The library's own signal handlers are left out: the
// crash handler owns the process's signals.
void EnsureInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    MagickLib::ExceptionInfo ex;
    MagickLib::GetExceptionInfo(&ex);
    MagickLib::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &ex);
    MagickLib::DestroyExceptionInfo(&ex);
    std::lock_guard<std::mutex> lock(g_limits_mu);
    ApplyLimitsLocked();
  });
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

// The coder of each format number; nullptr for unknown numbers.
const char* CoderName(ImageFormat format) {
  switch (format) {
    case kImageBmp: return "BMP";
    case kImageGif: return "GIF";
    case kImageJpeg: return "JPEG";
    case kImagePng: return "PNG";
    case kImageIco: return "ICO";
    case kImageTiff: return "TIFF";
    case kImageTga: return "TGA";
    case kImagePcx: return "PCX";
    case kImageWbmp: return "WBMP";
    case kImageWmf: return "WMF";
    case kImageJpeg2000: return "JP2";
    case kImageJpeg2000Stream: return "JPC";
    case kImagePgx: return "PGX";
    case kImagePnm: return "PNM";
    case kImageRas: return "SUN";
    case kImageMng: return "MNG";
    default: return nullptr;
  }
}

ImageFormat FormatOfCoder(const char* coder) {
  for (int f = kImageBmp; f <= kImageMng; ++f) {
    const char* name = CoderName(static_cast<ImageFormat>(f));
    if (name && std::strcmp(name, coder) == 0) return static_cast<ImageFormat>(f);
  }
  return kImageUnknown;
}

bool WithinLimits(const ImageLimits& l, uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= l.max_side && h <= l.max_side && w * h <= l.max_pixels;
}

bool WriteFileReplacing(const std::string& path, const void* data, size_t size) {
  std::string tmp = path + ".XXXXXX";
  const int fd = mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (ok && left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (ok) ok = fchmod(fd, 0644) == 0;  // an ordinary file, not mkstemp's 0600
  ok = (close(fd) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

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

}  // namespace

struct Image::Impl {
  struct Init {
    Init() { EnsureInit(); }
  } init;  // first member: the library is ready before `img` is made
  Magick::Image img;
  bool valid = false;
  ImageFormat format = kImageUnknown;
  std::string exif;  // raw EXIF block, "Exif\0\0" first
  int jpeg_quality = 75;
};

void SetImageLimits(const ImageLimits& limits) {
  EnsureInit();
  std::lock_guard<std::mutex> lock(g_limits_mu);
  g_limits = limits;
  ApplyLimitsLocked();
}

ImageLimits GetImageLimits() {
  std::lock_guard<std::mutex> lock(g_limits_mu);
  return g_limits;
}

bool CanDecodeImageFormat(ImageFormat format) {
  const char* coder = CoderName(format);
  if (!coder) return false;
  EnsureInit();
  Exception e;
  const MagickLib::MagickInfo* info = MagickLib::GetMagickInfo(coder, &e.ex);
  return info && info->decoder && std::strcmp(info->name, coder) == 0;
}

Image::Image() : impl_(new Impl) {}
Image::~Image() = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;

void Image::Clear() {
  const int quality = impl_->jpeg_quality;
  impl_.reset(new Impl);
  impl_->jpeg_quality = quality;
}

bool Image::Load(const std::string& path, ImageFormat format) {
  Clear();
  const ImageLimits limits = GetImageLimits();
  std::string data;
  // Only a regular file is read: a FIFO or a device never blocks the load.
  if (platform::ReadWholeFile(path, &data, static_cast<size_t>(limits.max_cache_bytes)) != 0 || data.empty())
    return false;
  std::string_view blob = data;
  const char* coder = CoderName(format);
  std::string_view png;
  if (format == kImageIco && FindIconPng(data, &png, nullptr, nullptr)) {
    // The form this client writes: its entry is a PNG, decoded as one.
    blob = png;
    coder = CoderName(kImagePng);
  } else if (!CanDecodeImageFormat(format)) {
    return false;
  }
  if (!DecodeBlob(blob, coder, limits)) return false;
  impl_->format = format;
  return true;
}

bool Image::DecodeBlob(std::string_view data, const char* coder, const ImageLimits& limits) {
  if (!CanDecodeImageFormat(FormatOfCoder(coder))) return false;
  ForcedCoderInfo forced(coder);
  {
    // The header alone first: sizes beyond the limits are refused before
    // a single pixel is decoded.
    Exception e;
    MagickLib::Image* head = MagickLib::PingBlob(forced.info, data.data(), data.size(), &e.ex);
    const bool ok = head && !e.failed() && WithinLimits(limits, head->columns, head->rows);
    if (head) MagickLib::DestroyImageList(head);
    if (!ok) return false;
  }
  Exception e;
  MagickLib::Image* img = MagickLib::BlobToImage(forced.info, data.data(), data.size(), &e.ex);
  if (!img) return false;
  if (MagickLib::Image* rest = img->next) {  // a coder that ignored the frame range
    img->next = nullptr;
    rest->previous = nullptr;
    MagickLib::DestroyImageList(rest);
  }
  if (e.failed() || !WithinLimits(limits, img->columns, img->rows)) {
    MagickLib::DestroyImageList(img);
    return false;
  }
  size_t exif_len = 0;
  if (const unsigned char* exif = MagickLib::GetImageProfile(img, "EXIF", &exif_len)) {
    impl_->exif.assign(reinterpret_cast<const char*>(exif), exif_len);
    MagickLib::DeleteImageProfile(img, "EXIF");  // kept apart; written back on save
  }
  try {
    impl_->img = Magick::Image(img);  // takes ownership
  } catch (const std::exception&) {
    impl_->exif.clear();
    return false;
  }
  impl_->valid = true;
  return true;
}

bool Image::LoadPixels(const uint8_t* bgra, unsigned width, unsigned height, size_t stride) {
  Clear();
  if (!bgra || width == 0 || height == 0 || stride < size_t{width} * 4) return false;
  if (!WithinLimits(GetImageLimits(), width, height)) return false;
  EnsureInit();
  std::string packed;
  const uint8_t* pixels = bgra;
  if (stride != size_t{width} * 4) {
    packed.resize(size_t{width} * 4 * height);
    for (unsigned y = 0; y < height; ++y)
      std::memcpy(&packed[size_t{y} * width * 4], bgra + y * stride, size_t{width} * 4);
    pixels = reinterpret_cast<const uint8_t*>(packed.data());
  }
  try {
    impl_->img = Magick::Image(width, height, "BGRA", Magick::CharPixel, pixels);
  } catch (const std::exception&) {
    return false;
  }
  impl_->valid = true;
  impl_->format = kImageBmp;
  return true;
}

bool Image::ReadPixels(std::vector<uint8_t>* bgra) const {
  if (!impl_->valid || !bgra) return false;
  const unsigned w = Width(), h = Height();
  bgra->assign(size_t{w} * h * 4, 0);
  try {
    impl_->img.write(0, 0, w, h, "BGRA", Magick::CharPixel, bgra->data());
  } catch (const std::exception&) {
    bgra->clear();
    return false;
  }
  return true;
}

bool Image::IsValid() const { return impl_->valid; }
unsigned Image::Width() const { return impl_->valid ? static_cast<unsigned>(impl_->img.columns()) : 0; }
unsigned Image::Height() const { return impl_->valid ? static_cast<unsigned>(impl_->img.rows()) : 0; }
ImageFormat Image::Format() const { return impl_->format; }

bool Image::HasExif() const { return !impl_->exif.empty(); }

int Image::ExifOrientation() const {
  const int o = platform::ExifOrientation(impl_->exif);
  return o == 0 ? 1 : o;
}

void Image::CopyExifFrom(const Image& other) { impl_->exif = other.impl_->exif; }

bool Image::Resample(unsigned width, unsigned height, Image* out) const {
  if (!impl_->valid || !out || width == 0 || height == 0) return false;
  try {
    Magick::Image copy = impl_->img;
    copy.filterType(Magick::TriangleFilter);  // bilinear
    Magick::Geometry size(width, height);
    size.aspect(true);  // exactly this size
    copy.resize(size);
    copy.page(Magick::Geometry(0, 0, 0, 0));
    out->Clear();
    out->impl_->img = copy;
    out->impl_->valid = true;
    out->impl_->format = impl_->format;
  } catch (const Magick::Warning&) {
    // a warning leaves a usable result
  } catch (const std::exception&) {
    out->Clear();
    return false;
  }
  return out->IsValid();
}

void Image::RotateExif(int orientation) {
  if (!impl_->valid || orientation < 2 || orientation > 8) return;
  try {
    Magick::Image& img = impl_->img;
    switch (orientation) {
      case 2: img.flop(); break;
      case 3: img.rotate(180); break;
      case 4: img.flip(); break;
      case 5: img.rotate(90); img.flop(); break;   // transpose
      case 6: img.rotate(90); break;
      case 7: img.rotate(90); img.flip(); break;   // transverse
      case 8: img.rotate(270); break;
    }
    img.page(Magick::Geometry(0, 0, 0, 0));
    img.orientation(Magick::TopLeftOrientation);
  } catch (const std::exception&) {
    return;
  }
  if (!impl_->exif.empty()) (void)PatchExif(&impl_->exif, Width(), Height(), 1);
}

bool Image::Crop(unsigned left, unsigned top, unsigned width, unsigned height) {
  if (!impl_->valid || width == 0 || height == 0 || left >= Width() || top >= Height()) return false;
  try {
    impl_->img.crop(Magick::Geometry(width, height, left, top));
    impl_->img.page(Magick::Geometry(0, 0, 0, 0));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void Image::SetJpegQuality(int quality) {
  impl_->jpeg_quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
}

int Image::JpegQuality() const { return impl_->jpeg_quality; }

bool Image::Save(const std::string& path, ImageFormat format) const {
  if (!impl_->valid || path.empty()) return false;
  if (format != kImageBmp && format != kImageGif && format != kImageJpeg && format != kImagePng &&
      format != kImageIco)
    return false;
  if (format == kImageIco && (Width() > kMaxIconSide || Height() > kMaxIconSide)) return false;
  Magick::Blob blob;
  try {
    Magick::Image out = impl_->img;
    if (format == kImageIco) {
      // One 32-bit entry: the PNG keeps the source's alpha (opaque without one).
      out.matte(true);
      out.magick("PNG32");
    } else {
      out.magick(CoderName(format));
    }
    if (format == kImageJpeg) {
      out.quality(static_cast<unsigned>(impl_->jpeg_quality));
      if (!impl_->exif.empty()) {
        std::string exif = impl_->exif;
        (void)PatchExif(&exif, Width(), Height(), 0);  // a malformed block goes as it came
        out.profile("EXIF", Magick::Blob(exif.data(), exif.size()));
      }
    }
    out.write(&blob);
  } catch (const Magick::Warning&) {
    // written with a warning: the blob tells
  } catch (const std::exception&) {
    return false;
  }
  if (blob.length() == 0) return false;
  if (format == kImageIco) {
    const std::string icon =
        MakePngIcon(std::string_view(static_cast<const char*>(blob.data()), blob.length()), Width(), Height());
    return !icon.empty() && WriteFileReplacing(path, icon.data(), icon.size());
  }
  return WriteFileReplacing(path, blob.data(), blob.length());
}

}  // namespace platform
