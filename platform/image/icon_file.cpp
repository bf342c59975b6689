/*
 * Writes and reads the icon container byte by byte, low byte first, so the host's byte order plays
 * no part. MakePngIcon lays down a 6-byte directory, one 16-byte entry and then the PNG bytes.
 * FindIconPng checks that layout, allowing more entries, and returns a view of the first entry's
 * data.
 */
#include "platform/image/icon_file.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr size_t kPngSignatureSize = 8;

void Put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// The casts through unsigned char keep bytes of 0x80 and up from sign-extending; the caller must
// have checked that at + 1 lies inside b.
unsigned Get16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8);
}

uint32_t Get32(std::string_view b, size_t at) { return Get16(b, at) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16); }

}  // namespace

std::string MakePngIcon(std::string_view png, unsigned width, unsigned height) {
  if (png.empty() || width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide) return std::string();
  // The size field has 32 bits; the bound leaves room for the 22 header bytes as well.
  if (png.size() > UINT32_MAX - kDirectorySize - kEntrySize) return std::string();
  std::string out;
  out.reserve(kDirectorySize + kEntrySize + png.size());
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon (2 would be a cursor)
  Put16(out, 1);  // one entry
  out.push_back(static_cast<char>(width == kMaxIconSide ? 0 : width));
  out.push_back(static_cast<char>(height == kMaxIconSide ? 0 : height));
  out.push_back(0);  // no palette
  out.push_back(0);  // reserved
  Put16(out, 1);     // planes
  Put16(out, 32);    // bits per pixel
  Put32(out, static_cast<uint32_t>(png.size()));
  Put32(out, static_cast<uint32_t>(kDirectorySize + kEntrySize));
  out.append(png.data(), png.size());
  return out;
}

bool FindIconPng(std::string_view icon, std::string_view* png, unsigned* width, unsigned* height) {
  if (icon.size() < kDirectorySize + kEntrySize) return false;
  if (Get16(icon, 0) != 0 || Get16(icon, 2) != 1) return false;
  const unsigned count = Get16(icon, 4);
  // With count at most 65535 the table ends at 1048566 at the latest, so the sum cannot overflow.
  if (count == 0 || kDirectorySize + size_t{count} * kEntrySize > icon.size()) return false;
  const size_t entry = kDirectorySize;
  const uint32_t size = Get32(icon, entry + 8);
  const uint32_t offset = Get32(icon, entry + 12);
  // Comparing size with what is left after offset, instead of adding the two, avoids a 32-bit
  // wrap; offset must be tested first or the subtraction could go below zero.
  if (offset < kDirectorySize + size_t{count} * kEntrySize || offset > icon.size() || size > icon.size() - offset)
    return false;
  if (size < kPngSignatureSize || std::memcmp(icon.data() + offset, kPngSignature, kPngSignatureSize) != 0)
    return false;
  const unsigned w = static_cast<unsigned char>(icon[entry]);
  const unsigned h = static_cast<unsigned char>(icon[entry + 1]);
  if (png) *png = icon.substr(offset, size);
  if (width) *width = w == 0 ? kMaxIconSide : w;
  if (height) *height = h == 0 ? kMaxIconSide : h;
  return true;
}

}  // namespace platform
