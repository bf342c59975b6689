// The skin's pictures: every picture the windows name is in the built skin
// folder, the emoji folder is whole, and the generator refuses an emoji it
// cannot draw from the colour emoji font, naming the row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/icons.h"

namespace {

namespace fs = std::filesystem;
const std::string kSkin = std::string(ORV_BINARY_DIR) + "/skin";

// Width and height from a PNG file's header; false when it is no PNG.
bool PngSize(const std::string& path, int* w, int* h) {
  std::ifstream in(path, std::ios::binary);
  // A PNG starts with an 8 byte signature, then a 4 byte chunk length and the 4 letters IHDR.
  // Width therefore sits at byte 16 and height at byte 20, both big-endian: 00 00 00 24 in hex is
  // 36.
  unsigned char head[24] = {};
  // A missing file and one shorter than 24 bytes both end here, with w and h left as the caller
  // set them.
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  if (head[0] != 0x89 || head[1] != 'P' || head[2] != 'N' || head[3] != 'G') return false;
  *w = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
  *h = (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23];
  return true;
}

// Runs a command; its exit status and what it wrote (both streams).
int RunCommand(const std::string& cmd, std::string* output) {
  // The shell runs the command, so callers must quote their paths.
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  // Output is appended to what the string already holds; a caller that reuses it clears it first.
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  // pclose returns a wait status, not the exit code, so it has to be unpacked. A command ended by
  // a signal gives -1, the same as one that could not be started.
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SkinImages, EveryNamedPictureIsThereAtItsSize) {
  struct Case {
    const char* file;
    int w, h;  // 0: any size
  } cases[] = {
      {"msg_count_bk.png", 0, 0},   {"sticktop_bk.png", 0, 0},     {"treeview_a.png", 32, 16},
      {"treeview_b.png", 32, 16},   {"shadow.png", 0, 0},          {"progress_bk.png", 0, 0},
      {"progress_fore.png", 0, 0},  {"status/mobile_online.png", 0, 0}, {"status/leave.png", 0, 0},
      {"status/online.png", 0, 0},  {"status/offline.png", 0, 0},  {"headicon/default.png", 0, 0},
      {"res/101.png", 0, 0},        {"res/102.png", 0, 0},         {"logo/orv_logo.png", 0, 0},
      {"notify_icon.png", 0, 0},
      {"default.png", 0, 0},
      {"file_icon_common.png", 36, 36}, {"file_send.png", 12, 12},    {"file_recv.png", 12, 12},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    ASSERT_TRUE(PngSize(kSkin + "/" + c.file, &w, &h)) << c.file;
    // With a width of 0 the test asks only that the file exists and has a PNG header.
    if (c.w) {
      EXPECT_EQ(w, c.w) << c.file;
      EXPECT_EQ(h, c.h) << c.file;
    }
  }
  // The shadow's nine grid needs room for corners of 7 on each side.
  int w = 0, h = 0;
  ASSERT_TRUE(PngSize(kSkin + "/shadow.png", &w, &h));
  // Two corners of 7 take 14 pixels, so anything above 14 leaves at least one pixel for the middle
  // to stretch.
  EXPECT_GT(w, 14);
  EXPECT_GT(h, 14);
  for (const char* ico : {"headicon/default_person.ico", "headicon/default_group.ico"})
    EXPECT_NE(platform::ui::LoadIconFile(kSkin + "/" + ico, 32), nullptr) << ico;
  // The size bound rejects an empty or token file; a missing one throws, which also fails the
  // test.
  EXPECT_TRUE(fs::file_size(kSkin + "/LICENSES") > 1000);
}

TEST(SkinImages, TheEmojiFolderHoldsEveryRowOfTheTable) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(kSkin + "/emoj/mobile_emoji")) files.push_back(e.path().filename());
  // Counting the folder as well as the rows catches a stray picture, which the check per row would
  // not notice.
  EXPECT_EQ(files.size(), 467u);
  std::ifstream table(std::string(ORV_SOURCE_DIR) + "/skin/emoji_table.txt");
  std::string line, first, last;
  size_t rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The file name ends at the first space; a line without one is taken whole.
    const std::string file = line.substr(0, line.find(' '));
    if (first.empty()) first = file;
    last = file;
    ++rows;
    EXPECT_TRUE(fs::exists(kSkin + "/emoj/mobile_emoji/" + file)) << file;
  }
  EXPECT_EQ(rows, 467u);
  // First and last rows are pinned, so a table cut or reordered at either end fails even if the
  // count is right.
  EXPECT_EQ(first, "smiles_01_01.png");
  EXPECT_EQ(last, "cars_07_03.png");
}

TEST(SkinImages, EveryEmotionButtonNamesAnExistingPicture) {
  std::ifstream in(kSkin + "/EmotionWnd.xml");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // The pattern contains a bracket followed by a quote, which would end a plain raw string, hence
  // the re delimiter.
  const std::regex image(R"re(bkimage="([^"]+)")re");
  size_t n = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), image); it != std::sregex_iterator(); ++it, ++n)
    EXPECT_TRUE(fs::is_regular_file(kSkin + "/" + (*it)[1].str())) << (*it)[1].str();
  // Without a lower bound the test would pass on a file where nothing matched.
  EXPECT_GE(n, 16u);
}

// The folder name holds the process id and the test name, so tests running at the same time do not
// share output.
struct Generator : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orv-skin-images-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The error code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The variable is set for this one command only, so each test picks the fonts the tool sees.
  // --only limits the run to a single row, numbers_01_01.png. Single quotes guard the paths, so
  // none may contain one.
  std::string Command(const std::string& fonts_conf) const {
    return "FONTCONFIG_FILE='" + fonts_conf + "' '" ORV_SKIN_IMAGES_TOOL "' --out '" +
           dir.string() + "/out' --emoji-table '" ORV_SOURCE_DIR "/skin/emoji_table.txt' --only 31E283A3";
  }
};

TEST_F(Generator, AKeycapRowIsAColourGlyph) {
  std::string out;
  ASSERT_EQ(RunCommand(Command(ORV_SKIN_FONTS_CONF), &out), 0) << out;
  auto icon = platform::ui::LoadIconFile((dir / "out/emoj/mobile_emoji/numbers_01_01.png").string(), 32);
  ASSERT_NE(icon, nullptr);
  size_t coloured = 0;
  for (size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
    const int r = icon->rgba[i], g = icon->rgba[i + 1], b = icon->rgba[i + 2], a = icon->rgba[i + 3];
    // A pixel counts when it is more than half opaque and neighbouring channels differ by more
    // than 24. Grey (200, 200, 200) differs by 0 and never counts; (60, 120, 200) differs by 60
    // and does.
    if (a > 128 && (std::abs(r - g) > 24 || std::abs(g - b) > 24)) ++coloured;
  }
  EXPECT_GT(coloured, 100u);  // the keycap's coloured plate, not a grey digit
}

TEST_F(Generator, WithoutTheEmojiFontTheRowIsNamedAndTheRunFails) {
  // Fonts of another face only: the digit falls back to it.
  fs::create_directories(dir / "fonts");
  fs::create_symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", dir / "fonts/cjk.ttc");
  const fs::path conf = dir / "fonts.conf";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool reads it. The private cache folder keeps this run apart from the user's font cache.
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "fonts").string()
                      << "</dir><cachedir>" << (dir / "cache").string() << "</cachedir></fontconfig>\n";
  std::string out;
  // Exactly 1 is wanted: the tool must fail by its own decision, whereas a crash would give -1.
  EXPECT_EQ(RunCommand(Command(conf.string()), &out), 1) << out;
  EXPECT_NE(out.find("numbers_01_01.png (31E283A3)"), std::string::npos) << out;
  // A refused row must leave no picture behind, or a later step could take it for a good one.
  EXPECT_FALSE(fs::exists(dir / "out/emoj/mobile_emoji/numbers_01_01.png"));

  // No font at all: unknown glyphs.
  out.clear();
  // Removing the link leaves the configured folder in place but empty.
  fs::remove(dir / "fonts/cjk.ttc");
  EXPECT_EQ(RunCommand(Command(conf.string()), &out), 1) << out;
  EXPECT_NE(out.find("numbers_01_01.png"), std::string::npos) << out;
}

}  // namespace
