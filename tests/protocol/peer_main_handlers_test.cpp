// The chat-server connection registers exactly the handlers of its commands:
// the 31 of the command table, not those of the short connections or of the
// direct links.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "protocol/chat_msg_filter.h"
#include "protocol/command_table.h"
#include "protocol/main_connection_handlers.h"
#include "support/chat_server_process.h"
#include "support/fake_owner.h"
#include "support/protocol_test_base.h"

namespace peer_test {
namespace {

using namespace std::chrono_literals;
using IdPair = std::pair<uint16_t, uint16_t>;  // send, receive

TEST(PeerMainHandlersTest, TheMainConnectionRegistersTheThirtyOneHandlersOfItsCommands) {
  std::set<IdPair> expected;
  for (const util::RequestCommand& c : util::RequestCommands())
    if (c.connection == util::CommandConnection::kMain) expected.insert({c.send_id, c.reply_id});
  for (const util::PushCommand& c : util::PushCommands())
    if (c.connection == util::CommandConnection::kMain) expected.insert({c.send_id, c.push_id});
  ASSERT_EQ(expected.size(), 31u);

  protocol_test::FakeOwner owner;
  util::ChatMsgFilter filter(&owner);
  const auto handlers = util::RegisterMainConnectionHandlers(filter, &owner);
  std::set<IdPair> registered;
  for (const auto& h : handlers) registered.insert({h->GetSendCmdId(), h->GetRecvCmdId()});
  EXPECT_EQ(handlers.size(), 31u);
  EXPECT_EQ(registered, expected);
  for (uint16_t foreign : {1, 1300, 50001, 50002, 50003, 50004, 50005, 50006})
    for (const IdPair& ids : registered) EXPECT_NE(ids.first, foreign);

  // On the wire: the replies of the short connections and of the direct
  // links find no handler; a reply of a never-sent command finds its handler.
  protocol_test::LogCapture log;
  protocol_test::ChatServerProcess server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(filter.ConnectSync("127.0.0.1", server.ChatPort()));
  for (int cmdid : {2, 1301, 50004, 50006, 16}) {
    Json::Value push;
    push["op"] = "push";
    push["cmdid"] = cmdid;
    push["empty"] = true;
    ASSERT_EQ(server.Control(push)["event"].asString(), "ok");
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (log.Count("Default message handling") < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  for (int cmdid : {2, 1301, 50004, 50006})
    EXPECT_EQ(log.Count("can't find dispatcher cmdid : " + std::to_string(cmdid) + ","), 1u) << cmdid;
  EXPECT_EQ(log.Count("can't find dispatcher cmdid : 16,"), 0u);
  EXPECT_EQ(log.Count("Default message handling"), 1u);
  owner.Detach();
  filter.Stop();
  server.Stop();
}

}  // namespace
}  // namespace peer_test
