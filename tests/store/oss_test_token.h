// The object-store fixture's test credential, as the token the chat service
// hands out (1200), for the tests and benchmarks that sign requests.
#pragma once

#include "platform/clock.h"
#include "records/account_data.h"

namespace orvtest {

inline uiadaptor::OssTokenData TestToken() {
  uiadaptor::OssTokenData t;
  t.accessKeyId = "test-id";
  t.accessKeySecret = "test-secret";
  t.securityToken = "test-token";
  t.expire_seconds = 3600;
  t.fetch_time = platform::NowMillis();
  t.timestamp = 0;
  return t;
}

}  // namespace orvtest
