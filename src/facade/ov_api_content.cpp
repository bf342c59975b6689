// COvAPI's chat-content members: each calls its builder with this object's
// folders and emotion map.
#include "facade/emotion_codes.h"
#include "facade/file_card.h"
#include "facade/image_parts.h"
#include "facade/message_content_fill.h"
#include "facade/ov_api.h"
#include "facade/time_separator.h"
#include "platform/clock.h"

// Takes the folders and the emotion map in one hold of state_mu_, so a builder gets a set that
// belongs together. The lock ends when this returns, before the builder's own body runs, so
// building never keeps other users of the state waiting. A caller must not already hold state_mu_,
// since a std::mutex can't be locked twice by one thread.
chat_content::ChatContentContext COvAPI::GetChatContentContext() const {
  chat_content::ChatContentContext context;
  std::lock_guard<std::mutex> lock(state_mu_);
  context.image_store = paths_[PATH_IMAGE_STORE];
  context.resources = paths_[PATH_RESOURCES];
  context.image_cache = paths_[PATH_TEMP_IMAGE];
  context.default_head_image = paths_[PATH_DEFAULT_HEAD_IMAGE];
  context.emotions = emotions_;
  return context;
}

// A new context is taken for each call, so a folder change shows from the next call on and not in
// the middle of a message.
bool COvAPI::FillMessageContent(const uiadaptor::MsgData& message, CSessionMessage& out) const {
  return chat_content::FillMessageContent(GetChatContentContext(), message, out);
}

// Works from the message alone: neither overload asks for a context, so neither takes state_mu_
// here.
bool COvAPI::MakeFileTaskData(const uiadaptor::MsgData& message, MessageDataItem& out) {
  return chat_content::MakeFileTaskData(message, out);
}

bool COvAPI::MakeFileTaskData(const uiadaptor::MsgData& message, MessageDataItem& out, int64_t identity_id,
                              int session_type, const SessionMessageMarks& marks) {
  return chat_content::MakeFileTaskData(message, out, identity_id, session_type, marks);
}

bool COvAPI::BuildFileCardMessage(const std::wstring& card_id, const std::wstring& title,
                                  const std::wstring& description, const std::wstring& large_icon, bool update,
                                  CSessionMessage& message, const MessageDataItem& data) const {
  return chat_content::BuildFileCardMessage(GetChatContentContext(), card_id, title, description, large_icon, update,
                                            message, data);
}

bool COvAPI::EncodeEmojiChars(const std::string& in, std::string& out) const {
  return chat_content::EncodeEmojiChars(GetChatContentContext(), in, out);
}

int64_t COvAPI::FindNextFourByteChar(const char* bytes, size_t length, size_t start, uint32_t* value) {
  return chat_content::FindNextFourByteChar(bytes, length, start, value);
}

bool COvAPI::SplitEmotionParts(const CSessionMessagePart& part, std::vector<CSessionMessagePart>& out) const {
  return chat_content::SplitEmotionParts(GetChatContentContext(), part, out);
}

bool COvAPI::AppendTextToLastContent(uiadaptor::MessageContentList& contents, const CSessionMessagePart& part) {
  return chat_content::AppendTextToLastContent(contents, part);
}

void COvAPI::PrepareImageParts(CSessionMessage& message, std::vector<MessageContentInfo>& downloads) const {
  chat_content::PrepareImageParts(GetChatContentContext(), message, downloads);
}

// Returns false and leaves the message alone when no separator is due between the two millisecond
// times.
bool COvAPI::MakeTimeSeparator(CSessionMessage& message, uint64_t previous_ms, uint64_t this_ms) {
  // The clock is read only for a separator that is due (every shown message asks).
  if (!chat_content::TimeSeparatorDue(previous_ms, this_ms)) return false;
  // The present time goes in as an argument beside the two message times, so all three must be in
  // milliseconds.
  return chat_content::MakeTimeSeparator(message, previous_ms, this_ms, platform::NowMillis());
}
