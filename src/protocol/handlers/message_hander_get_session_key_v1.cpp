/*
 * Asks for the connection's session key and tells three outcomes apart: a failed request, a reply
 * without a key, and a key copied to the caller.
 */
#include "protocol/handlers/message_hander_get_session_key_v1.h"

#include "wire/GetSessionKey.pb.h"

namespace util {

int MessageHanderGetSessionKeyV1::SyncSendMessage(ChatMsgFilter* filter, std::string* key, std::string* error) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "MessageHanderGetSessionKeyV1 begin >>>>>>>>>>>>>>>>>>>>>>>>>");
  WriteLevelLog(LOG_LEVEL_DEBUG, "ChatMsgFilter::SyncSendRecieve begin >>>>>>>>>>>>>>>>>>>>>>>>>");
  im::GetSessionKeyRsp reply;
  uiadaptor::MessageResponseBase record;
  // Set inside the fill step and read after RunRequest returns; it stays false if that step never
  // runs.
  bool has_key = false;
  const int result = RunRequest(filter, kSend, 1, 0, nullptr, &reply, &record, [&] {
    has_key = reply.has_sessionkey();
    // A byte string: assigned whole, never cut at a zero byte.
    if (has_key) key->assign(reply.sessionkey().data(), reply.sessionkey().size());
  });
  WriteLevelLog(LOG_LEVEL_DEBUG, "ChatMsgFilter::SyncSendRecieve end <<<<<<<<<<<<<<<<<<<<<<<<<<<<<< ");
  // A failed request clears the error text, so a non-empty text points to the missing key and not
  // to the transport.
  if (result != 0) {
    error->clear();
    return result;
  }
  if (!has_key) {
    *error = "Response message has no sessionkey element";
    return kReplyNotParsed;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "MessageHanderGetSessionKeyV1 end <<<<<<<<<<<<<<<<<<<<<<<<<<<<<< ");
  return 0;
}

}  // namespace util
