// Throughput of the frame path: the body cipher (memcpy of the same bytes runs
// beside it as the baseline), header encode + decode, parse and serialise of a chat message, and a
// received 1 KB frame taken from header to parsed message.
#include <cstring>
#include <random>
#include <string>

#include "../common/ratio_reporter.h"
#include "protocol/chat_message.h"
#include "protocol/xxtea.h"
#include "wire/SessionMsg.pb.h"

namespace {

// Sixteen bytes, the size of an XXTEA key. The benchmarks dereference the derived key without a
// check, so a new value must still convert.
const std::string kSessionKey = "0123456789abcdef";

std::string RandomBody(size_t n) {
  // The fixed seed gives the same bytes for the same n, so Encrypt, Decrypt and Copy work on
  // identical input.
  std::mt19937 rng(3);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

void Encrypt(benchmark::State& state, size_t n) {
  const std::string body = RandomBody(n);
  const util::XxteaKey key = *util::XxteaKeyFromSessionKey(kSessionKey);
  // The result is a new string per iteration, so its allocation is part of the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(util::XxteaEncrypt(body.data(), body.size(), key));
  // An item is one byte here: 10 iterations over 200000 bytes count as 2,000,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void Decrypt(benchmark::State& state, size_t n) {
  const std::string body = RandomBody(n);
  const util::XxteaKey key = *util::XxteaKeyFromSessionKey(kSessionKey);
  // Enciphered once, before the timed loop. The rate still counts the n plain bytes, not the size
  // of the cipher text.
  const std::string cipher = util::XxteaEncrypt(body.data(), body.size(), key);
  for (auto _ : state) benchmark::DoNotOptimize(util::XxteaDecrypt(cipher.data(), cipher.size(), key));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void Copy(benchmark::State& state, size_t n) {
  const std::string body = RandomBody(n);
  for (auto _ : state) {
    // Allocated inside the loop, as the cipher results are, so the baseline pays for a new buffer
    // too.
    std::string copy(body.size(), '\0');
    std::memcpy(&copy[0], body.data(), body.size());
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_HeaderEncodeDecode(benchmark::State& state) {
  util::ChatMessageV1 out, in;
  out.cmdid = 1101;
  out.encrypt = 1;
  out.uid = 77;
  out.touid = 88;
  out.bodylen = 1000;
  uint32_t seq = 0;
  for (auto _ : state) {
    // A new seq changes the header on each pass, so no pass can reuse the encoding of the one
    // before.
    out.seq = ++seq;
    out.EncodeHeader();
    std::memcpy(in.RawHeader(), out.RawHeader(), util::kFrameHeaderLength);
    benchmark::DoNotOptimize(in.DecodeHeader());
  }
  state.SetItemsProcessed(state.iterations());
}

im::MsgData TypicalMessage() {
  im::MsgData m;
  m.set_session_id(123456);
  m.set_session_type(1);
  m.set_msg_type(1);
  m.set_msg_content(std::string(200, 'x'));
  m.set_msg_time(1700000000123ull);
  m.set_msg_id(99887);
  m.set_from_id(4242);
  m.set_premsgid(99886);
  return m;
}

void BM_MsgDataParseSerialize(benchmark::State& state) {
  const std::string bytes = TypicalMessage().SerializeAsString();
  // The message and the output string outlive the iterations, so later passes can reuse memory
  // that earlier ones allocated.
  im::MsgData m;
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.ParseFromString(bytes));
    out.clear();
    benchmark::DoNotOptimize(m.SerializeToString(&out));
  }
  state.SetItemsProcessed(state.iterations());
}

// A received frame with a 1 KB plain body: header decode, body decipher, parse.
void BM_ReceiveFrame1K(benchmark::State& state) {
  im::MsgData m = TypicalMessage();
  // 984 characters leave about 40 bytes for the other fields, which brings the serialised body to
  // roughly 1 KB.
  m.set_msg_content(std::string(1024 - 40, 'y'));
  const std::string plain = m.SerializeAsString();
  util::ChatMessageV1 sent;
  sent.cmdid = 1101;
  sent.encrypt = 1;
  (void)sent.SetBody(plain.data(), plain.size());
  (void)sent.EncryptBody(kSessionKey);
  const std::string wire(reinterpret_cast<const char*>(sent.WireData()), sent.WireSize());
  im::MsgData parsed;
  for (auto _ : state) {
    util::ChatMessageV1 frame;
    std::memcpy(frame.RawHeader(), wire.data(), util::kFrameHeaderLength);
    if (!frame.DecodeHeader()) state.SkipWithError("header");
    // Has to follow DecodeHeader, because the body's size comes from the decoded header.
    frame.AllocateBody();
    std::memcpy(frame.Body(), wire.data() + util::kFrameHeaderLength, frame.BodySize());
    frame.DecryptBody(kSessionKey);
    // BodySize is read again after DecryptBody, so the parser gets the length that holds for the
    // deciphered bytes.
    benchmark::DoNotOptimize(parsed.ParseFromArray(frame.Body(), static_cast<int>(frame.BodySize())));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_HeaderEncodeDecode);
BENCHMARK(BM_MsgDataParseSerialize);
BENCHMARK(BM_ReceiveFrame1K);

}  // namespace

int main(int argc, char** argv) {
  // Both sizes are whole numbers of 4-byte words, the unit XXTEA works in: 50000 and 299999. They
  // also become part of the names, as in XxteaEncrypt200000.
  for (size_t n : {size_t{200000}, size_t{1199996}}) {
    const std::string s = std::to_string(n);
    benchmark::RegisterBenchmark(("XxteaEncrypt" + s).c_str(), Encrypt, n);
    benchmark::RegisterBenchmark(("XxteaDecrypt" + s).c_str(), Decrypt, n);
    benchmark::RegisterBenchmark(("Memcpy" + s).c_str(), Copy, n);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These strings have to match the sizes registered above, since the results are looked up by the
  // full name.
  for (const char* size : {"200000", "1199996"}) {
    reporter.PrintRate(std::string("XxteaEncrypt") + size, 100, 1e6, "MB/s");
    reporter.PrintRate(std::string("XxteaDecrypt") + size, 100, 1e6, "MB/s");
  }
  reporter.PrintRate("BM_ReceiveFrame1K", 20000, 1, "frames/s");
  benchmark::Shutdown();
  return 0;
}
