// The object store's XML replies come from the network: every reader must
// take any bytes without fault, and a part list it accepts must hold only
// part numbers in 1..10,000 and sizes that are not negative.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/oss/oss_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  std::string code, message, id;
  (void)platform::ParseOssError(body, &code, &message);
  (void)platform::ParseInitiateMultipartUpload(body, &id);
  platform::OssPartPage page;
  if (platform::ParseListParts(body, &page)) {
    for (const platform::OssPart& p : page.parts)
      if (p.number < 1 || p.number > 10000 || p.size < 0) std::abort();
    if (page.next_marker < 0 || page.next_marker > 10000) std::abort();
    // What was read goes back out as a completion body.
    (void)platform::BuildCompleteMultipartXml(page.parts);
  }
  return 0;
}
