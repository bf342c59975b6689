// Messages sent and acknowledged per second between two signed-in connections
// through the chat-server fixture (frame log off): the sender waits for each
// reply 1102, the receiver's queue acknowledges each push 1101, and a run ends
// when the fixture has every acknowledgement. Beside it, the fixture's own
// echo rate in the same run: one connection's requests answered at once by a
// scripted reply. Target: at least 0.5 of the echo rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "../common/ratio_reporter.h"
#include "chat_support.h"
#include "protocol/handlers/message_hander_message_send_v1.h"
#include "wire/KeepAlive.pb.h"

namespace {

using chat_test::ChatClient;
using chat_test::ControlOk;

class EchoRequest : public util::RequestHander<11, 12> {};

std::unique_ptr<protocol_test::ChatServerProcess> g_server;
std::unique_ptr<ChatClient> g_sender, g_receiver;
constexpr int kSession = 500;

long AckCount() { return ControlOk(*g_server, R"({"op":"chat.ackCount"})")["acks"].asInt64(); }

void BM_FixtureEcho(benchmark::State& state) {
  util::ChatMsgFilter* filter = g_sender->filter();
  for (auto _ : state) {
    im::KeepAliveRsp reply;
    if (filter->SyncSendRecieve(11, g_sender->uid(), 0, nullptr, &reply, false, 10, false) != 0) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MessageSentAndAcknowledged(benchmark::State& state) {
  const long before = AckCount();
  long sent = 0;
  for (auto _ : state) {
    uiadaptor::MsgDataRsp rsp;
    if (util::MessageHanderMessageSendV1::SyncSendMessage(g_sender->filter(), g_sender->uid(), 2, 1, 0, kSession,
                                                          "benchmark message", &rsp) != 0) {
      state.SkipWithError("send failed");
      break;
    }
    ++sent;
  }
  // The run counts a message once the fixture holds its acknowledgement.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (AckCount() < before + sent && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (AckCount() < before + sent) state.SkipWithError("acknowledgements missing");
  state.SetItemsProcessed(sent);
}

BENCHMARK(BM_FixtureEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageSentAndAcknowledged)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_server = std::make_unique<protocol_test::ChatServerProcess>();
  if (!g_server->Start()) {
    std::fprintf(stderr, "the chat-server fixture did not start\n");
    return 1;
  }
  ControlOk(*g_server, R"({"op":"chat.load","data":{"sessions":[{"session_id":500,"session_type":2,"members":[11,22]}]}})");
  ControlOk(*g_server, R"({"op":"script","cmdid":11,"reply":[{"cmdid":12,"type":"im.KeepAliveRsp","body":{"interval":60}}]})");
  g_sender = std::make_unique<ChatClient>();
  g_receiver = std::make_unique<ChatClient>();
  if (!g_sender->SignIn(*g_server, 11) || !g_receiver->SignIn(*g_server, 22)) {
    std::fprintf(stderr, "sign-in to the fixture failed\n");
    return 1;
  }
  g_sender->filter()->RegisterHandler(std::make_shared<EchoRequest>());
  ControlOk(*g_server, R"({"op":"log","frames":false})");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_MessageSentAndAcknowledged", "BM_FixtureEcho", 0.5);
  g_sender.reset();
  g_receiver.reset();
  g_server->Stop();
  benchmark::Shutdown();
  return 0;
}
