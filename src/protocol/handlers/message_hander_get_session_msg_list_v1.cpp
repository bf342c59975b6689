/*
 * Loads one page of a session's messages in one blocking request. FillReply converts the elements
 * in order and then judges from the page's size whether older messages may remain.
 */
#include "protocol/handlers/message_hander_get_session_msg_list_v1.h"

#include "protocol/handlers/message_records.h"
#include "wire/SessionMsg.pb.h"

namespace util {

int MessageHanderGetSessionMsgListV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id,
                                                      int first_msg_id, int msg_count, int /*unused*/,
                                                      int session_type, uiadaptor::GetSessionMsgListRsp* out) {
  im::GetSessionMsgListReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_msg_id_begin(static_cast<uint32_t>(first_msg_id));
  request.set_msg_cnt(static_cast<uint32_t>(msg_count));
  request.set_msg_sort_type(1);
  request.set_session_type(static_cast<uint32_t>(session_type));
  im::GetSessionMsgListRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out,
                    [&] { FillReply(reply, static_cast<uint32_t>(msg_count), out); });
}

void MessageHanderGetSessionMsgListV1::FillReply(const im::GetSessionMsgListRsp& reply, uint32_t msg_count,
                                                 uiadaptor::GetSessionMsgListRsp* out) {
  for (const im::MsgData& element : reply.msg_list()) {
    uiadaptor::MsgData message;
    // An element without an id is still appended, as a default record, and so counts towards the
    // page size below.
    if (element.has_msg_id()) FillReceivedMsgData(element, false, message);
    out->m_msg_list.push_back(std::move(message));
  }
  // With msg_count 20, 20 records set the mark and 19 do not. The empty check matters for
  // msg_count 0, where the size test alone would pass and back() would be called on an empty list.
  if (!out->m_msg_list.empty() && out->m_msg_list.size() >= msg_count) {
    out->m_msg_list.back().msg_may_has_miss_msg_before = true;
  }
}

}  // namespace util
