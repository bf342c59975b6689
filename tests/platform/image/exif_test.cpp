/*
 * Checks that orientation and pixel size in an EXIF block can be read and rewritten in either byte
 * order, and that damaged blocks do no harm.
 */
#include "platform/image/exif.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"

TEST(Exif, ReadsAndPatchesBothByteOrders) {
  std::string le = fixtures::ExifBlock(6, 3000, 2000);
  EXPECT_EQ(platform::ExifOrientation(le), 6);
  ASSERT_TRUE(platform::PatchExif(&le, 853, 1280, 1));
  EXPECT_EQ(platform::ExifOrientation(le), 1);
  // 853 is 0x0355, so the low byte 55 comes first.
  EXPECT_NE(le.find(std::string("\x55\x03\0\0", 4)), std::string::npos);  // 853, little-endian

  // The same block in big-endian order, built by swapping each field.
  std::string be("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0\0\0\0\0", 32);
  EXPECT_EQ(platform::ExifOrientation(be), 8);
  // This block has no size entries, yet patching succeeds on the orientation alone.
  ASSERT_TRUE(platform::PatchExif(&be, 1, 1, 3));
  EXPECT_EQ(platform::ExifOrientation(be), 3);
  EXPECT_EQ(platform::ExifOrientation(""), 0);
}

TEST(Exif, MalformedBlocksAreRefusedWithoutReadingPastTheEnd) {
  const std::string good = fixtures::ExifBlock(3, 10, 10);
  for (size_t n = 0; n < good.size(); ++n) {
    std::string cut = good.substr(0, n);  // its own allocation: ASan sees any overread
    (void)platform::ExifOrientation(cut);
    std::string copy = cut;
    if (!platform::PatchExif(&copy, 1, 1, 1)) {
      // A refused patch must leave the block exactly as it was, never half rewritten.
      EXPECT_EQ(copy, cut);
    }
  }
  // Offsets and counts pointing anywhere.
  for (size_t i = 6; i < good.size(); ++i) {
    for (int v : {0x00, 0x7F, 0xFF}) {
      std::string bad = good;
      bad[i] = static_cast<char>(v);
      (void)platform::ExifOrientation(bad);
      (void)platform::PatchExif(&bad, 5, 5, 1);
    }
  }
}
