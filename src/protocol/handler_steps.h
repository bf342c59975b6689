// The steps every command handler shares, written once. A handler file in
// handlers/ names its ids, builds its request or answer, and maps fields;
// everything else (time-outs from the command table, result codes, parsing,
// notification hand-over, acknowledgement numbering) happens here.
//
//   class MessageHanderKeepAliveV1 : public RequestHander<11, 12> {
//    public:
//     static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, uiadaptor::KeepAliveRsp* out) {
//       im::KeepAliveRsp reply;
//       return RunRequest(filter, 11, uid, 0, nullptr, &reply, out,
//                         [&] { out->interval = reply.interval(); });
//     }
//   };
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include <google/protobuf/message.h>

#include "common/log_manager.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/chat_msg_owner.h"
#include "protocol/command_table.h"
#include "protocol/message_hander_base.h"
#include "records/responses.h"
#include "wire/ret_code.h"

namespace util {

// A handler's two ids as constants.
template <uint16_t kSendId, uint16_t kRecvId>
class RequestHander : public MessageHanderBase {
 public:
  static constexpr uint16_t kSend = kSendId;
  static constexpr uint16_t kRecv = kRecvId;
  uint16_t GetSendCmdId() const override { return kSendId; }
  uint16_t GetRecvCmdId() const override { return kRecvId; }
};

// A push handler: holds the owner it hands its notifications to.
template <uint16_t kSendId, uint16_t kRecvId>
class PushHander : public RequestHander<kSendId, kRecvId> {
 public:
  explicit PushHander(ChatMsgOwner* owner) : owner_(owner) {}

 protected:
  ChatMsgOwner* owner_;
};

namespace detail {
template <class T, class = void>
struct HasRetCode : std::false_type {};
template <class T>
struct HasRetCode<T, std::void_t<decltype(std::declval<const T&>().has_ret_code())>> : std::true_type {};
template <class T, class = void>
struct HasRetMessage : std::false_type {};
template <class T>
struct HasRetMessage<T, std::void_t<decltype(std::declval<const T&>().ret_message())>> : std::true_type {};
}  // namespace detail

// Request function, common steps: send with the table's login check,
// time-out and resend flag; no reply leaves m_rcode alone, empties m_rmsg and
// returns the filter's code; a reply without ret_code gives -996; a non-zero
// ret_code is copied with ret_message; ret_code 0 runs `fill` (copy the
// reply's data). Replies that have no ret_code run `fill` whenever parsed.
template <class Reply, class Fill>
int RunRequest(ChatMsgFilter* filter, uint16_t send_id, uint32_t uid, uint32_t touid,
               const google::protobuf::Message* request, Reply* reply, uiadaptor::MessageResponseBase* record,
               Fill&& fill) {
  const RequestCommand* command = FindRequestCommand(send_id);
  if (!filter || !command) {
    WriteLevelLog(LOG_LEVEL_ERROR, "util::RunRequest: command %u is not in the table", unsigned(send_id));
    return kNoReply;
  }
  const int result = filter->SyncSendRecieve(send_id, uid, touid, request, reply, command->need_login,
                                             command->timeout_seconds, command->resend);
  if (result != 0) {
    record->m_rmsg.clear();
    return result;
  }
  if constexpr (detail::HasRetCode<Reply>::value) {
    if (!reply->has_ret_code()) {
      record->m_rmsg = "Response message has no code element";
      return kReplyNotParsed;
    }
    record->m_rcode = wire::RetCode(*reply);
    if (record->m_rcode != 0) {
      if constexpr (detail::HasRetMessage<Reply>::value) record->m_rmsg = reply->ret_message();
      return 0;
    }
  }
  std::forward<Fill>(fill)();
  return 0;
}

// Push handler, common steps: an empty body is ignored; a body that does
// not parse (or lacks a required field) is dropped unanswered; else `build`
// makes the notification (null drops the push), which gets the frame's uid
// as source and its seq, and goes to the owner. Always true: reading goes on.
template <class Push, class Build>
bool HandlePush(ChatMsgOwner* owner, const ChatMessagePtr& frame, Build&& build) {
  if (!frame || frame->bodylen == 0 || frame->BodySize() == 0) return true;
  Push push;
  if (!push.ParseFromArray(frame->Body(), static_cast<int>(frame->BodySize()))) {
    WriteLevelLog(LOG_LEVEL_WARNING, "util::HandlePush: push %u seq %u does not parse, dropped",
                  unsigned(frame->cmdid), unsigned(frame->seq));
    return true;
  }
  uiadaptor::NotificationPtr notification = std::forward<Build>(build)(push);
  if (!notification) return true;
  notification->source_id = static_cast<int>(frame->uid);
  notification->seq = static_cast<int>(frame->seq);
  if (owner) owner->ProcessMessageDataNotificationCallback(std::move(notification));
  return true;
}

// Answer function, common steps: the answer goes out under the push's own
// sequence number (also 0). 0 once queued, -995, or -997 without connection.
inline int SendAcknowledgement(ChatMsgFilter* filter, uint16_t send_id, uint32_t uid, uint32_t touid,
                               uint32_t push_seq, const google::protobuf::Message& answer) {
  if (!filter) return kNoReply;
  return filter->AsyncSend(send_id, uid, touid, &answer, push_seq);
}

// Result code 0 and "success", the default of every answer.
template <class Answer>
void SetSuccess(Answer* answer) {
  answer->set_ret_code(0);
  if constexpr (detail::HasRetMessage<Answer>::value) answer->set_ret_message("success");
}

}  // namespace util
