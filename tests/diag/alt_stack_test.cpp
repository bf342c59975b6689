/*
 * Checks that InstallAltSignalStack gives a thread an enabled alternate signal stack, by asking
 * sigaltstack with a null first argument, which queries and changes nothing.
 */
#include "platform/crash/alt_stack.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

namespace {

bool HasAltStack(size_t* size) {
  stack_t ss{};
  if (sigaltstack(nullptr, &ss) != 0) return false;
  *size = ss.ss_size;
  return !(ss.ss_flags & SS_DISABLE);
}

TEST(AltSignalStack, EachThreadGetsItsOwnOnce) {
  void* main_sp = nullptr;
  ASSERT_TRUE(platform::InstallAltSignalStack());
  ASSERT_TRUE(platform::InstallAltSignalStack());  // second call keeps the first
  stack_t ss{};
  ASSERT_EQ(sigaltstack(nullptr, &ss), 0);
  main_sp = ss.ss_sp;
  size_t size = 0;
  EXPECT_TRUE(HasAltStack(&size));
  EXPECT_GE(size, 64u * 1024);
  for (int round = 0; round < 3; ++round) {
    std::thread worker([&] {
      ASSERT_TRUE(platform::InstallAltSignalStack());
      stack_t mine{};
      ASSERT_EQ(sigaltstack(nullptr, &mine), 0);
      EXPECT_FALSE(mine.ss_flags & SS_DISABLE);
      // Only the main thread's stack is compared, as it stays in use throughout; a joined worker's
      // memory may be handed to the next round.
      EXPECT_NE(mine.ss_sp, main_sp);
    });
    worker.join();
  }
}

}  // namespace
