// The head image's derived files: which variants are made, their sizes, the
// icon container (read back by icotool and by our own reader), the original
// left unturned, eight threads checking one user at once, and a writer
// killed at random points. This binary also runs itself as that writer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "facade/contact_cache.h"
#include "facade/head_icon_files.h"
#include "platform/image/icon_file.h"
#include "platform/image/image.h"
#include "platform/shell/spawn.h"
#include "rows_fixture.h"

using namespace rows_test;
using fixtures::Identify;

namespace {

// Selects the writer mode in main; the name of the original, the store folder and the derived
// folder follow it, which makes argc 5.
constexpr char kChildFlag[] = "--derive-head-icons";

// The first default stands in for the large and small images, the second for the icon.
head_icons::Defaults TestDefaults(const RowFolders& f) { return {f.default_head(), f.default_person()}; }

// The original lies in the store folder and the variants in the derived one, as in
// derived/large_a.png for a.png.
HeadIconPaths PathsOf(const RowFolders& f, const std::string& name) {
  return CContactCache::MakeHeadIconPaths(W(name), f.store(), f.derived());
}

// Nanoseconds, so that a rewrite within the same second still shows as a change; -1 when the file
// cannot be examined.
int64_t ModifiedNs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TEST(HeadIconFiles, AMissingOrEmptyOriginalGivesTheDefaults) {
  RowFolders f;
  for (bool empty_file : {false, true}) {
    // Built anew in each round, because CheckFiles replaces the fields of the struct it is given
    // with the defaults.
    HeadIconPaths paths = PathsOf(f, "a.png");
    if (empty_file) fixtures::WriteFile(N(paths.original), "");
    EXPECT_FALSE(head_icons::CheckFiles(paths, TestDefaults(f))) << empty_file;
    EXPECT_EQ(paths.large, f.default_head());
    EXPECT_EQ(paths.small, f.default_head());
    EXPECT_EQ(paths.icon, f.default_person());
  }
  EXPECT_TRUE(std::filesystem::is_empty(f.path("derived")));
}

TEST(HeadIconFiles, MakesOnlyTheMissingVariantsOfTheCentredSquare) {
  RowFolders f;
  HeadIconPaths paths = PathsOf(f, "a.png");
  // The centred square of 300 x 200 has a side of 200, which is scaled down to 128 for the large
  // image and the icon.
  ASSERT_TRUE(fixtures::MakeImage(N(paths.original), 300, 200, platform::kImagePng));
  // The small one is there already: kept as it is.
  ASSERT_TRUE(fixtures::MakeImage(N(paths.small), 10, 10, platform::kImagePng));
  const int64_t small_time = ModifiedNs(N(paths.small));
  // CheckFiles may change its argument, so it works on a copy and the expected paths stay in
  // `paths`.
  HeadIconPaths checked = paths;
  ASSERT_TRUE(head_icons::CheckFiles(checked, TestDefaults(f)));
  EXPECT_EQ(checked.large, f.wpath("derived/large_a.png"));
  EXPECT_EQ(checked.small, paths.small);
  EXPECT_EQ(checked.icon, f.wpath("derived/icon_a.ico"));
  EXPECT_EQ(Identify(N(checked.large), "%w %h %m"), "128 128 PNG");
  EXPECT_EQ(Identify(N(checked.small), "%w %h"), "10 10");
  EXPECT_EQ(ModifiedNs(N(paths.small)), small_time);
  EXPECT_TRUE(IsIcon(N(checked.icon), 128, f.path("extracted")));
  // CheckFiles leaves the grey variant alone, even when it is missing.
  EXPECT_FALSE(std::filesystem::exists(N(paths.grey)));
  // Every variant there: nothing is written again.
  const int64_t large_time = ModifiedNs(N(checked.large));
  HeadIconPaths again = paths;
  ASSERT_TRUE(head_icons::CheckFiles(again, TestDefaults(f)));
  EXPECT_EQ(ModifiedNs(N(checked.large)), large_time);

  // A small original is not enlarged; a GIF's icon is made of its first frame.
  HeadIconPaths tiny = PathsOf(f, "t.png");
  // The square of 30 x 40 has a side of 30, below both 128 and 42, so the large and the small
  // image come out equal.
  ASSERT_TRUE(fixtures::MakeImage(N(tiny.original), 30, 40, platform::kImagePng));
  ASSERT_TRUE(head_icons::CheckFiles(tiny, TestDefaults(f)));
  EXPECT_EQ(Identify(N(tiny.large), "%w %h"), "30 30");
  EXPECT_EQ(Identify(N(tiny.small), "%w %h"), "30 30");
  HeadIconPaths gif = PathsOf(f, "g.gif");
  // Here the square's side is 50, again below 128, so the icon is expected at 50.
  fixtures::WriteFile(N(gif.original), fixtures::AnimatedGif(60, 50, 3));
  ASSERT_TRUE(head_icons::CheckFiles(gif, TestDefaults(f)));
  EXPECT_TRUE(IsIcon(N(gif.icon), 50, f.path("extracted-gif")));
}

// The result tells whether a non-empty original exists, not whether it could be decoded; a failed
// variant shows only in its path, which becomes the default.
TEST(HeadIconFiles, AnUndecodableOriginalGivesTheDefaultsOfTheVariants) {
  RowFolders f;
  HeadIconPaths paths = PathsOf(f, "broken.png");
  fixtures::WriteFile(N(paths.original), "no picture in here");
  EXPECT_TRUE(head_icons::CheckFiles(paths, TestDefaults(f)));  // the original is there
  EXPECT_EQ(paths.large, f.default_head());
  EXPECT_EQ(paths.small, f.default_head());
  EXPECT_EQ(paths.icon, f.default_person());
  // A variant without a path never writes over the original.
  HeadIconPaths no_folder = CContactCache::MakeHeadIconPaths(L"a.png", f.store(), L"");
  ASSERT_TRUE(fixtures::MakeImage(N(no_folder.original), 60, 60, platform::kImagePng));
  no_folder.large.clear();
  // The whole content is compared, so even a rewrite that kept the image's size would be noticed.
  const std::string before = fixtures::ReadFile(N(no_folder.original));
  EXPECT_TRUE(head_icons::CheckFiles(no_folder, TestDefaults(f)));
  EXPECT_EQ(no_folder.large, f.default_head());
  EXPECT_EQ(fixtures::ReadFile(N(no_folder.original)), before);
}

TEST(HeadIconFiles, TheExifOrientationIsNotApplied) {
  RowFolders f;
  HeadIconPaths paths = PathsOf(f, "turned.jpg");
  // 300 x 200 with orientation 6: its left half (red) would become the top
  // half if it were turned.
  ASSERT_TRUE(fixtures::MakeExifJpeg(N(paths.original), 300, 200, 6));
  ASSERT_TRUE(head_icons::CheckFiles(paths, TestDefaults(f)));
  platform::Image large;
  ASSERT_TRUE(large.Load(N(paths.large), platform::kImageJpeg));
  ASSERT_EQ(large.Width(), 128u);
  ASSERT_EQ(large.Height(), 128u);
  std::vector<uint8_t> px;
  ASSERT_TRUE(large.ReadPixels(&px));
  // Four bytes a pixel with red at offset 2, rows packed without padding: (10, 64) is read at (64
  // * 128 + 10) * 4 + 2 = 32810.
  auto red = [&](unsigned x, unsigned y) { return px[(size_t{y} * 128 + x) * 4 + 2]; };
  EXPECT_GT(red(10, 64), 200);   // left of the square's middle: red
  EXPECT_LT(red(118, 64), 60);   // right of it: not
  EXPECT_GT(red(10, 10), 200);   // and so from top to bottom
  EXPECT_GT(red(10, 118), 200);
}

TEST(IconFile, WritesOneEntryWithTheAlphaAndReadsItBack) {
  RowFolders f;
  // 8 x 8, the left column transparent.
  std::vector<uint8_t> px(8 * 8 * 4, 200);
  // Byte 3 of a pixel is its alpha; i % 8 is the column, so pixels 0, 8, 16 and so on become
  // transparent.
  for (unsigned i = 0; i < 64; ++i) px[i * 4 + 3] = i % 8 == 0 ? 0 : 255;
  platform::Image image;
  // The last argument is the length of a row in bytes, 8 * 4 = 32; the wide image below passes 300
  // * 4 = 1200.
  ASSERT_TRUE(image.LoadPixels(px.data(), 8, 8, 32));
  ASSERT_TRUE(image.Save(f.path("a.ico"), platform::kImageIco));
  EXPECT_TRUE(IsIcon(f.path("a.ico"), 8, f.path("x")));
  platform::Image back;
  ASSERT_TRUE(back.Load(f.path("a.ico"), platform::kImageIco));
  std::vector<uint8_t> read;
  ASSERT_TRUE(back.ReadPixels(&read));
  ASSERT_EQ(read.size(), px.size());
  EXPECT_EQ(read[3], 0);                 // transparent stays transparent
  EXPECT_EQ(read[(1) * 4 + 3], 255);     // opaque stays opaque
  // Sides above 256 have no icon entry.
  ASSERT_TRUE(image.LoadPixels(std::vector<uint8_t>(300 * 4 * 2, 1).data(), 300, 2, 1200));
  EXPECT_FALSE(image.Save(f.path("wide.ico"), platform::kImageIco));
  EXPECT_FALSE(std::filesystem::exists(f.path("wide.ico")));
}

TEST(IconFile, TheReaderRefusesWhatIsNotOnePngEntryInsideTheFile) {
  // The signature and four more bytes are enough here, since the container code does not decode
  // the image.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  // 256 is the largest side an entry can hold. The format stores it as 0 in a single byte, so
  // reading back 256 checks that special case too.
  const std::string good = platform::MakePngIcon(png, 256, 16);
  std::string_view found;
  unsigned w = 0, h = 0;
  ASSERT_TRUE(platform::FindIconPng(good, &found, &w, &h));
  EXPECT_EQ(found, png);
  EXPECT_EQ(w, 256u);
  EXPECT_EQ(h, 16u);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The directory takes 6 + 16 = 22 bytes, with the entry's size at byte 14, its offset at byte 18
  // and the image from byte 22 on. The image has 12 bytes, so a size of 100 would end at 122 in a
  // file of 34.
  std::string past_end = good;
  past_end[14] = 100;  // the entry's size beyond the file
  std::string before_directory = good;
  before_directory[18] = 4;  // the entry's offset inside the directory
  std::string bitmap = good;
  bitmap[22] = 40;  // a bitmap header, not a PNG
  // Byte 2 holds the container's type: 1 for an icon, 2 for a cursor.
  std::string cursor = good;
  cursor[2] = 2;
  // The short case is one byte less than a full directory. The one without entries keeps the 22
  // bytes but has a count of 0, so its length alone does not rule it out.
  const Case cases[] = {
      {"short", good.substr(0, 21)}, {"past the end", past_end}, {"inside the directory", before_directory},
      {"a bitmap entry", bitmap},    {"a cursor", cursor},       {"no entries", good.substr(0, 4) + std::string(18, '\0')},
  };
  for (const Case& c : cases) EXPECT_FALSE(platform::FindIconPng(c.bytes, &found, &w, &h)) << c.what;
  EXPECT_TRUE(platform::MakePngIcon(png, 257, 1).empty());
  EXPECT_TRUE(platform::MakePngIcon(png, 0, 1).empty());
  EXPECT_TRUE(platform::MakePngIcon("", 1, 1).empty());
}

TEST(HeadIconFiles, EightThreadsCheckingOneUserLeaveWholeFiles) {
  RowFolders f;
  const HeadIconPaths paths = PathsOf(f, "a.png");
  ASSERT_TRUE(fixtures::MakeImage(N(paths.original), 900, 700, platform::kImagePng));
  std::vector<std::thread> threads;
  // Ints rather than bools: std::vector<bool> packs its elements into shared words, and threads
  // writing neighbouring ones would race.
  std::vector<int> results(8, -1);
  // Every thread gets its own paths to change, so the files on disk are what they contend for.
  std::vector<HeadIconPaths> outs(8, paths);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { results[i] = head_icons::CheckFiles(outs[i], TestDefaults(f)) ? 1 : 0; });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(results[i], 1);
    EXPECT_EQ(outs[i].large, paths.large) << i;  // none fell back to a default
    EXPECT_EQ(outs[i].icon, paths.icon) << i;
  }
  // The square of 900 x 700 has a side of 700, above both limits, so the full 128 and 42 are
  // expected.
  EXPECT_EQ(Identify(N(paths.large), "%w %h"), "128 128");
  EXPECT_EQ(Identify(N(paths.small), "%w %h"), "42 42");
  EXPECT_TRUE(IsIcon(N(paths.icon), 128, f.path("x")));
}

// Exits with 0 when CheckFiles finds the original and 3 when it does not. The defaults are mere
// path texts here, as the parent looks at the files and not at the child's paths.
int RunDeriveChild(char** argv) {
  HeadIconPaths paths = CContactCache::MakeHeadIconPaths(W(argv[2]), W(argv[3]), W(argv[4]));
  return head_icons::CheckFiles(paths, head_icons::Defaults{L"/none", L"/none"}) ? 0 : 3;
}

TEST(HeadIconFiles, AWriterKilledAtRandomLeavesOnlyWholeVariants) {
  RowFolders f;
  const HeadIconPaths paths = PathsOf(f, "big.png");
  ASSERT_TRUE(fixtures::MakeImage(N(paths.original), 2400, 2400, platform::kImagePng));
  // The writer has to be a process of its own, because SIGKILL ends a whole process and not a
  // single thread.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto spawn = [&] {
    return platform::SpawnProcess({self, kChildFlag, "big.png", N(f.store()), N(f.derived())});
  };
  const auto start = std::chrono::steady_clock::now();
  int pid = spawn();
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(platform::WaitProcess(pid, 120000, &status), 0);
  // The undisturbed run has to succeed, or its duration would be no measure for the random delays
  // below.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Includes the start of the process, so a delay between 0 and this value can fall before, during
  // or after the writing.
  const auto run_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const std::vector<std::pair<std::wstring, std::string>> variants = {
      {paths.large, "128 128"}, {paths.small, "42 42"}, {paths.icon, "128 128"}};
  // A fixed seed repeats the generator's sequence, though the delays still scale with the measured
  // duration.
  std::mt19937 random(20261227);
  for (int round = 0; round < 8; ++round) {
    // CheckFiles keeps variants that exist, so they are removed to make the next child write all
    // three again.
    for (const auto& v : variants) std::filesystem::remove(N(v.first));
    pid = spawn();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, run_us)(random)));
    ::kill(pid, SIGKILL);
    // Waiting makes sure the writer is gone before the files are examined. The status is not
    // checked, as the child may have finished before the signal.
    ASSERT_EQ(platform::WaitProcess(pid, 60000, &status), 0);
    for (const auto& v : variants) {
      // A missing variant is a valid outcome of the kill; one present under its final name must be
      // complete.
      if (std::filesystem::exists(N(v.first))) {
        EXPECT_EQ(Identify(N(v.first), "%w %h"), v.second) << round;
      }
    }
    // A new check completes what is missing.
    HeadIconPaths again = paths;
    // Also shows that whatever the killed writer left behind does not keep a later check from
    // finishing the set.
    ASSERT_TRUE(head_icons::CheckFiles(again, TestDefaults(f)));
    for (const auto& v : variants) EXPECT_EQ(Identify(N(v.first), "%w %h"), v.second) << round;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before the test framework starts, so the child derives the files and exits without
  // running tests, which would spawn further children.
  if (argc == 5 && std::string(argv[1]) == kChildFlag) return RunDeriveChild(argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
