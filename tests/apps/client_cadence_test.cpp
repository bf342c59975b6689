// The real keep-alive cadence: with the server's interval of 30 s the client
// sends a keep-alive every 15 s (the floor). Runs about 31 s; labelled "long"
// so that it runs beside the other tests.
#include <gtest/gtest.h>

#include <chrono>

#include "client_session.h"

namespace {

using protocol_test::ChatServerProcess;
using testing_support::ClientSession;
using testing_support::ScaledMs;

TEST(ClientCadence, KeepAliveEveryFifteenSecondsForTwoIntervals) {
  ClientSession s;
  ASSERT_TRUE(s.ok());
  s.server().Control(R"({"op":"reset"})");
  s.server().Control(R"({"op":"script","cmdid":11,"reply":[{"cmdid":12,"type":"im.KeepAliveRsp","body":{"interval":30}}]})");
  auto cli = s.StartCli();
  ASSERT_TRUE(s.SignIn(*cli));
  const auto arrivals = s.KeepAliveArrivals(3, ScaledMs(20000));
  ASSERT_EQ(arrivals.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    const int64_t gap = arrivals[i + 1] - arrivals[i];
    EXPECT_GE(gap, 14900) << i;
    EXPECT_LT(gap, 15000 + ScaledMs(1000)) << i;
  }
}

}  // namespace
