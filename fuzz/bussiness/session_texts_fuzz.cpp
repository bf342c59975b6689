// Any message type, session type, sender, text and member list through the
// texts shown for system messages and session summaries: never a fault, the
// caller's content item is never changed, and an unknown type is shown as
// text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "bussiness/cache_routines.h"

namespace {

bussiness::CacheRoutines& Cache() {
  static bussiness::CacheRoutines* cache = [] {
    auto* c = new bussiness::CacheRoutines(nullptr, nullptr);
    c->StoreUserShortInfoList(1, {{12, "张三", "", 0}, {34, "李四", "", 0}, {-7, "负", "", 0}, {0, "零", "", 0}});
    return c;
  }();
  return *cache;
}

int Type(uint8_t b) {
  static const int kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 20, 100, -1, 99999};
  return kTypes[b % (sizeof kTypes / sizeof kTypes[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int type = Type(data[0]);
  const int session_type = data[1] % 6;
  const int from = static_cast<int>(data[2] % 40) - 2;
  const bool with_item = data[3] & 1;
  const std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
  const size_t split = rest.find('\n');
  const std::string text = rest.substr(0, split);
  const std::string members = split == std::string::npos ? std::string() : rest.substr(split + 1);

  uiadaptor::MsgData message;
  message.msg_type = type;
  message.session_type = session_type;
  message.msg_from_uid = from;
  message.msg_body = text;
  std::shared_ptr<uiadaptor::MessageContentBase> item;
  if (with_item) {
    item = std::make_shared<uiadaptor::MessageContentBase>();
    item->text = text;
    message.contents.push_back(item);
  }
  Cache().FillSystemMessageText(message);
  if (item && item->text != text) std::abort();  // a copy is rewritten, never the shared item
  if (util::CheckMessageType(type) == 0 && message.msg_type != 1) std::abort();

  uiadaptor::SessionData session;
  session.session_type = session_type;
  session.message_type = type;
  session.latest_message_text = text;
  session.last_message_from_uid = from;
  for (size_t i = 0; i + 1 < members.size() && i < 64; i += 2) {
    session.muti_persion_session_uid_list.push_back(static_cast<int8_t>(members[i]) % 40);
  }
  if (!Cache().FillSessionDisplayData(session)) std::abort();
  return 0;
}
