/*
 * Holds one decoded picture with its format, EXIF block and JPEG quality, and leaves the pixel
 * work to the engine behind Engine(). Load reads the file and settles the coder, and DecodeBlob
 * fills the picture; the editing calls change or copy that picture, and Save encodes it in memory
 * before it touches the target file. The limits are shared by all images and copied out under
 * their mutex, so the lock is not held during a decode.
 */
#include "platform/image/image.h"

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
#include "platform/image/image_engine.h"

namespace platform {
namespace {

std::mutex g_limits_mu;
ImageLimits g_limits;  // guarded by g_limits_mu

// The engine with the current limits applied; nullptr without the module.
image_engine::Engine* Engine() {
  image_engine::Engine* engine = image_engine::TheEngine();
  static std::once_flag once;
  // The first use hands over the limits in force; later changes reach the engine through
  // SetImageLimits.
  if (engine) std::call_once(once, [engine] { engine->ApplyLimits(GetImageLimits()); });
  return engine;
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

// Reverses CoderName by trying each format number; 16 has no name, and the null test keeps it away
// from strcmp.
ImageFormat FormatOfCoder(const char* coder) {
  for (int f = kImageBmp; f <= kImageMng; ++f) {
    const char* name = CoderName(static_cast<ImageFormat>(f));
    if (name && std::strcmp(name, coder) == 0) return static_cast<ImageFormat>(f);
  }
  return kImageUnknown;
}

// The sides are tested before the product, so w * h multiplies two values of at most 32 bits and
// cannot overflow. With the default limits 16384 x 3051 passes (49987584 pixels) and 16384 x 3052
// does not (50003968).
bool WithinLimits(const ImageLimits& l, uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= l.max_side && h <= l.max_side && w * h <= l.max_pixels;
}

// Writes a uniquely named sibling and renames it over path, so a reader finds either the old file
// or the whole new one. On failure the sibling is removed and path stays as it was.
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
    // A short write only advances p and left for the next round; a result of 0 counts as failure,
    // so the loop cannot spin.
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (ok) ok = fchmod(fd, 0644) == 0;  // an ordinary file, not mkstemp's 0600
  // close stands first so that && cannot skip it after an earlier failure, which would leak the
  // descriptor; its own error also fails the save.
  ok = (close(fd) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

struct Image::Impl {
  std::unique_ptr<image_engine::Picture> picture;  // none: no image
  ImageFormat format = kImageUnknown;
  std::string exif;  // raw EXIF block, "Exif\0\0" first
  int jpeg_quality = 75;
};

void SetImageLimits(const ImageLimits& limits) {
  {
    std::lock_guard<std::mutex> lock(g_limits_mu);
    g_limits = limits;
  }
  // Runs after the lock is released: the first Engine() call goes through GetImageLimits, which
  // takes the same non-recursive mutex.
  if (image_engine::Engine* engine = Engine()) engine->ApplyLimits(limits);
}

ImageLimits GetImageLimits() {
  std::lock_guard<std::mutex> lock(g_limits_mu);
  return g_limits;
}

bool CanDecodeImageFormat(ImageFormat format) {
  const char* coder = CoderName(format);
  // An unknown format number is answered without loading the engine.
  image_engine::Engine* engine = coder ? Engine() : nullptr;
  return engine && engine->CanDecode(coder);
}

Image::Image() : impl_(new Impl) {}
Image::~Image() = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;

void Image::Clear() {
  // The quality is a setting of the object, not of the picture, so it also survives Load and
  // LoadPixels, which start by clearing.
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
  // An icon found here needs no ICO decoder; any other icon goes on to the check below. png points
  // into data, which therefore has to outlive the decode.
  if (format == kImageIco && FindIconPng(data, &png, nullptr, nullptr)) {
    // The form this client writes: its entry is a PNG, decoded as one.
    blob = png;
    coder = CoderName(kImagePng);
  } else if (!CanDecodeImageFormat(format)) {
    return false;
  }
  if (!DecodeBlob(blob, coder, limits)) return false;
  // The caller's format is kept, so an icon decoded through the PNG coder still reports kImageIco.
  impl_->format = format;
  return true;
}

bool Image::DecodeBlob(std::string_view data, const char* coder, const ImageLimits& limits) {
  // A yes here also means that Engine() is not null, which the next line relies on.
  if (!CanDecodeImageFormat(FormatOfCoder(coder))) return false;
  impl_->picture = Engine()->Decode(data, coder, limits, &impl_->exif);
  if (!impl_->picture) impl_->exif.clear();
  return impl_->picture != nullptr;
}

bool Image::LoadPixels(const uint8_t* bgra, unsigned width, unsigned height, size_t stride) {
  Clear();
  if (!bgra || width == 0 || height == 0 || stride < size_t{width} * 4) return false;
  if (!WithinLimits(GetImageLimits(), width, height)) return false;
  image_engine::Engine* engine = Engine();
  if (!engine) return false;
  std::string packed;
  const uint8_t* pixels = bgra;
  // FromPixels takes rows without gaps, so padded ones are packed first: at width 10 and stride
  // 48, 40 bytes of each row are copied.
  if (stride != size_t{width} * 4) {
    packed.resize(size_t{width} * 4 * height);
    for (unsigned y = 0; y < height; ++y)
      std::memcpy(&packed[size_t{y} * width * 4], bgra + y * stride, size_t{width} * 4);
    pixels = reinterpret_cast<const uint8_t*>(packed.data());
  }
  impl_->picture = engine->FromPixels(pixels, width, height);
  if (!impl_->picture) return false;
  impl_->format = kImageBmp;
  return true;
}

bool Image::ReadPixels(std::vector<uint8_t>* bgra) const {
  if (!impl_->picture || !bgra) return false;
  // The picture writes into this buffer without knowing its size, so it must hold all rows
  // beforehand.
  bgra->assign(size_t{Width()} * Height() * 4, 0);
  if (impl_->picture->ReadPixels(bgra->data())) return true;
  bgra->clear();
  return false;
}

bool Image::IsValid() const { return impl_->picture != nullptr; }
unsigned Image::Width() const { return impl_->picture ? impl_->picture->Width() : 0; }
unsigned Image::Height() const { return impl_->picture ? impl_->picture->Height() : 0; }
ImageFormat Image::Format() const { return impl_->format; }

bool Image::HasExif() const { return !impl_->exif.empty(); }

int Image::ExifOrientation() const {
  // The qualifier reaches the free function, which the member of the same name hides.
  const int o = platform::ExifOrientation(impl_->exif);
  return o == 0 ? 1 : o;
}

void Image::CopyExifFrom(const Image& other) { impl_->exif = other.impl_->exif; }

bool Image::Resample(unsigned width, unsigned height, Image* out) const {
  if (!impl_->picture || !out || width == 0 || height == 0) return false;
  // Made before out is cleared, so an image can be resampled into itself; if this fails, out still
  // ends up empty.
  std::unique_ptr<image_engine::Picture> resized = impl_->picture->Resampled(width, height);
  const ImageFormat format = impl_->format;  // before out (maybe this image) is cleared
  out->Clear();
  if (!resized) return false;
  out->impl_->picture = std::move(resized);
  out->impl_->format = format;
  return true;
}

void Image::RotateExif(int orientation) {
  if (!impl_->picture || orientation < 2 || orientation > 8) return;
  if (!impl_->picture->Turn(orientation)) return;
  // Comes after the turn so that Width() and Height() are the new sides: a 4000 x 3000 picture
  // with orientation 6 is recorded as 3000 x 4000. Orientation 1 keeps a reader of the block from
  // turning the pixels a second time.
  if (!impl_->exif.empty()) (void)PatchExif(&impl_->exif, Width(), Height(), 1);
}

bool Image::Crop(unsigned left, unsigned top, unsigned width, unsigned height) {
  // Only the top left corner has to lie inside; a rectangle reaching past the far edges is left to
  // the picture to clip.
  if (!impl_->picture || width == 0 || height == 0 || left >= Width() || top >= Height()) return false;
  return impl_->picture->Crop(left, top, width, height);
}

void Image::SetJpegQuality(int quality) {
  impl_->jpeg_quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
}

int Image::JpegQuality() const { return impl_->jpeg_quality; }

bool Image::Save(const std::string& path, ImageFormat format) const {
  if (!impl_->picture || path.empty()) return false;
  if (format != kImageBmp && format != kImageGif && format != kImageJpeg && format != kImagePng &&
      format != kImageIco)
    return false;
  // MakePngIcon has the same bound, but would refuse only after the encoding was done.
  if (format == kImageIco && (Width() > kMaxIconSide || Height() > kMaxIconSide)) return false;
  std::string exif;
  if (format == kImageJpeg && !impl_->exif.empty()) {
    // The patch goes to a copy because saving must not change this image; the 0 leaves the
    // orientation tag alone.
    exif = impl_->exif;
    (void)PatchExif(&exif, Width(), Height(), 0);  // a malformed block goes as it came
  }
  // An icon is one 32-bit entry: the PNG keeps the source's alpha (opaque without one).
  std::string encoded;
  // CoderName cannot return null here, since the format was narrowed to named ones above.
  if (!impl_->picture->Encode(format == kImageIco ? "PNG32" : CoderName(format), impl_->jpeg_quality, exif, &encoded))
    return false;
  if (format == kImageIco) {
    const std::string icon = MakePngIcon(encoded, Width(), Height());
    return !icon.empty() && WriteFileReplacing(path, icon.data(), icon.size());
  }
  return WriteFileReplacing(path, encoded.data(), encoded.size());
}

}  // namespace platform
