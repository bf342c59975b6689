// The object store's XML replies and the completion request body.
// Every reader takes untrusted bytes: it never throws, returns false for a
// body that is not the expected document, and bounds every number it reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// <Error><Code/><Message/></Error>; false when the body is no such document.
bool ParseOssError(std::string_view body, std::string* code, std::string* message);

// <InitiateMultipartUploadResult><UploadId/>; false without a non-empty id.
bool ParseInitiateMultipartUpload(std::string_view body, std::string* upload_id);

struct OssPart {
  int32_t number = 0;
  std::string etag;
  int64_t size = 0;
};

struct OssPartPage {
  std::vector<OssPart> parts;
  bool truncated = false;
  int32_t next_marker = 0;  // NextPartNumberMarker, 0 when absent
};

// <ListPartsResult>: the parts of one page. False for a malformed document,
// a part without a number in 1..10000, or a negative or non-decimal size.
bool ParseListParts(std::string_view body, OssPartPage* page);

// <CompleteMultipartUpload> with one <Part> (number, ETag) per entry, in order.
std::string BuildCompleteMultipartXml(const std::vector<OssPart>& parts);

// Whole decimal text in [0, max]; false otherwise.
bool ParseOssDecimal(const std::string& text, int64_t max, int64_t* value);

}  // namespace platform
