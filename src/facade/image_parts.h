// Thumbnails and placeholders of a chat message's pictures.
#pragma once

#include <vector>

#include "facade/chat_content_context.h"
#include "facade/session_message.h"
#include "facade/transfer_records.h"

namespace chat_content {

// The widest thumbnail of a chat picture, in pixels.
constexpr unsigned kChatThumbnailMaxWidth = 1200;

// For a rich-text message (kind 1), gives each picture part a new image id
// and shows its thumbnail (made once, upright, at most 1200 pixels wide,
// written whole or not at all), the failed-image picture when none can be
// made, or the loading picture with a download appended to `downloads` when
// the picture is not here yet. Emotions and resource placeholders are left
// alone. Blocks on disk I/O and image coding.
void PrepareImageParts(const ChatContentContext& context, CSessionMessage& message,
                       std::vector<MessageContentInfo>& downloads);

// Where the thumbnail of the picture at `path` is kept: "small_" and its name
// for a picture of the image store, else its name-based identifier and its
// extension (so that pictures of one name from two folders keep apart).
// False when the picture's identifier cannot be made.
bool ThumbnailPathOf(const ChatContentContext& context, const std::wstring& path, std::wstring& thumbnail);

}  // namespace chat_content
