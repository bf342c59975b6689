// Handing files to the desktop: the runnable test, opening through xdg-open
// with xdg-mime's answer for "no application", and showing a file in its
// folder over a private session bus with a recording file manager.
#include "platform/shell/desktop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/platform/test_temp_dir.h"
#include "tests/support/desktop_doubles.h"

namespace {

// PATH, XDG data folders and the bus address for one test; the old values
// come back afterwards. Set before any thread of the test starts.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may not survive
  // the change. The name is kept as a bare pointer, so it must outlive the object; the tests pass
  // literals.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is removed again, not left behind as an empty one.
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The folder comes first so that its xdg-open is found before an installed one; the old entries
// stay so that other programs are still found.
std::string PathWith(const std::string& folder) {
  const char* path = std::getenv("PATH");
  return folder + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

TEST(DesktopFiles, RunnableFilesByTypeExecuteBitOrScriptHead) {
  TestTempDir dir;
  const std::string tool = dir.File("tool"), png_exec = dir.File("p.png"), fake_png = dir.File("x.png"),
                    readme = dir.File("README"), hashbang_late = dir.File("late.txt");
  // The literal is split because E is a hex digit: written as one, the escape would swallow it.
  TestTempDir::Write(tool, "\x7f" "ELF");
  TestTempDir::Write(png_exec, "\x89PNG");
  // The "#!" head alone must make this one runnable, against its image name.
  TestTempDir::Write(fake_png, "#!/bin/sh\necho hi\n");
  TestTempDir::Write(readme, "read me");
  // The blank moves "#!" off the first byte, so it no longer counts as a script head.
  TestTempDir::Write(hashbang_late, " #!/bin/sh");
  ::chmod(tool.c_str(), 0700);
  ::chmod(png_exec.c_str(), 0644 | S_IXOTH);
  // Endings match in either case, and only at the end of the file name: "/x.sh/a" is not runnable.
  // The mode 0645 of p.png shows that an execute bit for others is enough. A folder is refused
  // although its execute bits are normally set.
  const std::pair<std::string, bool> cases[] = {
      {"/x/tool.sh", true},  {"/x/a.PY", true},   {"/x/a.pl", true},     {"/x/setup.msi", true},
      {"/x/a.exe", true},    {"/x/a.CMD", true},  {"/x/a.AppImage", true}, {"/x/a.desktop", true},
      {"/x/a.jar", true},    {"/x/a.run", true},  {"/x/a.txt", false},   {"/x.sh/a", false},
      {tool, true},          {png_exec, true},    {fake_png, true},      {readme, false},
      {hashbang_late, false}, {dir.path(), false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::IsRunnableFile(c.first), c.second) << c.first;
}

TEST(DesktopFiles, FileUrisEncodeEverythingButUnreservedAndSlashes) {
  EXPECT_EQ(platform::FileUri("/d/a, b c.txt"), "file:///d/a%2C%20b%20c.txt");
  // Encoding goes byte by byte: the one character E4 B8 AD becomes three escapes, and a literal
  // percent sign becomes %25, so that decoding gives it back.
  EXPECT_EQ(platform::FileUri("/d/%#?\xe4\xb8\xad"), "file:///d/%25%23%3F%E4%B8%AD");
  EXPECT_EQ(orvtest::PercentDecode("/d/%E4%B8%AD%2C x"), "/d/\xe4\xb8\xad, x");
}

// xdg-open records its arguments; xdg-mime is the real one over a data
// folder whose only application takes text/plain.
TEST(DesktopFiles, OpensThroughTheOpenerOrReportsNoApplication) {
  TestTempDir dir;
  const std::string bin = dir.File("bin"), data = dir.File("data");
  ASSERT_TRUE(std::filesystem::create_directories(bin));
  ASSERT_TRUE(std::filesystem::create_directories(data + "/applications"));
  TestTempDir::Write(data + "/applications/rec.desktop",
                     "[Desktop Entry]\nType=Application\nName=rec\nExec=rec %f\nMimeType=text/plain;\n");
  orvtest::RecordingProgram opener(bin, "xdg-open");
  ScopedEnv path("PATH", PathWith(bin));
  // Both data variables name the test's folder, so applications installed on the machine cannot
  // offer to take the binary file.
  ScopedEnv data_home("XDG_DATA_HOME", data);
  ScopedEnv data_dirs("XDG_DATA_DIRS", data);
  ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "");

  const std::string text = dir.File("a, b c.txt"), binary = dir.File("blob.bin");
  TestTempDir::Write(text, "hello\n");
  // The length is given because the literal starts with a zero byte and would otherwise make an
  // empty string.
  TestTempDir::Write(binary, std::string("\x00\x01\x02\xff\xfe", 5));
  // The binary goes first: had it reached the opener too, the list of calls below would hold more
  // than the text file.
  EXPECT_EQ(platform::OpenFileWithDesktop(binary), platform::DesktopOpenResult::kNoApplication);
  EXPECT_EQ(platform::OpenFileWithDesktop(text), platform::DesktopOpenResult::kOpened);
  ASSERT_TRUE(opener.WaitForCalls(1, 20000));
  EXPECT_EQ(opener.Calls(), std::vector<std::string>{text});
}

TEST(DesktopFiles, ShowsTheFileThroughTheFileManagerElseOpensItsFolder) {
  TestTempDir dir;
  const std::string bin = dir.File("bin");
  ASSERT_TRUE(std::filesystem::create_directories(bin));
  orvtest::RecordingProgram opener(bin, "xdg-open");
  // Declared before the ScopedEnv objects, the bus outlives them: the old address is back before
  // the bus goes.
  orvtest::PrivateSessionBus bus(dir.path());
  ASSERT_TRUE(bus.ok());
  ScopedEnv path("PATH", PathWith(bin));
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const std::string file = dir.File("a, b c.txt");
  TestTempDir::Write(file, "x");
  {
    // The inner block ends the file manager's life while the bus keeps running, which sets up the
    // fallback below.
    orvtest::FileManagerService manager(bus.address());
    ASSERT_TRUE(manager.ok());
    EXPECT_TRUE(platform::ShowFileInFolder(file));
    ASSERT_TRUE(manager.WaitForItems(1, 20000));
    EXPECT_EQ(manager.Items(), std::vector<std::string>{file});
  }
  // No file manager on the bus any more: the folder opens.
  EXPECT_TRUE(platform::ShowFileInFolder(file));
  ASSERT_TRUE(opener.WaitForCalls(1, 20000));
  // A single call, naming the folder, also shows that the first request went to the file manager
  // and never to xdg-open.
  EXPECT_EQ(opener.Calls(), std::vector<std::string>{dir.path()});
  EXPECT_FALSE(platform::ShowFileInFolder(""));
}

TEST(DesktopFiles, WithoutABusTheFolderOpens) {
  TestTempDir dir;
  const std::string bin = dir.File("bin");
  ASSERT_TRUE(std::filesystem::create_directories(bin));
  orvtest::RecordingProgram opener(bin, "xdg-open");
  ScopedEnv path("PATH", PathWith(bin));
  // The address names a socket path that nothing in the test creates, so connecting to the bus
  // fails.
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.File("nobus"));
  // The file itself is never made; opening its folder still counts as success.
  EXPECT_TRUE(platform::ShowFileInFolder(dir.File("x.txt")));
  ASSERT_TRUE(opener.WaitForCalls(1, 20000));
  EXPECT_EQ(opener.Calls(), std::vector<std::string>{dir.path()});
}

}  // namespace
