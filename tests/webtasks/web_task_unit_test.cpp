// The web tasks' readers and checks of page input, the info file, the upload's
// header lines and the credential origins, in process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../platform/test_temp_dir.h"
#include "platform/codepage/code_page.h"
#include "uiadaptor/web_command_bodies.h"
#include "uiadaptor/web_log_text.h"
#include "webbridge/bridge_server.h"
#include "uiadaptor/web_edit_file_info.h"
#include "uiadaptor/web_reply.h"
#include "uiadaptor/web_transfer.h"

namespace {

using namespace uiadaptor;

TEST(WebHexText, EvenRunsOfHexDigitsUpTo4096) {
  std::string bytes;
  // Upper and lower case digits mix here: sixteen digits give eight bytes, 1B 51 41, the text 0.00
  // and 0D.
  ASSERT_TRUE(HexToBytes("1B5141302e30300d", &bytes));
  // The literal is split after \x41 because a hex escape takes every hex digit that follows and
  // would swallow the 0 of 0.00.
  EXPECT_EQ(bytes, std::string("\x1b\x51\x41" "0.00\x0d"));
  EXPECT_TRUE(HexToBytes("", &bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_TRUE(HexToBytes(std::string(4096, 'f'), &bytes));
  EXPECT_EQ(bytes.size(), 2048u);
  // 4098 digits are an even run, so only the length limit can refuse them. The two NUL characters
  // need an explicit length; without it the string would be empty, and empty input is accepted.
  for (const std::string& bad : {std::string("1B7"), std::string(4098, '0'), std::string("zz"), std::string("0x"),
                                std::string("1 "), std::string("\0\0", 2)})
    EXPECT_FALSE(HexToBytes(bad, &bytes)) << bad;
}

// The reader takes cid as text or as a number, reports through has_size whether filesize was
// there, and returns false as soon as a member has the wrong type.
TEST(WebDocumentBody, ReadsWhatIsPresentAndAbandonsWhatCannotBeRead) {
  WebRequest r;
  bool has_size = false;
  // The comment before the closing brace is part of the input: the reader has to tolerate it.
  ASSERT_TRUE(ReadDocumentBody(R"({"cid":"123","filesize":5,"filename":"a.txt","uri":"https://x/a",
      "uploaduri":"https://x/u","mergeOriginalRootPath":"o","mergeRootPath":"m","relativePathName":"r",
      "fileMd5":"abc","user":"u","pwd":"p" /* a comment */})",
                               &r, &has_size));
  EXPECT_TRUE(has_size);
  EXPECT_EQ(r.cid, 123);
  EXPECT_EQ(r.cid_text, "123");
  EXPECT_EQ(r.file_size, 5);
  EXPECT_EQ(r.file_name, "a.txt");
  EXPECT_EQ(r.upload_uri, "https://x/u");
  EXPECT_EQ(r.merge_root_path, "m");
  EXPECT_EQ(r.file_md5, "abc");
  EXPECT_EQ(r.pwd, "p");

  WebRequest n;
  ASSERT_TRUE(ReadDocumentBody(R"({"cid":123,"fileMd5":"abc"})", &n, &has_size));
  // has_size is still true from the first body, so this also shows that the reader writes the flag
  // when filesize is missing.
  EXPECT_FALSE(has_size);
  EXPECT_EQ(n.cid_text, "123");

  // Besides text that is no JSON object, these are a missing cid, a cid that is not a whole number
  // (x, 12a, 1.5) or exceeds 32 bits (99999999999), a filesize given as text or as a fraction, and
  // names or addresses that are not strings.
  for (const char* body : {"", "not json", "null", "[1]", "5", R"({"fileMd5":"a","filesize":1})",
                           R"({"cid":"x","filesize":1})", R"({"cid":"12a"})", R"({"cid":1.5})",
                           R"({"cid":"99999999999"})", R"({"cid":"1","filesize":"5"})",
                           R"({"cid":"1","filesize":1.5})", R"({"cid":"1","filename":{}})",
                           R"({"cid":"1","uri":[]})"}) {
    WebRequest x;
    EXPECT_FALSE(ReadDocumentBody(body, &x, &has_size)) << body;
  }
}

TEST(WebBodies, DeepNestingIsRefusedWithoutAnException) {
  // JsonCpp's reader throws when nesting passes its stack limit, 1000 by default. With 5000 levels
  // the failure has to come back as a plain false or kDrop, not as an exception.
  const std::string deep = "{\"cid\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  WebRequest r;
  bool has_size = false;
  EXPECT_FALSE(ReadDocumentBody(deep, &r, &has_size));
  ReceiptBody b;
  EXPECT_FALSE(ReadReceiptBody(deep, &b));
  // Command 20 resets on an ordinary object or array, so kDrop here comes from the failed parse.
  EXPECT_EQ(ReadDisplayCommand(20, deep).kind, DisplayCommand::kDrop);
  EXPECT_NO_THROW((void)LoggableBody(deep));
  // The bridge's envelope reader drops it too (a page cannot end the client this way).
  Websocket::BridgeServer server{Websocket::BridgeOptions()};
  EXPECT_NO_THROW(server.recv_msg(std::string(5000, '[') + std::string(5000, ']'), 123));
}

TEST(WebReceiptBody, LinesBelowTheCountInOrderAndCountsOutOfRangeReadNoLines) {
  ReceiptBody b;
  // With count 3 the reader looks at line0 to line2. line1 is missing and is skipped without
  // leaving an empty entry, and line3 lies beyond the count, which leaves A and C.
  ASSERT_TRUE(ReadReceiptBody(R"({"cid":"7","filename":"f","count":3,"line2":"C","line0":"A","line3":"D"})", &b));
  EXPECT_EQ(b.cid, 7);
  EXPECT_EQ(b.count, 3);
  EXPECT_EQ(b.lines, (std::vector<std::string>{"A", "C"}));
  // b still holds the previous receipt, so the zero count and the empty list show that a read
  // replaces old values.
  ASSERT_TRUE(ReadReceiptBody(R"({"cid":"7"})", &b));
  EXPECT_EQ(b.count, 0);
  EXPECT_TRUE(b.lines.empty());
  // A count out of range does not reject the receipt; it only keeps the lines from being read,
  // even though line0 is present.
  ASSERT_TRUE(ReadReceiptBody(R"({"cid":"7","count":10001,"line0":"A"})", &b));
  EXPECT_TRUE(b.lines.empty());
  for (const char* body : {"null", R"({"count":1})", R"({"cid":"7","count":"2"})", R"({"cid":"7","count":1,"line0":{}})"})
    EXPECT_FALSE(ReadReceiptBody(body, &b)) << body;
}

// A member of the wrong type drops the command, a missing one queues it, and a value with no
// effect yields kNothing. Command 20 needs no member: an object or an array resets, while null or
// empty text is dropped.
TEST(WebDisplayCommand, MembersDecideBetweenDoingQueueingAndDropping) {
  // For 18, mode 3 lights a lamp while 0 and 5 do nothing. For 19, the amount must be above zero,
  // and 1e300 is far beyond the largest float (about 3.4e38), so it also does nothing.
  const struct {
    int cmdid;
    const char* body;
    DisplayCommand::Kind kind;
  } cases[] = {
      {18, R"({"mode":3})", DisplayCommand::kLamp},      {18, R"({"mode":5})", DisplayCommand::kNothing},
      {18, R"({"mode":0})", DisplayCommand::kNothing},   {18, R"({"mode":"3"})", DisplayCommand::kDrop},
      {18, R"({})", DisplayCommand::kQueue},             {18, "null", DisplayCommand::kDrop},
      {18, "", DisplayCommand::kDrop},                   {18, "[]", DisplayCommand::kDrop},
      {19, R"({"num":12.5})", DisplayCommand::kAmount},  {19, R"({"num":0})", DisplayCommand::kNothing},
      {19, R"({"num":-1})", DisplayCommand::kNothing},   {19, R"({"num":1e300})", DisplayCommand::kNothing},
      {19, R"({"num":"1"})", DisplayCommand::kDrop},     {19, R"({"cid":"1"})", DisplayCommand::kQueue},
      {20, "{}", DisplayCommand::kReset},                {20, "[]", DisplayCommand::kReset},
      {20, "null", DisplayCommand::kDrop},               {20, "", DisplayCommand::kDrop},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadDisplayCommand(c.cmdid, c.body).kind, c.kind) << c.cmdid << " " << c.body;
  // Floats of this size are 0.125 apart, so 1234567.89 is held as 1234567.875; the comparison has
  // to be made in float.
  EXPECT_FLOAT_EQ(ReadDisplayCommand(19, R"({"num":1234567.89})").amount, 1234567.89f);
}

TEST(WebPageNames, KeysAndFileNamesStayInsideTheirFolder) {
  // The last key has 64 characters, the longest length accepted here; the 65 letters below are
  // refused.
  for (const char* key : {"abc", "A1b2", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})
    EXPECT_TRUE(IsSafeDocumentKey(key)) << key;
  // Separators and dots are refused because the key becomes part of a path. The NUL case passes
  // its length explicitly, since a plain literal would end at "a".
  for (const std::string& key : {std::string(""), std::string("../a"), std::string("a/b"), std::string("a.b"),
                                std::string(65, 'a'), std::string("a\0b", 3), std::string("ä")})
    EXPECT_FALSE(IsSafeDocumentKey(key)) << key;
  // Only the part after the last slash or backslash is kept, so ../../x.txt becomes x.txt. A name
  // is refused when that part is empty, "." or "..", or when it contains a NUL.
  const struct {
    std::string name;
    const char* local;  // nullptr: refused
  } names[] = {
      {"a.txt", "a.txt"},         {"../../x.txt", "x.txt"}, {"..\\..\\y.doc", "y.doc"}, {"报告.docx", "报告.docx"},
      {"", nullptr},              {".", nullptr},           {"..", nullptr},            {"a/", nullptr},
      {"a/..", nullptr},          {std::string("a\0.txt", 6), nullptr},
  };
  for (const auto& n : names) {
    std::string local;
    const bool ok = MakeDocumentFileName(n.name, &local);
    EXPECT_EQ(ok, n.local != nullptr) << n.name;
    if (ok && n.local) {
      EXPECT_EQ(local, n.local);
    }
  }
  // Spaces and colons are ordinary characters in a header value; CR, LF and NUL are refused
  // because they could end the line and begin another header.
  EXPECT_TRUE(IsSafeHeaderValue("a path/with: colon"));
  for (const std::string& v : {std::string("m\r\nX: y"), std::string("a\n"), std::string("a\rb"), std::string("\0", 1)})
    EXPECT_FALSE(IsSafeHeaderValue(v));
}

TEST(WebEditFileInfo, KeysRoundTripWithTheLocalNameInTheLegacyCodePage) {
  TestTempDir dir;
  WebRequest r;
  r.cid_text = "123";
  r.file_size = 6;
  r.last_write_time = 1480000000;
  r.file_name = "合计.txt";
  r.local_file_name = "合计.txt";
  r.upload_uri = "https://oa/u?x=1";
  r.merge_original_root_path = "o";
  r.merge_root_path = "m";
  r.relative_path_name = "r/p";
  r.file_md5 = "abc";
  r.download_uri = "https://oa/d?password=secret";
  const std::string path = dir.File("file_info.ini");
  ASSERT_EQ(WriteWebEditFileInfo(path, r), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The info file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = TestTempDir::Read(path);
  // Neither the key nor the value of the download address may reach the disk, because its query
  // can carry a password.
  EXPECT_EQ(text.find("download_uri"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  // BA CF BC C6 is the GBK form of the two characters that the source holds as UTF-8.
  EXPECT_NE(text.find("gbk_file_name=\xBA\xCF\xBC\xC6.txt"), std::string::npos) << text;
  // file_name= is also the tail of gbk_file_name=, but the bytes after that key are GBK, so only
  // the UTF-8 line can match.
  EXPECT_NE(text.find("file_name=合计.txt"), std::string::npos);
  const char* order[] = {"[secion]", "cid=", "file_size=", "last_write_time=", "file_name=", "gbk_file_name=",
                         "upload_uri=", "mergeOriginalRootPath=", "mergeRootPath=", "upload_relativePathName=",
                         "file_md5="};
  size_t at = 0;
  for (const char* key : order) {
    // Each search starts at the previous hit, so a key that stands earlier in the file than its
    // predecessor is not found and the order is checked as well.
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  WebRequest back;
  ASSERT_TRUE(ReadWebEditFileInfo(path, &back));
  // Only cid_text was set before writing; the reader fills the numeric cid from the stored text.
  EXPECT_EQ(back.cid, 123);
  EXPECT_EQ(back.file_size, 6);
  EXPECT_EQ(back.last_write_time, 1480000000);
  EXPECT_EQ(back.local_file_name, "合计.txt");
  EXPECT_EQ(back.relative_path_name, "r/p");
  EXPECT_EQ(back.download_uri, "");
  EXPECT_FALSE(ReadWebEditFileInfo(dir.File("none.ini"), &back));
}

TEST(WebUploadHeaders, LinesInTheirOrderCredentialsOnlyWhenGivenAndNoInjection) {
  WebRequest r;
  r.file_size = 11;
  r.cid_text = "123";
  r.merge_original_root_path = "o";
  r.merge_root_path = "m";
  r.relative_path_name = "r";
  const std::string user = "13800000001", password = "digest";
  std::vector<std::string> lines;
  // Credentials are passed as pointers, and null leaves their lines out altogether.
  ASSERT_TRUE(BuildUploadHeaders(r, &user, &password, &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Content-Type: multipart/form-data", "Content-Length:11", "filesize:11", "cid:123",
                       "user:13800000001", "password:digest", "mergeOriginalRootPath:o", "mergeRootPath:m",
                       "relativePathName:r",
                       "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/46.0.2490.86 Safari/537.36"}));
  lines.clear();
  ASSERT_TRUE(BuildUploadHeaders(r, nullptr, nullptr, &lines));
  for (const std::string& line : lines) {
    // rfind with position 0 can match only at the start of the line, so this tests for a prefix.
    EXPECT_NE(line.rfind("user:", 0), 0u);
    EXPECT_NE(line.rfind("password:", 0), 0u);
  }
  lines.clear();
  // Written as it is, this value would end its line and add a header X; the whole build fails and
  // leaves no partial list.
  r.merge_root_path = "m\r\nX: y";
  EXPECT_FALSE(BuildUploadHeaders(r, &user, &password, &lines));
  EXPECT_TRUE(lines.empty());
  // This value has no line break, so its length alone causes the refusal.
  r.merge_root_path = std::string(5000, 'm');
  EXPECT_FALSE(BuildUploadHeaders(r, &user, &password, &lines));
}

TEST(WebCredentialOrigins, OnlyTheOaOriginItsHttpsFormAndListedOrigins) {
  // Scheme and host are lowered and path, query and fragment are cut off. The port is always
  // written out in these results, 443 for https and 80 for http, so that origins compare as plain
  // text.
  EXPECT_EQ(UrlOrigin("HTTPS://OA.Example:443/a?b#c"), "https://oa.example:443");
  EXPECT_EQ(UrlOrigin("http://oa.example/a"), "http://oa.example:80");
  EXPECT_EQ(UrlOrigin("file:///etc/passwd"), "");
  EXPECT_EQ(UrlOrigin("ftp://oa.example/a"), "");
  EXPECT_EQ(UrlOrigin("/relative"), "");
  const std::vector<std::string> extra = {"https://docs.example:8443"};
  const struct {
    const char* url;
    const char* oa;
    bool trusted;
  } cases[] = {
      {"https://oa.example/d?id=1", "https://oa.example", true},
      {"https://oa.example:443/d", "https://oa.example/portal", true},
      {"https://oa.example.evil/d", "https://oa.example", false},
      {"https://evil.example/d", "https://oa.example", false},
      {"https://user@evil.example/d", "https://oa.example", false},
      {"https://oa.example@evil.example/d", "https://oa.example", false},
      {"http://oa.example:8080/d", "http://oa.example:8080", true},
      {"https://oa.example:8080/d", "http://oa.example:8080", true},
      {"https://oa.example/d", "http://oa.example:8080", true},
      {"http://oa.example/d", "https://oa.example", false},
      {"https://oa.example:9999/d", "http://oa.example:8080", false},
      {"https://docs.example:8443/x", "https://oa.example", true},
      {"https://docs.example/x", "https://oa.example", false},
      {"file:///etc/passwd", "https://oa.example", false},
      {"https://oa.example/d", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCredentialOrigin(c.url, c.oa, extra), c.trusted) << c.url << " / " << c.oa;
}

}  // namespace
