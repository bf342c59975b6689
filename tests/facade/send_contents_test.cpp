// The content items of a composed message: texts and emotions run together,
// pictures stored under their lower-case identifier, file cards.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/ov_utils.h"
#include "common/text_case.h"
#include "content_fixture.h"
#include "facade/emotion_codes.h"
#include "facade/file_card.h"
#include "facade/send_contents.h"

using namespace content_test;

namespace {

// Sets only the kind and the text, so a picture part arrives with its source path in text and
// nothing set for the link, which BuildSendContents has to fill in.
CSessionMessagePart Part(int kind, const std::wstring& text) {
  CSessionMessagePart p;
  p.kind = kind;
  p.text = text;
  return p;
}

// A picture of noise, so that it stays large once compressed.
bool MakeNoise(const std::string& path, unsigned w, unsigned h, platform::ImageFormat format) {
  // The fixed seed gives the same pixels on each run, so the file sizes checked against the limit
  // do not vary by chance.
  std::mt19937 random(42);
  std::vector<uint8_t> px(size_t{w} * h * 4);
  // Bytes 3, 7, 11 and so on, the last of each pixel's four, are 255; the others are noise.
  for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(random());
  platform::Image image;
  // Saved at 95, so that a stored JPEG reported at 25 can only have been encoded again.
  if (format == platform::kImageJpeg) image.SetJpegQuality(95);
  return image.LoadPixels(px.data(), w, h, size_t{w} * 4) && image.Save(path, format);
}

uint64_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }

// Works out the expected name on its own: the file's identifier plus its extension, the whole then
// lower-cased. EXPECT is used because ASSERT cannot return from a function that has a result.
std::string StoredName(const std::wstring& source) {
  std::wstring id;
  EXPECT_TRUE(COvUtils::GetFileUuid(source, id));
  return N(CStringMakeLower(id + COvUtils::GetFileExtension(source)));
}

TEST(SendContents, TextsAndEmotionsRunTogetherIntoOneTextItem) {
  ContentFolders f;
  CSessionMessage m;
  // As the input box gives it: the emotion as its picture.
  std::vector<CSessionMessagePart> parts;
  ASSERT_TRUE(chat_content::SplitEmotionParts(f.context(), Part(MESSAGE_PART_TEXT, L"hi[smile]there"), parts));
  ASSERT_EQ(parts.size(), 3u);
  m.parts = parts;
  const uiadaptor::MessageContentList items = chat_content::BuildSendContents(f.context(), m);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->GetType(), 1);
  // The middle part holds a picture path, yet the item carries the emotion's code again, joined
  // with its neighbours.
  EXPECT_EQ(items[0]->text, "hi[smile]there");
  // Joining happens only in the items; the message keeps its three parts, the emotion still as a
  // picture.
  ASSERT_EQ(m.parts.size(), 3u);
  EXPECT_EQ(m.parts[1].link, chat_content::kEmotionLink);
  EXPECT_EQ(m.parts[1].text, kSmileImage);
}

TEST(SendContents, PicturesAreStoredUnderTheLowerCaseNameThatTravels) {
  ContentFolders f;
  ASSERT_TRUE(MakeNoise(f.path("Big.PNG"), 800, 600, platform::kImagePng));
  ASSERT_TRUE(MakeNoise(f.path("big.jpg"), 1200, 900, platform::kImageJpeg));
  ASSERT_TRUE(fixtures::MakeImage(f.path("Small.PNG"), 40, 30, platform::kImagePng));
  // Without these two checks a source below the limit would be copied as it is, and the
  // re-encoding checks would fail for a misleading reason.
  ASSERT_GT(SizeOf(f.path("Big.PNG")), chat_content::kSendReencodeAbove);
  ASSERT_GT(SizeOf(f.path("big.jpg")), chat_content::kSendReencodeAbove);

  CSessionMessage m;
  // Six parts go in. The missing picture drops out, leaving the text, three pictures and the
  // closing text.
  m.parts = {Part(MESSAGE_PART_TEXT, L"look"), Part(MESSAGE_PART_IMAGE, f.wpath("Big.PNG")),
             Part(MESSAGE_PART_IMAGE, f.wpath("missing.png")), Part(MESSAGE_PART_IMAGE, f.wpath("Small.PNG")),
             Part(MESSAGE_PART_IMAGE, f.wpath("big.jpg")), Part(MESSAGE_PART_TEXT, L"!")};
  const std::string big = StoredName(f.wpath("Big.PNG"));
  const std::string small = StoredName(f.wpath("Small.PNG"));
  const std::string jpeg = StoredName(f.wpath("big.jpg"));
  // The source ends in ".PNG", so this shows that the extension is lower-cased too.
  EXPECT_EQ(big.substr(big.size() - 4), ".png");

  const uiadaptor::MessageContentList items = chat_content::BuildSendContents(f.context(), m);
  // The picture without an identifier is left out; the text after the
  // pictures is an item of its own.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0]->text, "look");
  const std::vector<std::string> names = {big, small, jpeg};
  for (size_t i = 0; i < 3; ++i) {
    // Must stop the test on a wrong type, because the next line casts to the image item without a
    // check.
    ASSERT_EQ(items[i + 1]->GetType(), 4);
    EXPECT_EQ(static_cast<const uiadaptor::MessageContentImage&>(*items[i + 1]).image_url, names[i]);
    EXPECT_TRUE(std::filesystem::exists(f.path("store/" + names[i]))) << names[i];
  }
  EXPECT_EQ(items[4]->text, "!");
  // The missing picture is removed from the message as well, so the small picture moves from index
  // 3 to index 2.
  ASSERT_EQ(m.parts.size(), 5u);
  // After the call a picture part points at the stored copy and no longer at its source.
  EXPECT_EQ(m.parts[1].text, f.wpath("store/" + big));
  EXPECT_EQ(m.parts[2].link, f.wpath("store/" + small));

  // Large: saved again at its own size in its own format, a JPEG at 25.
  EXPECT_EQ(fixtures::Identify(f.path("store/" + big), "%m %w %h"), "PNG 800 600");
  EXPECT_EQ(fixtures::Identify(f.path("store/" + jpeg), "%m %w %h %Q"), "JPEG 1200 900 25");
  // Small: byte for byte.
  EXPECT_TRUE(fixtures::ReadFile(f.path("store/" + small)) == fixtures::ReadFile(f.path("Small.PNG")));
  // No temporary copy is left beside them.
  size_t files = 0;
  // Adds 1 for a regular file and 0 for anything else.
  for (const auto& e : std::filesystem::directory_iterator(f.path("store"))) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);
}

TEST(SendContents, AnExistingStoredPictureIsKept) {
  ContentFolders f;
  ASSERT_TRUE(fixtures::MakeImage(f.path("a.png"), 40, 30, platform::kImagePng));
  const std::string name = StoredName(f.wpath("a.png"));
  // The text is no picture at all, so any rewrite from a.png would show in the content.
  fixtures::WriteFile(f.path("store/" + name), "kept");
  CSessionMessage m;
  m.parts = {Part(MESSAGE_PART_IMAGE, f.wpath("a.png"))};
  ASSERT_EQ(chat_content::BuildSendContents(f.context(), m).size(), 1u);
  EXPECT_EQ(fixtures::ReadFile(f.path("store/" + name)), "kept");
}

TEST(SendContents, AFileCardIsOneFileItem) {
  ContentFolders f;
  CSessionMessage m;
  m.kind = SESSION_MESSAGE_FILE_CARD;
  // For a file card this field carries the file size, as the file_size check below shows.
  m.marks.value = 12345;
  m.parts.resize(chat_content::CARD_PART_COUNT);
  m.parts[chat_content::CARD_DESCRIPTION].id = L"file-id-1";
  // The name sent is what follows the last slash; the Chinese characters also exercise the
  // conversion from wide text to UTF-8.
  m.parts[chat_content::CARD_LOCAL_PATH].text = L"/home/u/报告.pdf";
  const uiadaptor::MessageContentList items = chat_content::BuildSendContents(f.context(), m);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0]->GetType(), 5);
  const auto& file = static_cast<const uiadaptor::MessageContentFile&>(*items[0]);
  EXPECT_EQ(file.file_url, "file-id-1");
  EXPECT_EQ(file.original_file_name, "报告.pdf");
  EXPECT_EQ(file.file_full_path, "/home/u/报告.pdf");
  EXPECT_EQ(file.file_size, 12345);

  m.parts.resize(3);  // a card without its local path: nothing
  EXPECT_TRUE(chat_content::BuildSendContents(f.context(), m).empty());
}

}  // namespace
