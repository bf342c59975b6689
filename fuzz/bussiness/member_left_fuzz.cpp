// Any uid and text through the member-left flag: never a fault; a text that
// is the uid's decimal form alone, or among commas, names it; a text that
// names it holds that decimal form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bussiness/background_thread_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  int32_t uid = 0;
  std::memcpy(&uid, data, 4);
  const uint8_t shape = data[4];
  const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);

  uiadaptor::MsgData m;
  m.msg_type = shape & 1 ? uiadaptor::MSG_TYPE_MEMBERS_LEFT : uiadaptor::MSG_TYPE_MEMBERS_JOINED;
  auto item = std::make_shared<uiadaptor::MessageContentBase>();
  item->text = text;
  m.contents.push_back(item);
  if (shape & 2) m.contents.push_back(item);  // more than one item: never named
  const bool named = bussiness::BackgroundThreadUtil::NamesOwnUid(m, uid);
  if (named && (m.msg_type != uiadaptor::MSG_TYPE_MEMBERS_LEFT || m.contents.size() != 1)) std::abort();
  if (named && text.find(std::to_string(uid)) == std::string::npos) std::abort();

  // The uid placed among the pieces is always found.
  m.contents = {item};
  m.msg_type = uiadaptor::MSG_TYPE_MEMBERS_LEFT;
  item->text = text.substr(0, text.find(',') == std::string::npos ? 0 : text.find(',')) + "," +
               std::to_string(uid) + ",";
  if (!bussiness::BackgroundThreadUtil::NamesOwnUid(m, uid)) std::abort();
  return 0;
}
