// The forwarding operations. Each logs its trace line and checks its parts;
// an operation whose business part is not part of the client yet answers as
// if the part were missing.
#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "uiadaptor/ui_adaptor.h"

namespace uiadaptor {
namespace {

// Runs as the first statement of the operations below, ahead of their readiness check, so a call
// that is then refused still leaves its line in the debug log.
void Trace(const char* name) { WriteLevelLog(LOG_LEVEL_DEBUG, "Interface: '%s' enter ", name); }

}  // namespace

#define ORV_NOT_YET(name, value) \
  Trace("uiadaptor::UIAdaptor::" name); \
  return value

int UIAdaptor::ChangeSessionMember(int uid, int session_id, int change_type, const std::vector<int>& uids,
                                   SessionMemberChgRsp& reply) {
  Trace("uiadaptor::UIAdaptor::ChangeSessionMember");
  // This check has to precede any use of the m_ptr_ members, which are dereferenced without a test
  // of their own. On kMissingParts the reply has not been touched, so the caller must not read
  // results from it.
  if (!IsReady()) return kMissingParts;
  return m_ptr_background_thread_util->ChangeSessionMember(uid, session_id, change_type, uids, reply);
}
int UIAdaptor::ChangeSessionName(int uid, int session_id, SessionNameChgRsp& reply, const std::string& name) {
  Trace("uiadaptor::UIAdaptor::ChangeSessionName");
  if (!IsReady()) return kMissingParts;
  // Refuses unusable input locally, before the business layer is called: session 0 with the name
  // "Team" gives -995, and so does session 12 with an empty name. A name made only of blanks is
  // not empty and passes. Because the readiness check comes first, kMissingParts wins over -995
  // when both apply.
  if (session_id <= 0 || name.empty()) return -995;
  return m_ptr_chat_message_routines->ChangeSessionName(uid, session_id, reply, name);
}
// The two unnamed parameters are ignored: zeros are forwarded in their place whatever the caller
// passes, so only the pinned state can be changed through this operation.
int UIAdaptor::ChangeSessionProperty(int uid, int session_id, int two_man_session_id, int, int, int pinned) {
  Trace("uiadaptor::UIAdaptor::ChangeSessionProperty");
  if (!IsReady()) return kMissingParts;
  // Folds the int into a strict 0 or 1, so 5 and -1 both become 1. The address of this local is
  // handed on below, so it is valid only until the forwarded call returns.
  const uint8_t flag = pinned != 0 ? 1 : 0;
  return m_ptr_background_thread_util->ChangeSessionProperty(uid, session_id, two_man_session_id, 0, 0, &flag);
}
int UIAdaptor::SendMessageToMutiPersonSession(int uid, int session_id, int msg_id, int unsent_seq,
                                              const MessageContentList& contents, MsgDataRsp& reply) {
  Trace("uiadaptor::UIAdaptor::SendMessageToMutiPersonSession");
  if (!IsReady()) return kMissingParts;
  // The ids go on unchecked and the result comes back unchanged, so the meaning of msg_id,
  // unsent_seq and the return codes is set by the business layer alone.
  return m_ptr_background_thread_util->SendMessageToMutiPersonSession(uid, session_id, msg_id, unsent_seq, contents,
                                                                      reply);
}
int UIAdaptor::SendMessageToUid(int uid, int peer_uid, int msg_id, int unsent_seq, const MessageContentList& contents,
                                MsgDataRsp& reply) {
  Trace("uiadaptor::UIAdaptor::SendMessageToUid");
  if (!IsReady()) return kMissingParts;
  // Same path as the session variant above, but the second argument is the peer's uid instead of a
  // session id. Both are plain ints, so the compiler will not catch a mix-up.
  return m_ptr_background_thread_util->SendMessageToUid(uid, peer_uid, msg_id, unsent_seq, contents, reply);
}
bool UIAdaptor::GetUserInfoFromDB(int uid, CompanyUserData& user) {
  Trace("uiadaptor::UIAdaptor::GetUserInfoFromDB");
  // The short circuit keeps m_ptr_cache from being used while the parts are missing. False
  // therefore covers two cases, no business layer and a failed lookup, and user should be read
  // only after true.
  return IsReady() && m_ptr_cache->FindUserByUid(uid, user);
}
bool UIAdaptor::GetUserInfoFromDBByCid(int uid, const std::vector<int>& cids, std::vector<CompanyUserData>& users) {
  Trace("uiadaptor::UIAdaptor::GetUserInfoFromDBByCid");
  return IsReady() && m_ptr_cache->GetUserInfoFromDBByCid(uid, cids, users);
}
int UIAdaptor::GetUserStatusFromNet(int uid, const std::vector<int>& cids, const std::vector<int>& uids,
                                    int64_t time_stamp, GetUserStatusRsp& reply) {
  Trace("uiadaptor::UIAdaptor::GetUserStatusFromNet");
  if (!IsReady()) return kMissingParts;
  // cids and uids have the same type and stand side by side, so swapping them would still compile;
  // keep the order company ids first, then user ids.
  return m_ptr_chat_message_routines->GetUserStatus(uid, cids, uids, time_stamp, reply);
}
int UIAdaptor::ReportUserStatus(int uid, int status, ChgClientStatusRsp& reply) {
  Trace("uiadaptor::UIAdaptor::ReportUserStatus");
  if (!IsReady()) return kMissingParts;
  return m_ptr_chat_message_routines->ReportUserStatus(uid, status, reply);
}
int UIAdaptor::UpdateUserInfo(int uid, const std::string* head_image, const std::string* name,
                              const std::string* mobile, const std::string* email, const std::string* personal_sig,
                              const std::string* position, const std::string* phone, const std::string* ext_phone,
                              const std::string* password, UpdateUserInfoRsp& reply) {
  Trace("uiadaptor::UIAdaptor::UpdateUserInfo");
  if (!IsReady()) return kMissingParts;
  // Nine neighbouring parameters share one pointer type, so they are assigned to fields by name
  // rather than passed on by position. The pointers go in as given, null ones included, and
  // nothing is dereferenced here.
  bussiness::ProfileTexts texts;
  texts.head_image = head_image;
  texts.name = name;
  texts.mobile = mobile;
  texts.email = email;
  texts.personal_sig = personal_sig;
  texts.position = position;
  texts.phone = phone;
  texts.ext_phone = ext_phone;
  texts.password = password;
  return m_ptr_background_thread_util->UpdateUserInfo(uid, texts, reply);
}
int UIAdaptor::GetOgnizationInfoFromNetByCidList(int uid, const std::vector<int>& cids,
                                                 GetOrganizationByCidListRsp& reply) {
  Trace("uiadaptor::UIAdaptor::GetOgnizationInfoFromNetByCidList");
  if (!IsReady()) return kMissingParts;
  // Folds every failure into 1, so a code such as -5 reaches the caller as 1. Callers can see 0, 1
  // or, from the check above, kMissingParts.
  return m_ptr_background_thread_util->GetOgnizationInfoFromNetByCidList(uid, cids, reply) == 0 ? 0 : 1;
}
void UIAdaptor::PostGetOgnizationInfoFromNetRequest() {
  Trace("uiadaptor::UIAdaptor::PostGetOgnizationInfoFromNetRequest");
  // With nothing to return, a request made before the parts are present is dropped, and only the
  // trace line shows that it was made.
  if (IsReady()) m_ptr_background_thread_util->PostRefreshOgranizationRequest();
}
int UIAdaptor::RemoveSessionHistoryMessage(int uid, int session_id, int two_man_session_id) {
  Trace("uiadaptor::UIAdaptor::RemoveSessionHistoryMessage");
  // Answers 0 here, not the kMissingParts used by most int operations of this file, so 0 alone
  // does not prove that any message was removed.
  if (!IsReady()) return 0;
  return m_ptr_background_thread_util->RemoveSessionHistoryMessage(uid, session_id, two_man_session_id);
}

std::string UIAdaptor::GetImageStorePath(int uid) {
  Trace("uiadaptor::UIAdaptor::GetImageStorePath");
  // An empty string means the parts are missing. Test for it before appending a file name, or the
  // result is a bare name relative to the working directory. The three path getters below follow
  // the same rule.
  return IsReady() ? m_ptr_background_thread_util->GetImageStorePath(uid) : std::string();
}
std::string UIAdaptor::GetUserHeadIconStorePath(int uid) {
  Trace("uiadaptor::UIAdaptor::GetUserHeadIconStorePath");
  return IsReady() ? m_ptr_background_thread_util->GetUserHeadIconStorePath(uid) : std::string();
}
std::string UIAdaptor::GetAppUpgradePath() {
  Trace("uiadaptor::UIAdaptor::GetAppUpgradePath");
  // Takes no uid, unlike the other path getters, so the path cannot depend on which user the
  // caller has in mind.
  return IsReady() ? m_ptr_background_thread_util->GetAppUpgradePath() : std::string();
}
std::string UIAdaptor::GetFilePath(int uid) {
  Trace("uiadaptor::UIAdaptor::GetFilePath");
  return IsReady() ? m_ptr_background_thread_util->GetFilePath(uid) : std::string();
}

bool UIAdaptor::AliyunDownloadFile(int store_type, int session_id, int two_man_session_id, int owner_uid,
                                   const std::string& file_name, std::string* local_full_path) {
  Trace("uiadaptor::UIAdaptor::AliyunDownloadFile");
  // Returns before local_full_path is passed on, so the string it points to keeps its old content.
  // The pointer itself is not checked for null here.
  if (!IsReady()) return false;
  return m_ptr_background_thread_util->AliyunDownloadFile(store_type, session_id, two_man_session_id, owner_uid,
                                                          file_name, local_full_path);
}
int UIAdaptor::SendFileToUidDirectly(int uid, int peer_uid, const std::string& file_url,
                                     const std::string& local_path) {
  Trace("uiadaptor::UIAdaptor::SendFileToUidDirectly");
  if (!IsReady()) return kMissingParts;
  // file_url comes before local_path here and in the other transfer operations; both are strings,
  // so a swap would compile.
  return m_ptr_background_thread_util->SendFileToUidDirectly(uid, peer_uid, file_url, local_path);
}
int UIAdaptor::GetFileFromUidDirectly(int uid, int sender_uid, const std::vector<HostAddressData>& addresses,
                                      int64_t file_size, const std::string& file_url, const std::string& local_path,
                                      const std::string& md5) {
  Trace("uiadaptor::UIAdaptor::GetFileFromUidDirectly");
  if (!IsReady()) return kMissingParts;
  return m_ptr_background_thread_util->GetFileFromUidDirectly(uid, sender_uid, addresses, file_size, file_url,
                                                              local_path, md5);
}
int UIAdaptor::SendFileThroughAliyun(int uid, int session_id, int two_man_session_id, int msg_id, int unsent_seq,
                                     const std::string& file_url, const std::string& local_path) {
  Trace("uiadaptor::UIAdaptor::SendFileThroughAliyun");
  if (!IsReady()) return kMissingParts;
  // The literal 0 takes the position in which GetFileThroughAliyun hands over file_size. Callers
  // of this operation have no parameter to set it.
  return m_ptr_background_thread_util->SendFileThroughAliyun(uid, session_id, two_man_session_id, msg_id, unsent_seq,
                                                             0, file_url, local_path);
}
int UIAdaptor::GetFileThroughAliyun(int uid, int session_id, int two_man_session_id, int msg_id, int unsent_seq,
                                    int64_t file_size, const std::string& file_url, const std::string& local_path) {
  Trace("uiadaptor::UIAdaptor::GetFileThroughAliyun");
  if (!IsReady()) return kMissingParts;
  return m_ptr_background_thread_util->GetFileThroughAliyun(uid, session_id, two_man_session_id, msg_id, unsent_seq,
                                                            file_size, file_url, local_path);
}
// The user's cancel: the transfer ends as stopped (-107), the peer of a
// direct transfer is told and the message is stored.
int UIAdaptor::CancelFileTransfer(int uid, const std::string& file_url) {
  Trace("uiadaptor::UIAdaptor::CancelFileTransfer");
  if (!IsReady()) return kMissingParts;
  // No session or message id is passed, so uid and file_url alone pick out the transfer to end.
  return m_ptr_background_thread_util->CancelFileTransfer(uid, -107, 1, 1, file_url);
}
int UIAdaptor::TurnSendFileDirectlyToThoughAliyun(int uid, const std::string& file_url) {
  Trace("uiadaptor::UIAdaptor::TurnSendFileDirectlyToThoughAliyun");
  if (!IsReady()) return kMissingParts;
  // Like the cancel above, this names the running transfer only by uid and file_url; the ids
  // needed for the other route are not asked of the caller.
  return m_ptr_background_thread_util->TurnSendFileDirectlyToThoughAliyun(uid, file_url);
}
int UIAdaptor::CheckUpgrade(int uid, int version, int client_cid, int user_cid, CheckUpgradeRsp& reply,
                            const std::string& version_name, const std::string& os_version) {
  Trace("uiadaptor::UIAdaptor::CheckUpgrade");
  if (!IsReady()) return kMissingParts;
  // The reply sits in the middle of the argument list, before the two strings. client_cid and
  // user_cid are neighbouring ints, so their order needs care.
  return m_ptr_chat_message_routines->CheckUpgrade(uid, version, client_cid, user_cid, reply, version_name,
                                                   os_version);
}
// 0 for a package complete and verified, 1 for any other end (also while the
// business layer is missing: nothing was downloaded).
int UIAdaptor::GetUpdatePackageThroughAliyun(int uid, const OssTokenData& token, const std::string& file_url,
                                             const std::string& md5) {
  Trace("uiadaptor::UIAdaptor::GetUpdatePackageThroughAliyun");
  if (!IsReady()) return 1;
  // Folds the result as the organization request does: 0 stays 0, and -107, for example, becomes
  // 1. Here the missing-parts case is 1 too, so callers only have to handle two values.
  return m_ptr_background_thread_util->GetUpdatePackageThroughAliyun(uid, token, file_url, md5) == 0 ? 0 : 1;
}
int UIAdaptor::SendVerifyCodeToMobile(int kind, VerifyCodeRsp& reply, const std::string& mobile) {
  Trace("uiadaptor::UIAdaptor::SendVerifyCodeToMobile");
  if (!IsReady()) return kMissingParts;
  // Needs no uid, since the mobile number identifies the person, but the business parts must still
  // be present.
  return m_ptr_chat_message_routines->SendVerifyCodeToMobile(kind, reply, mobile);
}
int UIAdaptor::CheckVerifyCode(int kind, VerifyCodeRsp& reply, const std::string& mobile, const std::string& code) {
  Trace("uiadaptor::UIAdaptor::CheckVerifyCode");
  if (!IsReady()) return kMissingParts;
  return m_ptr_chat_message_routines->CheckVerifyCode(kind, reply, mobile, code);
}

#undef ORV_NOT_YET

}  // namespace uiadaptor
