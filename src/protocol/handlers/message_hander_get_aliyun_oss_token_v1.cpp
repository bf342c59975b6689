#include "protocol/handlers/message_hander_get_aliyun_oss_token_v1.h"

#include "common/time_text.h"
#include "protocol/request_steps.h"
#include "wire/SessionMsg.pb.h"
#include "wire/ret_code.h"

namespace util {

int MessageHanderGetAliyunOssTokenV1::SyncSendMessage(ChatMsgFilter& filter, int uid, int store_type,
                                                      int store_id, int /*unused*/,
                                                      uiadaptor::GetAliyunOssTokenRsp& rsp,
                                                      const std::vector<int>* more_store_ids) {
  im::GetOssTokenReq request;
  request.set_store_type(static_cast<uint32_t>(store_type));
  request.set_store_id(static_cast<uint32_t>(store_id));
  request.set_opt_type(7);
  if (more_store_ids) {
    for (int id : *more_store_ids) request.add_more_store_id(static_cast<uint32_t>(id));
  }
  im::GetOssTokenRsp reply;
  const int result = SendRequest(filter, {kSendCmdId, static_cast<uint32_t>(uid), 0, true, 30, false},
                                 &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, rsp);
  return 0;
}

void MessageHanderGetAliyunOssTokenV1::ReadReply(const im::GetOssTokenRsp& reply,
                                                 uiadaptor::GetAliyunOssTokenRsp& rsp) {
  rsp.m_rcode = wire::RetCode(reply);
  if (rsp.m_rcode != 0) return;
  // Absent, the token reads as empty texts and a lifetime of 0.
  const im::AliyunOssToken& token = reply.aliyun_oss_token();
  uiadaptor::OssTokenData& out = rsp.oss_token;
  out.accessKeyId = token.accesskeyid();
  out.accessKeySecret = token.accesskeysecret();
  out.securityToken = token.securitytoken();
  out.expire_seconds = token.expire_seconds();
  out.fetch_time = GetCurrentTimeMillis();
  if (token.has_timestamp()) out.timestamp = token.timestamp();
}

}  // namespace util
