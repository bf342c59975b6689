/*
 * Reads and rewrites a few Exif fields inside a block held in a string. Tiff checks the header,
 * learns the byte order and bounds-checks its reads and writes, while ForEachEntry walks a
 * directory and passes each entry to a lambda that reads or overwrites its value. Offsets count
 * from the TIFF header, not from the start of the block. Values are overwritten in place, so the
 * block keeps its length and its inner offsets stay valid.
 */
#include "platform/image/exif.h"

#include <cstdint>

namespace platform {
namespace {

constexpr uint16_t kTagWidth = 0x0100;
constexpr uint16_t kTagHeight = 0x0101;
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagPixelX = 0xA002;
constexpr uint16_t kTagPixelY = 0xA003;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr size_t kHeader = 6;  // "Exif\0\0"

// A view of the TIFF part of the block, with the byte order it declares.
class Tiff {
 public:
  // Keeps the pointer, so the string must outlive this object. Callers check ok() before anything
  // else: size() would wrap around on a block shorter than the prefix.
  explicit Tiff(std::string* block) : block_(block) {
    const std::string& b = *block_;
    if (b.size() < kHeader + 8 || b.compare(0, kHeader, std::string("Exif\0\0", 6)) != 0) return;
    if (b.compare(kHeader, 4, "II*\0", 4) == 0) {
      little_ = true;
    } else if (b.compare(kHeader, 4, "MM\0*", 4) == 0) {
      little_ = false;
    } else {
      return;
    }
    ok_ = true;
  }
  bool ok() const { return ok_; }
  size_t size() const { return block_->size() - kHeader; }

  bool Read(size_t off, size_t n, uint32_t* v) const {
    // Compared by subtraction because off + n could overflow with offsets taken from the file.
    if (off > size() || n > size() - off) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(block_->data() + kHeader + off);
    uint32_t r = 0;
    // Builds the value from its lowest byte up: big-endian bytes 01 12 take p[1] = 0x12 first,
    // then p[0] = 0x01 shifted by 8, giving 0x0112.
    for (size_t i = 0; i < n; ++i) r |= uint32_t{p[little_ ? i : n - 1 - i]} << (8 * i);
    *v = r;
    return true;
  }
  bool Write(size_t off, size_t n, uint32_t v) {
    if (off > size() || n > size() - off) return false;
    auto* p = reinterpret_cast<unsigned char*>(&(*block_)[kHeader + off]);
    for (size_t i = 0; i < n; ++i) p[little_ ? i : n - 1 - i] = static_cast<unsigned char>(v >> (8 * i));
    return true;
  }

  // Calls fn(tag, type, count, value_offset) for each entry of the IFD at off.
  template <class Fn>
  bool ForEachEntry(uint32_t off, Fn fn) const {
    uint32_t count = 0;
    if (!Read(off, 2, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      // Entries of 12 bytes follow the 2-byte count: for a directory at 8 they start at 10, 22 and
      // so on, with the value 8 bytes into each.
      const size_t entry = size_t{off} + 2 + size_t{i} * 12;
      uint32_t tag, type, n;
      if (!Read(entry, 2, &tag) || !Read(entry + 2, 2, &type) || !Read(entry + 4, 4, &n)) return false;
      // False from fn ends the walk and becomes its result, just like a truncated directory, so
      // callbacks return true for entries they ignore.
      if (!fn(static_cast<uint16_t>(tag), static_cast<uint16_t>(type), n, entry + 8)) return false;
    }
    return true;
  }

  bool FirstIfd(uint32_t* off) const { return Read(4, 4, off); }

 private:
  std::string* block_;
  bool little_ = true;
  bool ok_ = false;
};

// Reads an unsigned SHORT or LONG single value.
bool ReadValue(const Tiff& t, uint16_t type, uint32_t n, size_t at, uint32_t* v) {
  // A single SHORT or LONG fits in the entry's 4-byte value field; larger counts may store an
  // offset there instead.
  if (n != 1) return false;
  if (type == kTypeShort) return t.Read(at, 2, v);
  if (type == kTypeLong) return t.Read(at, 4, v);
  return false;
}

// False means only that the value lies outside the block. An entry of another type, or a number
// above 65535 for a SHORT, stays as it was and the walk goes on.
bool WriteValue(Tiff& t, uint16_t type, uint32_t n, size_t at, uint32_t v) {
  if (n != 1) return true;  // not ours to rewrite; leave it
  if (type == kTypeShort) return v <= 0xFFFF ? t.Write(at, 2, v) : true;
  if (type == kTypeLong) return t.Write(at, 4, v);
  return true;
}

}  // namespace

int ExifOrientation(const std::string& block) {
  std::string copy = block;  // Tiff needs a mutable block; reading only
  Tiff t(&copy);
  uint32_t ifd0 = 0;
  if (!t.ok() || !t.FirstIfd(&ifd0)) return 0;
  int orientation = 0;
  // The walk's result is ignored, so an orientation found before a truncated entry still counts;
  // among duplicates the last valid one wins.
  t.ForEachEntry(ifd0, [&](uint16_t tag, uint16_t type, uint32_t n, size_t at) {
    uint32_t v = 0;
    if (tag == kTagOrientation && ReadValue(t, type, n, at, &v) && v >= 1 && v <= 8)
      orientation = static_cast<int>(v);
    return true;
  });
  return orientation;
}

bool PatchExif(std::string* block, unsigned width, unsigned height, int orientation) {
  std::string work = *block;
  Tiff t(&work);
  uint32_t ifd0 = 0;
  if (!t.ok() || !t.FirstIfd(&ifd0)) return false;
  uint32_t exif_ifd = 0;
  const bool ok0 = t.ForEachEntry(ifd0, [&](uint16_t tag, uint16_t type, uint32_t n, size_t at) {
    switch (tag) {
      case kTagWidth: return WriteValue(t, type, n, at, width);
      case kTagHeight: return WriteValue(t, type, n, at, height);
      case kTagOrientation:
        return orientation == 0 || WriteValue(t, type, n, at, static_cast<uint32_t>(orientation));
      // An unreadable pointer leaves exif_ifd at 0, which skips the second walk without failing
      // the patch.
      case kTagExifIfd: return ReadValue(t, type, n, at, &exif_ifd) || true;
      default: return true;
    }
  });
  if (!ok0) return false;
  // A pointer back to the first directory would only walk the same entries again.
  if (exif_ifd != 0 && exif_ifd != ifd0) {
    const bool ok1 = t.ForEachEntry(exif_ifd, [&](uint16_t tag, uint16_t type, uint32_t n, size_t at) {
      if (tag == kTagPixelX) return WriteValue(t, type, n, at, width);
      if (tag == kTagPixelY) return WriteValue(t, type, n, at, height);
      return true;
    });
    if (!ok1) return false;
  }
  // The caller's block changes only here; the earlier returns leave it as it was.
  block->swap(work);
  return true;
}

}  // namespace platform
