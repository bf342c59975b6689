// A 100 MB file sent directly between two orvane-cli processes over loopback
// (the chat-server fixture relays only the offer and its answer), from the
// receiver's accept to both ends' 50005, beside a store-level loop of the same
// file in the same run: a peer listener serving each block with the transfer
// store's ReadFileBlock, a link fetching it with the block request, then
// WriteFileBlock, UpdateBlockState and one GetFileMd5Base64 of the result.
// Targets: the clients reach at least 0.8 of the loop's speed; the receiver's
// peak resident memory during the transfer is within 8 MiB of its idle figure.
#include <benchmark/benchmark.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../common/bench_dir.h"
#include "cli_lines.h"
#include "cli_process.h"
#include "client_session.h"
#include "common/md5_util.h"
#include "peer_support.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_v1.h"
#include "store/file_transfer_manager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::CliLines;
using testing_support::CliProcess;
using testing_support::ClientSession;

constexpr int64_t kFileSize = 100000000;
constexpr int kRounds = 3;
constexpr int64_t kMemoryLimit = 8 << 20;
constexpr char kAccountB[] = "13800000002";
constexpr char kPasswordB[] = "other-password";
constexpr int kUidB = 1002;
constexpr int kWaitMs = 300000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void WriteSource(const std::string& path) {
  const std::string chunk = peer_test::MakeContent(1 << 20, 11);
  std::ofstream out(path, std::ios::binary);
  for (int64_t left = kFileSize; left > 0; left -= static_cast<int64_t>(chunk.size()))
    out.write(chunk.data(), static_cast<std::streamsize>(std::min<int64_t>(left, chunk.size())));
}

// A field of /proc/PID/status in bytes ("VmRSS", "VmHWM"); -1 when unread.
int64_t StatusBytes(int pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string name = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, name.size(), name) == 0) return std::stoll(line.substr(name.size())) * 1024;
  return -1;
}
// Starts a new peak: VmHWM falls back to the current resident size.
void ResetPeak(int pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// ---- the store-level loop ----

// Seconds for one whole fetch of `source` into `target`; negative on failure.
double StoreLoopOnce(const std::string& source, const std::string& target, int round) {
  util::FileTransferInfo served;
  served.transfer_type = 2;
  served.if_upload = true;
  served.local_path = source;
  served.file_url = "bench-" + std::to_string(round);
  served.file_size = kFileSize;
  served.block_count = util::BlockCountFor(kFileSize, served.block_size);
  peer_test::IoThread io;
  peer_test::PeerOwner owner;
  owner.ServeFile(served);
  int port = 0;
  auto listener = peer_test::StartListener(io, owner, &port);
  if (!listener) return -1;

  const auto start = Clock::now();
  auto link = peer_test::ConnectOutgoingLink({{"127.0.0.1", std::to_string(port)}});
  util::FileTransferManager store;
  util::FileTransferInfo info = served;
  info.if_upload = false;
  info.local_path = target;
  bool ok = link && store.CreateTransferState(info, target);
  for (int64_t index = 0; ok && index < info.block_count; ++index) {
    uiadaptor::P2pDirectGetFileByUrlRsp block;
    ok = util::MessageHanderP2pDirectGetFileByUrlV1::SyncSendMessage(*link, kUidB, info.block_size, index,
                                                                      index * info.block_size, &block,
                                                                      info.file_url) == 0 &&
         block.m_rcode == 0;
    util::FileTransferBlockState state;
    state.status = util::kBlockTransferred;
    state.check = block.file_verify_bytes.empty() ? std::string(1, '\0') : block.file_verify_bytes.substr(0, 1);
    std::string error;
    ok = ok && store.WriteFileBlock(info, index, block.file_response_bytes, state, error) == 0 &&
         store.UpdateBlockState(info, static_cast<int32_t>(index), state, target);
  }
  std::string md5;
  const std::string tmp = util::FileTransferManager::DataFilePath(target);
  ok = ok && util::GetFileMd5Base64(tmp, md5) == 0 && !md5.empty() &&
       std::rename(tmp.c_str(), target.c_str()) == 0 &&
       fs::remove(util::FileTransferManager::StateFilePath(target));
  const double seconds = Seconds(Clock::now() - start);
  if (link) link->Stop();
  listener->stop();
  owner.Shutdown();
  io.Stop();
  return ok ? seconds : -1;
}

// ---- the two clients ----

class Clients {
 public:
  bool Start(const std::string& work) {
    if (!session_.ok() || !session_.AddAccount(kAccountB, kUidB, kPasswordB, &home_b_)) return false;
    Json::Value load;
    load["op"] = "chat.load";
    load["data"]["sessions"] = Json::Value(Json::arrayValue);
    if (session_.server().Control(load)["event"].asString() != "ok") return false;
    work_ = work;
    a_ = SignIn(session_.home(), testing_support::kAccount, testing_support::kPassword);
    b_ = SignIn(home_b_, kAccountB, kPasswordB);
    return a_ && b_;
  }

  // Seconds from B's accept to both ends' 50005 of 0; negative on failure.
  // *peak is B's peak resident memory above its idle figure meanwhile.
  double SendOnce(const std::string& source, const std::string& folder, int64_t* peak) {
    const Json::Value sent = lines_.Command(*a_, "p2p send @" + std::to_string(kUidB) + " " + source, "p2p send");
    if (sent["code"].asInt() != 0) return Fail("p2p send", *a_);
    const std::string url = sent["url"].asString();
    if (lines_.Next(*b_, Notice(50001, url), kWaitMs).isNull()) return Fail("the offer", *b_);
    ResetPeak(b_->pid());
    const int64_t idle = StatusBytes(b_->pid(), "VmRSS");
    const auto start = Clock::now();
    const Json::Value accepted = lines_.Command(*b_, "p2p accept " + url + " " + folder + "/", "p2p accept");
    if (accepted["code"].asInt() != 0) return Fail("p2p accept", *b_);
    // Both are read in turn: a client whose output nobody reads stops when
    // its pipe is full.
    Json::Value received, served;
    const auto until = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while ((received.isNull() || served.isNull()) && Clock::now() < until) {
      if (received.isNull()) received = lines_.Next(*b_, Notice(50005, url), 20);
      if (served.isNull()) served = lines_.Next(*a_, Notice(50005, url), 20);
    }
    const double seconds = Seconds(Clock::now() - start);
    *peak = StatusBytes(b_->pid(), "VmHWM") - idle;
    if (received["code"].asInt() != 0 || received.isNull()) return Fail("the receive", *b_);
    if (served["code"].asInt() != 0 || served.isNull()) return Fail("the send", *a_);
    std::error_code ec;
    const std::string out = accepted["path"].asString();
    if (fs::file_size(out, ec) != static_cast<uintmax_t>(kFileSize)) return Fail("the received file's size", *b_);
    fs::remove(out, ec);
    lines_.Kept(*a_).clear();
    lines_.Kept(*b_).clear();
    return seconds;
  }

  void Stop() {
    for (CliProcess* cli : {a_.get(), b_.get()})
      if (cli) lines_.Command(*cli, "quit", "quit");
  }

 private:
  std::unique_ptr<CliProcess> SignIn(const std::string& home, const std::string& account,
                                     const std::string& password) {
    auto cli = std::make_unique<CliProcess>(
        ORV_CLI_BIN, std::vector<std::string>{"--home", home, "--direct-address", "127.0.0.1"}, &password);
    const Json::Value login = lines_.Command(*cli, "login " + account + " --password-fd 3", "login", 30000);
    if (login["code"].asInt() != 0 || login.isNull()) {
      Fail("login", *cli);
      return nullptr;
    }
    return cli;
  }
  static std::function<bool(const Json::Value&)> Notice(int type, const std::string& url) {
    return [type, url](const Json::Value& v) {
      return v["event"].asString() == "notification" && v["type"].asInt() == type && v["url"].asString() == url;
    };
  }
  static double Fail(const char* what, const CliProcess& cli) {
    std::fprintf(stderr, "%s failed; the client's lines:\n%s\n", what, cli.Transcript().c_str());
    return -1;
  }

  ClientSession session_;
  std::string home_b_, work_;
  CliLines lines_;
  std::unique_ptr<CliProcess> a_, b_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // takes the common options and ignores them
  const std::string dir = MakeBenchDir("orv_direct_bench");
  if (dir.empty()) return 1;
  const std::string source = dir + "/big.bin";
  fs::create_directories(dir + "/in");
  WriteSource(source);
  int code = 0;
  {
    Clients clients;
    if (!clients.Start(dir)) {
      std::fprintf(stderr, "cannot start the two clients\n");
      code = 1;
    }
    double store_total = 0, clients_total = 0;
    int64_t worst_peak = 0;
    for (int round = 0; code == 0 && round < kRounds; ++round) {
      // Alternated, so that both see the same load.
      const double store = StoreLoopOnce(source, dir + "/in/loop.bin", round);
      fs::remove(dir + "/in/loop.bin");
      int64_t peak = 0;
      const double direct = clients.SendOnce(source, dir + "/in", &peak);
      if (store < 0 || direct < 0) {
        std::fprintf(stderr, "round %d failed (store loop %.2f s, clients %.2f s)\n", round, store, direct);
        code = 1;
        break;
      }
      std::printf("round %d: store-level loop %.2f s (%.1f MB/s), two clients %.2f s (%.1f MB/s), receiver peak "
                  "%.2f MiB above idle\n",
                  round, store, kFileSize / 1e6 / store, direct, kFileSize / 1e6 / direct, peak / 1048576.0);
      store_total += store;
      clients_total += direct;
      worst_peak = std::max(worst_peak, peak);
    }
    if (code == 0) {
      const double ratio = store_total / clients_total;
      std::printf("100 MB direct between two clients / store-level loop = %.2f of its speed (target >= 0.80): %s\n",
                  ratio, ratio >= 0.8 ? "met" : "NOT MET");
      std::printf("receiver's peak resident memory above idle: %.2f MiB (target <= %.0f MiB): %s\n",
                  worst_peak / 1048576.0, kMemoryLimit / 1048576.0, worst_peak <= kMemoryLimit ? "met" : "NOT MET");
    }
    clients.Stop();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  benchmark::Shutdown();
  return code;
}
