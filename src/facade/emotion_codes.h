// Emotion codes in chat texts: four-byte UTF-8 characters (emoji) turned into
// the client's codes, and texts cut at the codes the emotion map knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "facade/chat_content_context.h"
#include "facade/session_message.h"

namespace chat_content {

// The offset of the next four-byte UTF-8 character in bytes[start, length),
// its four bytes big-endian in *value (the lead in the top byte); -1 when
// there is none. A byte that starts no whole character skips four bytes, or
// ends the search when fewer than four remain. Never reads past `length`.
int64_t FindNextFourByteChar(const char* bytes, size_t length, size_t start, uint32_t* value);

// Copies `in` to `out`, replacing each four-byte character whose code
// "[&XXXXXXXX]" the emotion map knows by that code. True when one was
// replaced. `out` may not be `in`.
bool EncodeEmojiChars(const ChatContentContext& context, const std::string& in, std::string& out);

// Appends to `out` the parts of `part`: a text part cut at the known codes
// (each an emotion image part, its link "[emoj]"), an emotion image part
// turned back into its code (link "[emoj]"), or any other image part as it
// is. True when the part was split or converted; other kinds add nothing.
bool SplitEmotionParts(const ChatContentContext& context, const CSessionMessagePart& part,
                       std::vector<CSessionMessagePart>& out);

}  // namespace chat_content
