/*
 * Loads an image by its extension's format or from raw pixels, crops it to a square and writes
 * reduced copies. A successful load records the path, the format and the GIF flag, and ReadBack
 * takes validity and size from the image after a load or a crop; SaveThumbnail works from these
 * fields. It either copies a GIF file to file or resamples into a second image, so the loaded
 * pixels stay as they are.
 */
#include "common/image_file.h"

#include <cwctype>
#include <filesystem>
#include <system_error>

#include "common/log_manager.h"
#include "common/ov_utils.h"
#include "platform/fs/whole_file.h"
#include "platform/image/geometry.h"

namespace fs = std::filesystem;

namespace {

// The largest GIF copied whole by SaveThumbnail.
constexpr size_t kMaxGifCopyBytes = 256u * 1024 * 1024;

std::string NarrowPath(const std::wstring& path) {
  return COvUtils::WideToNarrow(path, COvUtils::kSystemCodePage);
}

bool CreateParentFolder(const std::wstring& target) {
  const std::wstring parent = COvUtils::GetParentPath(target);
  // An empty parent leaves no folder to create and counts as success.
  return parent.empty() || COvUtils::CreateFolder(parent);
}

}  // namespace

int GetImageTypeByExt(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  // The last dot may belong to a folder: "/a.b/jpg" gives "b/jpg", which matches no entry and ends
  // as 0.
  std::wstring ext = dot == std::wstring::npos ? path : path.substr(dot + 1);
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  struct Entry {
    const wchar_t* ext;
    int type;
  };
  // Load and SaveThumbnail cast these numbers to platform::ImageFormat, so they must stay in step
  // with its values.
  static const Entry kTable[] = {
      {L"bmp", 1},  {L"gif", 2},  {L"jpg", 3},  {L"jpeg", 3}, {L"png", 4},  {L"ico", 5},
      {L"tif", 6},  {L"tiff", 6}, {L"tga", 7},  {L"pcx", 8},  {L"wbmp", 9}, {L"wmf", 10},
      {L"emf", 10}, {L"jp2", 11}, {L"j2k", 11}, {L"jpc", 12}, {L"j2c", 12}, {L"pgx", 13},
      {L"pnm", 14}, {L"pgm", 14}, {L"ppm", 14}, {L"ras", 15}, {L"mng", 17}, {L"jng", 17},
  };
  for (const Entry& e : kTable)
    if (ext == e.ext) return e.type;
  return 0;
}

bool GetImageFileSize(uint64_t* size, const std::wstring& path) {
  uint64_t n = 0;
  const bool found = COvUtils::GetFileSize(path, n);
  // A null size is allowed, for callers that only ask whether the file exists.
  if (size) *size = found ? n : 0;
  return found;
}

void CImageFile::ReadBack() {
  valid_ = image_.IsValid();
  width_ = image_.Width();
  height_ = image_.Height();
}

bool CImageFile::Load(const std::wstring& path) {
  const int type = GetImageTypeByExt(path);
  // An unknown extension leaves an earlier image in place and valid. A failed decode below clears
  // valid_, while path_, format_ and the size keep their earlier values.
  if (type == 0) return false;
  if (!image_.Load(NarrowPath(path), static_cast<platform::ImageFormat>(type))) {
    valid_ = false;
    return false;
  }
  path_ = path;
  format_ = type;
  is_gif_ = type == platform::kImageGif;
  ReadBack();
  return true;
}

bool CImageFile::LoadFromBitmap(const uint8_t* bgra, unsigned width, unsigned height, size_t stride) {
  if (!image_.LoadPixels(bgra, width, height, stride)) {
    valid_ = false;
    return false;
  }
  path_.clear();
  format_ = platform::kImageBmp;
  is_gif_ = false;
  ReadBack();
  return true;
}

bool CImageFile::SaveThumbnail(unsigned max_width, const std::wstring& target, bool rotate_by_exif,
                               bool overwrite) {
  // Comes before the check of valid_, so an existing target gives true even with no image loaded.
  if (!overwrite && !target.empty() && COvUtils::IsFileExist(target, false)) return true;
  if (!valid_) return false;
  int target_type = target.empty() ? 0 : GetImageTypeByExt(target);
  if (target_type == 0) target_type = format_;

  // Nothing is resampled on this path, so max_width and rotate_by_exif have no effect on it.
  if (is_gif_ && target_type == platform::kImageGif) {
    // File to file, so every frame survives; replaces what is there.
    if (target.empty()) return true;  // the loaded file itself
    std::error_code ec;
    // Also catches one file reached by two names, such as a link. On an error the result is false,
    // so a target that does not exist yet goes on to the copy.
    if (fs::equivalent(fs::path(NarrowPath(path_)), fs::path(NarrowPath(target)), ec)) return true;
    if (!CreateParentFolder(target)) return false;
    // Through a temporary file and a rename like every other save, so an
    // interrupted copy never leaves a partial file under the target's name.
    std::string bytes;
    int rc = platform::ReadWholeFile(NarrowPath(path_), &bytes, kMaxGifCopyBytes);
    if (rc == 0) rc = platform::ReplaceFileContents(NarrowPath(target), bytes);
    if (rc != 0) WriteLevelLog(LOG_LEVEL_WARNING, "CImageFile::SaveThumbnail copy failed: %d", rc);
    return rc == 0;
  }

  unsigned new_width = 0, new_height = 0;
  platform::ThumbnailSize(width_, height_, max_width, &new_width, &new_height);
  platform::Image copy;
  // The copy is a new image, so the quality chosen through image() has to be carried over before
  // the save.
  copy.SetJpegQuality(image_.JpegQuality());
  if (!image_.Resample(new_width, new_height, &copy)) return false;
  if (image_.HasExif()) copy.CopyExifFrom(image_);
  if (rotate_by_exif) copy.RotateExif(image_.ExifOrientation());

  std::wstring out_path = target;
  if (target.empty()) {
    out_path = path_;
    target_type = format_;
  } else if (!CreateParentFolder(target)) {
    return false;
  }
  if (out_path.empty()) return false;  // a bitmap has no file to write over
  if (!copy.Save(NarrowPath(out_path), static_cast<platform::ImageFormat>(target_type))) {
    WriteLevelLog(LOG_LEVEL_WARNING, "CImageFile::SaveThumbnail save failed (format %d)", target_type);
    return false;
  }
  return true;
}

void CImageFile::CropToSquare() {
  if (!valid_) return;
  const platform::SquareCrop square = platform::CenteredSquare(width_, height_);
  // The size must be read again after a crop, since SaveThumbnail computes the reduced size from
  // width_ and height_.
  if (image_.Crop(square.left, square.top, square.side, square.side)) ReadBack();
}
