// The text form of a message's content items: one text item is stored as its
// bare text, every other message as a JSON array of items. No function reports
// an error: each falls back as described.
#pragma once

#include <string>

#include "records/message_content.h"

// Sets `out` to the text of the list: empty for an empty list, the bare text
// for exactly one text item, else the JSON array (a file item's local path is
// never written). On a failure of the JSON library, the first item's text.
// Always true.
bool SerializeMessageContents(const uiadaptor::MessageContentList& contents, std::string& out);

// Appends the items of `body` (message type already checked) to `out`, which
// is not cleared first. A body that cannot be read gives one text item holding
// the whole body, after any items read before the failure. Always true.
bool ParseMessageContents(int msg_type, const std::string& body, uiadaptor::MessageContentList& out);

// True when `body` is JSON whose root is not null; `title` is set only when the
// root has a non-null member "title". False (title untouched) for anything else.
bool GetMessageTitle(const std::string& body, std::string& title);

// The text shown for a JSON message of a type this client does not know.
const std::string& UnsupportedMessageText();
