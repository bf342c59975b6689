// Direct block transfer over loopback: 200,000-byte blocks fetched one at a
// time from our peer listener over an outgoing link, beside a raw
// stop-and-wait loop of the same request/response sizes on plain sockets.
// Target: the direct transfer reaches at least 0.3 of the raw loop's rate.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "../common/ratio_reporter.h"
#include "peer_support.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_v1.h"

namespace {

constexpr int kBlock = peer_test::kBlockSize;
// 50 blocks of 200,000 bytes make 10,000,000 bytes.
constexpr int64_t kBlocks = 50;  // a 10 MB file, fetched round and round

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed connection into an error return instead of a SIGPIPE that would end
// the process.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    // 0 means the peer has closed. It counts as failure even between messages, and that is how the
    // answering thread's loop ends.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void DirectBlockTransfer(benchmark::State& state) {
  // Declared before the listener and the link, the I/O thread and the owner are destroyed after
  // them.
  peer_test::IoThread io;
  peer_test::PeerOwner owner;
  owner.Serve("bench", peer_test::MakeContent(kBlocks * kBlock, 5));
  int port = 0;
  auto listener = peer_test::StartListener(io, owner, &port);
  auto link = listener ? peer_test::ConnectOutgoingLink({{"127.0.0.1", std::to_string(port)}}) : nullptr;
  if (!link) {
    state.SkipWithError("no direct link");
    return;
  }
  int64_t index = 0;
  for (auto _ : state) {
    uiadaptor::P2pDirectGetFileByUrlRsp block;
    // The offset follows from the index: block 3 starts at 600,000, and the last one, 49, at
    // 9,800,000, ending exactly at the end of the content.
    const int result = util::MessageHanderP2pDirectGetFileByUrlV1::SyncSendMessage(
        *link, 7, state.range(0), index, index * state.range(0), &block, "bench");
    if (result != 0 || block.m_rcode != 0) {
      state.SkipWithError("block request failed");
      break;
    }
    // Wraps from 49 to 0, so the run can last for as many iterations as the library asks for.
    index = (index + 1) % kBlocks;
  }
  // Items are bytes in both benchmarks, so their item rates can be divided directly.
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.SetBytesProcessed(state.iterations() * kBlock);
  link->Stop();
  listener->stop();
  owner.Shutdown();
}

// The same exchange on plain sockets: a 40-byte request, a 200,000-byte answer.
void RawStopAndWait(benchmark::State& state) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0, so bind picks a free one. getsockname writes it back into address,
  // which the client then connects to.
  if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 1) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state.SkipWithError("no socket");
    return;
  }
  const std::string block = peer_test::MakeContent(kBlock, 6);
  // Serves a single connection. It borrows server and block by reference, so it has to be joined
  // before they go away.
  std::thread answering([&] {
    const int fd = accept(server, nullptr, nullptr);
    if (fd < 0) return;
    char request[40];
    while (ReadAll(fd, request, sizeof request) && WriteAll(fd, block.data(), block.size())) {
    }
    close(fd);
  });
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Without this, Nagle's algorithm could hold back a small request while earlier data is
  // unacknowledged.
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("no connection");
  } else {
    std::string answer(kBlock, '\0');
    // Only the size matters: the answering side reads these 40 bytes and never looks at them.
    char request[40] = {};
    for (auto _ : state) {
      if (!WriteAll(client, request, sizeof request) || !ReadAll(client, &answer[0], answer.size())) {
        state.SkipWithError("exchange failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.SetBytesProcessed(state.iterations() * kBlock);
  // Makes the answering thread's recv return 0, so that its loop ends and the join below can
  // finish.
  shutdown(client, SHUT_RDWR);
  close(client);
  answering.join();
  close(server);
}

}  // namespace

// Wall-clock time is used because much of an exchange is spent waiting for other threads, which
// this thread's CPU time would not show.
BENCHMARK(RawStopAndWait)->UseRealTime()->MinTime(1.0);
BENCHMARK(DirectBlockTransfer)->Arg(kBlock)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("DirectBlockTransfer", "RawStopAndWait", 0.3);
  benchmark::Shutdown();
  return 0;
}
