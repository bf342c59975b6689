/*
 * Signs a user in and copies the reply into the caller's record. RunRequest does the exchange, and
 * FillLoginRecord copies the fields, either from its callback or afterwards for the code -1004.
 */
#include "protocol/handlers/message_hander_login_v1.h"

#include "wire/Login.pb.h"

namespace util {

namespace {

// A missing name, uid or upgrade bucket puts the server's text into m_rmsg; the other two buckets
// just keep their old value. Companies are appended, so filling the same record twice would list
// each company twice.
void FillLoginRecord(const im::LoginRsp& reply, uiadaptor::LoginRsp* out) {
  if (reply.has_name())
    out->name = reply.name();
  else
    out->m_rmsg = reply.ret_message();
  if (reply.has_uid())
    out->uid = reply.uid();
  else
    out->m_rmsg = reply.ret_message();
  for (const im::CompanyUserInfo& company : reply.companyuserinfo()) {
    uiadaptor::LogonCompanyData data;
    data.cid = company.cid();
    data.is_admin = company.is_admin();
    data.short_name = company.short_name();
    data.oa_url = company.oa_url();
    out->company_list.push_back(std::move(data));
  }
  if (reply.has_oss_file_bucket()) out->oss_file_bucket = reply.oss_file_bucket();
  if (reply.has_oss_session_bucket()) out->oss_session_bucket = reply.oss_session_bucket();
  if (reply.has_oss_upgrade_bucket())
    out->oss_upgrade_bucket = reply.oss_upgrade_bucket();
  else
    out->m_rmsg = reply.ret_message();
}

}  // namespace

int MessageHanderLoginV1::SyncSendMessage(const uiadaptor::ClientInfo& client, uiadaptor::LoginRsp* out,
                                          const std::string& user_name, const std::string& password,
                                          ChatMsgFilter* filter, bool relogin) {
  im::LoginReq request;
  request.set_username(user_name);
  request.set_password(password);
  if (relogin) {
    request.set_reconnect(1);
  } else {
    // Every field is set, so the three texts travel even when empty.
    im::ClientInfo* info = request.mutable_client_info();
    info->set_version(client.version);
    info->set_platform(client.platform);
    info->set_os_version(client.os_version);
    info->set_mobile_info(client.mobile_info);
    info->set_network_type(client.network_type);
  }
  im::LoginRsp reply;
  // The common steps copy the text of every non-zero code; -1004 is a
  // success, whose text is only taken where a field is missing.
  const std::string text_before = out->m_rmsg;
  const int result = RunRequest(filter, kSend, 1, 0, &request, &reply, out, [&] { FillLoginRecord(reply, out); });
  // A result of 0 does not mean code 0, so the code is tested apart. The old text goes back first,
  // because FillLoginRecord may then set it again for a missing field.
  if (result == 0 && out->m_rcode == kAlreadySignedIn) {
    out->m_rmsg = text_before;
    FillLoginRecord(reply, out);
  }
  // m_rcode keeps -1004 here, so callers have to accept it as well as 0.
  return result;
}

}  // namespace util
