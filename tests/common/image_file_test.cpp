/*
 * Exercises CImageFile and its two helper functions against files that the fixtures write into
 * temporary folders. The usual path is to load a picture, call SaveThumbnail with a size limit, a
 * target path, a turn-upright flag and an overwrite flag, then read format and size back with
 * Identify. Saving and cropping work on the picture the object holds, so loading has to come
 * first. The expected sizes show that the limit applies to the width as stored, while the height
 * follows in proportion, rounded down but at least 1.
 */
#include "common/image_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../platform/image/image_fixtures.h"

using namespace fixtures;

namespace {
std::wstring W(const std::string& s) { return std::filesystem::path(s).wstring(); }
}  // namespace

// The result is 0 for an extension without a type. A path with no dot is matched as a whole, so
// "png" gives 4 while "noext" gives 0, and a dot in a folder name does not count.
TEST(ImageFile, TypeByExtension) {
  struct Case {
    const wchar_t* path;
    int type;
  } cases[] = {
      {L"PHOTO.JPEG", 3}, {L"a.tar.gz", 0}, {L"noext", 0},     {L"png", 4},       {L"x.bmp", 1},
      {L"x.GIF", 2},      {L"x.jpg", 3},    {L"x.png", 4},     {L"x.ico", 5},     {L"x.tif", 6},
      {L"x.tiff", 6},     {L"x.tga", 7},    {L"x.pcx", 8},     {L"x.wbmp", 9},    {L"x.wmf", 10},
      {L"x.emf", 10},     {L"x.jp2", 11},   {L"x.j2k", 11},    {L"x.jpc", 12},    {L"x.j2c", 12},
      {L"x.pgx", 13},     {L"x.pnm", 14},   {L"x.pgm", 14},    {L"x.ppm", 14},    {L"x.ras", 15},
      {L"x.mng", 17},     {L"x.jng", 17},   {L"x.webp", 0},    {L"dir.png/file", 0}, {L"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetImageTypeByExt(c.path), c.type) << c.path;
}

TEST(ImageFile, FileSizeIsSixtyFourBit) {
  TempDir dir;
  // Starts at a value other than 0, so the check below proves that the failing call itself writes
  // 0.
  uint64_t size = 7;
  EXPECT_FALSE(GetImageFileSize(&size, W(dir / "missing")));
  EXPECT_EQ(size, 0u);
  const std::string big = dir / "big.bin";
  WriteFile(big, "");
  // The size is 5368709123 bytes, which needs more than 32 bits; cut to 32 bits it would read
  // 1073741827.
  ASSERT_EQ(truncate(big.c_str(), (5LL << 30) + 3), 0);  // sparse
  ASSERT_TRUE(GetImageFileSize(&size, W(big)));
  EXPECT_EQ(size, (5ULL << 30) + 3);
}

TEST(ImageFile, LoadRecordsSizeAndRefusesWhatItCannotRead) {
  TempDir dir;
  ASSERT_TRUE(MakeImage(dir / "a.png", 300, 500, platform::kImagePng));
  CImageFile img;
  ASSERT_TRUE(img.Load(W(dir / "a.png")));
  EXPECT_TRUE(img.valid());
  EXPECT_FALSE(img.is_gif());
  EXPECT_EQ(img.width(), 300u);
  EXPECT_EQ(img.height(), 500u);
  EXPECT_EQ(img.path(), W(dir / "a.png"));
  // The same PNG bytes that loaded above now fail under another name, so the extension alone
  // causes the refusal.
  WriteFile(dir / "a.xyz", ReadFile(dir / "a.png"));
  EXPECT_FALSE(img.Load(W(dir / "a.xyz")));  // unknown extension
  WriteFile(dir / "png.jpg", ReadFile(dir / "a.png"));
  EXPECT_FALSE(img.Load(W(dir / "png.jpg")));  // a ".jpg" holding a PNG
  // The object held a.png before the refused loads, so a failed Load also drops the earlier
  // picture instead of keeping it.
  EXPECT_FALSE(img.valid());
  EXPECT_FALSE(img.SaveThumbnail(100, W(dir / "t.png"), false, true));  // nothing loaded
}

// The names end in ".png" so that the extension check passes and the refusal has to come from the
// kind of file. Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end
// to read up to; a regression would therefore show as a test that hangs.
TEST(ImageFile, FifoFolderAndDeviceAreRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.png");
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.png").c_str()), 0);
  for (const char* name : {"fifo.png", "folder.png", "zero.png"}) {
    CImageFile img;
    EXPECT_FALSE(img.Load(W(dir / name))) << name;
    EXPECT_FALSE(img.valid()) << name;
  }
}

// The height is scaled with the width: 2000 * 1280 / 3000 gives 853, and 600 * 128 / 800 gives 96.
// For the strip, 2 * 100 / 4000 is below 1 and is raised to 1.
TEST(ImageFile, ThumbnailSizes) {
  TempDir dir;
  ASSERT_TRUE(MakeExifJpeg(dir / "big.jpg", 3000, 2000, 1));
  ASSERT_TRUE(MakeImage(dir / "mid.jpg", 800, 600, platform::kImageJpeg));
  ASSERT_TRUE(MakeImage(dir / "strip.png", 4000, 2, platform::kImagePng));
  struct Case {
    const char* src;
    unsigned max;
    const char* dst;
    const char* expect;
  } cases[] = {
      {"big.jpg", 1280, "out/a/b/t1.jpg", "JPEG 1280 853"},  // folders created
      {"mid.jpg", 1280, "t2.jpg", "JPEG 800 600"},           // never enlarged
      {"big.jpg", 0, "t3.png", "PNG 3000 2000"},             // 0 keeps the size
      {"mid.jpg", 800, "t4.bmp", "BMP 800 600"},
      {"strip.png", 100, "t5.png", "PNG 100 1"},             // at least one row
      {"mid.jpg", 128, "t6.unknown", "JPEG 128 96"},         // unknown extension: loaded format
  };
  for (const Case& c : cases) {
    CImageFile img;
    ASSERT_TRUE(img.Load(W(dir / c.src))) << c.src;
    ASSERT_TRUE(img.SaveThumbnail(c.max, W(dir / c.dst), false, true)) << c.dst;
    EXPECT_EQ(Identify(dir / c.dst, "%m %w %h"), c.expect) << c.dst;
  }
}

TEST(ImageFile, ThumbnailTurnsUprightAndKeepsExif) {
  TempDir dir;
  ASSERT_TRUE(MakeExifJpeg(dir / "photo.jpg", 3000, 2000, 6));
  CImageFile img;
  ASSERT_TRUE(img.Load(W(dir / "photo.jpg")));
  // Scaling comes before turning: 3000x2000 shrinks to 1280x853 and then becomes 853x1280. Turning
  // first would limit the new width and give 1280x1920. The orientation tag becomes 1, or viewers
  // would turn the picture again.
  ASSERT_TRUE(img.SaveThumbnail(1280, W(dir / "up.jpg"), true, true));
  EXPECT_EQ(Identify(dir / "up.jpg", "%w %h %[EXIF:Orientation] %[EXIF:ExifImageWidth] %[EXIF:ExifImageLength]"),
            "853 1280 1 853 1280");
  // Saving again from the same object still gives the unturned picture with tag 6, so the first
  // save left the loaded image as it was.
  ASSERT_TRUE(img.SaveThumbnail(1280, W(dir / "asis.jpg"), false, true));
  EXPECT_EQ(Identify(dir / "asis.jpg", "%w %h %[EXIF:Orientation] %[EXIF:ExifImageWidth]"), "1280 853 6 1280");
}

TEST(ImageFile, OverwriteOffKeepsANonEmptyTarget) {
  TempDir dir;
  ASSERT_TRUE(MakeImage(dir / "a.png", 300, 500, platform::kImagePng));
  CImageFile img;
  ASSERT_TRUE(img.Load(W(dir / "a.png")));
  WriteFile(dir / "kept.png", "not an image");
  // Keeping the existing file counts as success, so the result does not tell a caller whether
  // anything was written.
  EXPECT_TRUE(img.SaveThumbnail(100, W(dir / "kept.png"), false, false));
  EXPECT_EQ(ReadFile(dir / "kept.png"), "not an image");
  // A target of zero bytes is treated as absent and is filled even with overwrite off.
  WriteFile(dir / "empty.png", "");
  EXPECT_TRUE(img.SaveThumbnail(100, W(dir / "empty.png"), false, false));
  // 500 * 100 / 300 is 166.67 and is cut to 166. The longer side may exceed the limit, because
  // only the width is held to it.
  EXPECT_EQ(Identify(dir / "empty.png", "%w %h"), "100 166");
  EXPECT_TRUE(img.SaveThumbnail(150, W(dir / "kept.png"), false, true));
  EXPECT_EQ(Identify(dir / "kept.png", "%w %h"), "150 250");
}

TEST(ImageFile, FailedSavesAreReported) {
  TempDir dir;
  ASSERT_TRUE(MakeImage(dir / "a.png", 30, 50, platform::kImagePng));
  WriteFile(dir / "file", "x");
  CImageFile img;
  ASSERT_TRUE(img.Load(W(dir / "a.png")));
  EXPECT_FALSE(img.SaveThumbnail(10, W(dir / "file/sub/t.png"), false, true));  // folder cannot be made
  // ".tga" is a known type, so the save fails here instead of falling back to the loaded format as
  // it does for an unknown extension.
  EXPECT_FALSE(img.SaveThumbnail(10, W(dir / "t.tga"), false, true));           // no encoder
  std::filesystem::create_directory(dir / "t.png");
  EXPECT_FALSE(img.SaveThumbnail(10, W(dir / "t.png"), false, true));  // a folder is in the way
}

TEST(ImageFile, EmptyTargetWritesOverTheLoadedFile) {
  TempDir dir;
  ASSERT_TRUE(MakeImage(dir / "a.png", 300, 500, platform::kImagePng));
  CImageFile img;
  ASSERT_TRUE(img.Load(W(dir / "a.png")));
  ASSERT_TRUE(img.SaveThumbnail(100, L"", false, true));
  EXPECT_EQ(Identify(dir / "a.png", "%m %w %h"), "PNG 100 166");
}

TEST(ImageFile, GifToGifIsCopiedWithItsFrames) {
  TempDir dir;
  const std::string gif = AnimatedGif(16, 16, 3);
  WriteFile(dir / "anim.gif", gif);
  // Identify prints one line per frame, so three lines stand for three frames.
  ASSERT_EQ(Identify(dir / "anim.gif", "%w %h\n"), "16 16\n16 16\n16 16");
  CImageFile img;
  ASSERT_TRUE(img.Load(W(dir / "anim.gif")));
  EXPECT_TRUE(img.is_gif());
  // The limit of 8 is ignored for a GIF target, since resizing would mean encoding the frames
  // anew.
  ASSERT_TRUE(img.SaveThumbnail(8, W(dir / "copy/anim.gif"), false, true));
  EXPECT_EQ(ReadFile(dir / "copy/anim.gif"), gif);  // byte for byte, not resized
  WriteFile(dir / "old.gif", "old");
  ASSERT_TRUE(img.SaveThumbnail(8, W(dir / "old.gif"), false, true));  // replaced
  EXPECT_EQ(ReadFile(dir / "old.gif"), gif);
  ASSERT_TRUE(img.SaveThumbnail(8, W(dir / "still.png"), false, true));  // re-encoded
  EXPECT_EQ(Identify(dir / "still.png", "%m %w %h"), "PNG 8 8");
}

// The side is the shorter edge and the offset is half of the surplus, rounded down: (500 - 300) /
// 2 gives top 100, and (500 - 301) / 2 gives left 99.
TEST(ImageFile, CropToSquareTakesTheCentre) {
  TempDir dir;
  struct Case {
    unsigned w, h, side, left, top;
  } cases[] = {{300, 500, 300, 0, 100}, {500, 301, 301, 99, 0}, {40, 40, 40, 0, 0}};
  for (const Case& c : cases) {
    const std::string path = dir / "sq.png";
    ASSERT_TRUE(MakeImage(path, c.w, c.h, platform::kImagePng));
    CImageFile img;
    ASSERT_TRUE(img.Load(W(path)));
    img.CropToSquare();
    EXPECT_EQ(img.width(), c.side);
    EXPECT_EQ(img.height(), c.side);
    std::vector<uint8_t> px;
    ASSERT_TRUE(img.image().ReadPixels(&px));
    const std::vector<uint8_t> src = Gradient(c.w, c.h);
    // Pixels take four bytes and rows follow each other without padding. For 300x500 the first
    // cropped pixel is therefore at (100 * 300 + 0) * 4 = 120000 in the source.
    EXPECT_EQ(px[0], src[(size_t{c.top} * c.w + c.left) * 4]) << c.w << "x" << c.h;      // blue = x
    EXPECT_EQ(px[1], src[(size_t{c.top} * c.w + c.left) * 4 + 1]) << c.w << "x" << c.h;  // green = y
  }
  CImageFile none;
  none.CropToSquare();  // nothing loaded: nothing happens
  EXPECT_FALSE(none.valid());
}

TEST(ImageFile, BitmapAndJpegQuality) {
  TempDir dir;
  std::vector<uint8_t> px = Gradient(200, 100);
  CImageFile img;
  // The last argument is the length of a row in bytes, here 800 for 200 pixels of four bytes.
  ASSERT_TRUE(img.LoadFromBitmap(px.data(), 200, 100, 200 * 4));
  EXPECT_TRUE(img.valid());
  EXPECT_TRUE(img.path().empty());
  EXPECT_FALSE(img.SaveThumbnail(50, L"", false, true));  // no file to write over
  img.image().SetJpegQuality(25);
  ASSERT_TRUE(img.SaveThumbnail(0, W(dir / "q.jpg"), false, true));
  EXPECT_EQ(Identify(dir / "q.jpg", "%m %w %h %Q"), "JPEG 200 100 25");
  ASSERT_TRUE(img.SaveThumbnail(100, W(dir / "b.noext"), false, true));  // loaded format: BMP
  EXPECT_EQ(Identify(dir / "b.noext", "%m %w %h"), "BMP 100 50");
}
