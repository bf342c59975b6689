// The resumable transfer store: state-file bytes, refusal of malformed files,
// block reads and writes, verification, and resumption after a killed writer.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "wire/P2PMsg.pb.h"
#include "store/file_transfer_manager.h"

namespace {

using util::FileTransferBlockState;
using util::FileTransferInfo;
using util::FileTransferManager;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/xfer-XXXXXX");
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

FileTransferInfo MakeInfo(const std::string& url, int64_t size, int32_t block_size = 200000) {
  FileTransferInfo info;
  info.transfer_type = 2;
  info.file_url = url;
  info.file_size = size;
  info.block_size = block_size;
  info.block_count = util::BlockCountFor(size, block_size);
  return info;
}

// A state file assembled by hand: header, the given state bytes, the block entries.
std::string StateFile(const std::string& state, const std::string& entries) {
  std::string out("\xBA\xBA", 2);
  const uint32_t n = static_cast<uint32_t>(state.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + state + entries;
}

std::string WireState(int64_t size, int32_t block_size, int64_t count, int32_t check = 1) {
  im_p2p::FileTransferState s;
  s.set_transfer_type(1);
  s.set_if_upload(0);
  s.set_file_url("u");
  s.set_file_size(size);
  s.set_block_size(block_size);
  s.set_block_count(count);
  s.set_check_method(check);
  return s.SerializeAsString();
}

TEST(TransferStateFile, BytesOnDisk) {
  TempDir dir;
  FileTransferManager m;
  struct Case {
    const char* name;
    int64_t size;
    const char* md5;
    const char* upload_id;
    const char* expected_hex;  // the whole state file
  } cases[] = {
      // 400,001 bytes: three blocks, the last of one byte; no optional fields.
      {"three_blocks", 400001, "", "",
       "baba" "13000000" "0802" "1000" "1a0175" "2081b518" "28c09a0c" "3003" "3801" "000000000000"},
      // An empty file: no block entries at all.
      {"empty", 0, "", "", "baba" "11000000" "0802" "1000" "1a0175" "2000" "28c09a0c" "3000" "3801"},
      // Both optional fields, after the required ones in number order.
      {"optional", 1, "bWQ=", "ID", "baba" "1b000000" "0802" "1000" "1a0175" "2001" "28c09a0c" "3001" "3801"
                                    "42046257513d" "4a024944" "0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileTransferInfo info = MakeInfo("u", c.size);
    info.file_md5 = c.md5;
    info.aliyun_upload_id = c.upload_id;
    const std::string target = dir / c.name;
    ASSERT_TRUE(m.CreateTransferState(info, target));
    EXPECT_EQ(Hex(ReadAll(target + ".cfg")), c.expected_hex);
    EXPECT_EQ(info.blocks.size(), static_cast<size_t>(info.block_count));

    FileTransferInfo loaded;
    ASSERT_TRUE(m.LoadTransferState(loaded, target));
    EXPECT_EQ(loaded.local_path, target);
    EXPECT_EQ(loaded.file_size, c.size);
    EXPECT_EQ(loaded.block_count, info.block_count);
    EXPECT_EQ(loaded.file_md5, c.md5);
    EXPECT_EQ(loaded.aliyun_upload_id, c.upload_id);
    EXPECT_EQ(loaded.transfer_type, 2);
    EXPECT_FALSE(loaded.if_upload);
    EXPECT_EQ(loaded.blocks.size(), static_cast<size_t>(info.block_count));
  }
}

TEST(TransferStateFile, BlockStatusesRoundTrip) {
  TempDir dir;
  FileTransferManager m;
  const std::string target = dir / "f";
  FileTransferInfo info = MakeInfo("u", 3 * 200000);
  ASSERT_TRUE(m.CreateTransferState(info, target));
  FileTransferBlockState done{2, std::string(1, '\x7f')};
  ASSERT_TRUE(m.UpdateBlockState(info, 2, done, target));
  // A stored 1 is read as bad, like a stored 3.
  const std::string state = WireState(600000, 200000, 3);
  WriteAll(target + ".cfg", StateFile(state, std::string("\x01\x00\x00\x00\x02\x7f", 6)));
  FileTransferInfo loaded;
  ASSERT_TRUE(m.LoadTransferState(loaded, target));
  ASSERT_EQ(loaded.blocks.size(), 3u);
  EXPECT_EQ(loaded.blocks[0].status, 3);
  EXPECT_EQ(loaded.blocks[1].status, 0);
  EXPECT_EQ(loaded.blocks[2].status, 2);
  EXPECT_EQ(loaded.blocks[2].check, std::string(1, '\x7f'));
  // The registry's record follows each recorded block.
  FileTransferInfo in_registry;
  ASSERT_TRUE(m.GetTransferInfo("u", in_registry));
  EXPECT_EQ(in_registry.blocks[2].status, 2);
  // A missing state file: refused, info untouched.
  FileTransferInfo other = info;
  EXPECT_FALSE(m.UpdateBlockState(other, 0, done, dir / "missing"));
  EXPECT_EQ(other.blocks[0].status, 0);
  // The state file of another transfer at the same path (two blocks), and one
  // cut short: neither is written into nor extended.
  const std::string foreign = StateFile(WireState(400000, 200000, 2), std::string(4, '\0'));
  const std::string cut = StateFile(state, std::string("\x00\x00\x00", 3));
  for (const std::string& bytes : {foreign, cut}) {
    WriteAll(target + ".cfg", bytes);
    EXPECT_FALSE(m.UpdateBlockState(other, 1, done, target));
    EXPECT_EQ(ReadAll(target + ".cfg"), bytes);
    EXPECT_EQ(other.blocks[1].status, 0);
  }
}

TEST(TransferStateFile, RegistryRecordFollowsTheStateFile) {
  TempDir dir;
  const std::string target = dir / "f";
  const FileTransferBlockState done{2, std::string(1, '\x05')};
  // What the registry held before the block was recorded.
  struct Case {
    const char* name;
    int64_t size;
    int32_t block_size;
    const char* upload_id;
    size_t blocks;
    bool replaced;
  };
  const Case cases[] = {
      {"an earlier upload id", 600000, 200000, "OLD", 3, true},
      {"another size", 400000, 200000, "NEW", 2, true},
      {"another block size", 600000, 100000, "NEW", 6, true},
      {"a block list shorter than its blocks", 600000, 200000, "NEW", 1, true},
      {"the same transfer", 600000, 200000, "NEW", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileTransferManager m;
    FileTransferInfo stale = MakeInfo("u", c.size, c.block_size);
    stale.aliyun_upload_id = c.upload_id;
    stale.blocks.assign(c.blocks, done);  // every block it knows is done
    ASSERT_TRUE(m.SetTransferInfo(stale));

    FileTransferInfo info = MakeInfo("u", 600000);
    info.aliyun_upload_id = "NEW";
    ASSERT_TRUE(m.CreateTransferState(info, target));
    ASSERT_TRUE(m.UpdateBlockState(info, 1, done, target));

    FileTransferInfo held;
    ASSERT_TRUE(m.GetTransferInfo("u", held));
    EXPECT_EQ(held.aliyun_upload_id, "NEW");
    EXPECT_EQ(held.file_size, 600000);
    EXPECT_EQ(held.block_size, 200000);
    EXPECT_EQ(held.block_count, 3);
    ASSERT_EQ(held.blocks.size(), 3u);
    // Replaced: the blocks are the state file's; patched: only block 1 changed.
    EXPECT_EQ(held.blocks[0].status, c.replaced ? 0 : 2);
    EXPECT_EQ(held.blocks[1].status, 2);
    EXPECT_EQ(held.blocks[2].status, c.replaced ? 0 : 2);
  }
}

TEST(TransferStateFile, MalformedFilesAreRefused) {
  TempDir dir;
  FileTransferManager m;
  const std::string good = WireState(400001, 200000, 3);
  const std::string entries(6, '\0');
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"five_bytes", std::string("\xBA\xBA\x01\x00\x00", 5)},
      {"wrong_magic", "\xBA\xBB" + StateFile(good, entries).substr(2)},
      {"length_beyond_end", StateFile(good, entries).substr(0, 2) + std::string("\xff\xff\xff\x7f", 4) +
                                StateFile(good, entries).substr(6)},
      {"status_byte_4", StateFile(good, std::string("\x00\x00\x04\x00\x00\x00", 6))},
      {"status_byte_0x80", StateFile(good, std::string("\x80\x00\x00\x00\x00\x00", 6))},
      {"entries_short", StateFile(good, entries.substr(0, 5))},
      {"entries_long", StateFile(good, entries + "xx")},
      {"not_protobuf", StateFile("\xff\xff\xff", entries)},
      {"check_method_2", StateFile(WireState(400001, 200000, 3, 2), entries)},
      {"block_size_0", StateFile(WireState(400001, 0, 3), entries)},
      {"block_size_too_big", StateFile(WireState(400001, 300000, 2), std::string(4, '\0'))},
      {"count_disagrees", StateFile(WireState(400001, 200000, 2), std::string(4, '\0'))},
      {"count_huge", StateFile(WireState(400001, 200000, int64_t{1} << 40), entries)},
      {"negative_size", StateFile(WireState(-1, 200000, 0), "")},
      // Twice this count does not fit in 64 bits.
      {"count_overflows", StateFile(WireState(INT64_MAX, 1, INT64_MAX), entries)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir / c.name;
    WriteAll(target + ".cfg", c.bytes);
    FileTransferInfo info;
    info.file_url = "untouched";
    EXPECT_FALSE(m.LoadTransferState(info, target));
    EXPECT_EQ(info.file_url, "untouched");
  }
  FileTransferInfo info;
  EXPECT_FALSE(m.LoadTransferState(info, dir / "absent"));
}

TEST(TransferBlocks, ReadAndWriteCodes) {
  TempDir dir;
  FileTransferManager m;
  const std::string source = dir / "source";
  std::string data(400001, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  WriteAll(source, data);

  FileTransferInfo sender = MakeInfo("u", 400001);
  sender.local_path = source;
  std::string bytes, error;
  FileTransferBlockState state;
  ASSERT_EQ(m.ReadFileBlock(sender, 2, bytes, state, error), 0);
  EXPECT_EQ(bytes, data.substr(400000));
  EXPECT_EQ(state.status, 2);
  EXPECT_EQ(state.check, std::string(1, static_cast<char>(util::BlockCheckByte(bytes.data(), bytes.size()))));

  struct ReadCase {
    int64_t index;
    std::string path;
    int32_t code;
    const char* text;
  } reads[] = {
      {3, source, -102, "block_index is out of range!"},
      {-1, source, -102, "block_index is out of range!"},
      {0, dir / "nothing", -101, "open file failed, file is not exited!"},
  };
  for (const ReadCase& c : reads) {
    FileTransferInfo i = sender;
    i.local_path = c.path;
    error.clear();
    EXPECT_EQ(m.ReadFileBlock(i, c.index, bytes, state, error), c.code);
    EXPECT_EQ(error, c.text);
  }
  // The file shrank under the transfer: the last block can no longer be read whole.
  WriteAll(dir / "short", data.substr(0, 400000));
  FileTransferInfo shrunk = sender;
  shrunk.local_path = dir / "short";
  EXPECT_EQ(m.ReadFileBlock(shrunk, 2, bytes, state, error), -104);
  EXPECT_EQ(error, "fread  failed, actrual file block size is less than requesting!");

  FileTransferInfo receiver = MakeInfo("u", 400001);
  receiver.local_path = dir / "target";
  const FileTransferBlockState done{2, std::string(1, '\0')};
  EXPECT_EQ(m.WriteFileBlock(receiver, 3, "x", done, error), -102);
  EXPECT_EQ(error, "block_index is out of range!");
  // A block whose data is not its exact length is refused, never written.
  EXPECT_EQ(m.WriteFileBlock(receiver, 2, "xy", done, error), -104);
  EXPECT_NE(access((dir / "target.tmp").c_str(), F_OK), 0);
  FileTransferInfo nowhere = receiver;
  nowhere.local_path = dir / "no/such/folder/target";
  EXPECT_EQ(m.WriteFileBlock(nowhere, 0, data.substr(0, 200000), done, error), -101);
  EXPECT_EQ(error, "open file failed, file path may not correct!");
}

TEST(TransferBlocks, OutOfOrderWriteLeavesZeroGap) {
  TempDir dir;
  FileTransferManager m;
  FileTransferInfo info = MakeInfo("u", 4 * 200000);
  info.local_path = dir / "target";
  std::string error;
  const std::string block(200000, 'z');
  ASSERT_EQ(m.WriteFileBlock(info, 3, block, FileTransferBlockState{2, "\x01"}, error), 0);
  const std::string written = ReadAll(dir / "target.tmp");
  ASSERT_EQ(written.size(), 800000u);
  EXPECT_EQ(written.substr(0, 600000), std::string(600000, '\0'));
  EXPECT_EQ(written.substr(600000), block);
  EXPECT_EQ(info.blocks.size(), 4u);
  EXPECT_EQ(info.blocks[3].status, 2);
}

TEST(TransferBlocks, VerifyChecksEveryDoneBlock) {
  TempDir dir;
  FileTransferManager m;
  const std::string target = dir / "target";
  std::string data(4 * 1000, 'a');
  WriteAll(target + ".tmp", data);
  FileTransferInfo info = MakeInfo("u", 4000, 1000);
  const char sum = static_cast<char>(util::BlockCheckByte(data.data(), 1000));
  info.blocks = {{2, std::string(1, sum)}, {2, std::string(1, sum)}, {0, std::string(1, '\0')},
                 {2, std::string(1, sum)}};
  EXPECT_TRUE(m.VerifyCompletedBlocks(info, target));
  // A bad block after the gap is found too.
  data[3500] = 'b';
  WriteAll(target + ".tmp", data);
  EXPECT_FALSE(m.VerifyCompletedBlocks(info, target));
  EXPECT_EQ(info.blocks[3].status, 3);
  EXPECT_EQ(info.blocks[2].status, 0);

  FileTransferInfo unfilled = MakeInfo("u", 4000, 1000);
  EXPECT_FALSE(m.VerifyCompletedBlocks(unfilled, target));
  FileTransferInfo truncated = MakeInfo("u", 5000, 1000);
  truncated.blocks.assign(5, {2, std::string(1, sum)});
  EXPECT_FALSE(m.VerifyCompletedBlocks(truncated, target));
}

// ---- a receive killed at arbitrary points always resumes to the exact file ----

// Copies `source` into `target` block by block as a receiving client does,
// resuming from the state file when it is there and sound. `die_after` >= 0
// kills the process right after that block's data is written, before it is recorded.
bool DriveReceive(const std::string& source, const std::string& target, int64_t size, int32_t block_size,
                  int die_after) {
  FileTransferManager m;
  FileTransferInfo info;
  if (!m.LoadTransferState(info, target) || info.file_size != size || info.file_url != "file" ||
      !m.VerifyCompletedBlocks(info, target)) {
    unlink(FileTransferManager::DataFilePath(target).c_str());
    unlink(FileTransferManager::StateFilePath(target).c_str());
    info = MakeInfo("file", size, block_size);
    info.local_path = target;
    if (!m.CreateTransferState(info, target)) return false;
  }
  FileTransferInfo sender = MakeInfo("file", size, block_size);
  sender.local_path = source;
  for (int64_t i = 0; i < info.block_count; ++i) {
    if (info.blocks[static_cast<size_t>(i)].status == 2) continue;
    std::string data, error;
    FileTransferBlockState state;
    if (m.ReadFileBlock(sender, i, data, state, error) != 0) return false;
    if (m.WriteFileBlock(info, i, data, state, error) != 0) return false;
    if (i == die_after) raise(SIGKILL);
    if (!m.UpdateBlockState(info, static_cast<int32_t>(i), state, target)) return false;
  }
  if (rename(FileTransferManager::DataFilePath(target).c_str(), target.c_str()) != 0) return false;
  return unlink(FileTransferManager::StateFilePath(target).c_str()) == 0;
}

TEST(TransferResume, KilledReceiverResumesToIdenticalFile) {
  TempDir dir;
  const int32_t block_size = 4096;
  const int64_t size = 64 * block_size + 123;
  std::string data(static_cast<size_t>(size), '\0');
  std::mt19937 rng(7);
  for (char& c : data) c = static_cast<char>(rng());
  const std::string source = dir / "source";
  WriteAll(source, data);

  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::string target = dir / ("target" + std::to_string(round));
    // Two interruptions: one at a chosen block boundary, one at a random moment.
    for (int attempt = 0; attempt < 2; ++attempt) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const int die_after = attempt == 0 ? static_cast<int>(rng() % 64) : -1;
        _exit(DriveReceive(source, target, size, block_size, die_after) ? 0 : 1);
      }
      if (attempt == 1) {
        usleep(static_cast<useconds_t>(rng() % 3000));
        kill(pid, SIGKILL);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    if (access(target.c_str(), F_OK) != 0) {
      ASSERT_TRUE(DriveReceive(source, target, size, block_size, -1));
    }
    EXPECT_TRUE(ReadAll(target) == data) << "resumed file differs from the source";
    EXPECT_NE(access((target + ".cfg").c_str(), F_OK), 0);
  }
}

}  // namespace

namespace {

// The state part of a state file, read back by an independent decoder.
TEST(TransferStateFile, StateDecodesIndependently) {
  const std::string fixture = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/wire-check";
  ASSERT_EQ(access((fixture + "/node_modules/protobufjs").c_str(), F_OK), 0) << "run scripts/install-deps.sh";
  TempDir dir;
  FileTransferManager m;
  FileTransferInfo info = MakeInfo("oss/7/\xe6\x8a\xa5.docx", int64_t{6} << 30);
  info.transfer_type = 1;
  info.if_upload = true;
  info.file_md5 = "1B2M2Y8AsgTpgAmY7PhCfg==";
  info.aliyun_upload_id = "0004B9894A22E5B1888A1E29F823****";
  ASSERT_TRUE(m.CreateTransferState(info, dir / "f"));
  const std::string file = ReadAll(dir / "f.cfg");
  const uint32_t n = static_cast<unsigned char>(file[2]) | static_cast<unsigned char>(file[3]) << 8 |
                     static_cast<unsigned char>(file[4]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(file[5])) << 24;
  const std::string command = std::string("node '") + fixture + "/decode.js' '" + ORV_WIRE_PROTO_DIR +
                              "' im_p2p.FileTransferState " + Hex(file.substr(6, n));
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(out,
            "{\"transfer_type\":1,\"if_upload\":1,\"file_url\":\"oss/7/\xe6\x8a\xa5.docx\",\"file_size\":\"6442450944\","
            "\"block_size\":200000,\"block_count\":\"32213\",\"check_method\":1,"
            "\"file_md5\":\"1B2M2Y8AsgTpgAmY7PhCfg==\",\"aliyun_upload_id\":\"0004B9894A22E5B1888A1E29F823****\"}\n");
  EXPECT_EQ(file.size(), 6 + n + 2 * 32213u);
}

}  // namespace
