// The time line shown between two chat messages far enough apart.
#pragma once

#include <cstdint>

#include "facade/session_message.h"

namespace chat_content {

// The local id of a time separator.
extern const wchar_t kTimeSeparatorId[];  // "__TIME__"

// Turns `message` into a time separator (a system line with the local time of
// `this_ms`) unless this message follows the previous one by 0 to 59 whole
// seconds. The text is "%H:%M:%S" when `this_ms` falls on the local day of
// `now_ms`, else "%Y/%m/%d %H:%M:%S". True when a separator was made.
bool MakeTimeSeparator(CSessionMessage& message, uint64_t previous_ms, uint64_t this_ms, int64_t now_ms);
// Whether a separator is due between the two times (MakeTimeSeparator's
// rule), for callers that read the clock only then.
bool TimeSeparatorDue(uint64_t previous_ms, uint64_t this_ms);

}  // namespace chat_content
