// Chat message records become the display messages the page shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "view/convert_message.h"

namespace {

using namespace orv::winclient::ui::view;

// Feeds hand-made session records to ConvertMessage and compares the display message that comes
// back. Record fills the sender, avatar, id and status with the same values each time, so a test
// chooses just the kind, the parts and, where it matters, the status; Part makes one part. The
// kind decides which display type results, how the status is read and which parts are used. A null
// result means that the record has nothing to show.
CSessionMessage Record(int kind, std::vector<CSessionMessagePart> parts, int status = 3) {
  CSessionMessage message;
  message.kind = kind;
  message.from_me = 1;
  message.name = L"Tom";
  message.avatar = L"/h/tom.png";
  message.marks.local_id = L"msg-12-3";
  message.marks.status = status;
  message.parts = std::move(parts);
  return message;
}

// The arguments come in the order the tests need most, while the structure is filled as kind, id,
// text, link; the id moves from last to second place.
CSessionMessagePart Part(int kind, std::wstring text, std::wstring link = {}, std::wstring id = {}) {
  return {kind, std::move(id), std::move(text), std::move(link)};
}

TEST(ConvertMessage, TextMessagesBuildTheirPartsInOrder) {
  // Only the text and the image may arrive; the voice and file parts between and after them are
  // passed over without leaving a gap.
  const DisplayMessagePtr shown = ConvertMessage(Record(
      SESSION_MESSAGE_RICH_TEXT,
      {Part(MESSAGE_PART_TEXT, L"a<b"), Part(MESSAGE_PART_VOICE, L"voice"),
       Part(MESSAGE_PART_IMAGE, L"/e/s.gif", L"[emoj]", L"e1"), Part(MESSAGE_PART_FILE, L"file")}));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetType(), 1);
  EXPECT_TRUE(shown->own_message);
  EXPECT_EQ(shown->message_id, L"msg-12-3");
  EXPECT_EQ(shown->sender_name, L"Tom");
  EXPECT_EQ(shown->sender_head_image, L"/h/tom.png");
  EXPECT_EQ(shown->state, MessageState::kSuccess);
  // The expected content is built with the message's own append calls, so this test fixes the
  // choice and order of parts and not the markup they produce.
  CTextMessage expected;
  expected.AppendText(L"a<b");
  expected.AppendImage(L"/e/s.gif", L"[emoj]", L"e1");
  EXPECT_EQ(shown->content, expected.content);
}

// Kinds 1 and 7 share the text column and kind 4 uses the notice column. The columns part at 4 and
// 5, which a notice shows as no state; the unknown values 0 and 9 give no state for either.
TEST(ConvertMessage, StatesMapByKind) {
  const struct {
    int status;
    MessageState text;
    MessageState notice;
  } cases[] = {
      {1, MessageState::kSending, MessageState::kSending},
      {2, MessageState::kFailed, MessageState::kFailed},
      {3, MessageState::kSuccess, MessageState::kSuccess},
      {4, MessageState::kInformational, MessageState::kNone},
      {5, MessageState::kCancelled, MessageState::kNone},
      {0, MessageState::kNone, MessageState::kNone},
      {9, MessageState::kNone, MessageState::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertMessage(Record(1, {Part(1, L"x")}, c.status))->state, c.text) << c.status;
    EXPECT_EQ(ConvertMessage(Record(7, {Part(1, L"x")}, c.status))->state, c.text) << c.status;
    // An empty JSON object is enough for a notice to be made, so its state can be read here.
    EXPECT_EQ(ConvertMessage(Record(4, {Part(1, L"{}")}, c.status))->state, c.notice) << c.status;
  }
}

TEST(ConvertMessage, NoticesReadTheFirstPartsJson) {
  const DisplayMessagePtr shown = ConvertMessage(Record(
      SESSION_MESSAGE_NOTICE,
      {Part(1, L"{\"model_type\":\"1\",\"title\":\"T\",\"summary\":\"<b>s</b>\"}"), Part(1, L"x")}));
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->GetType(), 4);
  // The cast relies on the type asserted just before, as do the casts to the card type further
  // down.
  const auto& notice = static_cast<const CBlackBoardMessage&>(*shown);
  EXPECT_EQ(notice.title, L"T");
  // The summary becomes the content with its markup escaped, so "<b>" is shown as written. The
  // second part, "x", leaves no trace.
  EXPECT_EQ(notice.content, L"&lt;b&gt;s&lt;/b&gt;");
  EXPECT_EQ(notice.message_id, L"msg-12-3");
}

TEST(ConvertMessage, SystemLinesShowTheirTextAndNothingElse) {
  const DisplayMessagePtr shown = ConvertMessage(
      Record(SESSION_MESSAGE_SYSTEM, {Part(1, L"Tom joined <i>g</i> & \"x\""), Part(1, L"more")}));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetType(), 5);
  // Each space turns into a non-breaking one and the quotes are escaped as well; the second part
  // is ignored.
  EXPECT_EQ(shown->content, L"Tom&nbsp;joined&nbsp;&lt;i&gt;g&lt;/i&gt;&nbsp;&amp;&nbsp;&quot;x&quot;");
  EXPECT_EQ(shown->content.find(L"<i>"), std::wstring::npos);
  // Record did set an id, a name, an avatar and a status, so the empty values below show that a
  // system line drops them.
  EXPECT_EQ(shown->message_id, L"");
  EXPECT_EQ(shown->sender_name, L"");
  EXPECT_EQ(shown->sender_head_image, L"");
  EXPECT_FALSE(shown->own_message);
  EXPECT_EQ(shown->state, MessageState::kNone);
}

TEST(ConvertMessage, CardsTakeTwelveTextsAndTheFirstPartsId) {
  std::vector<CSessionMessagePart> parts;
  // One part more than a card has places: t0 to t11 fill the fields in the order listed below, and
  // t12 must turn up nowhere.
  for (int i = 0; i < 13; ++i) parts.push_back(Part(1, L"t" + std::to_wstring(i), L"true", L"id" + std::to_wstring(i)));
  const DisplayMessagePtr full = ConvertMessage(Record(SESSION_MESSAGE_FILE_CARD, parts));
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->GetType(), 3);
  const auto& card = static_cast<const CBrifMessage&>(*full);
  EXPECT_EQ(card.card_id, L"id0");
  const std::wstring texts[12] = {card.title,      card.title_tip,   card.description,
                                  card.large_icon, card.small_icon,  card.notes,
                                  card.buttons[0], card.buttons[1],  card.buttons[2],
                                  card.commands[0], card.commands[1], card.commands[2]};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(texts[i], L"t" + std::to_wstring(i));
  EXPECT_EQ(card.content, L"");

  // With three parts only title, title_tip and description are filled. The fields beyond them stay
  // empty, and the card is still made.
  parts.resize(3);
  const auto short_card = std::static_pointer_cast<CBrifMessage>(
      ConvertMessage(Record(SESSION_MESSAGE_FILE_CARD, parts)));
  EXPECT_EQ(short_card->description, L"t2");
  EXPECT_EQ(short_card->large_icon, L"");
  EXPECT_EQ(short_card->commands[2], L"");
}

TEST(ConvertMessage, NoPartsOrAnUnknownKindGiveNothing) {
  EXPECT_EQ(ConvertMessage(Record(SESSION_MESSAGE_RICH_TEXT, {})), nullptr);
  EXPECT_EQ(ConvertMessage(Record(SESSION_MESSAGE_NOTICE, {})), nullptr);
  EXPECT_EQ(ConvertMessage(Record(SESSION_MESSAGE_SYSTEM, {})), nullptr);
  EXPECT_EQ(ConvertMessage(Record(SESSION_MESSAGE_FILE_CARD, {})), nullptr);
  // The numbers around and between the known kinds, and a negative one; a usable part does not
  // help an unknown kind.
  for (const int kind : {0, 2, 3, 6, 8, -1})
    EXPECT_EQ(ConvertMessage(Record(kind, {Part(1, L"x")})), nullptr) << kind;
}

}  // namespace
