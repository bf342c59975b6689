// A stored or received chat message (uiadaptor::MsgData) as the parts of a
// chat window's message, and composed text back into content items.
#pragma once

#include "facade/chat_content_context.h"
#include "facade/session_message.h"
#include "records/message_content.h"
#include "records/msg_data.h"

namespace chat_content {

// The voice notice, for voice messages and voice items.
extern const wchar_t kVoiceNotice[];  // " [语音]请在移动设备上收听！"

// Sets out's kind and replaces its parts from `message`; out's id, two-person
// flag and marks are the caller's (a file card reads them). A chat image
// whose name is not a safe file name shows the failed-image picture and is
// never joined to the image store. In a notification session an empty or
// default avatar and an empty name take the notification icon and "管理员".
// False only when a file message's transfer data cannot be made.
bool FillMessageContent(const ChatContentContext& context, const uiadaptor::MsgData& message,
                        CSessionMessage& out);

// Appends the part's text (as UTF-8) to the last item when that is a text
// item; false otherwise, and the caller adds a new text item.
bool AppendTextToLastContent(uiadaptor::MessageContentList& contents, const CSessionMessagePart& part);

}  // namespace chat_content
