// The I/O thread of a connection runs every socket completion and push
// handler, so a crash there must be reported like one on any other thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/post.hpp>

#include "protocol/io_service_pool.h"

namespace {

TEST(IoServicePool, IoThreadHasItsOwnSignalStack) {
  IO_Service_Pool::io_service_pool pool(1);
  bool ran = false;
  bool has_stack = false;
  boost::asio::post(pool.get_io_service(), [&] {
    stack_t ss{};
    ran = true;
    has_stack = sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE) && ss.ss_size > 0;
    pool.stop();
  });
  pool.run();  // returns once the task stopped the loop
  ASSERT_TRUE(ran);
  EXPECT_TRUE(has_stack);
}

}  // namespace
