/*
 * Decides whether a time line belongs between two messages and, if so, rewrites the caller's
 * message into one. MakeTimeSeparator asks TimeSeparatorDue first and leaves the message untouched
 * on a no; otherwise TimeText renders the later time. No state is kept, so the caller passes in
 * the current time too.
 */
#include "facade/time_separator.h"

#include <ctime>
#include <string>

#include "platform/codepage/utf8.h"

namespace chat_content {

const wchar_t kTimeSeparatorId[] = L"__TIME__";

namespace {

bool LocalTime(int64_t seconds, struct tm& out) {
  const time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, &out) != nullptr;
}

// Empty when the time has no local calendar form.
std::wstring TimeText(uint64_t this_ms, int64_t now_ms) {
  struct tm when {}, now {};
  if (!LocalTime(static_cast<int64_t>(this_ms / 1000), when)) return std::wstring();
  const bool today = LocalTime(now_ms / 1000, now) && now.tm_year == when.tm_year && now.tm_yday == when.tm_yday;
  char text[64];
  const size_t n = std::strftime(text, sizeof text, today ? "%H:%M:%S" : "%Y/%m/%d %H:%M:%S", &when);
  return platform::Utf8ToWide(std::string(text, n));
}

}  // namespace

bool TimeSeparatorDue(uint64_t previous_ms, uint64_t this_ms) {
  // Each time is cut to whole seconds before subtracting: 1999 and 61000 ms give 61 - 1 = 60, so a
  // separator is due though they are 59001 ms apart. The signed casts let a time that runs
  // backwards come out negative.
  const int64_t seconds = static_cast<int64_t>(this_ms / 1000) - static_cast<int64_t>(previous_ms / 1000);
  return seconds < 0 || seconds >= 60;
}

bool MakeTimeSeparator(CSessionMessage& message, uint64_t previous_ms, uint64_t this_ms, int64_t now_ms) {
  if (!TimeSeparatorDue(previous_ms, this_ms)) return false;
  message.sender_uid = 0;
  message.from_me = 1;
  message.marks.msg_id = 0;
  message.marks.unsent_seq = 0;
  message.marks.local_id = kTimeSeparatorId;
  message.marks.status = SESSION_MESSAGE_DONE;
  message.kind = SESSION_MESSAGE_SYSTEM;
  CSessionMessagePart part;
  part.kind = MESSAGE_PART_TEXT;
  part.text = TimeText(this_ms, now_ms);
  // Appended, so parts already in the message stay ahead of the time text.
  message.parts.push_back(std::move(part));
  return true;
}

}  // namespace chat_content
