/*
 * Turns millisecond times into chat labels, calendar fields and date numbers, and puts a local
 * time stamp in front of file names. Labels, stamps and today's number share one clock and one
 * local time conversion. GetDateNumberFromName reads back the date that MakeTimestampedName
 * writes, so the two must keep the same layout.
 */
#include "common/time_text.h"

#include <cstring>

#include "common/string_format.h"
#include "platform/clock.h"

namespace {

constexpr size_t kMaxNameBytes = 200;
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kWeekdayLimitSeconds = 518400;  // six days before midnight

// Indexed by tm_wday, so Sunday comes first.
const char* const kWeekdays[7] = {"星期天", "星期一", "星期二", "星期三",
                                  "星期四", "星期五", "星期六"};

bool LocalTime(int64_t seconds, struct tm& out) {
  const auto t = static_cast<time_t>(seconds);
  return localtime_r(&t, &out) != nullptr;
}

int64_t NowSeconds() { return platform::NowMillis() / 1000; }

}  // namespace

std::string TimeText(int64_t message_millis) {
  if (message_millis == 0) return "未知";
  const int64_t t = message_millis / 1000;
  struct tm now_tm;
  struct tm t_tm;
  if (!LocalTime(NowSeconds(), now_tm) || !LocalTime(t, t_tm)) return "未知";
  struct tm midnight_tm = now_tm;
  midnight_tm.tm_hour = 0;
  midnight_tm.tm_min = 0;
  midnight_tm.tm_sec = 0;
  // -1 lets mktime work out whether summer time held at midnight, which can differ from now on a
  // changeover day.
  midnight_tm.tm_isdst = -1;
  const int64_t midnight = static_cast<int64_t>(mktime(&midnight_tm));

  if (t >= midnight) return StringFormat("%02d:%02d", t_tm.tm_hour, t_tm.tm_min);
  // Counted back from midnight, not from now: at 00:10 a message from 23:50 has d = 600 and reads
  // as yesterday.
  const int64_t d = midnight - t;
  if (d < kDaySeconds) return "昨天";
  if (d < kWeekdayLimitSeconds) return kWeekdays[t_tm.tm_wday % 7];
  if (t_tm.tm_year == now_tm.tm_year) return StringFormat("%02d-%02d", t_tm.tm_mon + 1, t_tm.tm_mday);
  return StringFormat("%04d-%02d-%02d", t_tm.tm_year + 1900, t_tm.tm_mon + 1, t_tm.tm_mday);
}

int64_t GetCurrentTimeMillis() { return NowSeconds() * 1000; }

bool MillisToGmTime(struct tm& out, int64_t millis) {
  const auto t = static_cast<time_t>(millis / 1000);
  if (gmtime_r(&t, &out) != nullptr) return true;
  std::memset(&out, 0, sizeof out);
  return false;
}

std::string MakeTimestampedName(const std::string& name) {
  // The name lands in a folder of backups: it must stay one plain file name.
  std::string clean;
  clean.reserve(name.size());
  for (const char c : name) {
    if (c == '/' || c == '\0') continue;
    // Dots are dropped until a first character is kept: "..a/.b" becomes "a.b".
    if (c == '.' && clean.empty()) continue;
    clean.push_back(c);
  }
  if (clean.size() > kMaxNameBytes) {
    size_t cut = kMaxNameBytes;
    // Step back over at most three continuation bytes to a character's start.
    for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80; ++k)
      --cut;
    clean.resize(cut);
  }
  struct tm now;
  // Without a local time the zeroed fields give the stamp "~19000100_000000_".
  if (!LocalTime(NowSeconds(), now)) std::memset(&now, 0, sizeof now);
  return StringFormat("~%04d%02d%02d_%02d%02d%02d_", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                now.tm_hour, now.tm_min, now.tm_sec) +
         clean;
}

int64_t GetTodayDateNumber() {
  struct tm now;
  if (!LocalTime(NowSeconds(), now)) return 0;
  // 5 March 2024 gives 20240305, so later dates compare as larger numbers.
  return int64_t{now.tm_year + 1900} * 10000 + (now.tm_mon + 1) * 100 + now.tm_mday;
}

int64_t GetDateNumberFromName(const std::string& name) {
  if (name.size() < 10) return 0;
  int64_t value = 0;
  for (size_t i = 1; i <= 8; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}
