// Private folders, reading only regular files, and close-on-exec descriptors.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/fs/descriptors.h"
#include "platform/fs/private_folder.h"
#include "platform/fs/whole_file.h"
#include "tests/platform/test_temp_dir.h"

namespace {

// Gives 0 when the path cannot be read, which matches none of the modes expected below.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrivateFolder, MadeForThisUserOnlyAndKeptWhenThere) {
  TestTempDir dir;
  const mode_t old_mask = ::umask(0);  // even without a umask, no rights for others
  EXPECT_EQ(platform::MakePrivateFolder(dir.File("one")), 0);
  EXPECT_EQ(ModeOf(dir.File("one")), 0700u);
  // The doubled and the trailing slash must not count as levels, and each folder made on the way
  // gets the private mode, not just the last.
  EXPECT_EQ(platform::MakePrivateFolders(dir.File("a//b/c/")), 0);
  for (const char* level : {"a", "a/b", "a/b/c"}) EXPECT_EQ(ModeOf(dir.File(level)), 0700u) << level;

  ASSERT_EQ(::chmod(dir.File("one").c_str(), 0755), 0);
  EXPECT_EQ(platform::MakePrivateFolder(dir.File("one")), 0);
  EXPECT_EQ(ModeOf(dir.File("one")), 0755u);  // an existing folder keeps its mode
  ::umask(old_mask);

  TestTempDir::Write(dir.File("file"), "x");
  EXPECT_EQ(platform::MakePrivateFolder(dir.File("file")), -ENOTDIR);
  EXPECT_EQ(platform::MakePrivateFolders(dir.File("file/below")), -ENOTDIR);
  // The single-folder call does not make missing parents; that is left to MakePrivateFolders.
  EXPECT_EQ(platform::MakePrivateFolder(dir.File("missing/below")), -ENOENT);
  EXPECT_EQ(platform::MakePrivateFolder(""), -ENOENT);
}

TEST(RegularFileOnly, FifoFolderAndDeviceAreRefusedWithoutBlocking) {
  TestTempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);  // no writer: a plain open would block
  TestTempDir::Write(dir.File("file"), "bytes");
  // One expected result serves both functions: 0 means a descriptor from the open and success from
  // the whole read, and a negative errno must come back unchanged from either.
  struct Case {
    std::string path;
    int open_result;  // 0: a descriptor
  } cases[] = {{dir.File("file"), 0},      {dir.File("fifo"), -EINVAL}, {dir.path(), -EISDIR},
               {"/dev/null", -EINVAL},     {dir.File("missing"), -ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st {};
    const int fd = platform::OpenRegularFileForReading(c.path, &st);
    if (c.open_result == 0) {
      ASSERT_GE(fd, 0);
      // The caller's stat is filled by the open itself; "bytes" is 5 long.
      EXPECT_EQ(st.st_size, 5);
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      // Opening must not wait on a FIFO, yet the descriptor handed out has to be an ordinary
      // blocking one.
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      ::close(fd);
    } else {
      EXPECT_EQ(fd, c.open_result);
    }
    // Starts with old content to show that a failed read empties the string and does not leave
    // stale bytes.
    std::string bytes = "old";
    EXPECT_EQ(platform::ReadWholeFile(c.path, &bytes, 1 << 20), c.open_result);
    EXPECT_EQ(bytes, c.open_result == 0 ? "bytes" : "");
  }
}

TEST(CloseOnExec, MarksADescriptorOnce) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A socketpair made without SOCK_CLOEXEC starts unmarked, so the flag seen later comes from the
  // call under test.
  EXPECT_EQ(::fcntl(pair[0], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(platform::SetCloseOnExec(pair[0]), 0);
  // Marking again succeeds and leaves the flag set.
  EXPECT_EQ(platform::SetCloseOnExec(pair[0]), 0);
  EXPECT_NE(::fcntl(pair[0], F_GETFD) & FD_CLOEXEC, 0);
  ::close(pair[0]);
  ::close(pair[1]);
  // The number was just closed and nothing has reused it, so the kernel's EBADF comes back
  // negated.
  EXPECT_EQ(platform::SetCloseOnExec(pair[0]), -EBADF);
}

}  // namespace
