// Cross-check against an independent implementation: Node with protobufjs
// (loading our .proto files) and xxtea-node. Our bytes must decode there to the
// values of tests/fixtures/wire-check/cases.json and be byte-identical to its
// encoding; its bytes must parse here; ciphertexts must agree both ways.
#include <gtest/gtest.h>

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "wire_test_support.h"
#include "protocol/xxtea.h"

// Compares this program's protobuf and XXTEA bytes with those of a Node script, exchanging
// everything through files in one temporary directory. The JSON cases become typed messages, and
// our encodings, a plan of keys and lengths, and our ciphertexts are written before the script
// starts; its own results are read back only after it exits with 0. Cipher samples are
// concatenated without markers, so both sides must walk keys first and lengths second, and build
// the same plaintext for each sample.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using google::protobuf::Message;

const std::string kFixture = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/wire-check";
const std::string kProtoDir = std::string(ORV_SOURCE_DIR) + "/src/wire";

using wire_test::Hex;
using wire_test::Unhex;

// A file that cannot be opened yields an empty string, not an error, so the caller's parse or size
// check has to catch it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs argv to completion within `limit`; kills it past the limit. Returns the
// exit status, or -1 when it could not run or was killed.
int RunBounded(const std::vector<std::string>& args, std::chrono::seconds limit) {
  // These pointers borrow from args, which outlives the call; the spawn interface wants char* but
  // does not write through them.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin reads end-of-file at once, while stdout and stderr stay inherited so the child's lines
  // show in the test output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    // WNOHANG gives 0 while the child still runs, which falls through to the deadline check and
    // the 20 ms sleep.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // A blocking wait after SIGKILL reaps the child, so no zombie is left.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, hence a writable string. On failure the path
    // stays empty, which the destructor skips and the test asserts against.
    std::string tmpl = (fs::temp_directory_path() / "orv-wire-check-XXXXXX").string();
    path_ = mkdtemp(&tmpl[0]) ? tmpl : "";
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The same xorshift32 plaintext as the Node side.
std::string Plain(uint32_t key_index, uint32_t length, uint32_t round) {
  // Unsigned arithmetic wraps modulo 2^32, and the other side must wrap the same way. Length 1,
  // key 0, round 1 gives 2654435761 + 7919 = 2654443680 as the seed.
  uint32_t x = length * 2654435761u + key_index * 97u + round * 7919u;
  // Xorshift never leaves zero, so a zero seed would give an all-zero plaintext.
  if (x == 0) x = 1;
  std::string out(length, '\0');
  for (uint32_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xFF);
  }
  return out;
}

std::vector<uint32_t> SampleLengths() {
  std::vector<uint32_t> lengths;
  // Covers each remainder modulo 4 at small word counts; with the 25 lengths below that makes 89
  // samples per key.
  for (uint32_t n = 1; n <= 64; ++n) lengths.push_back(n);
  for (uint32_t n : {65u, 100u, 127u, 128u, 129u, 255u, 256u, 1000u, 1023u, 1024u, 4095u, 4096u,
                     4097u, 65535u, 65536u, 65537u, 100000u, 131071u, 199999u, 200000u, 200001u,
                     200002u, 200003u, 200004u, 200005u})
    lengths.push_back(n);
  return lengths;
}

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (size_t size : {16u, 20u, 32u}) {
    std::string k(size, '\0');
    // The cast keeps the low 8 bits: the first byte is 181 for size 16, 225 for 20 and 357 - 256 =
    // 101 for 32.
    for (size_t i = 0; i < size; ++i) k[i] = static_cast<char>(i * 37 + size * 11 + 5);
    keys.push_back(k);
  }
  return keys;
}

struct Case {
  std::string type;
  std::unique_ptr<Message> message;
};

std::vector<Case> LoadCases() {
  google::protobuf::ListValue list;
  const auto status = google::protobuf::util::JsonStringToMessage(
      ReadFile(kFixture + "/cases.json"), &list);
  EXPECT_TRUE(status.ok()) << status.ToString();
  std::vector<Case> cases;
  for (const google::protobuf::Value& item : list.values()) {
    const auto& fields = item.struct_value().fields();
    Case c;
    c.type = fields.at("type").string_value();
    const google::protobuf::Descriptor* d =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(c.type);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; the case is dropped after the failure is recorded.
    EXPECT_NE(d, nullptr) << c.type;
    if (!d) continue;
    c.message = wire_test::NewMessage(d);
    std::string json;
    // The generic value goes back to JSON text so that the parser can read it again as the
    // concrete message type.
    EXPECT_TRUE(google::protobuf::util::MessageToJsonString(fields.at("value"), &json).ok());
    const auto parsed = google::protobuf::util::JsonStringToMessage(json, c.message.get());
    EXPECT_TRUE(parsed.ok()) << c.type << ": " << parsed.ToString();
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(WireCrossCheck, MessagesAndCiphertextsAgreeWithAnIndependentImplementation) {
  ASSERT_TRUE(fs::exists(kFixture + "/node_modules/protobufjs"))
      << "the fixture's packages are missing: run scripts/install-deps.sh";
  TempDir work;
  ASSERT_FALSE(work.path().empty());

  // Our side: the cases encoded, and the cipher samples.
  const std::vector<Case> cases = LoadCases();
  // Guards against passing on a fixture that lost cases.
  ASSERT_GE(cases.size(), 13u);
  google::protobuf::ListValue ours;
  for (const Case& c : cases) {
    auto* entry = ours.add_values()->mutable_struct_value()->mutable_fields();
    (*entry)["type"].set_string_value(c.type);
    std::string bytes;
    ASSERT_TRUE(c.message->SerializeToString(&bytes)) << c.type;
    (*entry)["hex"].set_string_value(Hex(bytes));
  }
  std::string ours_json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(ours, &ours_json).ok());
  WriteFile(work.path() + "/ours.json", ours_json);

  const std::vector<uint32_t> lengths = SampleLengths();
  const std::vector<std::string> keys = Keys();
  std::string plan = "{\"keys\":[";
  for (size_t k = 0; k < keys.size(); ++k) plan += (k ? ",\"" : "\"") + Hex(keys[k]) + "\"";
  plan += "],\"lengths\":[";
  for (size_t i = 0; i < lengths.size(); ++i) plan += (i ? "," : "") + std::to_string(lengths[i]);
  plan += "]}";
  WriteFile(work.path() + "/plan.json", plan);
  std::string cipher;
  for (size_t k = 0; k < keys.size(); ++k) {
    const util::XxteaKey key = *util::XxteaKeyFromSessionKey(keys[k]);
    for (uint32_t n : lengths) {
      const std::string p = Plain(static_cast<uint32_t>(k), n, 1);
      cipher += util::XxteaEncrypt(p.data(), p.size(), key);
    }
  }
  WriteFile(work.path() + "/ours-cipher.bin", cipher);

  // Their side.
  const int rc = RunBounded({ORV_NODE_EXECUTABLE, kFixture + "/check.js", kProtoDir,
                             kFixture + "/cases.json", work.path()},
                            std::chrono::seconds(90));
  ASSERT_EQ(rc, 0) << "the Node check disagreed (its lines are above)";

  // Their bytes parse here to the same values.
  google::protobuf::ListValue theirs;
  ASSERT_TRUE(
      google::protobuf::util::JsonStringToMessage(ReadFile(work.path() + "/theirs.json"), &theirs)
          .ok());
  // Entries are paired by position, so the counts must match before indexing.
  ASSERT_EQ(theirs.values_size(), static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& fields = theirs.values(static_cast<int>(i)).struct_value().fields();
    SCOPED_TRACE(cases[i].type + " #" + std::to_string(i));
    auto parsed = wire_test::NewMessage(cases[i].message->GetDescriptor());
    ASSERT_TRUE(parsed->ParseFromString(Unhex(fields.at("hex").string_value())));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*parsed, *cases[i].message));
  }

  // Their ciphertexts decrypt here and match ours of the same plaintext.
  const std::string their_cipher = ReadFile(work.path() + "/theirs-cipher.bin");
  size_t offset = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    const util::XxteaKey key = *util::XxteaKeyFromSessionKey(keys[k]);
    for (uint32_t n : lengths) {
      // Plaintext is padded to whole 4-byte words and gains one more: 5 bytes give 4 * (2 + 1) =
      // 12, 1 byte gives 8.
      const size_t size = 4 * ((n + 3) / 4 + 1);
      ASSERT_LE(offset + size, their_cipher.size());
      // Round 2 differs from the round 1 used for our file, so echoing our ciphertexts back would
      // not pass.
      const std::string p = Plain(static_cast<uint32_t>(k), n, 2);
      EXPECT_EQ(util::XxteaDecrypt(their_cipher.data() + offset, size, key), p)
          << "key " << keys[k].size() << " length " << n;
      EXPECT_EQ(util::XxteaEncrypt(p.data(), p.size(), key), their_cipher.substr(offset, size))
          << "key " << keys[k].size() << " length " << n;
      offset += size;
    }
  }
  EXPECT_EQ(offset, their_cipher.size());
}

}  // namespace
