/*
 * Fetches temporary object-store credentials in one blocking request and copies them into the
 * caller's record. SyncSendMessage builds the request and waits, and FillReply converts the token
 * and stamps it with the local time.
 */
#include "protocol/handlers/message_hander_get_aliyun_oss_token_v1.h"

#include "common/time_text.h"
#include "protocol/handlers/request_without_text.h"
#include "wire/SessionMsg.pb.h"

namespace util {

int MessageHanderGetAliyunOssTokenV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int store_type,
                                                      int store_id, int /*unused*/,
                                                      uiadaptor::GetAliyunOssTokenRsp* out,
                                                      const std::vector<int>* more_store_ids) {
  im::GetOssTokenReq request;
  request.set_store_type(static_cast<uint32_t>(store_type));
  request.set_store_id(static_cast<uint32_t>(store_id));
  request.set_opt_type(7);
  if (more_store_ids) {
    // Extra ids travel in a list of their own beside store_id; a null or an empty vector sends the
    // same request, with no extra ids.
    for (int id : *more_store_ids) request.add_more_store_id(static_cast<uint32_t>(id));
  }
  im::GetOssTokenRsp reply;
  return RunRequestWithoutText(filter, kSend, uid, 0, &request, &reply, out, [&] { FillReply(reply, out); });
}

void MessageHanderGetAliyunOssTokenV1::FillReply(const im::GetOssTokenRsp& reply,
                                                 uiadaptor::GetAliyunOssTokenRsp* out) {
  // Absent, the token reads as empty texts and a lifetime of 0.
  const im::AliyunOssToken& token = reply.aliyun_oss_token();
  uiadaptor::OssTokenData& data = out->oss_token;
  data.accessKeyId = token.accesskeyid();
  data.accessKeySecret = token.accesskeysecret();
  data.securityToken = token.securitytoken();
  data.expire_seconds = token.expire_seconds();
  // The lifetime counts in seconds but this stamp in milliseconds, so scale before adding: a
  // lifetime of 3600 ends at fetch_time + 3600000. The stamp comes from this machine's clock, not
  // from the server.
  data.fetch_time = GetCurrentTimeMillis();
  // Copied only when sent, so that a missing time stamp leaves the record's own value in place.
  if (token.has_timestamp()) data.timestamp = token.timestamp();
}

}  // namespace util
