/*
 * Turns a message record into the kind and parts that a chat window shows, and puts composed text
 * back into content items. FillMessageContent settles the kind first, then takes one of three
 * paths: a file card from transfer data, a fixed voice notice, or a walk over the content items
 * that appends to one part list. Plain text passes through emoji encoding and then the emotion
 * split, so one item can yield several parts. No state is kept between calls; folders and pictures
 * come from the context.
 */
#include "facade/message_content_fill.h"

#include <glog/logging.h>

#include <vector>

#include "common/safe_file_name.h"
#include "facade/emotion_codes.h"
#include "facade/file_card.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"

namespace chat_content {

const wchar_t kVoiceNotice[] = L" [语音]请在移动设备上收听！";

namespace {

// A zero sender uid outranks the message type, so a file message from uid 0 is a system message
// and gets no card.
int KindOf(const uiadaptor::MsgData& message) {
  if (message.msg_from_uid == 0) return SESSION_MESSAGE_SYSTEM;
  switch (message.msg_type) {
    case uiadaptor::MSG_TYPE_FILE:
    case uiadaptor::MSG_TYPE_DIRECT_FILE: return SESSION_MESSAGE_FILE_CARD;
    case uiadaptor::MSG_TYPE_SESSION_CREATED:
    case uiadaptor::MSG_TYPE_MEMBERS_JOINED:
    case uiadaptor::MSG_TYPE_MEMBERS_LEFT:
    case uiadaptor::MSG_TYPE_SESSION_RENAMED: return SESSION_MESSAGE_SYSTEM;
    case uiadaptor::MSG_TYPE_NOTICE: return SESSION_MESSAGE_NOTICE;
    default: return SESSION_MESSAGE_RICH_TEXT;
  }
}

CSessionMessagePart Part(int kind, std::wstring text = std::wstring()) {
  CSessionMessagePart part;
  part.kind = kind;
  part.text = std::move(text);
  return part;
}

CSessionMessagePart ImagePart(const ChatContentContext& context, const uiadaptor::MessageContentImage& image) {
  CSessionMessagePart part = Part(MESSAGE_PART_IMAGE);
  part.id = platform::Utf8ToWide(image.image_url);
  if (util::IsSafeFileName(image.image_url)) {
    part.text = JoinFolder(context.image_store, part.id);
  } else {
    // The name is the sender's: it never becomes a path here.
    LOG(WARNING) << "FillMessageContent: chat image name refused (" << image.image_url.size() << " bytes)";
    part.text = context.Resource(kImageFailedName);
  }
  // After a refusal the link is the failed-image picture too, while id keeps the received name.
  part.link = part.text;
  return part;
}

void AppendItemParts(const ChatContentContext& context, const uiadaptor::MsgData& message,
                     const uiadaptor::MessageContentBase& item, std::vector<CSessionMessagePart>& parts) {
  switch (item.GetType()) {
    case 2:
      parts.push_back(Part(MESSAGE_PART_VOICE, kVoiceNotice));
      return;
    case 5:
      parts.push_back(Part(MESSAGE_PART_FILE));
      return;
    case 4:
      // A type 4 item of another class leaves the switch and is shown as its text.
      if (const auto* image = dynamic_cast<const uiadaptor::MessageContentImage*>(&item)) {
        parts.push_back(ImagePart(context, *image));
        return;
      }
      break;
    default:
      break;
  }
  if (message.msg_type == uiadaptor::MSG_TYPE_NOTICE) {
    parts.push_back(Part(MESSAGE_PART_TEXT, platform::Utf8ToWide(item.text)));
    return;
  }
  std::string encoded;
  // Encoding works on UTF-8, so it comes before the widening; the split takes wide text.
  EncodeEmojiChars(context, item.text, encoded);
  SplitEmotionParts(context, Part(MESSAGE_PART_TEXT, platform::Utf8ToWide(encoded)), parts);
}

}  // namespace

bool FillMessageContent(const ChatContentContext& context, const uiadaptor::MsgData& message,
                        CSessionMessage& out) {
  out.kind = KindOf(message);
  out.parts.clear();
  if (out.kind == SESSION_MESSAGE_FILE_CARD) {
    MessageDataItem data;
    const int session_type = out.two_person ? SESSION_TYPE_TWO_PERSON : SESSION_TYPE_MULTI_PERSON;
    // The session type comes from the caller's flag, not from message.session_type. On failure out
    // already has its new kind and no parts.
    if (!MakeFileTaskData(message, data, out.id, session_type, out.marks)) return false;
    BuildFileCardMessage(context, out.marks.local_id, L"", L"", L"", false, out, data);
  } else if (out.kind == SESSION_MESSAGE_RICH_TEXT && message.msg_type == uiadaptor::MSG_TYPE_VOICE) {
    out.parts.push_back(Part(MESSAGE_PART_TEXT, kVoiceNotice));
  } else {
    for (const uiadaptor::MessageContentPtr& item : message.contents)
      if (item) AppendItemParts(context, message, *item, out.parts);
  }

  if (message.session_type == SESSION_TYPE_NOTICE || message.session_type == SESSION_TYPE_NOTICE_FOLLOW_UP) {
    if (out.avatar.empty() || out.avatar == context.default_head_image) out.avatar = context.Resource(L"notify_icon.png");
    if (out.name.empty()) out.name = L"管理员";
  }
  return true;
}

bool AppendTextToLastContent(uiadaptor::MessageContentList& contents, const CSessionMessagePart& part) {
  // Emptiness is tested first because back() on an empty list is undefined; a null last item also
  // gives false.
  if (contents.empty() || !contents.back() || contents.back()->GetType() != 1) return false;
  contents.back()->text += platform::WideToUtf8(part.text);
  return true;
}

}  // namespace chat_content
