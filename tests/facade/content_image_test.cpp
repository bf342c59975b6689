// Thumbnails and placeholders of chat pictures. This binary also runs itself
// as the child that a test kills while it writes a thumbnail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/ov_utils.h"
#include "content_fixture.h"
#include "facade/image_parts.h"
#include "platform/shell/spawn.h"

using namespace chat_content;
using namespace content_test;
using fixtures::Identify;

namespace {

// Gives each picture part the same path as text and link and the id "old-id", so a test can tell
// which of the three PrepareImageParts replaced. The message id 55, two_person 1 and sender 9 come
// back in the download entries checked below.
CSessionMessage WithImages(const std::vector<std::wstring>& paths, int kind = SESSION_MESSAGE_RICH_TEXT) {
  CSessionMessage m;
  m.id = 55;
  m.two_person = 1;
  m.sender_uid = 9;
  m.kind = kind;
  for (const std::wstring& p : paths) m.parts.push_back({MESSAGE_PART_IMAGE, L"old-id", p, p});
  return m;
}

TEST(PrepareImageParts, ThumbnailsPlaceholdersAndDownloads) {
  ContentFolders f;
  ASSERT_TRUE(fixtures::MakeImage(f.path("store/p.png"), 300, 200, platform::kImagePng));
  // Larger than the thumbnail limit: 2400x1600 is halved to 1200x800, so the longer side ends at
  // 1200. The 300x200 picture above already fits and keeps its size.
  ASSERT_TRUE(fixtures::MakeImage(f.path("store/wide.png"), 2400, 1600, platform::kImagePng));
  fixtures::WriteFile(f.path("store/empty.png"), "");
  fixtures::WriteFile(f.path("store/broken.png"), "not a picture at all");
  ASSERT_TRUE(fixtures::MakeImage(f.path("whole.png"), 600, 400, platform::kImagePng));
  const std::string whole = fixtures::ReadFile(f.path("whole.png"));
  // Half of a valid PNG: the header is intact but the pixel data stops early, unlike broken.png,
  // which has no picture header at all.
  fixtures::WriteFile(f.path("store/truncated.png"), whole.substr(0, whole.size() / 2));
  const std::wstring failed = f.context().resources + L"image_failed.png";
  const std::wstring loading = f.context().resources + L"image_loading.gif";

  CSessionMessage m = WithImages({f.wpath("store/p.png"), f.wpath("store/wide.png"), f.wpath("store/missing.png"),
                                  f.wpath("store/empty.png"), f.wpath("store/broken.png"), loading, failed,
                                  f.wpath("store/truncated.png")});
  // Inserting at position 1 shifts every later picture by one. The parts are then 0 p, 1 the
  // emotion, 2 wide, 3 missing, 4 empty, 5 broken, 6 loading, 7 failed, 8 truncated and 9 the
  // text.
  m.parts.insert(m.parts.begin() + 1, {MESSAGE_PART_IMAGE, L"", kSmileImage, kEmotionLink});
  m.parts.push_back({MESSAGE_PART_TEXT, L"", L"text", L""});
  std::vector<MessageContentInfo> downloads;
  PrepareImageParts(f.context(), m, downloads);

  const auto& p = m.parts;
  EXPECT_EQ(p[0].text, f.wpath("cache/small_p.png"));
  // The link keeps the full picture while the text now names the thumbnail.
  EXPECT_EQ(p[0].link, f.wpath("store/p.png"));
  EXPECT_EQ(Identify(f.path("cache/small_p.png"), "%w %h"), "300 200");  // never enlarged
  EXPECT_EQ(p[1].text, kSmileImage);                                      // an emotion is left alone
  EXPECT_EQ(p[1].link, kEmotionLink);
  EXPECT_EQ(p[2].text, f.wpath("cache/small_wide.png"));
  EXPECT_EQ(Identify(f.path("cache/small_wide.png"), "%w %h"), "1200 800");
  EXPECT_EQ(p[3].text, loading);  // missing: loading, and listed
  EXPECT_EQ(p[4].text, loading);  // empty counts as missing
  EXPECT_EQ(p[5].text, failed);   // no thumbnail can be made
  // For a picture that cannot be decoded the link is replaced too, so it no longer leads to the
  // broken file.
  EXPECT_EQ(p[5].link, failed);
  EXPECT_EQ(p[6].text, loading);  // placeholders are never pictures
  EXPECT_EQ(p[6].id, L"old-id");
  EXPECT_EQ(p[7].text, failed);
  EXPECT_EQ(p[7].id, L"old-id");
  // A cut file shows what could be decoded of it, or the failed picture.
  if (p[8].text != failed) {
    EXPECT_EQ(p[8].text, f.wpath("cache/small_truncated.png"));
    EXPECT_EQ(Identify(f.path("cache/small_truncated.png"), "%w %h"), "600 400");
  }
  // 36 is the length of a UUID written with hyphens. Parts 6 and 7 are left out because
  // placeholders keep their old id, and 1 and 9 because they are not pictures to prepare.
  for (int k : {0, 2, 3, 4, 5, 8}) EXPECT_EQ(p[k].id.size(), 36u) << k;  // a new image id each
  EXPECT_NE(p[0].id, p[2].id);

  // Only the missing and the empty file are requested. The broken and truncated ones have bytes on
  // disk, so they are not fetched again.
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[0].id, 55);
  EXPECT_EQ(downloads[0].session_type, 1);
  EXPECT_EQ(downloads[0].thumbnail_wanted, 1);
  EXPECT_EQ(downloads[0].sender_uid, 9);
  EXPECT_EQ(downloads[0].content_kind, CONTENT_IMAGE);
  // The entry carries the part's new id, not "old-id", which ties the download to the part showing
  // the loading picture.
  EXPECT_EQ(downloads[0].file_id, p[3].id);
  EXPECT_EQ(downloads[0].local_path, f.wpath("store/missing.png"));
  EXPECT_EQ(downloads[1].local_path, f.wpath("store/empty.png"));
  EXPECT_FALSE(std::filesystem::exists(f.path("cache/small_missing.png")));
  EXPECT_FALSE(std::filesystem::exists(f.path("cache/small_broken.png")));
}

TEST(PrepareImageParts, OnlyRichTextAndExistingThumbnailsAreReused) {
  ContentFolders f;
  ASSERT_TRUE(fixtures::MakeImage(f.path("store/p.png"), 300, 200, platform::kImagePng));
  // For these kinds the call must change nothing, even though the picture exists and could be
  // given a thumbnail.
  for (int kind : {SESSION_MESSAGE_NOTICE, SESSION_MESSAGE_SYSTEM, SESSION_MESSAGE_FILE_CARD}) {
    CSessionMessage m = WithImages({f.wpath("store/p.png")}, kind);
    std::vector<MessageContentInfo> downloads;
    PrepareImageParts(f.context(), m, downloads);
    EXPECT_EQ(m.parts[0].text, f.wpath("store/p.png")) << kind;
    EXPECT_EQ(m.parts[0].id, L"old-id") << kind;
  }
  EXPECT_FALSE(std::filesystem::exists(f.path("cache/small_p.png")));

  // Deliberately not a picture: it shows that a non-empty file of the thumbnail's name is reused
  // without being decoded or compared with its source.
  fixtures::WriteFile(f.path("cache/small_p.png"), "kept as it is");
  CSessionMessage m = WithImages({f.wpath("store/p.png")});
  std::vector<MessageContentInfo> downloads;
  PrepareImageParts(f.context(), m, downloads);
  EXPECT_EQ(m.parts[0].text, f.wpath("cache/small_p.png"));
  EXPECT_EQ(fixtures::ReadFile(f.path("cache/small_p.png")), "kept as it is");  // never overwritten

  fixtures::WriteFile(f.path("cache/small_p.png"), "");  // an empty thumbnail is made anew
  // The message is built afresh because the previous call already changed its text to the cache
  // path.
  m = WithImages({f.wpath("store/p.png")});
  PrepareImageParts(f.context(), m, downloads);
  EXPECT_EQ(Identify(f.path("cache/small_p.png"), "%w %h"), "300 200");
  // Covers both calls that share this list: an existing source is never listed for download,
  // whether its thumbnail was reused or made.
  EXPECT_TRUE(downloads.empty());
}

TEST(PrepareImageParts, ExifTurnsTheThumbnailUprightAndGifsAreCopiedWhole) {
  ContentFolders f;
  // Orientation 6 means the stored pixels need a quarter turn. 1600x1200 becomes 1200x1600
  // upright, then is scaled by 0.75 to 900x1200. The thumbnail's own tag must read 1, or a viewer
  // would turn it a second time.
  ASSERT_TRUE(fixtures::MakeExifJpeg(f.path("store/photo.jpg"), 1600, 1200, 6));
  const std::string gif = fixtures::AnimatedGif(16, 16, 3);
  fixtures::WriteFile(f.path("store/anim.gif"), gif);
  CSessionMessage m = WithImages({f.wpath("store/photo.jpg"), f.wpath("store/anim.gif")});
  std::vector<MessageContentInfo> downloads;
  PrepareImageParts(f.context(), m, downloads);
  EXPECT_EQ(m.parts[0].text, f.wpath("cache/small_photo.jpg"));
  EXPECT_EQ(Identify(f.path("cache/small_photo.jpg"), "%w %h %[EXIF:Orientation]"), "900 1200 1");
  EXPECT_EQ(m.parts[1].text, f.wpath("cache/small_anim.gif"));
  // Equal bytes show that every frame survived; scaling or encoding again could drop the
  // animation.
  EXPECT_EQ(fixtures::ReadFile(f.path("cache/small_anim.gif")), gif);
  // Only the finished files are in the cache folder: no temporary copy is left.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(f.path("cache"))) names.push_back(e.path().filename());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"small_anim.gif", "small_photo.jpg"}));
}

TEST(PrepareImageParts, ComposedPicturesOfOneNameFromTwoFoldersKeepTheirOwnThumbnails) {
  ContentFolders f;
  std::filesystem::create_directories(f.path("a"));
  std::filesystem::create_directories(f.path("b"));
  // These pictures lie outside the image store, so a name built only from the file name would be
  // small_IMG_0001.jpg for both, and the second message would reuse the first one's thumbnail. The
  // different sizes show whose picture each thumbnail holds.
  ASSERT_TRUE(fixtures::MakeImage(f.path("a/IMG_0001.jpg"), 400, 300, platform::kImageJpeg));
  ASSERT_TRUE(fixtures::MakeImage(f.path("b/IMG_0001.jpg"), 500, 250, platform::kImageJpeg));
  CSessionMessage first = WithImages({f.wpath("a/IMG_0001.jpg")});
  CSessionMessage second = WithImages({f.wpath("b/IMG_0001.jpg")});
  std::vector<MessageContentInfo> downloads;
  PrepareImageParts(f.context(), first, downloads);
  PrepareImageParts(f.context(), second, downloads);
  const std::wstring a = first.parts[0].text, b = second.parts[0].text;
  EXPECT_NE(a, b);
  EXPECT_EQ(COvUtils::GetParentPath(a), f.wpath("cache"));
  EXPECT_EQ(COvUtils::GetFileExtension(a), L".jpg");
  EXPECT_EQ(Identify(N(a), "%w %h"), "400 300");
  EXPECT_EQ(Identify(N(b), "%w %h"), "500 250");
  EXPECT_EQ(first.parts[0].link, f.wpath("a/IMG_0001.jpg"));
  // The name is the picture's identifier, the one its sent copy is named by.
  std::wstring id;
  // Asking again for the same file must give the same identifier, otherwise the thumbnail's name
  // could not be found from the picture later.
  ASSERT_TRUE(COvUtils::GetFileUuid(f.wpath("a/IMG_0001.jpg"), id));
  EXPECT_EQ(COvUtils::GetFileName(a), id + L".jpg");
}

// ---- a thumbnail writer killed at any moment ----

constexpr char kChildFlag[] = "--make-thumbnail";

// The child: resources, store and cache folders, then the picture's name.
int RunThumbnailChild(char** argv) {
  // Only the folders are set, with no emotion table or default head image, because the child's
  // message holds a single store picture.
  ChatContentContext context;
  context.resources = W(argv[2]);
  context.image_store = W(argv[3]);
  context.image_cache = W(argv[4]);
  CSessionMessage m = WithImages({JoinFolder(context.image_store, W(argv[5]))});
  std::vector<MessageContentInfo> downloads;
  PrepareImageParts(context, m, downloads);
  // Exit code 0 means the part shows the expected thumbnail; a placeholder gives 1, which stops
  // the parent at its first, undisturbed run.
  return m.parts[0].text == JoinFolder(context.image_cache, L"small_" + W(argv[5])) ? 0 : 1;
}

int SpawnChild(const ContentFolders& f, const std::string& name) {
  // /proc/self/exe starts this same test binary again. Flag, three folders and name make six
  // arguments with the program path, the count main checks for.
  return platform::SpawnProcess({"/proc/self/exe", kChildFlag, f.path("res"), f.path("store"), f.path("cache"), name});
}

TEST(PrepareImageParts, AThumbnailWriterKilledAnywhereLeavesAWholeThumbnailOrNone) {
  ContentFolders f;
  ASSERT_TRUE(fixtures::MakeImage(f.path("store/big.png"), 3000, 2000, platform::kImagePng));
  const std::string thumbnail = f.path("cache/small_big.png");

  // One whole run gives the reference bytes and how long a run takes.
  const auto start = std::chrono::steady_clock::now();
  int pid = SpawnChild(f, "big.png");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(platform::WaitProcess(pid, 120000, &status), 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Measured from before the spawn, so it includes process start. Kill delays drawn from 0 to
  // run_us can therefore fall in start-up, decoding, scaling or writing.
  const auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const std::string reference = fixtures::ReadFile(thumbnail);
  ASSERT_EQ(Identify(thumbnail, "%w %h"), "1200 800");

  // The fixed seed repeats the random sequence from run to run, but the delays still vary with the
  // measured run_us.
  std::mt19937 random(20240501);
  int killed_before_done = 0;
  for (int round = 0; round < 8; ++round) {
    // Without this the child would find a finished thumbnail, reuse it and write nothing.
    std::filesystem::remove(thumbnail);
    pid = SpawnChild(f, "big.png");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, run_us)(random)));
    ::kill(pid, SIGKILL);
    // Also collects a child that had already exited before the kill; its status then shows a
    // normal exit and it is not counted below.
    ASSERT_EQ(platform::WaitProcess(pid, 60000, &status), 0);
    if (WIFSIGNALED(status)) ++killed_before_done;
    if (std::filesystem::exists(thumbnail)) {
      // Existing is not enough: a partly written file under the final name would differ from the
      // reference bytes.
      EXPECT_EQ(fixtures::ReadFile(thumbnail), reference) << "round " << round;
    }
    // A new preparation completes a missing thumbnail (a killed writer's
    // temporary file never counts as one); a whole one is kept.
    CSessionMessage m = WithImages({f.wpath("store/big.png")});
    std::vector<MessageContentInfo> downloads;
    PrepareImageParts(f.context(), m, downloads);
    EXPECT_EQ(m.parts[0].text, W(thumbnail));
    // Holds whether the child finished or not, and relies on this process and the child producing
    // identical bytes from the same picture.
    EXPECT_EQ(fixtures::ReadFile(thumbnail), reference) << "round " << round;
  }
  // Reported but not asserted, since timing decides how many children are caught before they
  // finish.
  RecordProperty("killed_before_done", killed_before_done);
  std::fprintf(stderr, "killed before done: %d of 8\n", killed_before_done);
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before GoogleTest sees the arguments, so the child makes its one thumbnail and exits
  // without running tests, which would spawn children again.
  if (argc == 6 && std::string(argv[1]) == kChildFlag) return RunThumbnailChild(argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
