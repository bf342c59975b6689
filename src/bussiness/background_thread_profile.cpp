// The own profile: the head image's upload to the file-server bucket and the
// profile change, the server first, then the company-user records and the UI
// side (or, for a new password, the saved digest).
#include <memory>
#include <set>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "common/safe_file_name.h"
#include "records/msg_data.h"
#include "store/aliyun_oss_util.h"

namespace bussiness {

namespace {

constexpr int kHeadImageUploading = util::kUploadParts;  // 15: the head image's upload runs
constexpr char kUploadFailedText[] = "aliyun upload file to oss failed.";

}  // namespace

bool BackgroundThreadUtil::AliyunUploadHeadImage(int uid, const std::string& file_name) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::AliyunUploadHeadImage";
  // The name becomes a path in the head-icon folder and a part of the object key.
  if (!util::IsSafeFileName(file_name)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : head image name refused: %s", kFun, file_name.c_str());
    return false;
  }
  // The entry keeps a second upload of the same name from running meanwhile.
  if (!m_file_transfer_manager.AddTransferMessageIfAbsent(file_name, kHeadImageUploading, uiadaptor::MsgData())) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : %s is busy in the transfer registry", kFun, file_name.c_str());
    return false;
  }
  bool done = false;
  if (uid >= 1 && m_ptr_cache && m_ptr_oss_util) {
    uiadaptor::OssTokenData token;
    if (m_ptr_cache->GetAliyunOssTokenByToUid(OwnUid(), util::kOssStoreHeadImage, uid, token)) {
      done = m_ptr_oss_util->AliyunUploadfile(util::kOssStoreHeadImage, uid, uid, token,
                                              GetUserHeadIconStorePath(uid), file_name);
    }
  }
  m_file_transfer_manager.EraseTransferEntry(file_name);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : uid = %d, file = %s, ret = %d", kFun, uid, file_name.c_str(), done ? 1 : 0);
  return done;
}

int BackgroundThreadUtil::UpdateUserInfo(int uid, const ProfileTexts& texts, uiadaptor::UpdateUserInfoRsp& reply) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::UpdateUserInfo";
  if (texts.head_image && !AliyunUploadHeadImage(uid, *texts.head_image)) {
    reply.m_rcode = -993;
    reply.m_rmsg = kUploadFailedText;
    return -993;
  }
  if (!m_ptr_cache || !m_ptr_chat_message_routines) return -997;
  const int own_uid = OwnUid();
  if (texts.password && uid != own_uid) return -995;
  const int result = m_ptr_chat_message_routines->UpdateUserInfo(uid, texts, reply);
  if (result != 0) return result;
  if (reply.m_rcode != 0) return 0;

  if (texts.password) {
    // Kept as the digest the next automatic sign-in and every re-sign-in send.
    uiadaptor::LogonUserData record;
    if (!m_ptr_cache->GetCurrentLogonUserData(uid, record)) record = m_ptr_cache->GetCurrentLogonUser();
    record.keycodemd5 = *texts.password;
    m_ptr_cache->UpdateCurrentLogonUserData(record, true);
    m_ptr_chat_message_routines->SetPasswordDigest(*texts.password);
    return 0;
  }

  if (uid > 0) reply.uid = uid;
  std::vector<uiadaptor::CompanyUserData> changed;
  if (!m_ptr_cache->UpdateCompanyUserInfo(reply.uid, texts, {}, {}, 0, changed)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : the server took the change of uid %d; it is not kept here", kFun,
                  reply.uid);
    return -994;
  }
  if (uid != 0) {
    auto change = std::make_shared<uiadaptor::OrgnazationChangeNotification>();
    std::set<int> cids;
    for (const uiadaptor::CompanyUserData& record : changed) {
      auto person = std::make_shared<uiadaptor::OrganizationNodePerson>();
      person->user = record;
      change->node_list.push_back(person);
      if (cids.insert(record.cid).second) change->cid_list.push_back(record.cid);
    }
    NotifyUI(change);
  } else {
    ReportStoredOrganization(m_ptr_cache->GetCurrentCompanyIds());
  }
  return 0;
}

}  // namespace bussiness
