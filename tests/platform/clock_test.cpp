/*
 * Checks that a replaced clock answers NowMillis until a null function brings the real time back.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, OverrideAndRestore) {
  const int64_t before = platform::NowMillis();
  EXPECT_GT(before, 1600000000000LL);
  platform::SetClockForTesting([] { return int64_t{42}; });
  EXPECT_EQ(platform::NowMillis(), 42);
  platform::SetClockForTesting(nullptr);
  EXPECT_GE(platform::NowMillis(), before);
}
