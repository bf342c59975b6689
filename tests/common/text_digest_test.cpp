// MD5 of texts and files, base64, UUID identifiers and the byte-sum check value.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "common/base64.h"
#include "common/byte_sum.h"
#include "common/md5_util.h"
#include "common/ov_utils.h"

namespace {

// Owns a fresh folder for one test and deletes it with its contents at the end. If the folder
// can't be made, path() is empty, and tests must check that before building file names from it.
class TempDir {
 public:
  TempDir() {
    // An empty TMPDIR is treated like an unset one; otherwise the folder would be created directly
    // under the root.
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/common_text_XXXXXX";
    // mkdtemp replaces the X characters inside the buffer it is given, so tmpl holds the real name
    // afterwards.
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    // With an error code, remove_all reports a failed deletion there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name, const std::string& content) const {
    const std::string p = path_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // With i * 131 alone the bytes would repeat every 256; the i / 7 term stretches that to 1792, so
  // a chunk read twice or out of order is more likely to change the digest. For i = 7 the sum is
  // 918, stored as 0x96.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

// Gives the reference digest by hashing everything in one call. The result is 16 raw bytes that
// may include NULs, hence the explicit length.
std::string OneShotMd5(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(md), n);
}

bool IsUuidText(const std::wstring& id, wchar_t version) {
  static const std::wregex form(L"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // Position 14 is the first digit of the third group, after 8 + 1 + 4 + 1 characters, and holds
  // the version. The match is tested first, so a shorter text is never indexed.
  return std::regex_match(id, form) && id[14] == version;
}

TEST(Md5, Rfc1321Suite) {
  // One object hashes all the texts in turn, so no state may carry over from one call to the next.
  const CMd5A md5;
  const struct {
    const char* text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5.GetMd5Hex(c.text), c.hex) << c.text;
  EXPECT_EQ(md5.GetMd5Hex(nullptr), "d41d8cd98f00b204e9800998ecf8427e");
}

// The expected values need the legacy page to be 936. ASCII has the same bytes in both encodings,
// so only the other texts show which one is hashed.
TEST(StringMd5, HashesTheLegacyCodePageBytes) {
  EXPECT_EQ(COvUtils::GetStringMd5(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
  // The 936 bytes D6 D0 CE C4, not the UTF-8 bytes: digests of existing accounts hold.
  EXPECT_EQ(COvUtils::GetStringMd5(L"\u4E2D\u6587"), L"bcce109775e8e1972e9f5fcda3e12895");
  EXPECT_NE(COvUtils::GetStringMd5(L"\u4E2D\u6587"), L"a7bac2239fcdcb3a067903d8077c4a07");
  // A character that 936 lacks is hashed as "?".
  EXPECT_EQ(COvUtils::GetStringMd5(L"a\U0001F600b"), L"0166d849f21a9d699d896ea2a79a375f");
  EXPECT_EQ(COvUtils::GetStringMd5(L""), L"d41d8cd98f00b204e9800998ecf8427e");
}

// Three bytes become four characters. "f" is 0x66, which splits into 011001 and 10 padded to
// 100000, that is 25 and 32, or "Zg", followed by two "=".
TEST(Base64, Rfc4648Vectors) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {{"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},   {"fooba", "Zm9vYmE="},  {"foobar", "Zm9vYmFy"},
               {std::string("\xFF\xFE\x00", 3), "//4A"}, {std::string("\0", 1), "AA=="}};
  for (const auto& c : cases) {
    std::string out = "previous";
    EXPECT_TRUE(util::Base64Encode(c.in, out));
    EXPECT_EQ(out, c.out);
  }
  std::string out = "previous";
  // Empty input is reported as false, yet the old output is still cleared, unlike the file digests
  // below, which leave theirs alone on failure.
  EXPECT_FALSE(util::Base64Encode("", out));
  EXPECT_EQ(out, "");
}

TEST(FileMd5, UnreadableFilesGive101AndLeaveTheOutput) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string missing = dir.path() + "/missing";
  // An empty file counts as unreadable although an empty text has a digest, so callers get no
  // digest for it.
  const std::string empty = dir.File("empty", "");
  for (const std::string& path : {missing, empty, dir.path()}) {
    std::string raw = "keep", b64 = "keep", hex = "keep";
    EXPECT_EQ(util::GetFileMd5Raw(path, raw), -101) << path;
    EXPECT_EQ(util::GetFileMd5Base64(path, b64), -101) << path;
    EXPECT_EQ(util::GetFileMd5Hex(path, hex), -101) << path;
    EXPECT_EQ(raw + b64 + hex, "keepkeepkeep");
  }
}

TEST(FileMd5, FifoFolderAndDeviceAreRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO without a writer would block an ordinary open for ever.
  for (const std::string& path : {fifo, dir.path(), std::string("/dev/null"), std::string("/dev/zero")}) {
    std::string raw = "keep", b64 = "keep", hex = "keep";
    EXPECT_EQ(util::GetFileMd5Raw(path, raw), util::kFileMd5Unreadable) << path;
    EXPECT_EQ(util::GetFileMd5Base64(path, b64), util::kFileMd5Unreadable) << path;
    EXPECT_EQ(util::GetFileMd5Hex(path, hex), util::kFileMd5Unreadable) << path;
    EXPECT_EQ(raw + b64 + hex, "keepkeepkeep");
  }
}

TEST(FileMd5, FileShorterThanItsSizeGives104) {
  // A sysfs attribute claims 4096 bytes and holds a few: the read comes back short.
  const std::string path = "/sys/devices/system/cpu/online";
  struct stat st;
  // The test only works if the file claims far more bytes than it holds, so it is skipped where
  // the path is missing or its reported size is small.
  if (stat(path.c_str(), &st) != 0 || st.st_size <= 64) GTEST_SKIP() << "no sysfs here";
  std::string hex = "keep";
  EXPECT_EQ(util::GetFileMd5Hex(path, hex), -104);
  EXPECT_EQ(hex, "keep");
}

TEST(FileMd5, ChunkBoundariesGiveTheDigestOfTheWholeFile) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The sizes put the end of the file just before, on and just after a chunk border, then in a
  // fourth, partly filled chunk.
  for (const size_t size : {size_t{1}, util::kFileMd5ChunkSize - 1, util::kFileMd5ChunkSize,
                            util::kFileMd5ChunkSize + 1, 3 * util::kFileMd5ChunkSize + 17}) {
    const std::string content = Pattern(size);
    const std::string path = dir.File("f" + std::to_string(size), content);
    const std::string expected = OneShotMd5(content);

    std::string raw = "old";
    ASSERT_EQ(util::GetFileMd5Raw(path, raw), 0);
    EXPECT_EQ(raw, expected) << size;

    // The hex variant appends to the text it is given, whereas the raw and base64 variants replace
    // it.
    std::string hex = "prefix:";
    ASSERT_EQ(util::GetFileMd5Hex(path, hex), 0);
    EXPECT_EQ(hex, "prefix:" + util::Md5BytesToHex(expected));

    std::string b64 = "old";
    ASSERT_EQ(util::GetFileMd5Base64(path, b64), 0);
    std::string want;
    ASSERT_TRUE(util::Base64Encode(expected, want));
    EXPECT_EQ(b64, want);
    // 16 bytes make five full groups of three and one byte more, so 6 * 4 = 24 characters, the
    // last two being padding.
    EXPECT_EQ(b64.size(), 24u);
    EXPECT_EQ(b64.substr(22), "==");
  }
}

TEST(CreateUuid, NameBasedIsStableVersion5AndRandomIsVersion4) {
  // The namespace is fixed for good: these texts must come out in every build.
  EXPECT_EQ(COvUtils::CreateUuid(L"report.docx", false), L"d5c8a350-c375-506a-8e9d-c8d1c98df665");
  EXPECT_EQ(COvUtils::CreateUuid(L"\u4E2D\u6587", false), L"2808285f-c2f7-5c65-8aa9-d094be8baeb0");
  EXPECT_TRUE(IsUuidText(COvUtils::CreateUuid(L"", false), L'5'));

  // The name plays no part in random mode: the same name twice must give different identifiers.
  const std::wstring a = COvUtils::CreateUuid(L"ignored", true);
  const std::wstring b = COvUtils::CreateUuid(L"ignored", true);
  EXPECT_TRUE(IsUuidText(a, L'4')) << std::string(a.begin(), a.end());
  EXPECT_NE(a, b);
}

// The identifier is built from the path, the size and the last-write time. Each step below changes
// one of them and compares with the result just before, so a failure points to the input that was
// ignored.
TEST(FileUuid, FollowsThePathAndTheFileState) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::wstring id = L"untouched";
  const std::string missing = dir.path() + "/missing.png";
  EXPECT_FALSE(COvUtils::GetFileUuid(std::wstring(missing.begin(), missing.end()), id));
  EXPECT_FALSE(COvUtils::GetFileUuid(L"", id));
  EXPECT_EQ(id, L"untouched");

  const std::string path = dir.File("a.png", "12345");
  // Widening byte by byte is right only for ASCII paths.
  const std::wstring wpath(path.begin(), path.end());
  std::wstring first, again;
  ASSERT_TRUE(COvUtils::GetFileUuid(wpath, first));
  ASSERT_TRUE(COvUtils::GetFileUuid(wpath, again));
  EXPECT_TRUE(IsUuidText(first, L'5'));
  EXPECT_EQ(first, again);

  // A new last-write time changes the identifier.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  // UTIME_OMIT leaves the access time alone, so only the last-write time moves, to a fixed value
  // that can be set again later.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  std::wstring touched;
  ASSERT_TRUE(COvUtils::GetFileUuid(wpath, touched));
  EXPECT_NE(touched, first);

  // So does a new size at the same last-write time.
  ASSERT_EQ(truncate(path.c_str(), 3), 0);
  // Truncating also updates the last-write time. Without setting it back, the new identifier could
  // come from the time instead of the size.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  std::wstring resized;
  ASSERT_TRUE(COvUtils::GetFileUuid(wpath, resized));
  EXPECT_NE(resized, touched);

  // And another path to the same file.
  const std::string other = dir.path() + "/b.png";
  // A rename keeps size and last-write time, which leaves the path as the only difference.
  ASSERT_EQ(rename(path.c_str(), other.c_str()), 0);
  std::wstring moved;
  ASSERT_TRUE(COvUtils::GetFileUuid(std::wstring(other.begin(), other.end()), moved));
  EXPECT_NE(moved, resized);
}

// The word-at-a-time sum against the plain byte loop: lengths around the word
// size and the 128-word rounds, all bytes 0xFF (the largest lane sums), and
// unaligned starts.
TEST(ByteSum, MatchesTheSumOfEveryByteModulo256) {
  // The buffer has to cover the largest start plus the largest length, 5 + 199990 = 199995 bytes.
  std::string bytes(200003, '\xFF');
  for (size_t i = 0; i < bytes.size(); i += 3) bytes[i] = static_cast<char>(i * 7919 % 251);
  const std::string all_ff(200000, '\xFF');
  const std::string* inputs[] = {&bytes, &all_ff};
  for (const std::string* data : inputs) {
    for (size_t start : {0, 1, 5}) {
      // 199990 is 195 rounds of 1024 bytes, then 38 whole words and 6 single bytes, so one length
      // runs through every stage.
      for (size_t length : {0, 1, 7, 8, 9, 1023, 1024, 1025, 2047, 2048, 2049, 199990}) {
        unsigned plain = 0;
        // The cast makes 0xFF count as 255 even where char is signed. The largest total, 199990 *
        // 255, fits in 32 bits, so one reduction at the end is enough; nine bytes of 0xFF give
        // 2295 % 256 = 247.
        for (size_t i = 0; i < length; ++i) plain += static_cast<unsigned char>((*data)[start + i]);
        EXPECT_EQ(util::ByteSumModulo256(data->data() + start, length), plain % 256)
            << "start " << start << " length " << length;
      }
    }
  }
}

}  // namespace
