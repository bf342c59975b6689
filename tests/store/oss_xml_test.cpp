// The readers of the store's XML replies take untrusted bytes.
#include <gtest/gtest.h>

#include "platform/oss/oss_http.h"
#include "platform/oss/oss_signer.h"
#include "platform/oss/oss_xml.h"

namespace {

TEST(OssXmlTest, PartListsAreReadAndBadOnesRefused) {
  platform::OssPartPage page;
  ASSERT_TRUE(platform::ParseListParts(
      "<?xml version=\"1.0\"?><ListPartsResult><IsTruncated>true</IsTruncated>"
      "<NextPartNumberMarker>2</NextPartNumberMarker>"
      "<Part><PartNumber>1</PartNumber><ETag>&quot;AB&quot;</ETag><Size>200000</Size></Part>"
      "<Part><PartNumber>2</PartNumber><ETag>\"CD\"</ETag><Size>5000000000</Size></Part></ListPartsResult>",
      &page));
  EXPECT_TRUE(page.truncated);
  EXPECT_EQ(page.next_marker, 2);
  ASSERT_EQ(page.parts.size(), 2u);
  // The &quot; entities are decoded, and the quotes stay because they are part of the ETag, just
  // as in the second part, which has them unescaped.
  EXPECT_EQ(page.parts[0].etag, "\"AB\"");
  EXPECT_EQ(page.parts[1].size, 5000000000);  // 64-bit sizes

  // Each body breaks one rule: it must be complete XML with the right root, part numbers run from
  // 1 to 10,000 (0 and 10,001 lie just outside), and sizes and markers must be plain numbers. The
  // twenty nines exceed the 64-bit maximum of about 9.2e18 and must be refused, not wrapped or
  // cut.
  const char* bad[] = {
      "",
      "<ListPartsResult>",
      "<Other/>",
      "<ListPartsResult><Part><PartNumber>0</PartNumber><Size>1</Size></Part></ListPartsResult>",
      "<ListPartsResult><Part><PartNumber>10001</PartNumber><Size>1</Size></Part></ListPartsResult>",
      "<ListPartsResult><Part><PartNumber>1</PartNumber><Size>-1</Size></Part></ListPartsResult>",
      "<ListPartsResult><Part><PartNumber>1</PartNumber><Size>99999999999999999999</Size></Part></ListPartsResult>",
      "<ListPartsResult><NextPartNumberMarker>x</NextPartNumberMarker></ListPartsResult>",
  };
  for (const char* body : bad) EXPECT_FALSE(platform::ParseListParts(body, &page)) << body;
}

TEST(OssXmlTest, ErrorsAndUploadIds) {
  std::string code, message, id;
  ASSERT_TRUE(platform::ParseOssError("<Error><Code>NoSuchUpload</Code><Message>gone</Message></Error>", &code,
                                      &message));
  EXPECT_EQ(code, "NoSuchUpload");
  EXPECT_EQ(message, "gone");
  EXPECT_FALSE(platform::ParseOssError("not xml", &code, &message));
  EXPECT_TRUE(platform::ParseInitiateMultipartUpload(
      "<InitiateMultipartUploadResult><UploadId>U1</UploadId></InitiateMultipartUploadResult>", &id));
  EXPECT_EQ(id, "U1");
  // The element is there but empty, which counts as a failure because later part requests could
  // not name their upload.
  EXPECT_FALSE(platform::ParseInitiateMultipartUpload(
      "<InitiateMultipartUploadResult><UploadId></UploadId></InitiateMultipartUploadResult>", &id));
  // The explicit length of 8 keeps the zero byte and what follows it. Without it the string would
  // end after "<a>".
  EXPECT_FALSE(platform::ParseInitiateMultipartUpload(std::string("<a>\0</a>", 8), &id));
  // A UTF-16 byte-order mark inside a reply made the loader read past the text.
  for (const char* bom : {"\xfe\xff", "\xff\xfe"}) {
    const std::string body = std::string("<InitiateMultipartUploadResult><UploadId>") + bom +
                             "U1</UploadId></InitiateMultipartUploadResult>";
    EXPECT_FALSE(platform::ParseInitiateMultipartUpload(body, &id));
    EXPECT_FALSE(platform::ParseOssError(std::string("\r\r<") + bom + "\n", &code, &message));
  }
  // The quotes and the ampersand have to be escaped, or an ETag could break the XML around it.
  const std::string xml = platform::BuildCompleteMultipartXml({{1, "\"A&B\"", 0}});
  EXPECT_NE(xml.find("<ETag>&quot;A&amp;B&quot;</ETag>"), std::string::npos);
}

TEST(OssSignerTest, ResourceAndStringToSign) {
  // Parameters are sorted by name, so partNumber comes before uploadId, and the key goes in
  // unencoded, unlike in the URL.
  EXPECT_EQ(platform::OssCanonicalResource("b", "a/../c d", {{"uploadId", "X"}, {"partNumber", "2"}}),
            "/b/a/../c d?partNumber=2&uploadId=X");
  EXPECT_EQ(platform::OssCanonicalResource("b", "k", {{"uploads", ""}}), "/b/k?uploads");
  EXPECT_EQ(platform::OssEncodeKey("a/../c d@+"), "a/../c%20d%40%2B");
  // The empty third line is the missing content type. The x-oss- headers are lower-cased, sorted
  // and trimmed, so " /b/s " becomes "/b/s", and Range is left out.
  EXPECT_EQ(platform::OssStringToSign("PUT",
                                      {{"Content-MD5", "M"}, {"Date", "D"}, {"X-OSS-Date", "D"},
                                       {"x-oss-copy-source", " /b/s "}, {"Range", "r"}},
                                      "/b/k"),
            "PUT\nM\n\nD\nx-oss-copy-source:/b/s\nx-oss-date:D\n/b/k");
}

}  // namespace

// Accepted names have 3 to 63 lower-case letters, digits or hyphens, with no hyphen at either end.
// Since the name can become part of the host, a dot would add a label and a colon a port, so both
// are refused.
TEST(OssBucketNameTest, OnlyTheStoresBucketNames) {
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {"orv-session-file", true}, {"abc", true},  {std::string(63, 'a'), true}, {"a1-2b", true},
      {"ab", false},              {"", false},    {std::string(64, 'a'), false}, {"-abc", false},
      {"abc-", false},            {"a.b.c", false}, {"Abc", false},             {"a@b.c#", false},
      {"a:443", false},           {"a b c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsOssBucketName(c.name), c.ok) << c.name;
}
