/*
 * Turns one chat record into the display message for its kind. ConvertMessage rejects a record
 * without parts and then picks a builder by kind; the builders rely on that check when they read
 * the first part. Text, notice and card builders share CopySender and StateOf, while a system line
 * carries neither sender, id nor state.
 */
#include "view/convert_message.h"

#include <memory>

#include "view/html_escape.h"

namespace orv::winclient::ui::view {

namespace {

// With all_states false, as for notices, the informational and cancelled states collapse to kNone;
// text and cards pass true and keep them. An unknown status also gives kNone.
MessageState StateOf(int status, bool all_states) {
  switch (status) {
    case SESSION_MESSAGE_SENDING: return MessageState::kSending;
    case SESSION_MESSAGE_FAILED: return MessageState::kFailed;
    case SESSION_MESSAGE_DONE: return MessageState::kSuccess;
    case SESSION_MESSAGE_INFORMATION:
      return all_states ? MessageState::kInformational : MessageState::kNone;
    case SESSION_MESSAGE_CANCELLED:
      return all_states ? MessageState::kCancelled : MessageState::kNone;
    default: return MessageState::kNone;
  }
}

void CopySender(const CSessionMessage& from, CMessageBase& to) {
  to.sender_name = from.name;
  to.sender_head_image = from.avatar;
  to.own_message = from.from_me != 0;
  to.message_id = from.marks.local_id;
}

DisplayMessagePtr TextMessage(const CSessionMessage& message) {
  auto text = std::make_shared<CTextMessage>();
  CopySender(message, *text);
  text->state = StateOf(message.marks.status, true);
  // Parts are appended in record order, so text and pictures stay interleaved as sent; a part of
  // another kind is skipped.
  for (const CSessionMessagePart& part : message.parts) {
    if (part.kind == MESSAGE_PART_TEXT)
      text->AppendText(part.text);
    else if (part.kind == MESSAGE_PART_IMAGE)
      text->AppendImage(part.text, part.link, part.id);
  }
  return text;
}

DisplayMessagePtr NoticeMessage(const CSessionMessage& message) {
  auto notice = std::make_shared<CBlackBoardMessage>();
  CopySender(message, *notice);
  notice->state = StateOf(message.marks.status, false);
  notice->ParseContent(message.parts.front().text);
  return notice;
}

DisplayMessagePtr SystemMessage(const CSessionMessage& message) {
  // Built from user and group names: text, never markup.
  auto line = std::make_shared<CSystemMessage>();
  line->content = EscapeHtmlText(message.parts.front().text);
  return line;
}

DisplayMessagePtr CardMessage(const CSessionMessage& message) {
  auto card = std::make_shared<CBrifMessage>();
  CopySender(message, *card);
  card->state = StateOf(message.marks.status, true);
  card->card_id = message.parts.front().id;
  // Parts map to card fields by position, so this order must match the record's. With 7 parts,
  // title through buttons[0] are filled and the rest stay empty; parts after the twelfth are
  // ignored.
  std::wstring* const fields[12] = {
      &card->title,       &card->title_tip,   &card->description, &card->large_icon,
      &card->small_icon,  &card->notes,       &card->buttons[0],  &card->buttons[1],
      &card->buttons[2],  &card->commands[0], &card->commands[1], &card->commands[2],
  };
  for (size_t i = 0; i < 12 && i < message.parts.size(); ++i) *fields[i] = message.parts[i].text;
  return card;
}

}  // namespace

DisplayMessagePtr ConvertMessage(const CSessionMessage& message) {
  // This guards every parts.front() in the builders, which would be undefined on an empty vector.
  if (message.parts.empty()) return nullptr;
  switch (message.kind) {
    case SESSION_MESSAGE_RICH_TEXT: return TextMessage(message);
    case SESSION_MESSAGE_NOTICE: return NoticeMessage(message);
    case SESSION_MESSAGE_SYSTEM: return SystemMessage(message);
    case SESSION_MESSAGE_FILE_CARD: return CardMessage(message);
    default: return nullptr;
  }
}

}  // namespace orv::winclient::ui::view
