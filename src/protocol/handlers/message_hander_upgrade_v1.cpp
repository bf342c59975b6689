/*
 * Builds the upgrade check and copies its reply into the caller's record, either over a filter the
 * caller already has or over a connection opened for this one call. The second way only wraps the
 * first: it connects and passes the link's filter on, so both fill `out` by the same steps.
 */
#include "protocol/handlers/message_hander_upgrade_v1.h"

#include "protocol/short_connection.h"
#include "wire/Upgrade.pb.h"

namespace util {

int MessageHanderUpgradeV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int version, int client_cid,
                                            int user_cid, uiadaptor::CheckUpgradeRsp* out,
                                            const std::string& version_name, const std::string& os_version) {
  im::CheckUpgradeReq request;
  request.set_version(version);
  request.set_platform(0);
  request.set_client_cid(client_cid);
  request.set_user_cid(user_cid);
  request.set_version_name(version_name);
  request.set_os_version(os_version);
  // The field is signed while the header uid is unsigned; ids up to 2147483647 pass through the
  // cast unchanged.
  request.set_user_id(static_cast<int32_t>(uid));
  im::CheckUpgradeRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [&] {
    out->upgrade = reply.upgrade();
    out->force_upgrade = reply.force_upgrade();
    out->version = reply.version();
    // Texts are copied only when the reply carries them, so one that is left out keeps what the
    // caller's record held instead of turning empty.
    if (reply.has_version_name()) out->version_name = reply.version_name();
    if (reply.has_change_notes()) out->change_notes = reply.change_notes();
    if (reply.has_download_url()) out->download_url = reply.download_url();
    if (reply.has_file_md5()) out->file_md5 = reply.file_md5();
    if (reply.has_aliyun_oss_token()) {
      const im::AliyunOssToken& token = reply.aliyun_oss_token();
      out->oss_token.accessKeyId = token.accesskeyid();
      out->oss_token.accessKeySecret = token.accesskeysecret();
      out->oss_token.securityToken = token.securitytoken();
      out->oss_token.expire_seconds = token.expire_seconds();
    }
  });
}

int MessageHanderUpgradeV1::SyncSendOnShortConnection(const std::string& host, const std::string& port, uint32_t uid,
                                                      int version, int client_cid, int user_cid,
                                                      uiadaptor::CheckUpgradeRsp* out,
                                                      const std::string& version_name, const std::string& os_version,
                                                      double timeout_scale) {
  ShortConnection link(std::make_shared<MessageHanderUpgradeV1>(), timeout_scale);
  // A failed connect returns before any request is built, so `out` is left as it was.
  if (!link.Connect(host, port)) return kShortConnectionFailed;
  // `link` is a local that must outlive the blocking call, because the filter in use belongs to
  // it.
  return SyncSendMessage(link.Filter(), uid, version, client_cid, user_cid, out, version_name, os_version);
}

}  // namespace util
