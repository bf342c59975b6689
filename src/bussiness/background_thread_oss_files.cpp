// Files through the object store on the caller's thread: the send and the
// receive of a file message up to their queued job, the jobs' preparation
// (session, token, multipart start) and single whole-object downloads.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "common/safe_file_name.h"
#include "store/aliyun_oss_util.h"
#include "store/database_util.h"
#include "store/oss_object_key.h"

namespace bussiness {
namespace {

constexpr int kLargestKeyPart = 0x7fffffff;
// Results of the two start functions. They return 0 once the job is queued, which says nothing
// about the transfer itself; its outcome comes later from the job thread.
constexpr int kNoFile = -101;
constexpr int kBusy = -106;
constexpr int kNotFileItem = -981;
constexpr int kNotStored = -994;
constexpr int kBadArgument = -995;
constexpr int kNotMember = -2005;

// Accepts 0 to 0x7ffffffe. Since 0 passes, a caller that needs at least one non-zero part has to
// check that itself, as the receive does; the send takes two zeros as the request for a new
// message.
bool BadKeyPart(int part) { return part < 0 || part == kLargestKeyPart; }

// create_directories also returns false for a folder that already exists, so its result is ignored
// and is_directory decides. The error_code overloads turn a failed creation, or a plain file of
// that name, into false instead of an exception.
bool EnsureFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

// The content items are held by shared pointers, so other copies of the message may point to the
// same item. The first one is cloned and the clone put in its place, which lets the caller change
// the path without altering those copies. Returns null, with the message unchanged, when there are
// no contents or the first item is not a file.
std::shared_ptr<uiadaptor::MessageContentFile> WritableFirstFile(uiadaptor::MsgData& message) {
  if (message.contents.empty()) return nullptr;
  auto file = std::dynamic_pointer_cast<uiadaptor::MessageContentFile>(message.contents.front());
  if (!file) return nullptr;
  auto copy = std::make_shared<uiadaptor::MessageContentFile>(*file);
  message.contents.front() = copy;
  return copy;
}

// What the two object-store jobs carry alike: the transfer, its message and
// the side it is on (0 sending, 1 receiving).
void FillFileJob(uiadaptor::AliYunFileJobNotification& job, const std::string& url, const std::string& path,
                 int session_id, int two_man_session_id, int msg_id, int msg_unsent_seq, const uiadaptor::MsgData& m,
                 int direction) {
  job.file_url = url;
  job.file_full_path = path;
  job.session_id = session_id;
  job.two_man_session_id = two_man_session_id;
  job.msg_id = msg_id;
  job.msg_unsent_seq = msg_unsent_seq;
  job.msg_data = m;
  job.transfer_direction = direction;
}

}  // namespace

// Sends the session update first, and only if the cache reports one, then the message update in
// every case. The cache is used without a check, so callers must have made sure that m_ptr_cache
// is set.
void BackgroundThreadUtil::ReportFileMessageToUI(int uid, uiadaptor::MsgData& m, int direction) {
  uiadaptor::SessionData session;
  if (m_ptr_cache->UpdateSessionByMessageData(uid, m, session, false, false, false)) {
    std::vector<uiadaptor::SessionData> list{session};
    SendSessionDataListUpdateMessageToUI(list);
  }
  auto report = std::make_shared<uiadaptor::MessageDataNotification>();
  report->msg_data = m;
  report->transfer_direction = direction;
  SendMessageDataUpdateMessageToUI(report);
}

// The pause callback keeps a pointer to this object, so the policy must not outlive it; the jobs
// pass it straight into a driver call that ends before they do.
util::OssTransferPolicy BackgroundThreadUtil::TransferPolicy() {
  util::OssTransferPolicy policy;
  policy.retry_pause_ms = m_timings.oss_transfer_retry_pause_ms;
  // A stop (Release) ends the pause at once: the transfer ends within the
  // request in flight.
  policy.pause = [this](int64_t ms) { return PauseUnlessStopped(ms); };
  return policy;
}

// Turns a peer's uid into a session id, from the cache if possible and otherwise by creating the
// session when create is set. On 0 the session_id is positive; any other result is a failure, and
// session_id must not be used then. With create false an unknown peer gives -2005 and no session
// is requested.
int BackgroundThreadUtil::FindOrCreateTwoManSession(int uid, int peer_uid, bool create, int& session_id) {
  if (!m_ptr_cache || peer_uid <= 0) return kNotMember;
  // A cached id of 0 or less counts as not found and falls through to the creation.
  if (m_ptr_cache->FindTwoManSessionIdByUid(peer_uid, session_id) && session_id > 0) return 0;
  if (!create || !m_ptr_chat_message_routines) return kNotMember;
  uiadaptor::SessionCreateRsp created;
  const int result = m_ptr_chat_message_routines->CreateSession(uid, {peer_uid}, created);
  // The call and the server's answer can fail separately, so both codes are checked before the new
  // id is looked at.
  if (result != 0) return result;
  if (created.m_rcode != 0) return created.m_rcode;
  if (created.session_id <= 0) return kNotMember;
  session_id = created.session_id;
  (void)SetActiveTwoManSession(peer_uid);
  return 0;
}

// Checks the request, stores or reloads the message, registers the transfer under its URL and
// queues the job that RunUploadJob later carries out. The order matters: each refusal comes before
// the registration, so a failed call leaves no entry behind that would make the next try busy.
int BackgroundThreadUtil::SendFileThroughAliyun(int uid, int session_id, int two_man_session_id, int msg_id,
                                                int msg_unsent_seq, uint8_t keep_mark, const std::string& file_url,
                                                const std::string& file_full_path) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::SendFileThroughAliyun";
  WriteLevelLog(LOG_LEVEL_INFO,
                "fun:%s :   uid = %u, session_id = %u, two_man_session_id = %u  msg_id = %u  unsent_msg_seq = %u  "
                "file_url = %s  file_full_path = %s ",
                kFun, static_cast<unsigned>(uid), static_cast<unsigned>(session_id),
                static_cast<unsigned>(two_man_session_id), static_cast<unsigned>(msg_id),
                static_cast<unsigned>(msg_unsent_seq), file_url.c_str(), file_full_path.c_str());
  // One of the two is enough: with session_id 0 the job looks up or creates the session for
  // two_man_session_id before it uploads.
  if (session_id == 0 && two_man_session_id == 0) return kBadArgument;
  if (BadKeyPart(msg_id) || BadKeyPart(msg_unsent_seq)) return kBadArgument;
  // The URL is the object's name and part of the state file's name.
  if (!util::IsSafeFileName(file_url)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s : the URL %s is no safe file name", kFun, file_url.c_str());
    return kBadArgument;
  }
  // The URL is the registry key, so one URL can have one transfer at a time. An entry in
  // kDirectSendToObjectStore is let through and set to kUploadQueued by SetTransferMessage below.
  const int status = m_file_transfer_manager.GetTransferStatus(file_url);
  if (status != util::kTransferNone && status != util::kDirectSendToObjectStore) return kBusy;
  std::string name;
  int64_t size = 0;
  // Tested before a message is created, so a missing file leaves no message in the sending state.
  if (!GetFileNameAndSize(name, size, file_full_path)) return kNoFile;
  if (!m_ptr_cache || !m_sptr_database_util) return kNotStored;

  // Both parts must be 0 for a new message. With msg_id 0 and msg_unsent_seq 7, the stored message
  // with that key is loaded and sent again instead.
  const bool fresh = msg_id == 0 && msg_unsent_seq == 0;
  uiadaptor::MsgData m;
  int first_id = 0, first_seq = 0;
  if (fresh) {
    // Fills m, and with it the key of the new message. From here on the code reads the key from m,
    // because the parameters came in as 0 and 0.
    if (!CreateFileMessage(uid, 1, session_id, two_man_session_id, msg_id, msg_unsent_seq, m,
                           uiadaptor::SENDING_STATUS_SENDING, 1, 0, file_url, file_full_path)) {
      return kNotStored;
    }
  } else {
    if (!m_sptr_database_util->GetMessageCache(uid, session_id, two_man_session_id, msg_id, msg_unsent_seq, &m))
      return kNotStored;
    // Any keep_mark other than 0 leaves the flag as it was stored.
    if (keep_mark == 0) m.if_file_continues_upload = true;
    m.sending_status = uiadaptor::SENDING_STATUS_SENDING;
    auto file = WritableFirstFile(m);
    if (!file) return kNotFileItem;
    file->file_full_path = file_full_path;
    // The new path and status are written back before the transfer is registered, so the stored
    // message matches what the job is about to do.
    if (m_ptr_cache->UpdateMessageData(uid, m) == util::CacheWriteResult::kFailed) return kNotStored;
    // A resend passes its own key twice to the path mapping; a new message passes 0 and 0 as the
    // second pair.
    first_id = msg_id;
    first_seq = msg_unsent_seq;
  }
  (void)UpdateLocalFilePathMapping(uid, session_id, two_man_session_id, m.msg_id, m.msg_unsent_seq, first_id,
                                   first_seq, file_url, file_full_path, name);
  // Must come before the job is posted. RunUploadJob starts only from kUploadQueued, so a job that
  // ran ahead of this line would end as stopped.
  m_file_transfer_manager.SetTransferMessage(file_url, util::kUploadQueued, m);
  if (fresh) ReportFileMessageToUI(uid, m, 0);
  auto job = std::make_shared<uiadaptor::AliYunSendFileNotification>();
  FillFileJob(*job, file_url, file_full_path, session_id, two_man_session_id, m.msg_id, m.msg_unsent_seq, m, 0);
  PostFileTransferRequest(job);
  return 0;
}

// Prepares the receive of a file whose message is already stored: marks it as receiving, claims
// the URL in the registry and queues the job for RunDownloadJob.
int BackgroundThreadUtil::GetFileThroughAliyun(int uid, int session_id, int two_man_session_id, int msg_id,
                                               int msg_unsent_seq, int64_t file_size, const std::string& file_url,
                                               const std::string& file_full_path) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::GetFileThroughAliyun";
  WriteLevelLog(LOG_LEVEL_INFO,
                "fun:%s :   uid = %u, session_id = %u, two_man_session_id = %u  msg_id = %u  unsent_msg_seq = %u  "
                "file_url = %s  file_full_path = %s  file_size = %lld ",
                kFun, static_cast<unsigned>(uid), static_cast<unsigned>(session_id),
                static_cast<unsigned>(two_man_session_id), static_cast<unsigned>(msg_id),
                static_cast<unsigned>(msg_unsent_seq), file_url.c_str(), file_full_path.c_str(),
                static_cast<long long>(file_size));
  // An early way out only. The entry is claimed further down by AddTransferMessageIfAbsent, which
  // refuses if another call has registered the URL in between.
  if (m_file_transfer_manager.GetTransferStatus(file_url) != util::kTransferNone) return kBusy;
  if (session_id == 0 && two_man_session_id == 0) return kBadArgument;
  // Unlike the send, two zeros are refused here, since there is no new message to create for a
  // receive.
  if (BadKeyPart(msg_id) || BadKeyPart(msg_unsent_seq) || (msg_id == 0 && msg_unsent_seq == 0)) return kBadArgument;
  // The job relies on these: it saves to file_full_path as given and hands the size to the block
  // driver.
  if (file_url.empty() || file_full_path.empty() || file_size <= 0) return kBadArgument;
  if (!m_ptr_cache || !m_sptr_database_util) return kNotStored;
  uiadaptor::MsgData m;
  if (!m_sptr_database_util->GetMessageCache(uid, session_id, two_man_session_id, msg_id, msg_unsent_seq, &m))
    return kNotStored;
  m.sending_status = uiadaptor::SENDING_STATUS_RECEIVING;
  auto file = WritableFirstFile(m);
  if (!file) return kNotFileItem;
  file->file_full_path = file_full_path;
  // Claimed before the cached message is changed, so a call refused as busy leaves the message of
  // the running transfer as it is.
  if (!m_file_transfer_manager.AddTransferMessageIfAbsent(file_url, util::kDownloadQueued, m)) return kBusy;
  if (m_ptr_cache->UpdateMessageData(uid, m) == util::CacheWriteResult::kFailed) {
    // Left registered, every later try would be refused as busy.
    m_file_transfer_manager.EraseTransferEntry(file_url);
    return kNotStored;
  }
  (void)UpdateLocalFilePathMapping(uid, session_id, two_man_session_id, msg_id, msg_unsent_seq, msg_id,
                                   msg_unsent_seq, file_url, file_full_path, GetFileName(file_full_path));
  ReportFileMessageToUI(uid, m, 1);
  auto job = std::make_shared<uiadaptor::AliYunGetFileNotification>();
  FillFileJob(*job, file_url, file_full_path, session_id, two_man_session_id, msg_id, msg_unsent_seq, m, 1);
  // The worker only logs source_id and the size as text; the number in expected_file_size is what
  // the download uses.
  job->source_id = uid;
  job->file_size = std::to_string(file_size);
  job->expected_file_size = file_size;
  PostFileTransferRequest(job);
  return 0;
}

// Gets session, token and multipart start in that order and stops at the first that fails.
// session_id is also an output: when it comes in as 0 with a peer uid, the caller gets the session
// that was found or created.
bool BackgroundThreadUtil::InitAliyunMultipartUpload(int& session_id, int two_man_session_id, int uid,
                                                     const std::string& file_name, std::string& bucket,
                                                     std::string& key, int64_t* file_size, std::string& upload_id,
                                                     uiadaptor::OssTokenData& token,
                                                     const std::string& file_full_path) {
  const std::string folder = GetFilePath(uid);
  if (session_id == 0 && two_man_session_id != 0 &&
      FindOrCreateTwoManSession(uid, two_man_session_id, true, session_id) != 0) {
    return false;
  }
  if (session_id < 1 || !m_ptr_cache) return false;
  if (!m_ptr_cache->GetAliyunOssTokenByToUid(uid, util::kOssStoreFile, session_id, token)) return false;
  // The user's file folder is passed only when no full path is given; otherwise the full path
  // alone names the file.
  return m_ptr_oss_util->InitMutiplyUploadfile(session_id, uid, token, file_full_path.empty() ? folder : "",
                                                file_name, file_full_path, bucket, key, file_size, upload_id);
}

// The token is requested for the own uid, while the object is looked up under owner_uid, the user
// who stored it. As in the upload, a session_id of 0 is replaced by the resolved one.
bool BackgroundThreadUtil::InitAliyunMultipartDownload(int& session_id, int two_man_session_id, int owner_uid,
                                                       const std::string& file_name, std::string& bucket,
                                                       std::string& key, std::string& file_full_path,
                                                       uiadaptor::OssTokenData& token) {
  const int uid = OwnUid();
  const std::string folder = GetFilePath(uid);
  if (session_id == 0 && two_man_session_id != 0 &&
      FindOrCreateTwoManSession(uid, two_man_session_id, true, session_id) != 0) {
    return false;
  }
  if (session_id < 1 || !m_ptr_cache) return false;
  if (!m_ptr_cache->GetAliyunOssTokenByToUid(uid, util::kOssStoreFile, session_id, token)) return false;
  // Works on a copy so that a failure leaves the caller's path alone. A path that was given is
  // kept even on success; only an empty one is filled in.
  std::string target = file_full_path;
  if (!m_ptr_oss_util->InitMutiplyDownloadfile(session_id, owner_uid, folder, file_name, bucket, key, target))
    return false;
  if (file_full_path.empty()) file_full_path = target;
  return true;
}

// Downloads one whole object before it returns, so the caller waits through up to three tries and
// the pauses between them. The file name serves as the registry key, and a name already registered
// is refused with false.
bool BackgroundThreadUtil::AliyunDownloadFile(int store_type, int session_id, int two_man_session_id, int owner_uid,
                                              const std::string& file_name, std::string* file_full_path) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::AliyunDownloadFile";
  const int uid = OwnUid();
  std::string folder;
  switch (store_type) {
    case util::kOssStoreVoice: folder = GetAudioStorePath(uid); break;
    case util::kOssStoreImage: folder = GetImageStorePath(uid); break;
    case util::kOssStoreFile: folder = GetFilePath(uid); break;
    case util::kOssStoreHeadImage: folder = GetUserHeadIconStorePath(uid); break;
    case util::kOssStoreNamed: folder = GetAppUpgradePath(); break;
    default:
      WriteLevelLog(LOG_LEVEL_WARNING, "fun %s: store type %d is not downloaded", kFun, store_type);
      return false;
  }
  // The name becomes a local path: one safe file name, or for a named object
  // its last element (the rest is only bucket and key).
  std::string local_name = file_name;
  if (store_type == util::kOssStoreNamed) {
    std::string bucket, key;
    if (!util::SplitNamedObject(file_name, &bucket, &key, &local_name)) local_name.clear();
  }
  std::string local;
  if (!util::IsSafeFileName(local_name) || !util::JoinInsideFolder(folder, local_name, &local)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun %s: the name %s is refused", kFun, file_name.c_str());
    return false;
  }
  // From here on control must reach EraseTransferEntry below. A return added in between would
  // leave the name registered and have later downloads of it refused.
  if (!m_file_transfer_manager.AddTransferMessageIfAbsent(file_name, util::kDownloadBlocks, uiadaptor::MsgData()))
    return false;
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "fun %s:\n filetype= %d\n download_image_type= %d\n session_id= %d\n two_man_session_id= %d\n "
                "store_uid= %d\n filename= %s\n paliyun_oss_token= %p\n",
                kFun, store_type, 1, session_id, two_man_session_id, owner_uid, file_name.c_str(),
                static_cast<const void*>(nullptr));
  bool result = false;
  int store_id = 0;
  // Chooses the id that the token and object belong to. With session 40 and owner 7, a head image
  // uses 7 and other types use 40. With only a peer uid, the cached session is used and none is
  // created. With neither, a head image still uses the owner; other types get 0, which skips the
  // download.
  if (session_id != 0) {
    store_id = store_type == util::kOssStoreHeadImage ? owner_uid : session_id;
  } else if (two_man_session_id != 0) {
    if (!m_ptr_cache || !m_ptr_cache->FindTwoManSessionIdByUid(two_man_session_id, store_id)) store_id = 0;
  } else {
    store_id = store_type == util::kOssStoreHeadImage ? owner_uid : 0;
  }
  // A voice clip's folder is not made at sign-in; none of them may exist yet.
  if (store_id >= 1 && m_ptr_cache && EnsureFolder(folder)) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "GetAliyunOssTokenFromCacheAndNet\n uid= %d\n filetype= %d\n storeid= %d\n", uid,
                  store_type, store_id);
    uiadaptor::OssTokenData token;
    if (m_ptr_cache->GetAliyunOssTokenByToUid(uid, store_type, store_id, token)) {
      // Tries up to three times with the same token, pausing before the second and third. A stop
      // during a pause leaves the loop with result still false.
      for (int i = 0; i < 3 && !result; ++i) {
        if (i > 0 && !PauseUnlessStopped(m_timings.oss_transfer_retry_pause_ms)) break;
        result = m_ptr_oss_util->AliyunDownloadFile(store_type, 1, store_id, owner_uid, token, folder, file_name, 0,
                                                    0, 0, "");
      }
    }
  }
  m_file_transfer_manager.EraseTransferEntry(file_name);
  WriteLevelLog(LOG_LEVEL_DEBUG, "fun %s: ret = %d", kFun, result ? 1 : 0);
  // The caller may pass null, and its string is written only on success.
  if (result && file_full_path != nullptr) *file_full_path = local;
  return result;
}

}  // namespace bussiness
