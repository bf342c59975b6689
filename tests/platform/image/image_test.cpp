/*
 * Drives platform::Image with picture files and raw pixel buffers and checks what it decodes,
 * refuses, turns upright and writes. Tests that need files build them in a TempDir with the
 * fixture helpers, load them under an explicitly named format, then look at the size, pixels or
 * metadata. Saved files are examined through Identify rather than loaded again, so a matching
 * mistake in saving and loading can't cancel out. The image limits are shared by the whole
 * process, so the test that lowers them must put the saved values back.
 */
#include "platform/image/image.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"

using platform::Image;
using namespace fixtures;

TEST(Image, DecodesOnlyWithTheNamedCoder) {
  TempDir dir;
  const std::string png = dir / "a.png";
  ASSERT_TRUE(MakeImage(png, 30, 20, platform::kImagePng));
  const std::string fake = dir / "fake.jpg";
  WriteFile(fake, ReadFile(png));  // a ".jpg" holding a PNG
  Image img;
  EXPECT_FALSE(img.Load(fake, platform::kImageJpeg));
  EXPECT_FALSE(img.IsValid());
  // The PNG is intact and rightly named here, so only the format argument can cause these
  // refusals. kImageUnknown is in the list because it must not make Load guess from the content.
  for (platform::ImageFormat f : {platform::kImageGif, platform::kImageBmp, platform::kImageTga,
                                  platform::kImageIco, platform::kImageWbmp, platform::kImageUnknown})
    EXPECT_FALSE(img.Load(png, f)) << f;
  ASSERT_TRUE(img.Load(fake, platform::kImagePng));
  EXPECT_EQ(img.Width(), 30u);
  EXPECT_EQ(img.Height(), 20u);
  EXPECT_FALSE(img.Load(dir / "missing.png", platform::kImagePng));
}

TEST(Image, FormatsWithoutDecoderFailToLoad) {
  TempDir dir;
  const std::string path = dir / "x.jp2";
  // The length is passed because the text starts with zero bytes; built from the pointer alone,
  // the string would end at the first one and be empty.
  WriteFile(path, std::string("\0\0\0\x0CjP  \r\n\x87\n", 12));
  for (platform::ImageFormat f : {platform::kImageJpeg2000, platform::kImageJpeg2000Stream, platform::kImagePgx}) {
    // A build that can decode one of these formats skips it, so the refusal is demanded only where
    // CanDecodeImageFormat says no.
    if (platform::CanDecodeImageFormat(f)) continue;
    Image img;
    EXPECT_FALSE(img.Load(path, f)) << f;
  }
  EXPECT_TRUE(platform::CanDecodeImageFormat(platform::kImageJpeg));
  EXPECT_FALSE(platform::CanDecodeImageFormat(static_cast<platform::ImageFormat>(16)));
}

TEST(Image, RefusesBombsAndHonoursLimitSettings) {
  TempDir dir;
  struct Case {
    // Each size breaks one limit alone. 8000 x 8000 is 64,000,000 pixels, over the 50,000,000
    // allowed, with both sides under 16384; 20000 x 4 is only 80,000 pixels but has a side that is
    // too long.
    uint32_t w, h;
  } bombs[] = {{8000, 8000} /* 64 Mpx */, {20000, 4} /* side */, {4, 20000}};
  for (const Case& c : bombs) {
    const std::string path = dir / "bomb.png";
    WriteFile(path, PngBomb(c.w, c.h));
    // The file itself must be small, so that the refusal comes from the declared size and not from
    // the number of bytes.
    ASSERT_LT(ReadFile(path).size(), 200000u);
    Image img;
    EXPECT_FALSE(img.Load(path, platform::kImagePng)) << c.w << "x" << c.h;
  }
  const std::string ok = dir / "ok.png";
  WriteFile(ok, PngBomb(300, 500));
  const platform::ImageLimits saved = platform::GetImageLimits();
  // The sizes chosen for the bombs above depend on these defaults; if a default changes, those
  // cases need another look.
  EXPECT_EQ(saved.max_pixels, 50000000u);
  EXPECT_EQ(saved.max_side, 16384u);
  EXPECT_EQ(saved.max_cache_bytes, 512ull << 20);
  Image img;
  EXPECT_TRUE(img.Load(ok, platform::kImagePng));
  platform::ImageLimits small = saved;
  // The 300 x 500 picture is now over the limit by its height alone.
  small.max_side = 400;
  platform::SetImageLimits(small);
  // This check must not end the test early, or the lowered limits would stay in force for the
  // tests that follow.
  EXPECT_FALSE(img.Load(ok, platform::kImagePng));
  platform::SetImageLimits(saved);
  EXPECT_TRUE(img.Load(ok, platform::kImagePng));
}

TEST(Image, TruncatedFiles) {
  TempDir dir;
  const std::string full = dir / "full.jpg";
  ASSERT_TRUE(MakeImage(full, 600, 400, platform::kImageJpeg));
  const std::string bytes = ReadFile(full);
  const std::string head = dir / "head.jpg", half = dir / "half.jpg", empty = dir / "empty.jpg";
  WriteFile(head, bytes.substr(0, 100));
  WriteFile(half, bytes.substr(0, bytes.size() / 2));
  WriteFile(empty, "");
  Image img;
  EXPECT_FALSE(img.Load(head, platform::kImageJpeg));
  EXPECT_FALSE(img.Load(empty, platform::kImageJpeg));
  // Damage after the header: what could be decoded, at the declared size.
  ASSERT_TRUE(img.Load(half, platform::kImageJpeg));
  EXPECT_EQ(img.Width(), 600u);
  EXPECT_EQ(img.Height(), 400u);
  const std::string gif = dir / "cut.gif";
  // A GIF header and screen descriptor take 13 bytes, and the remaining 7 are too few even for one
  // 10-byte image descriptor, so there is no frame to show.
  WriteFile(gif, AnimatedGif(8, 8, 3).substr(0, 20));
  EXPECT_FALSE(img.Load(gif, platform::kImageGif));
}

TEST(Image, RotateExifTurnsPixelsUpright) {
  // A 4x2 image; each orientation's upright form tells where stored pixel
  // (0,0) must land, and the size after turning.
  struct Case {
    int orientation;
    unsigned w, h, x, y;
  } cases[] = {{1, 4, 2, 0, 0}, {2, 4, 2, 3, 0}, {3, 4, 2, 3, 1}, {4, 4, 2, 0, 1},
               {5, 2, 4, 0, 0}, {6, 2, 4, 1, 0}, {7, 2, 4, 1, 3}, {8, 2, 4, 0, 3}};
  for (const Case& c : cases) {
    std::vector<uint8_t> px(4 * 2 * 4, 0);
    // Every fourth byte, from index 3 on, is alpha; the picture is opaque black before one pixel
    // is coloured.
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    px[2] = 255;  // stored (0,0) is red
    Image img;
    // The last argument is the row length in bytes: 4 pixels of 4 bytes make 16.
    ASSERT_TRUE(img.LoadPixels(px.data(), 4, 2, 16));
    img.RotateExif(c.orientation);
    ASSERT_EQ(img.Width(), c.w) << c.orientation;
    ASSERT_EQ(img.Height(), c.h) << c.orientation;
    std::vector<uint8_t> out;
    ASSERT_TRUE(img.ReadPixels(&out));
    // Pixels are stored by rows, 4 bytes each, with red at offset 2. For orientation 6 the spot is
    // (1,0) in a 2-wide picture: (0 * 2 + 1) * 4 + 2 = byte 6.
    EXPECT_EQ(out[(c.y * c.w + c.x) * 4 + 2], 255) << "orientation " << c.orientation;
  }
}

TEST(Image, SavesTheFourEncodableFormats) {
  TempDir dir;
  Image img;
  std::vector<uint8_t> px = Gradient(64, 48);
  ASSERT_TRUE(img.LoadPixels(px.data(), 64, 48, 64 * 4));
  struct Case {
    platform::ImageFormat f;
    const char* name;
    const char* magick;
  } cases[] = {{platform::kImageBmp, "o.bmp", "BMP"},
               {platform::kImageGif, "o.gif", "GIF"},
               {platform::kImageJpeg, "o.jpg", "JPEG"},
               {platform::kImagePng, "o.png", "PNG"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(img.Save(dir / c.name, c.f)) << c.name;
    EXPECT_EQ(Identify(dir / c.name, "%m %w %h"), std::string(c.magick) + " 64 48");
  }
  EXPECT_FALSE(img.Save(dir / "o.tif", platform::kImageTiff));
  EXPECT_FALSE(img.Save(dir / "no/such/folder/o.png", platform::kImagePng));
  // The loop below would pass without checking anything in an empty folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path) == false);
  for (const auto& e : std::filesystem::directory_iterator(dir.path))  // no temporary left behind
    EXPECT_EQ(e.path().filename().string().find(".XXXX"), std::string::npos);

  img.SetJpegQuality(25);
  ASSERT_TRUE(img.Save(dir / "q25.jpg", platform::kImageJpeg));
  img.SetJpegQuality(95);
  ASSERT_TRUE(img.Save(dir / "q95.jpg", platform::kImageJpeg));
  EXPECT_EQ(Identify(dir / "q25.jpg", "%Q"), "25");
  EXPECT_EQ(Identify(dir / "q95.jpg", "%Q"), "95");
}

TEST(Image, ExifIsKeptWithNewSizeAndOrientationOne) {
  TempDir dir;
  const std::string src = dir / "exif.jpg";
  ASSERT_TRUE(MakeExifJpeg(src, 300, 200, 6));
  // Checks the fixture first, so that a later mismatch points to Image and not to the input.
  ASSERT_EQ(Identify(src, "%[EXIF:Orientation]"), "6");
  Image img;
  ASSERT_TRUE(img.Load(src, platform::kImageJpeg));
  EXPECT_TRUE(img.HasExif());
  EXPECT_EQ(img.ExifOrientation(), 6);
  Image small;
  ASSERT_TRUE(img.Resample(150, 100, &small));
  EXPECT_FALSE(small.HasExif());
  // Resample leaves the metadata behind, so it is copied by hand, and before the turn: RotateExif
  // then turns 150 x 100 into 100 x 150 and leaves orientation 1. A 6 kept in the file would make
  // viewers turn the upright picture again.
  small.CopyExifFrom(img);
  small.RotateExif(img.ExifOrientation());
  EXPECT_EQ(small.ExifOrientation(), 1);
  const std::string out = dir / "out.jpg";
  ASSERT_TRUE(small.Save(out, platform::kImageJpeg));
  EXPECT_EQ(Identify(out, "%w %h %[EXIF:Orientation] %[EXIF:ExifImageWidth] %[EXIF:ExifImageLength]"),
            "100 150 1 100 150");
}
