// Time texts at fixed instants, in two time zones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/time_text.h"
#include "platform/clock.h"

namespace {

// Checks chat time labels, timestamped file names and their date numbers, and UTC calendar
// conversion against a fake clock. The parameterised tests run once per Zone: SetUp switches the
// process time zone, the test fixes "now", and expected instants come from LocalMillis, which does
// its own offset arithmetic. The time zone and the clock are process-wide state, so the clock must
// be set before the functions that read it are called. The last two tests use neither the fixture
// nor the fake clock.
struct Zone {
  const char* tz;
  int64_t utc_offset_seconds;  // neither zone has daylight saving time
};

// Milliseconds of a local wall-clock time in a zone with a fixed offset,
// computed without the library under test.
int64_t LocalMillis(const Zone& zone, int year, int month, int day, int hour, int minute,
                    int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm reads the fields as UTC, so the zone's offset is taken off afterwards: 09:00 in
  // Shanghai is read as 09:00 UTC, and minus 28,800 seconds gives 01:00 UTC.
  return (static_cast<int64_t>(timegm(&t)) - zone.utc_offset_seconds) * 1000;
}

// GoogleTest finds this overload through the argument's namespace, so it must stay beside Zone;
// failures then show the zone's name.
void PrintTo(const Zone& zone, std::ostream* os) { *os << zone.tz; }

class TimeTextTest : public ::testing::TestWithParam<Zone> {
 protected:
  void SetUp() override {
    setenv("TZ", GetParam().tz, 1);
    // Changing TZ alone need not reach the C library's cached zone data; tzset rereads it before
    // the test converts any time.
    tzset();
  }
  // Drops the test's clock function so that a frozen time does not carry over into the next test.
  void TearDown() override { platform::SetClockForTesting(nullptr); }

  void SetNow(int year, int month, int day, int hour, int minute, int second, int millis = 0) {
    const int64_t now = Local(year, month, day, hour, minute, second) + millis;
    // The lambda outlives this call, so it must hold now by value; time then stands still until
    // the next SetNow or TearDown.
    platform::SetClockForTesting([now] { return now; });
  }
  int64_t Local(int year, int month, int day, int hour, int minute, int second) const {
    return LocalMillis(GetParam(), year, month, day, hour, minute, second);
  }
};

// Labels depend on the distance to today's local midnight, not to the present hour. From midnight
// on, even in the future, the time is shown; less than 86,400 seconds before it is yesterday; from
// there to below 518,400 seconds (six days) the weekday; earlier dates show month and day within
// this year, and the full date otherwise.
TEST_P(TimeTextTest, ChatLabelsAroundToday) {
  SetNow(2016, 3, 10, 9, 0, 0);  // a Thursday
  const struct {
    int y, mo, d, h, mi, s;
    const char* text;
  } cases[] = {
      {2016, 3, 10, 8, 30, 0, "08:30"},
      {2016, 3, 10, 0, 0, 0, "00:00"},      // today's midnight itself
      {2016, 3, 10, 23, 59, 0, "23:59"},    // later today
      {2016, 3, 11, 10, 15, 0, "10:15"},    // tomorrow
      {2016, 3, 9, 23, 59, 59, "昨天"},
      {2016, 3, 9, 0, 0, 1, "昨天"},
      {2016, 3, 9, 0, 0, 0, "星期三"},      // exactly one day before midnight
      {2016, 3, 7, 23, 59, 0, "星期一"},    // its weekday, whatever the hour now
      {2016, 3, 6, 12, 0, 0, "星期天"},
      {2016, 3, 5, 12, 0, 0, "星期六"},
      {2016, 3, 4, 0, 0, 1, "星期五"},      // 518,399 seconds before midnight
      {2016, 3, 4, 0, 0, 0, "03-04"},       // 518,400 seconds
      {2016, 3, 1, 9, 0, 0, "03-01"},
      {2016, 1, 1, 0, 0, 0, "01-01"},
      {2015, 12, 30, 10, 0, 0, "2015-12-30"},
      {1999, 7, 4, 1, 2, 3, "1999-07-04"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeText(Local(c.y, c.mo, c.d, c.h, c.mi, c.s)), c.text)
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
  }
  // Zero means that no time is known, not the first instant of 1970.
  EXPECT_EQ(TimeText(0), "未知");
  EXPECT_FALSE(TimeText(INT64_MIN).empty());
  EXPECT_FALSE(TimeText(INT64_MAX).empty());
  EXPECT_EQ(TimeText(Local(2016, 3, 10, 8, 30, 59) + 999), "08:30");  // whole seconds
}

// The distance rules come before the year rule: 28 December is four days before midnight and still
// gets its weekday, while 20 December is past six days and shows its year.
TEST_P(TimeTextTest, NewYearSeenFromItsFirstMorning) {
  SetNow(2016, 1, 1, 9, 0, 0);
  EXPECT_EQ(TimeText(Local(2015, 12, 31, 23, 0, 0)), "昨天");
  EXPECT_EQ(TimeText(Local(2015, 12, 28, 0, 0, 0)), "星期一");
  EXPECT_EQ(TimeText(Local(2015, 12, 20, 0, 0, 0)), "2015-12-20");
}

TEST_P(TimeTextTest, TimestampedNamesAndDateNumbers) {
  SetNow(2016, 3, 1, 9, 5, 7, 999);
  EXPECT_EQ(MakeTimestampedName("report.docx"), "~20160301_090507_report.docx");
  EXPECT_EQ(GetTodayDateNumber(), 20160301);
  EXPECT_EQ(GetDateNumberFromName(MakeTimestampedName("x")), 20160301);
  // The clock stands at 999 milliseconds past the second, yet the result is cut to the whole
  // second.
  EXPECT_EQ(GetCurrentTimeMillis(), Local(2016, 3, 1, 9, 5, 7));

  const std::string prefix = "~20160301_090507_";
  // The limit of 200 counts bytes of the name alone, without the prefix.
  EXPECT_EQ(MakeTimestampedName(std::string(250, 'n')), prefix + std::string(200, 'n'));
  // A cut inside a three-byte character drops the whole character.
  EXPECT_EQ(MakeTimestampedName(std::string(199, 'n') + "\xE4\xB8\xAD"), prefix + std::string(199, 'n'));
  // Here 197 + 3 bytes fill the limit exactly, so the character stays and only the z is lost.
  EXPECT_EQ(MakeTimestampedName(std::string(197, 'n') + "\xE4\xB8\xAD" "z"),
            prefix + std::string(197, 'n') + "\xE4\xB8\xAD");
  // The name stays one plain file name.
  EXPECT_EQ(MakeTimestampedName("../../etc/passwd"), prefix + "etcpasswd");
  // The explicit length of 5 keeps the embedded NUL in the input; it is removed like the slash,
  // and the text after it survives.
  EXPECT_EQ(MakeTimestampedName(std::string("a\0b/c", 5)), prefix + "abc");
  EXPECT_EQ(MakeTimestampedName(".hidden"), prefix + "hidden");
  // Only leading dots are stripped; inner and trailing ones stay.
  EXPECT_EQ(MakeTimestampedName("a.b."), prefix + "a.b.");
  EXPECT_EQ(MakeTimestampedName(""), prefix);
}

TEST_P(TimeTextTest, TimeZoneDecidesTheDay) {
  // 2016-03-10 01:00 UTC is 09:00 in Shanghai; 20:00 UTC the day before is
  // 04:00 the same morning in Shanghai, but yesterday in UTC.
  const int64_t now = LocalMillis({"UTC", 0}, 2016, 3, 10, 1, 0, 0);
  platform::SetClockForTesting([now] { return now; });
  const int64_t message = LocalMillis({"UTC", 0}, 2016, 3, 9, 20, 0, 0);
  // Shanghai's midnight fell at 16:00 UTC on the 9th, four hours before the message.
  EXPECT_EQ(TimeText(message), GetParam().utc_offset_seconds == 0 ? "昨天" : "04:00");
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeTextTest,
                         ::testing::Values(Zone{"Asia/Shanghai", 8 * 3600}, Zone{"UTC", 0}),
                         [](const ::testing::TestParamInfo<Zone>& info) {
                           // GoogleTest allows only letters, digits and underscores in this
                           // suffix, so the slash in "Asia/Shanghai" rules out using tz itself.
                           return std::string(info.param.utc_offset_seconds ? "Shanghai" : "Utc");
                         });

// A name needs at least ten characters, with digits alone at positions 1 to 8; a sign, space or
// dash there gives 0.
TEST(DateNumberFromName, NeverThrows) {
  const struct {
    const char* name;
    int64_t number;
  } cases[] = {
      {"", 0},
      {"~20160301", 0},            // nine characters
      {"~20160301_", 20160301},
      {"~20151230_101010_a.doc", 20151230},
      {"~abcdefgh_x", 0},
      {"~2016-301_x", 0},
      {"~ 2016030_x", 0},
      {"~+2016030_x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDateNumberFromName(c.name), c.number) << c.name;
}

TEST(MillisToGmTime, GivesTheUtcCalendarOfTheWholeSecond) {
  struct tm t;
  ASSERT_TRUE(MillisToGmTime(t, 1457571600999LL));  // 2016-03-10 01:00:00.999 UTC
  EXPECT_EQ(t.tm_year, 116);
  EXPECT_EQ(t.tm_mon, 2);
  EXPECT_EQ(t.tm_mday, 10);
  EXPECT_EQ(t.tm_wday, 4);
  EXPECT_EQ(t.tm_hour, 1);
  EXPECT_EQ(t.tm_min, 0);
  EXPECT_EQ(t.tm_sec, 0);
  // One second before the epoch is 23:59:59 on 31 December 1969; tm_year counts from 1900, hence
  // 69.
  ASSERT_TRUE(MillisToGmTime(t, -1000));  // before 1970
  EXPECT_EQ(t.tm_year, 69);
  EXPECT_EQ(t.tm_sec, 59);
}

}  // namespace
