// Time texts of the chat lists and the time-stamped names of backup copies.
// "Now" comes from platform::NowMillis(); local time follows TZ. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The chat label of a message time (milliseconds since 1970 UTC): "未知" for 0,
// "HH:MM" from today's midnight on, "昨天" for yesterday, the weekday name up to
// six days back, else "MM-DD" (this year) or "YYYY-MM-DD".
std::string TimeText(int64_t message_millis);

// The current time in milliseconds, whole seconds (the last three digits are 0).
int64_t GetCurrentTimeMillis();

// Fills out with the UTC calendar time of the whole second; false (out zeroed)
// when the time cannot be represented.
bool MillisToGmTime(struct tm& out, int64_t millis);

// "~YYYYMMDD_HHMMSS_" (local now) followed by the name without "/", NUL and
// leading dots, cut to at most 200 bytes at a UTF-8 character boundary.
std::string MakeTimestampedName(const std::string& name);

// Today (local) as the number yyyymmdd.
int64_t GetTodayDateNumber();

// The number written by the eight characters after the first one (the date of a
// time-stamped name); 0 when the name is shorter than 10 bytes or those eight
// characters are not all digits.
int64_t GetDateNumberFromName(const std::string& name);
