// The content items a composed chat message travels as: texts and emotion
// codes run together into text items, pictures are copied into the image
// store under their identifier and travel by that name, a file card becomes
// one file item.
#pragma once

#include <cstdint>
#include <string>

#include "facade/chat_content_context.h"
#include "facade/session_message.h"
#include "records/message_content.h"

namespace chat_content {

// Pictures larger than this are re-encoded before they are sent.
constexpr uint64_t kSendReencodeAbove = 1048576;
// The JPEG quality of such a re-encoding.
constexpr int kSendReencodeQuality = 25;

// Puts the picture at `source` into the image store as `name` (the caller's
// lower-case identifier and extension): a picture larger than 1 MiB is saved
// again at its own size, upright and at JPEG quality 25 (a PNG stays PNG, a
// GIF is copied); a smaller one, or one that does not load, is copied byte
// for byte. Either way the file appears whole or not at all, and an existing
// file of that name is kept. False when nothing is at the destination.
bool StoreSentPicture(const std::wstring& source, const std::wstring& destination);

// The items of `message` in part order (see the header comment). Picture
// parts not left out take the stored copy as their path and shown text; an
// emotion part's link becomes "[emoj]". A picture whose identifier cannot be
// made is left out. A file card (kind 7) gives one file item of its file id
// (part 2) and local path (part 12) with the size kept in its marks' value.
uiadaptor::MessageContentList BuildSendContents(const ChatContentContext& context, CSessionMessage& message);

}  // namespace chat_content
