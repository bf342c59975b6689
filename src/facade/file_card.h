// The file card of a file message: the transfer data of a stored or received
// file message, and the thirteen card parts the chat display shows, with the
// in-page commands of its buttons.
#pragma once

#include <cstdint>
#include <string>

#include "facade/chat_content_context.h"
#include "facade/session_message.h"
#include "facade/transfer_records.h"
#include "records/msg_data.h"

namespace chat_content {

// Card entries, one part each. Each part's text is the entry's value, its link
// the change flag ("true": send the entry in an update).
enum FileCardPart {
  CARD_TITLE = 0,        // id: the card id
  CARD_TITLE_TIP = 1,
  CARD_DESCRIPTION = 2,  // id: the file id
  CARD_LARGE_ICON = 3,
  CARD_SMALL_ICON = 4,
  CARD_NOTES = 5,
  CARD_BUTTON_1 = 6,
  CARD_COMMAND_1 = 9,
  CARD_LOCAL_PATH = 12,  // not shown
  CARD_PART_COUNT = 13,
};

// Transfer states of a file card besides those of a running transfer.
enum FileCardState {
  CARD_STATE_INTERRUPTED = 6,
  CARD_STATE_CANCELLED_HERE = 7,
  CARD_STATE_CANCELLED_BY_PEER = 8,
  CARD_STATE_TURNED_OFFLINE = 9,
  CARD_STATE_DONE = 10,
};

// The transfer data of a file message (type 5 or 100) whose first content
// item is a file item; false (out untouched) for any other message. The
// second form also names the owner: identity id, session type, and the
// message's marks.
bool MakeFileTaskData(const uiadaptor::MsgData& message, MessageDataItem& out);
bool MakeFileTaskData(const uiadaptor::MsgData& message, MessageDataItem& out, int64_t identity_id,
                      int session_type, const SessionMessageMarks& marks);

// Fills the card parts of `message` (kind 7) from the transfer data; empty
// texts take their defaults (a new card id, the title from the name and size,
// the description "暂无描述说明。", the icon of the file's extension). The
// state entries follow message.marks.status, which may change to 4 or 5. With
// `update` the title to the large icon are marked unchanged. Always true.
bool BuildFileCardMessage(const ChatContentContext& context, const std::wstring& card_id,
                          const std::wstring& title, const std::wstring& description,
                          const std::wstring& large_icon, bool update, CSessionMessage& message,
                          const MessageDataItem& data);

}  // namespace chat_content
