// The conversion of the client's chat message record into the display
// message the chat page shows.
#pragma once

#include "facade/session_message.h"
#include "view/display_message.h"

namespace orv::winclient::ui::view {

// A display message for the record, or null for a record without parts and
// for a kind the page does not show. The page knows the message by its local
// id. Texts, system lines and notices come out escaped (see the builders).
DisplayMessagePtr ConvertMessage(const CSessionMessage& message);

}  // namespace orv::winclient::ui::view
