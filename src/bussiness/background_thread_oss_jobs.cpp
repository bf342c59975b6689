// P2PFileMessagePostThread: the object-store jobs queued by the send and the
// receive of a file message. Each job walks its registry entry through its
// statuses (13 → 14 → 15 → 16 for an upload, 17 → 18 → 19 → 20 for a
// download), moves the blocks with the resumable drivers, which ask before
// every block whether the status still is the running one, and ends through
// PostFileTransferFinishedMessageToUi; a finished upload is sent as a chat
// message by the message-post thread, which ends the transfer.
#include <filesystem>
#include <memory>
#include <string>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "common/code_page.h"
#include "common/log_manager.h"
#include "common/md5_util.h"
#include "store/aliyun_oss_util.h"
#include "store/oss_block_transfer.h"

namespace bussiness {
namespace {

constexpr char kFun[] = "bussiness::BackgroundThreadUtil::P2PFileMessagePostThread";
constexpr int kLargestKeyPart = 0x7fffffff;
constexpr int kNoFile = -101;
constexpr int kNotFinished = -105;
constexpr int kStopped = -107;
constexpr int kBadJobKey = -980;
constexpr int kStoreFailed = -993;
constexpr int kBadArgument = -995;
constexpr int kNoSession = -2005;

bool BadKeyPart(int part) { return part < 0 || part == kLargestKeyPart; }

}  // namespace

void BackgroundThreadUtil::P2PFileMessagePostThread() {
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread start", kFun);
  DrainQueue(m_msg_for_p2p_client_queue, m_msg_for_p2p_client_queue_mutex, kFun,
             &BackgroundThreadUtil::HandleFileTransferJob);
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread end", kFun);
}

// The type picks the branch and the cast confirms the class, so a job runs only if both agree.
// Other types are logged and dropped.
void BackgroundThreadUtil::HandleFileTransferJob(const uiadaptor::NotificationPtr& entry) {
  if (entry->GetType() == uiadaptor::CHATMESSAGETYPE_ALIYUN_SENDING_FILE) {
    if (auto job = std::dynamic_pointer_cast<uiadaptor::AliYunSendFileNotification>(entry)) RunUploadJob(job);
    return;
  }
  if (entry->GetType() == uiadaptor::CHATMESSAGETYPE_ALIYUN_GETTING_FILE) {
    if (auto job = std::dynamic_pointer_cast<uiadaptor::AliYunGetFileNotification>(entry)) RunDownloadJob(job);
    return;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :processing unknow notification type(%u),", kFun,
                static_cast<unsigned>(entry->GetType()));
}

// Takes one queued upload from the session lookup to the last block. Each failure calls end once
// and returns. Success does not call end: it posts the chat message, and the transfer stays
// registered as kUploadDone until that message is dealt with.
void BackgroundThreadUtil::RunUploadJob(const std::shared_ptr<uiadaptor::AliYunSendFileNotification>& job) {
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s :processing CHATMESSAGETYPE_ALIYUN_SENDING_FILE, uid = %u, session_id = %u, two_man_session_id = "
                "%u  msg_id = %u  unsent_msg_seq = %u  file_url = %s  file_full_path = %s ",
                kFun, static_cast<unsigned>(OwnUid()), static_cast<unsigned>(job->session_id),
                static_cast<unsigned>(job->two_man_session_id), static_cast<unsigned>(job->msg_id),
                static_cast<unsigned>(job->msg_unsent_seq), job->file_url.c_str(), job->file_full_path.c_str());
  const int uid = OwnUid();
  const std::string& url = job->file_url;
  const std::string& path = job->file_full_path;
  // Copies the message when it is called, not when it is defined, so after the session is resolved
  // the report carries the resolved session id.
  auto end = [&](int code, uint8_t focus) {
    auto n = std::make_shared<uiadaptor::MessageDataNotification>();
    n->msg_data = job->msg_data;
    n->transfer_direction = 0;
    PostFileTransferFinishedMessageToUi(uid, 1, code, uiadaptor::SENDING_STATUS_SEND_FAILED, focus, 0, url, path, n);
  };
  // Steps on only from kUploadQueued. If the entry was removed or changed while the job waited in
  // the queue, the job ends here before any work is done.
  if (!m_file_transfer_manager.GuardedTransferStep(url, util::kUploadStarted, {util::kUploadQueued})) {
    end(kStopped, 0);
    return;
  }
  int session_id = job->session_id;
  if (session_id == 0) {
    // A send may open the two-person session it needs; the code of a failure is passed on
    // unchanged.
    const int code = FindOrCreateTwoManSession(uid, job->two_man_session_id, true, session_id);
    if (code != 0) {
      end(code, 0);
      return;
    }
  }
  if (session_id <= 0) {
    end(kBadArgument, 0);
    return;
  }
  // The finished upload is sent from this msg_data, so without this line a message queued with
  // session_id 0 would be posted without its session.
  job->msg_data.session_id = session_id;
  if (BadKeyPart(job->msg_id) || BadKeyPart(job->msg_unsent_seq)) {
    end(kBadArgument, 0);
    return;
  }
  std::string name;
  int64_t size = 0;
  if (!GetFileNameAndSize(name, size, path)) {
    end(kNoFile, 0);
    return;
  }
  const std::string cache = GetFileCachePath(uid);
  std::error_code ec;
  std::filesystem::create_directories(util::Utf8ToAnsiCopy(cache), ec);
  // For cache folder c, file a.txt and URL u1 this gives c/a.txt_u1. The URL keeps two sends of
  // equally named files apart, and the same file and URL lead a later job back to the same state
  // file.
  const std::string state_path = cache + "/" + name + "_" + url;
  std::string md5;
  // The path is kept in UTF-8 in the job and converted only for local file access. A non-zero code
  // from the digest becomes the result of the transfer.
  const int md5_code = util::GetFileMd5Base64(util::Utf8ToAnsiCopy(path), md5);
  if (md5_code != 0) {
    end(md5_code, 0);
    return;
  }
  // The digest needs the file's content, which takes time for a large file. The entry may have
  // been removed meanwhile, so this is checked before a token is requested.
  if (m_file_transfer_manager.GetTransferStatus(url) == util::kTransferNone) {
    end(kStopped, 0);
    return;
  }
  uiadaptor::OssTokenData token;
  if (!m_ptr_cache || !m_ptr_cache->GetAliyunOssTokenByToUid(uid, util::kOssStoreFile, session_id, token)) {
    end(kStoreFailed, 0);
    return;
  }
  // Has to come before the driver starts, because running below compares with exactly this status;
  // without it the driver would be told to stop at its first question.
  if (!m_file_transfer_manager.ChangeTransferStatus(util::kUploadParts, url)) {
    end(kStopped, 0);
    return;
  }
  util::OssUploadJob upload;
  upload.store_id = session_id;
  upload.user_id = uid;
  upload.file_name = url;
  upload.local_path = path;
  upload.file_url = url;
  upload.file_md5 = md5;
  upload.state_path = state_path;
  // Any other status, including that of a removed entry, counts as a request to stop. Changing the
  // registry entry is therefore enough to end the upload from another thread.
  auto running = [&] { return m_file_transfer_manager.GetTransferStatus(url) == util::kUploadParts; };
  bool first = true;
  const int32_t result = util::UploadFileInParts(
      *m_ptr_oss_util, m_file_transfer_manager, token, upload, [&] { return !IsStopRequested() && running(); },
      TransferPolicy(),
      [&](int64_t done, int64_t total) {
        SendFileTransferStatusToUI(1, 0, session_id, job->two_man_session_id, job->msg_id, job->msg_unsent_seq,
                                   static_cast<uint64_t>(total), static_cast<uint64_t>(done), 0, url, path);
      },
      [&](int64_t offset, int64_t total) {
        // Only the first offset is reported, with the mark 1 that sets it apart from the progress
        // reports, which pass 0. An upload resumed at 4096 of 10000 bytes thus reports 4096 once.
        if (!first) return;
        first = false;
        SendFileTransferStatusToUI(1, 0, session_id, job->two_man_session_id, job->msg_id, job->msg_unsent_seq,
                                   static_cast<uint64_t>(total), static_cast<uint64_t>(offset), 1, url, path);
      });
  if (result == util::kOssTransferOk) {
    // The message goes out only if the entry could still be moved to done; otherwise the transfer
    // ends as failed although the blocks were stored.
    if (m_file_transfer_manager.ChangeTransferStatus(util::kUploadDone, url)) {
      auto send = std::make_shared<uiadaptor::MessageDataNotification>();
      send->msg_data = job->msg_data;
      PostMessageRequest(send);
    } else {
      end(kStoreFailed, 0);
    }
    return;
  }
  WriteLevelLog(LOG_LEVEL_WARNING, "%s : the upload of %s ended with %d", kFun, url.c_str(), result);
  // Read after the driver has returned. It is 1 if the entry still stands at kUploadParts, as
  // after a store error or a thread stop, and 0 if the status was changed from outside. A stopped
  // upload has no case of its own below and takes the default with this value.
  const uint8_t still = running() ? 1 : 0;
  switch (result) {
    case util::kOssTransferNoFile: end(kNoFile, 0); break;
    case util::kOssTransferNotFinished: end(kNotFinished, 1); break;
    case util::kOssTransferBadArgument: end(kBadArgument, 0); break;
    default: end(kStoreFailed, still); break;
  }
}

// Takes one queued download from the registry step to the saved file. Unlike the upload, success
// also finishes through end, since no message has to be sent afterwards. The sender's uid locates
// the object: a msg_from_uid of 12 gives 12, while 0 falls back to two_man_session_id.
void BackgroundThreadUtil::RunDownloadJob(const std::shared_ptr<uiadaptor::AliYunGetFileNotification>& job) {
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s :processing CHATMESSAGETYPE_ALIYUN_GETTING_FILE, uid = %u, session_id = %u, two_man_session_id = "
                "%u  msg_id = %u  unsent_msg_seq = %u  file_url = %s  file_full_path = %s  file_size = %s ",
                kFun, static_cast<unsigned>(job->source_id), static_cast<unsigned>(job->session_id),
                static_cast<unsigned>(job->two_man_session_id), static_cast<unsigned>(job->msg_id),
                static_cast<unsigned>(job->msg_unsent_seq), job->file_url.c_str(), job->file_full_path.c_str(),
                job->file_size.c_str());
  const int uid = OwnUid();
  const std::string& url = job->file_url;
  const std::string& path = job->file_full_path;
  // Takes the message status as a parameter, because it reports the received file as well as the
  // failures.
  auto end = [&](int code, int status, uint8_t focus) {
    auto n = std::make_shared<uiadaptor::MessageDataNotification>();
    n->msg_data = job->msg_data;
    n->transfer_direction = 1;
    PostFileTransferFinishedMessageToUi(uid, 1, code, status, focus, 0, url, path, n);
  };
  const int failed = uiadaptor::SENDING_STATUS_RECEIVE_FAILED;
  if (!m_file_transfer_manager.ChangeTransferStatus(util::kDownloadSized, url)) {
    end(kStopped, failed, 0);
    return;
  }
  int session_id = job->session_id;
  // Passes false for create: receiving does not open a session here, so an unknown peer ends the
  // job with kNoSession.
  if (session_id == 0 && FindOrCreateTwoManSession(uid, job->two_man_session_id, false, session_id) != 0) {
    end(kNoSession, failed, 0);
    return;
  }
  if (BadKeyPart(job->msg_id) || BadKeyPart(job->msg_unsent_seq)) {
    end(kBadJobKey, failed, 0);
    return;
  }
  if (m_file_transfer_manager.GetTransferStatus(url) == util::kTransferNone) {
    end(kStopped, failed, 0);
    return;
  }
  // The object lies under its sender's uid.
  const int owner = job->msg_data.msg_from_uid > 0 ? job->msg_data.msg_from_uid : job->two_man_session_id;
  util::OssDownloadJob download;
  download.file_url = url;
  download.file_size = job->expected_file_size;
  uiadaptor::OssTokenData token;
  bool ready = false;
  // Up to three tries to get the session, token and object location, with a pause before the
  // second and third. A stop during a pause leaves ready false and ends the job as a store
  // failure.
  for (int i = 0; i < 3 && !ready; ++i) {
    if (i > 0 && !PauseUnlessStopped(m_timings.oss_transfer_retry_pause_ms)) break;
    // Set anew for each try, as the call takes it as an in-out parameter. The blocks are written
    // to the job's own path, set below.
    std::string target = path;
    ready = InitAliyunMultipartDownload(session_id, job->two_man_session_id, owner, url, download.bucket,
                                        download.key, target, token);
  }
  if (!ready) {
    end(kStoreFailed, failed, 0);
    return;
  }
  download.target_path = path;
  // As in the upload, this status must be set before the driver first asks running. A refused
  // change means the transfer no longer stands, and no block is fetched.
  if (!m_file_transfer_manager.ChangeTransferStatus(util::kDownloadBlocks, url)) {
    end(kStopped, failed, 0);
    return;
  }
  auto running = [&] { return m_file_transfer_manager.GetTransferStatus(url) == util::kDownloadBlocks; };
  bool first = true;
  const int32_t result = util::DownloadFileInBlocks(
      *m_ptr_oss_util, m_file_transfer_manager, token, download, [&] { return !IsStopRequested() && running(); },
      TransferPolicy(),
      [&](int64_t done, int64_t total) {
        SendFileTransferStatusToUI(1, 1, session_id, job->two_man_session_id, job->msg_id, job->msg_unsent_seq,
                                   static_cast<uint64_t>(total), static_cast<uint64_t>(done), 0, url, path);
      },
      [&](int64_t offset, int64_t total) {
        if (!first) return;
        first = false;
        SendFileTransferStatusToUI(1, 1, session_id, job->two_man_session_id, job->msg_id, job->msg_unsent_seq,
                                   static_cast<uint64_t>(total), static_cast<uint64_t>(offset), 1, url, path);
      });
  if (result == util::kOssTransferOk) {
    // Done before the path mapping is written, so a transfer cancelled around its last block ends
    // as stopped and leaves the mapping alone.
    if (!m_file_transfer_manager.ChangeTransferStatus(util::kDownloadDone, url)) {
      end(kStopped, failed, 0);
      return;
    }
    (void)UpdateLocalFilePathMapping(uid, job->session_id, job->two_man_session_id, job->msg_id,
                                     job->msg_unsent_seq, job->msg_id, job->msg_unsent_seq, url, path,
                                     GetFileName(path));
    end(0, uiadaptor::SENDING_STATUS_RECEIVED, 1);
    return;
  }
  WriteLevelLog(LOG_LEVEL_WARNING, "%s : the download of %s ended with %d", kFun, url.c_str(), result);
  // Here a stop has its own code, where the upload reports a store failure. Among the failures
  // only an unfinished transfer passes focus 1.
  switch (result) {
    case util::kOssTransferStopped: end(kStopped, failed, 0); break;
    case util::kOssTransferNoFile: end(kNoFile, failed, 0); break;
    case util::kOssTransferNotFinished: end(kNotFinished, failed, 1); break;
    case util::kOssTransferBadArgument: end(kBadArgument, failed, 0); break;
    default: end(kStoreFailed, failed, 0); break;
  }
}

}  // namespace bussiness
