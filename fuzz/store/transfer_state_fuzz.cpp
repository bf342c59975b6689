// A transfer's ".cfg" state file lies beside a file in transit and may be cut
// short, damaged or written by another program: loading it must take any
// bytes without fault, and a state it accepts must be one the store can work
// with (sizes that agree, one known status per block) and must record a
// block in place without changing the file's size.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/file_transfer_manager.h"

namespace {

std::string g_folder;

void RemoveFolder() {
  unlink((g_folder + "/t.cfg").c_str());
  rmdir(g_folder.c_str());
}

const std::string& Target() {
  if (g_folder.empty()) {
    // The store syncs the state file after each block it records: on a disk
    // that is a flush per input, in memory it costs nothing.
    const char* tmp = getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && tmp[0] ? tmp : "/tmp";
    std::string pattern = base + "/fuzz-xfer-XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    g_folder = pattern;
    atexit(RemoveFolder);
  }
  static const std::string target = g_folder + "/t";
  return target;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The protobuf runtime logs every state it cannot parse, and most inputs
  // are such: printing would take most of the run's time.
  static google::protobuf::LogSilencer* quiet = new google::protobuf::LogSilencer;
  (void)quiet;
  const std::string& target = Target();
  const std::string state_path = util::FileTransferManager::StateFilePath(target);
  const int fd = open(state_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);

  util::FileTransferManager store;
  util::FileTransferInfo info;
  if (!store.LoadTransferState(info, target)) return 0;
  if (info.block_size < 1 || info.block_size > util::kMaxBlockSize || info.file_size < 0 ||
      info.block_count != util::BlockCountFor(info.file_size, info.block_size) ||
      info.blocks.size() != static_cast<size_t>(info.block_count) || info.check_method != 1)
    std::abort();
  for (const util::FileTransferBlockState& block : info.blocks) {
    if (block.status != 0 && block.status != 2 && block.status != 3) std::abort();
    if (block.check.size() != 1) std::abort();
  }
  if (info.block_count > 0) {
    const int64_t before = FileSize(state_path);
    util::FileTransferBlockState done;
    done.status = util::kBlockTransferred;
    done.check.assign(1, '\x5a');
    const int32_t last = static_cast<int32_t>(info.block_count - 1 > INT32_MAX ? INT32_MAX : info.block_count - 1);
    if (!store.UpdateBlockState(info, last, done, target) || FileSize(state_path) != before) std::abort();
    util::FileTransferInfo again;
    if (!store.LoadTransferState(again, target) || again.blocks[static_cast<size_t>(last)].status != 2)
      std::abort();
  }
  return 0;
}
