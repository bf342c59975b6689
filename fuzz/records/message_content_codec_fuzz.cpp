// Any message type and any body through the reader and the title reader; what
// the reader gives must write and read back to as many items.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/message_content_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t type = 0;
  if (size >= 4) {
    std::memcpy(&type, data, 4);
    data += 4;
    size -= 4;
  }
  const std::string body(reinterpret_cast<const char*>(data), size);

  uiadaptor::MessageContentList items;
  ParseMessageContents(type, body, items);
  std::string title;
  (void)GetMessageTitle(body, title);

  std::string text;
  SerializeMessageContents(items, text);
  if (items.size() >= 2) {
    // Every item the reader makes is of a kind the writer knows.
    uiadaptor::MessageContentList again;
    ParseMessageContents(6, text, again);
    if (again.size() != items.size()) std::abort();
    for (size_t i = 0; i < items.size(); ++i) {
      if (again[i]->GetType() != items[i]->GetType()) std::abort();
    }
  }
  return 0;
}
