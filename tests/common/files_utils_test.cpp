// COvUtils' path, file, folder, process and browser helpers, and the
// business layer's file measure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/local_file_size.h"
#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "tests/platform/test_temp_dir.h"

namespace {

std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }

TEST(COvUtilsPaths, SplitAndJoinPathsAsTheShellDoes) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* extension;
    const wchar_t* parent;
    const wchar_t* replaced;  // extension replaced by ".txt"
  };
  // A dot in a folder name starts no extension, nor does one followed by text with a blank, so
  // ".txt" is appended there. ".profile" is all extension, which leaves "/a/.txt". A trailing
  // slash stays with the name, and the replacement goes after it.
  const Case cases[] = {
      {L"/a/b/photo.JPG", L"photo.JPG", L".JPG", L"/a/b", L"/a/b/photo.txt"},
      {L"/a/b.d/noext", L"noext", L"", L"/a/b.d", L"/a/b.d/noext.txt"},
      {L"archive.tar.gz", L"archive.tar.gz", L".gz", L"", L"archive.tar.txt"},
      {L"/a/dir/", L"dir/", L"", L"/a/dir", L"/a/dir/.txt"},
      {L"/top", L"top", L"", L"/", L"/top.txt"},
      {L"/", L"/", L"", L"/", L"/.txt"},
      {L"/a/file.my doc", L"file.my doc", L"", L"/a", L"/a/file.my doc.txt"},
      {L"/a/.profile", L".profile", L".profile", L"/a", L"/a/.txt"},
      {L"", L"", L"", L"", L".txt"},
  };
  for (const Case& c : cases) {
    const std::string at = platform::WideToUtf8(c.path);
    EXPECT_EQ(COvUtils::GetFileName(c.path), c.name) << at;
    EXPECT_EQ(COvUtils::GetFileExtension(c.path), c.extension) << at;
    EXPECT_EQ(COvUtils::GetParentPath(c.path), c.parent) << at;
    EXPECT_EQ(COvUtils::ReplaceExtension(c.path, L".txt"), c.replaced) << at;
  }
}

TEST(COvUtilsPaths, CanonicalizesWithoutTouchingTheFileSystem) {
  // An absolute path stops at the root, while a relative one keeps a ".." it cannot resolve:
  // "a/../../b" becomes "../b". A trailing slash is kept, and the folders need not exist.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"/a/./b/../c", L"/a/c"},   {L"/a//b///c/", L"/a/b/c/"}, {L"/../../x", L"/x"},
      {L"a/../../b", L"../b"},     {L"./", L"./"},              {L"/a/b/..", L"/a"},
      {L"/no/such/../dir", L"/no/dir"}, {L"", L""},
  };
  for (const auto& c : cases) {
    // The path is rewritten in place, so each case needs its own copy.
    std::wstring path = c.first;
    EXPECT_TRUE(COvUtils::CanonicalizePath(path)) << platform::WideToUtf8(c.first);
    EXPECT_EQ(path, c.second) << platform::WideToUtf8(c.first);
  }
  std::wstring with_nul(L"/a\0b", 4);
  EXPECT_FALSE(COvUtils::CanonicalizePath(with_nul));
  // A refused path keeps all four characters, including those after the NUL.
  EXPECT_EQ(with_nul.size(), 4u);
}

TEST(COvUtilsFiles, SizesAre64BitAndEmptyFilesCountOnlyWithTheFlag) {
  TestTempDir dir;
  const std::string empty = dir.File("empty"), small = dir.File("small"), huge = dir.File("huge");
  TestTempDir::Write(empty, "");
  TestTempDir::Write(small, "12345");
  // Exactly 4 GiB: its low 32 bits are 0. Sparse, so it costs no disk.
  const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // A size kept in 32 bits would read as 0 here, and the file would look empty.
  ASSERT_EQ(::ftruncate(fd, 4294967296LL), 0);
  ::close(fd);

  // Strict existence needs a size above 0. A folder therefore counts only with the flag, like an
  // empty file, and only a missing path has size -1.
  struct Case {
    std::string path;
    bool exists_strict, exists_empty_ok;
    int64_t size;
  };
  const Case cases[] = {{empty, false, true, 0},
                        {small, true, true, 5},
                        {huge, true, true, 4294967296LL},
                        {dir.path(), false, true, 0},
                        {dir.File("missing"), false, false, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(COvUtils::IsFileExist(W(c.path), false), c.exists_strict) << c.path;
    EXPECT_EQ(COvUtils::IsFileExist(W(c.path), true), c.exists_empty_ok) << c.path;
    EXPECT_EQ(COvUtils::GetFileSize64(W(c.path)), c.size) << c.path;
    // The marker shows that the output is set to 0 even when the call fails.
    uint64_t size = 99;
    EXPECT_EQ(COvUtils::GetFileSize(W(c.path), size), c.size >= 0) << c.path;
    EXPECT_EQ(size, static_cast<uint64_t>(c.size < 0 ? 0 : c.size)) << c.path;
    // This helper reports 0 for a missing file as well, so its result cannot tell missing from
    // empty.
    EXPECT_EQ(util::GetLocalFileSize(c.path), c.size < 0 ? 0 : c.size) << c.path;
  }
}

TEST(COvUtilsFiles, ExecutablesByExtensionOrExecuteBit) {
  TestTempDir dir;
  // Neither name has an extension, so only the execute bit set below can tell the two apart.
  const std::string script = dir.File("tool"), plain = dir.File("notes");
  TestTempDir::Write(script, "#!/bin/sh\n");
  TestTempDir::Write(plain, "x");
  ::chmod(script.c_str(), 0744);
  // The "/x/" entries are decided by the name alone, in any letter case, and "jar" without a dot
  // does not count. A folder is not executable, although folders carry execute bits too.
  const std::pair<std::wstring, bool> cases[] = {
      {L"/x/setup.exe", true},      {L"/x/a.JaR", true},  {L"/x/a.jar", true},
      {L"/x/run.Sh", true},         {L"/x/a.desktop", true}, {L"/x/a.AppImage", true},
      {L"/x/a.run", true},          {L"/x/a.bat", true},  {L"/x/a.scr", true},
      {L"/x/a.txt", false},         {L"/x/jar", false},   {W(script), true},
      {W(plain), false},            {W(dir.path()), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(COvUtils::IsExecutableFile(c.first), c.second) << platform::WideToUtf8(c.first);
  }
}

TEST(COvUtilsFiles, CreatesAndRemovesFolderTrees) {
  TestTempDir dir;
  // The ".." is resolved, so the tree made is a/b/c.
  const std::wstring deep = W(dir.File("a/b/../b/c"));
  EXPECT_TRUE(COvUtils::CreateFolder(deep));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("a/b/c")));
  EXPECT_TRUE(COvUtils::CreateFolder(deep));  // already there
  TestTempDir::Write(dir.File("a/b/c/f"), "x");
  EXPECT_FALSE(COvUtils::CreateFolder(W(dir.File("a/b/c/f"))));  // a file is in the way
  // A path that runs through a file cannot be made either.
  EXPECT_FALSE(COvUtils::CreateFolder(W(dir.File("a/b/c/f/g"))));

  // Removing follows no link out of the tree.
  TestTempDir::Write(dir.File("outside"), "keep");
  // The link sits inside the tree and its target outside, so removing the tree may delete the link
  // but not the file.
  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("a/b/link").c_str()), 0);
  EXPECT_TRUE(COvUtils::RemoveFolder(W(dir.File("a"))));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a")));
  EXPECT_EQ(TestTempDir::Read(dir.File("outside")), "keep");
  // Removing what is not there counts as done, while an empty path is refused.
  EXPECT_TRUE(COvUtils::RemoveFolder(W(dir.File("never-there"))));
  EXPECT_FALSE(COvUtils::RemoveFolder(L""));
}

TEST(COvUtilsProcess, ProgramAndTemporaryFolders) {
  std::string self(4096, '\0');
  // readlink adds no terminating NUL, so the buffer is cut to the number of bytes it returned.
  self.resize(static_cast<size_t>(::readlink("/proc/self/exe", &self[0], self.size())));
  // The folder comes back without a trailing slash, unlike the temporary folder.
  EXPECT_EQ(COvUtils::GetModuleDir(), W(self.substr(0, self.rfind('/'))));
  EXPECT_EQ(COvUtils::GetWindowProcessPath(static_cast<int>(::getpid())), W(self));
  // Zero and negative ids name no single process, so the path is empty.
  EXPECT_EQ(COvUtils::GetWindowProcessPath(0), L"");
  EXPECT_EQ(COvUtils::GetWindowProcessPath(-5), L"");
  EXPECT_EQ(COvUtils::AllowWindowMessage(nullptr, 0x1407), 1);
  EXPECT_EQ(COvUtils::GetIEPath(), L"");
}

TEST(COvUtilsProcess, TempPathEndsInASlashAndIsReadOnce) {
  ::setenv("TMPDIR", "/var/tmp/orv-test", 1);
  // The first call in the process fixes the value, so a test that asks for the temporary folder
  // earlier would make this one fail.
  EXPECT_EQ(COvUtils::GetTempPath(), L"/var/tmp/orv-test/");
  ::setenv("TMPDIR", "/elsewhere", 1);
  EXPECT_EQ(COvUtils::GetTempPath(), L"/var/tmp/orv-test/");
}

// The chat page's link pattern and format.
const wchar_t kLinkPattern[] =
    L"((http:\\/\\/|https:\\/\\/|ftp:\\/\\/|www\\.)(([A-Za-z0-9]|=|\\?|\\.|\\/|-|_)+(:[0-9]+)?"
    L"([A-Za-z0-9]|=|\\?|\\.|\\/|&amp;|-|_|#|%)+))";
// $1 is the outermost group, the whole address, and it appears both in the link target and as the
// visible text.
const wchar_t kLinkFormat[] =
    L"<a href='orvim://orvim/:openurl?$1' title='点击打开链接' target='_blank' "
    L"class='url_link'>$1</a>";

TEST(COvUtilsRegex, LinksAddressesAndSurvivesWhatTheLibraryRefuses) {
  // The first address goes on through "&amp;", which the pattern lists as a unit, but stops at
  // "&nbsp;" because a bare "&" is not allowed. In the second, the optional port group takes
  // ":8080" and the last group takes "#top".
  std::wstring text = L"看 www.example.com/a?b=1&amp;c=2&nbsp;和 https://x.cn:8080/p#top";
  ASSERT_TRUE(COvUtils::RegexReplace(text, kLinkPattern, kLinkFormat));
  EXPECT_EQ(text,
            L"看 <a href='orvim://orvim/:openurl?www.example.com/a?b=1&amp;c=2' title='点击打开链接' "
            L"target='_blank' class='url_link'>www.example.com/a?b=1&amp;c=2</a>&nbsp;和 "
            L"<a href='orvim://orvim/:openurl?https://x.cn:8080/p#top' title='点击打开链接' "
            L"target='_blank' class='url_link'>https://x.cn:8080/p#top</a>");

  const std::wstring huge = L"www." + std::wstring(100000, L'a');
  text = huge;
  // The matcher gives up on this one (its stack limit): the text stays.
  EXPECT_FALSE(COvUtils::RegexReplace(text, kLinkPattern, kLinkFormat));
  EXPECT_EQ(text, huge);

  text = L"unchanged";
  // The pattern does not compile, which has to show as a false result with the text untouched.
  EXPECT_FALSE(COvUtils::RegexReplace(text, L"(unclosed", L"x"));
  EXPECT_EQ(text, L"unchanged");
  text = L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab";
  // The pattern must end in "c" and the text has none. The nested repeats can split the run of "a"
  // in a huge number of ways before that is settled, so the call has to come back with false
  // instead of running on.
  EXPECT_FALSE(COvUtils::RegexReplace(text, L"(a*)*(b|c)*(a*)*(a*)*c", L"x"));
  EXPECT_EQ(text.back(), L'b');
}

// Puts a shell script in place of the browser. It writes one line per call with a "|" after each
// argument, so a split or altered address shows in the record.
class COvUtilsOpenUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string script = dir_.File("browser.sh");
    // One append per call, so calls running at the same time never mix their records.
    TestTempDir::Write(script, "#!/bin/sh\nline=\nfor a in \"$@\"; do line=\"$line$a|\"; done\nprintf '%s\\n' \"$line\" >> '" +
                                   record_ + "'\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("BROWSER", script.c_str(), 1);
  }
  // The lines recorded once `lines` calls have arrived (bounded wait).
  std::string Recorded(size_t lines) {
    // When the time is up the text read so far is returned, and the caller's comparison fails
    // instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      text = TestTempDir::Read(record_);
      // Counts line ends, so a line still being written does not count as an arrived call.
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
  // Has to stay above record_, whose initial value is built from this folder.
  TestTempDir dir_;
  std::string record_ = dir_.File("calls.txt");
};

TEST_F(COvUtilsOpenUrl, OpensWebAddressesOnlyAsOneArgument) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"file:///etc/passwd", false},      {L"/etc/passwd", false},
      {L"-oProxyCommand=x", false},        {L"javascript:alert(1)", false},
      {L"orvim://orvim/:openurl?x", false}, {L"", false},
      {L"ftp:/one-slash", false},          {L" http://lead-blank", false},
      {L"http://a.cn/p?q=1&r=$(id);x y", true},
      {L"HTTPS://B.cn", true},             {L"Ftp://c.cn", true},
      {L"www.d.cn/中文", true},
  };
  size_t opened = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(COvUtils::OpenUrl(c.first), c.second) << platform::WideToUtf8(c.first);
    // Each accepted address adds 1, so this ends at 4, the number of records to wait for.
    opened += c.second;
  }
  // The browsers run in the background, so their records may come in any order.
  std::vector<std::string> lines;
  std::istringstream in(Recorded(opened));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Sorting is by byte, which puts capitals first: "Ftp", "HTTPS", then the two "http" lines.
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> expected = {"Ftp://c.cn|", "HTTPS://B.cn|", "http://a.cn/p?q=1&r=$(id);x y|",
                                             "http://www.d.cn/中文|"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(COvUtils::GetDefaultBrowserPath(), W(dir_.File("browser.sh")));
}

TEST_F(COvUtilsOpenUrl, FailsWithoutABrowser) {
  ::setenv("BROWSER", "/nonexistent/browser", 1);
  ::setenv("PATH", "/nonexistent", 1);
  // BROWSER names a missing file and PATH leads nowhere, so neither the setting nor a search can
  // find a browser.
  EXPECT_EQ(COvUtils::GetDefaultBrowserPath(), L"");
  EXPECT_FALSE(COvUtils::OpenUrl(L"http://a.cn"));
}

}  // namespace
