// The INI layer: lookups by the profile rules in every file encoding, edits
// that keep the rest of the file, and crash-safe replacement of the file.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ini/ini_profile.h"
#include "platform/ini/ini_text.h"
#include "platform/shell/spawn.h"
#include "tests/platform/test_temp_dir.h"

namespace {

using platform::IniEncoding;

// Longer than the 520-character buffer that Read uses by default, so a lookup has to cut it.
const std::string kLong(600, 'L');

// One settings file with what hand-edited files hold: comments, blanks,
// quotes, an over-long value, a line without "=", sections in two cases.
std::string FixtureText(const std::string& eol) {
  // The order matters to the edit tests: "Unicode" is the last filled line of the first [General],
  // and an added key is expected right after it, before the blank line. The second [general]
  // further down must be searched as well but not receive the new key.
  const char* lines[] = {"; written by hand",
                         "[General]",
                         "  Name = Orvane Client  ",
                         "Quoted=\"  spaced value  \"",
                         "Single='x'",
                         "Mismatch=\"abc'",
                         "Empty=",
                         "NoEquals",
                         "; Name=commented out",
                         nullptr,  // the long value
                         "Unicode=中文设置",
                         "",
                         "[Über]",
                         "Größe=1",
                         "[general]",
                         "Later=2"};
  std::string text;
  // The null entry marks the place of the long line, which is built at run time. The last line
  // gets a line end too, so an appended section starts on a line of its own.
  for (const char* line : lines) text += (line != nullptr ? std::string(line) : "Long=" + kLong) + eol;
  return text;
}

std::string Encode(const std::string& utf8, IniEncoding encoding) {
  platform::IniText text;
  text.encoding = encoding;
  text.utf8 = utf8;
  return platform::EncodeIniBytes(text);
}

std::wstring Read(const std::string& path, const std::wstring& section, const std::wstring& key,
                  size_t buffer = 520) {
  // The start value differs from the default "__ERROR__", so a call that never fills the output
  // can be told from one that found nothing. The buffer size counts the terminator: 520 leaves 519
  // characters.
  std::wstring out = L"unset";
  platform::IniReadString(path, section, key, L"__ERROR__", buffer, &out);
  return out;
}

// The name serves only the failure messages; the encoding and line end together decide the bytes
// of the fixture.
struct EncodingCase {
  IniEncoding encoding;
  const char* eol;
  const char* name;
};

const EncodingCase kEncodings[] = {
    {IniEncoding::kPlain, "\r\n", "plain CRLF"},   {IniEncoding::kPlain, "\n", "plain LF"},
    {IniEncoding::kUtf8Bom, "\r\n", "UTF-8 CRLF"}, {IniEncoding::kUtf8Bom, "\n", "UTF-8 LF"},
    {IniEncoding::kUtf16Le, "\r\n", "UTF-16 CRLF"}, {IniEncoding::kUtf16Le, "\n", "UTF-16 LF"},
};

TEST(IniProfile, ReadsByProfileRulesInEveryEncoding) {
  struct Lookup {
    const wchar_t* section;
    const wchar_t* key;
    std::wstring expected;
  };
  // Blanks around a value are dropped, then one matching pair of quotes, which is why "Quoted"
  // keeps its inner blanks and "Mismatch" keeps its quote marks. Names match in either letter case
  // beyond ASCII too. A key without "=" counts as present and empty, so it doesn't give the
  // default.
  const std::vector<Lookup> lookups = {
      {L"General", L"Name", L"Orvane Client"},
      {L"GENERAL", L"name", L"Orvane Client"},
      {L" General ", L" Name ", L"__ERROR__"},  // the caller's names are taken as given
      {L"General", L"Quoted", L"  spaced value  "},
      {L"General", L"Single", L"x"},
      {L"General", L"Mismatch", L"\"abc'"},
      {L"General", L"Empty", L""},
      {L"General", L"NoEquals", L""},
      {L"General", L"; Name", L"__ERROR__"},
      {L"General", L"Long", std::wstring(519, L'L')},
      {L"General", L"Unicode", L"中文设置"},
      {L"über", L"GRÖßE", L"1"},
      {L"General", L"Later", L"2"},  // a second section of the same name
      {L"General", L"Missing", L"__ERROR__"},
      {L"Absent", L"Name", L"__ERROR__"},
  };
  for (const EncodingCase& c : kEncodings) {
    TestTempDir dir;
    const std::string path = dir.File("setting.ini");
    TestTempDir::Write(path, Encode(FixtureText(c.eol), c.encoding));
    for (const Lookup& l : lookups) {
      EXPECT_EQ(Read(path, l.section, l.key), l.expected)
          << c.name << " [" << platform::WideToUtf8(l.section) << "] "
          << platform::WideToUtf8(l.key);
    }
  }
}

TEST(IniProfile, CutsToTheBufferAndFallsBackToTheDefault) {
  TestTempDir dir;
  const std::string path = dir.File("a.ini");
  TestTempDir::Write(path, "[s]\nk=abcdef\n");
  std::wstring out;
  // A buffer of 4 holds 3 characters and the terminator; the result is the length actually stored,
  // not the full length of 6.
  EXPECT_EQ(platform::IniReadString(path, L"s", L"k", L"", 4, &out), 3u);
  EXPECT_EQ(out, L"abc");
  // The default loses its trailing blanks as well, so 6 characters come back as 4.
  EXPECT_EQ(platform::IniReadString(path, L"s", L"x", L"dflt  ", 520, &out), 4u);
  EXPECT_EQ(out, L"dflt");
  EXPECT_EQ(platform::IniReadString(dir.File("none.ini"), L"s", L"k", L"d", 520, &out), 1u);
  EXPECT_EQ(out, L"d");
  int error = 0;
  // Even when reading fails the caller gets the default; the reason arrives separately as a
  // negative errno value.
  EXPECT_EQ(platform::IniReadString(dir.path(), L"s", L"k", L"d", 520, &out, &error), 1u);
  EXPECT_EQ(error, -EISDIR);
  // A file over the limit is neither read nor replaced.
  const std::string big = dir.File("big.ini");
  // The two short lines take 4 + 4 = 8 bytes, which puts the file exactly 8 bytes over the limit.
  TestTempDir::Write(big, "[s]\nk=1\n" + std::string(platform::kMaxIniFileBytes, ';'));
  EXPECT_EQ(platform::IniReadString(big, L"s", L"k", L"d", 520, &out, &error), 1u);
  EXPECT_EQ(error, -EFBIG);
  EXPECT_EQ(platform::IniWriteString(big, L"s", L"k", L"2"), -EFBIG);
  EXPECT_EQ(std::filesystem::file_size(big), platform::kMaxIniFileBytes + 8);
}

// Replaces one whole line of the fixture (line terminators kept).
std::string ReplaceLine(std::string text, const std::string& from, const std::string& to) {
  // When the line is missing, the marker text makes the comparison fail visibly; returning the
  // text unchanged would hide a fixture that no longer fits.
  const size_t at = text.find(from);
  return at == std::string::npos ? "<line not found>" : text.replace(at, from.size(), to);
}

TEST(IniProfile, EditsKeepEncodingLineEndsAndEveryOtherLine) {
  for (const EncodingCase& c : kEncodings) {
    TestTempDir dir;
    const std::string path = dir.File("setting.ini");
    const std::string original = FixtureText(c.eol);
    TestTempDir::Write(path, Encode(original, c.encoding));

    // Three kinds of edit, one after the other on the same file: replace a value, add a key to an
    // existing section, add a new section.
    ASSERT_EQ(platform::IniWriteString(path, L"GENERAL", L"name", L"新的 value"), 0) << c.name;
    ASSERT_EQ(platform::IniWriteString(path, L"general", L"Added", L"1"), 0);
    ASSERT_EQ(platform::IniWriteString(path, L"New", L"Key", L"v"), 0);

    // The key keeps the spelling of the file, "Name", although the write said "name"; the blanks
    // around the old key and value go.
    std::string expected = ReplaceLine(original, "  Name = Orvane Client  ", "Name=新的 value");
    expected = ReplaceLine(expected, "Unicode=中文设置" + std::string(c.eol),
                           "Unicode=中文设置" + std::string(c.eol) + "Added=1" + c.eol);
    // A new section goes to the very end, with no blank line put before it.
    expected += std::string("[New]") + c.eol + "Key=v" + c.eol;
    // Decoding first lets the encoding and the text be compared apart, so a failure shows which of
    // the two changed.
    const platform::IniText stored = platform::DecodeIniBytes(TestTempDir::Read(path));
    EXPECT_EQ(stored.encoding, c.encoding) << c.name;
    EXPECT_EQ(stored.utf8, expected) << c.name;
    EXPECT_EQ(Read(path, L"General", L"Name"), L"新的 value") << c.name;
  }
}

TEST(IniProfile, SeveralKeysInOneWriteGiveTheBytesOfOneWriteEach) {
  // An existing key in either letter case, one added to the section, a new
  // section, and a key set twice (the last value holds).
  const platform::IniEntries entries = {
      {L"name", L"新的 value"}, {L"Added", L"1"}, {L"NAME", L"again"}, {L"Added", L"2"}, {L"Third", L""}};
  for (const EncodingCase& c : kEncodings) {
    TestTempDir dir;
    const std::string one_by_one = dir.File("one.ini");
    const std::string together = dir.File("all.ini");
    TestTempDir::Write(one_by_one, Encode(FixtureText(c.eol), c.encoding));
    TestTempDir::Write(together, Encode(FixtureText(c.eol), c.encoding));
    // The reference file is rewritten once for each entry, in list order. The single call must
    // give the same bytes, including for "name" followed by "NAME", where the later value wins and
    // no second line appears.
    for (const auto& [key, value] : entries) ASSERT_EQ(platform::IniWriteString(one_by_one, L"General", key, value), 0);
    ASSERT_EQ(platform::IniWriteStrings(together, L"General", entries), 0) << c.name;
    EXPECT_EQ(TestTempDir::Read(together), TestTempDir::Read(one_by_one)) << c.name;
  }
  // A missing file is made with the keys in order; an empty list still makes it.
  TestTempDir dir;
  ASSERT_EQ(platform::IniWriteStrings(dir.File("new.ini"), L"s", {{L"a", L"1"}, {L"b", L"2"}}), 0);
  // A new file is plain text with bare line feeds, since there is no earlier content whose style
  // could be kept.
  EXPECT_EQ(TestTempDir::Read(dir.File("new.ini")), "[s]\na=1\nb=2\n");
  // A file that cannot be read is not replaced.
  EXPECT_EQ(platform::IniWriteStrings(dir.path(), L"s", {{L"a", L"1"}}), -EISDIR);
}

TEST(IniProfile, WritesDropLineBreaksSoNoLineCanBeAdded) {
  TestTempDir dir;
  const std::string path = dir.File("a.ini");
  // Both the key and the value try to smuggle in a section header. Only the break characters are
  // dropped, so the pieces join into one line.
  ASSERT_EQ(platform::IniWriteString(path, L"s", L"k\r\n[evil]\nx", L"a\r\n[evil]\r\nx=1"), 0);
  EXPECT_EQ(TestTempDir::Read(path), "[s]\nk[evil]x=a[evil]x=1\n");
  EXPECT_EQ(Read(path, L"evil", L"x"), L"__ERROR__");
  // The first "=" ends the key, so the second one stays in the value.
  EXPECT_EQ(Read(path, L"s", L"k[evil]x"), L"a[evil]x=1");
}

TEST(IniProfile, EditsFilesWithoutFinalLineEndAndUnusualBytes) {
  TestTempDir dir;
  const std::string path = dir.File("a.ini");
  // Bytes that are not UTF-8 elsewhere in a plain file stay as they are.
  TestTempDir::Write(path, "junk=\xFF\xFE\x80\r\n[s]\r\nk=1");
  ASSERT_EQ(platform::IniWriteString(path, L"s", L"j", L"2"), 0);
  // The last line had no end, so one is added before the new key; otherwise the result would be
  // "k=1j=2". It is CRLF, like the rest of the file.
  EXPECT_EQ(TestTempDir::Read(path), "junk=\xFF\xFE\x80\r\n[s]\r\nk=1\r\nj=2\r\n");

  // An unpaired UTF-16 unit and an odd last byte survive an edit.
  const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("[\0s\0]\0\n\0\x00\xD8\n\0", 12) + "Z";
  // The input is 2 bytes of byte order mark, six 16-bit units (the section line, the lone 0xD800
  // and two line feeds) and the single byte "Z": 15 bytes.
  TestTempDir::Write(path, utf16);
  ASSERT_EQ(platform::IniWriteString(path, L"s", L"k", L"v"), 0);
  // The new line takes 8 bytes and goes before "Z", which belongs to no full unit. Placed after
  // it, each following unit would be shifted by one byte.
  EXPECT_EQ(TestTempDir::Read(path),
            utf16.substr(0, utf16.size() - 1) + std::string("k\0=\0v\0\n\0", 8) + "Z");
}

TEST(IniProfile, ReplacesTheFileKeepingItsModeAndWritesThroughLinks) {
  TestTempDir dir;
  const std::string target = dir.File("real.ini");
  const std::string link = dir.File("link.ini");
  TestTempDir::Write(target, "[s]\nk=old\n");
  // An unusual mode, so that a replacement file created with common default rights would be
  // noticed.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);

  ASSERT_EQ(platform::IniWriteString(link, L"s", L"k", L"new"), 0);
  struct stat st;
  // lstat looks at the link itself. Renaming a new file over the link's own path would have turned
  // it into a regular file and left real.ini old.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(TestTempDir::Read(target), "[s]\nk=new\n");
  // Nothing is left beside it.
  size_t entries = 0;
  // Only real.ini and link.ini may be there; a leftover temporary file would make it 3.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 2u);

  // A folder in the file's place is not replaced.
  EXPECT_NE(platform::IniWriteString(dir.path(), L"s", L"k", L"v"), 0);
}

// The child of the crash test: rewrites one big value for ever.
int RunWriter(const std::string& path) {
  // In UTF-16 each value takes 600,000 bytes, which gives the kill a fair chance to land inside a
  // write.
  const std::wstring a(300000, L'A'), b(300000, L'B');
  // The time limit ends the child by itself if the parent fails before killing it.
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; std::chrono::steady_clock::now() < stop; ++i) {
    // The values alternate, so each write really changes the file. A failed write ends the child
    // with a code of its own.
    if (platform::IniWriteString(path, L"data", L"Big", i % 2 ? a : b) != 0) return 2;
  }
  return 0;
}

TEST(IniProfile, AWriterKilledMidWriteLeavesTheOldOrTheNewFile) {
  TestTempDir dir;
  const std::string path = dir.File("setting.ini");
  const std::string head = "[keep]\r\nKeep=yes\r\n";
  TestTempDir::Write(path, Encode(head + "[data]\r\nBig=start\r\n", IniEncoding::kUtf16Le));
  // The fixed seed repeats the same delays in each run; they lie between 5 and 44 milliseconds.
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    // Starts this same program again; main sees the argument and runs the writer instead of the
    // tests.
    const int pid = platform::SpawnProcess({"/proc/self/exe", "--ini-writer", path});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    // SIGKILL can't be caught, so the child has no chance to finish or tidy up.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    // The child must be gone before the file is read, or the check could look at a file that is
    // still changing.
    ASSERT_EQ(platform::WaitProcess(pid, 10000, &status), 0);

    const platform::IniText text = platform::DecodeIniBytes(TestTempDir::Read(path));
    EXPECT_EQ(text.encoding, IniEncoding::kUtf16Le);
    EXPECT_EQ(text.utf8.substr(0, head.size()), head) << "round " << round;
    std::string_view big;
    ASSERT_TRUE(platform::IniFindValue(text.utf8, "data", "Big", &big)) << "round " << round;
    // The file is not reset between rounds. "start" is valid as long as no write has been
    // completed, and a mix of letters or a shorter value would mean a partly written file.
    EXPECT_TRUE(big == "start" || big == std::string(300000, 'A') || big == std::string(300000, 'B'))
        << "round " << round << ": a value of " << big.size() << " bytes";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the test framework starts, as the child must only write and never run the
  // tests, which would start further children.
  if (argc == 3 && std::string(argv[1]) == "--ini-writer") return RunWriter(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
