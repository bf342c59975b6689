// The application object's rules apart from windows and peers: what the
// person picker's choice makes, the member changes, the own-status icon, and
// the screen-capture command run as a real child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "control/screen_capture.h"
#include "control/session_selection.h"
#include "platform/image/image.h"
#include "view/sel_person_wnd.h"

namespace {

namespace fs = std::filesystem;
using orv::winclient::ui::ctrl::CScreenCapture;
using orv::winclient::ui::ctrl::OwnStatusIconOf;
using orv::winclient::ui::ctrl::SelectionMembers;
using orv::winclient::ui::ctrl::SplitMemberChanges;
using orv::winclient::ui::view::SelectionRecord;

// The same id stands as the text "1042" in the table of MembersOfAChoice, so the two must change
// together.
constexpr int64_t kOwn = 1042;

// Each person is a pair of the id as text and a tick value. The order given here is kept, and the
// tests below depend on it.
SelectionRecord Record(int64_t id, int type, std::vector<std::pair<std::wstring, int>> persons) {
  SelectionRecord r;
  r.session_id = id;
  r.session_type = type;
  r.persons = std::move(persons);
  return r;
}

TEST(SelectionRules, MembersOfAChoice) {
  const struct {
    const char* what;
    SelectionRecord record;
    // The ids are compared in order, not as a set. The last case uses 4294967301, which is 2^32 +
    // 5, so a cut to 32 bits would give 5 and fail.
    std::vector<int64_t> members;
  } kCases[] = {
      {"two persons from a one-to-one chat: the partner joins last",
       Record(7, 1, {{L"8", 1}, {L"9", 1}}), {8, 9, 7}},
      {"the partner ticked again is not counted twice", Record(7, 1, {{L"7", 1}, {L"8", 1}}), {8, 7}},
      {"only the partner: one member, the chat itself", Record(7, 1, {{L"7", 1}}), {7}},
      {"the own user and unticked persons are left out", Record(7, 1, {{L"1042", 1}, {L"9", 0}}), {7}},
      {"from a group: the ticked persons only", Record(3002, 2, {{L"8", 1}, {L"9", 1}}), {8, 9}},
      {"the own one-to-one session adds nobody", Record(kOwn, 1, {{L"8", 1}}), {8}},
      {"nothing ticked in a group", Record(3002, 2, {{L"8", 0}}), {}},
      {"64-bit ids stay whole", Record(3002, 2, {{L"4294967301", 1}}), {4294967301LL}},
  };
  for (const auto& c : kCases) EXPECT_EQ(SelectionMembers(c.record, kOwn), c.members) << c.what;
}

TEST(SelectionRules, MemberChangesSplitByTheTick) {
  // A tick of 2 goes to the added list just like 1, while 0 goes to removed. Each list keeps the
  // order of the persons: 9 before 11, 5 before 6.
  const auto changes = SplitMemberChanges(Record(3002, 2, {{L"9", 1}, {L"5", 0}, {L"11", 2}, {L"6", 0}}));
  EXPECT_EQ(changes.added, (std::vector<int>{9, 11}));
  EXPECT_EQ(changes.removed, (std::vector<int>{5, 6}));
  // The request carries 32-bit uids: a larger id is cut, as the server's peers do.
  EXPECT_EQ(SplitMemberChanges(Record(1, 2, {{L"4294967301", 1}})).added, (std::vector<int>{5}));
  const auto none = SplitMemberChanges(Record(1, 2, {}));
  EXPECT_TRUE(none.added.empty());
  EXPECT_TRUE(none.removed.empty());
}

TEST(SelectionRules, OwnStatusIconTable) {
  // The folder ends with a slash because the expected strings continue directly with "status/".
  const std::wstring res = L"/opt/orvane/skin/";
  const struct {
    int kind;
    const wchar_t* image;
    const wchar_t* tooltip;
  } kCases[] = {
      {1, L"file='/opt/orvane/skin/status/online.png' dest='3,3,15,15'", L"[在线]"},
      {2, L"file='/opt/orvane/skin/status/offline.png' dest='3,3,15,15'", L"[离线]"},
      {3, L"file='/opt/orvane/skin/status/leave.png' dest='3,3,15,15'", L"[离开]"},
      {0, L"", L""},
      {4, L"", L""},
      {-1, L"", L""},
  };
  // Kinds 1 to 3 have an icon. The neighbours 0 and 4 and the negative -1 must give two empty
  // strings.
  for (const auto& c : kCases) {
    const auto icon = OwnStatusIconOf(c.kind, res);
    EXPECT_EQ(icon.image, c.image) << c.kind;
    EXPECT_EQ(icon.tooltip, c.tooltip) << c.kind;
  }
}

// A folder with a small PNG and the fake capture programs.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test programs that run side by side out of each
    // other's folder.
    dir_ = fs::temp_directory_path() / ("orv-capture-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // The output folder holds nothing else, so OutEmpty() sees just what a run left behind. The
    // picture and the scripts stay one level up.
    fs::create_directories(dir_ / "out");
    platform::Image image;
    // Six pixels of four bytes in the order blue, green, red, alpha. The first, 0 0 255 255, is
    // opaque red.
    const std::vector<uint8_t> bgra = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 10, 20, 30, 255,
                                       1, 2, 3, 255, 4, 5, 6, 255};
    // 3 pixels wide, 2 high, and 3 * 4 = 12 bytes to a row.
    ASSERT_TRUE(image.LoadPixels(bgra.data(), 3, 2, 12));
    ASSERT_TRUE(image.Save((dir_ / "shot.png").string(), platform::kImagePng));
    // The shell ignores TERM and starts a new one-second sleep for ever, so it takes a KILL to end
    // it.
    Script("hang", "trap '' TERM\nwhile :; do sleep 1; done\n");
    // With exec the sleep takes the shell's place and process id, so a TERM sent to the program
    // ends it directly.
    Script("term", "exec sleep 600\n");
    // Writes a good picture and then fails, so nothing but the exit code can make the run a
    // failure.
    Script("fail", "cp '" + (dir_ / "shot.png").string() + "' \"$1\"\nexit 1\n");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Script(const std::string& name, const std::string& body) {
    const fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement. The script is thus complete and no
    // longer open for writing when it is started.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string Out() const { return (dir_ / "out").string(); }
  bool OutEmpty() const { return fs::is_empty(dir_ / "out"); }

  fs::path dir_;
  CScreenCapture capture_;
};

TEST_F(Capture, APngWrittenWithExitZeroIsAPicture) {
  platform::ui::ClipboardImage picture;
  // "%s" stands for the output file that Run chooses in the folder, and 1 means that a picture was
  // read from it.
  EXPECT_EQ(capture_.Run("cp " + (dir_ / "shot.png").string() + " %s", Out(), &picture), 1);
  EXPECT_EQ(picture.width, 3u);
  EXPECT_EQ(picture.height, 2u);
  // 3 * 2 pixels of 4 bytes make 24. The check is fatal because the next lines index into the
  // buffer.
  ASSERT_EQ(picture.rgba.size(), 24u);
  EXPECT_EQ(picture.rgba[0], 255);  // the first pixel is red: BGRA turned into RGBA
  EXPECT_EQ(picture.rgba[2], 0);
  EXPECT_TRUE(OutEmpty()) << "the output file is removed";
  // The file as the last argument when the command has no "%s".
  EXPECT_EQ(capture_.Run("cp " + (dir_ / "shot.png").string(), Out(), &picture), 1);
}

TEST_F(Capture, AnythingElseIsNoPicture) {
  const struct {
    const char* what;
    std::string command;
  } kCases[] = {
      {"exit 1 after writing the picture", (dir_ / "fail").string() + " %s"},
      {"exit 0 with nothing written", "true %s"},
      {"exit 0 with a file that is no PNG", "cp " + (dir_ / "hang").string() + " %s"},
      {"the program is not installed", "orv-no-such-capture-program --select %s"},
      {"an empty command", ""},
  };
  for (const auto& c : kCases) {
    // A fresh picture for each case, so the check for an empty one can't be upset by an earlier
    // case.
    platform::ui::ClipboardImage picture;
    EXPECT_EQ(capture_.Run(c.command, Out(), &picture), 0) << c.what;
    EXPECT_TRUE(picture.rgba.empty()) << c.what;
    EXPECT_TRUE(OutEmpty()) << c.what;
  }
}

TEST_F(Capture, StopEndsARunningCommandAndLaterRuns) {
  for (const char* program : {"term", "hang"}) {  // one that ends on TERM, one that must be killed
    // Stop() also refuses later runs, so each program needs an object of its own instead of the
    // fixture's.
    CScreenCapture capture;
    // The future is declared after the capture object and so goes first. Its destructor waits for
    // the thread, which uses the object by reference.
    auto run = std::async(std::launch::async, [&] {
      platform::ui::ClipboardImage picture;
      return capture.Run((dir_ / program).string() + " %s", Out(), &picture);
    });
    // Another run while one is going on gives 0 at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::ui::ClipboardImage other;
    EXPECT_EQ(capture.Run("cp " + (dir_ / "shot.png").string() + " %s", Out(), &other), 0) << program;
    // A timeout is the wanted result here: the refused second run must not have ended the first.
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << program;
    // Taken before Stop(), so time spent inside that call counts towards the limit as well.
    const auto stopped = std::chrono::steady_clock::now();
    capture.Stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready) << program;
    EXPECT_EQ(run.get(), 0) << program;
    // The grace period is what "hang" uses up before it is killed; the 5000 ms on top leave room
    // for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped,
              std::chrono::milliseconds(CScreenCapture::kStopGraceMs + 5000))
        << program;
    EXPECT_TRUE(OutEmpty()) << program;
    EXPECT_EQ(capture.Run("cp " + (dir_ / "shot.png").string() + " %s", Out(), &other), 0) << "after Stop";
  }
}

}  // namespace
