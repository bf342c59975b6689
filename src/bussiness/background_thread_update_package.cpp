// The update package: one object of the store, named "bucket/key" by the
// upgrade check, downloaded in resumable blocks into the upgrade folder and
// checked against the MD5 the check gave before it takes the package's name.
// Registry of the URL: 17 accepted, 18 size known, 19 downloading, 20 done,
// then removed. A cancel (CancelFileTransfer) removes the entry and reports
// the end itself; the download notices it before its next block.
#include <cctype>
#include <string>

#include "bussiness/background_thread_util.h"
#include "bussiness/update_package_url.h"
#include "common/log_manager.h"
#include "common/safe_file_name.h"
#include "platform/fs/private_folder.h"
#include "store/aliyun_oss_util.h"
#include "store/oss_block_transfer.h"
#include "store/oss_object_key.h"

namespace bussiness {
namespace {

constexpr int kNoStateFile = -101;
constexpr int kNotFinished = -105;
constexpr int kBusy = -106;
constexpr int kStopped = -107;
constexpr int kChecksumMismatch = -112;
constexpr int kStoreFailed = -993;
constexpr int kBadArgument = -995;

std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int BackgroundThreadUtil::GetUpdatePackageThroughAliyun(int uid, const uiadaptor::OssTokenData& token,
                                                        const std::string& file_url, const std::string& file_md5) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::GetUpdatePackageThroughAliyun";
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s :   uid = %u, file_url = %s, file_md5 = %s", kFun,
                static_cast<unsigned>(uid), file_url.c_str(), file_md5.c_str());
  // A URL that does not parse, or whose name would be no safe local name,
  // is refused before any request or file.
  UpdatePackageUrl parsed;
  switch (ParseUpdatePackageUrl(file_url, &parsed)) {
    case UpdateUrlFault::kNone: break;
    case UpdateUrlFault::kNoBucketOrKey:
      WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s :  error file name: filename:%s", kFun, file_url.c_str());
      return kBadArgument;
    case UpdateUrlFault::kNoFileName:
    case UpdateUrlFault::kUnsafeName:
      WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s :  error filename: , filename:%s ,local file name parse failed", kFun,
                    file_url.c_str());
      return kBadArgument;
  }
  const std::string& name = parsed.file_name;
  if (m_file_transfer_manager.GetTransferStatus(name) != util::kTransferNone) return kBusy;
  const std::string folder = GetAppUpgradePath();
  std::string path;
  if (!util::JoinInsideFolder(folder, name, &path)) return kBadArgument;

  // The MD5 is compared without regard to letter case.
  const std::string md5 = LowerAscii(file_md5);
  auto finish = [&](int code) {
    SendFileFinishEventToUI(1, 1, 0, 0, 0, 0, code, file_url, path, "");
    m_file_transfer_manager.EraseTransferEntry(file_url);
    m_file_transfer_manager.RemoveTransfer(file_url);
    return code;
  };
  if (!m_file_transfer_manager.QueueUpgradePackageStep(file_url)) return kBusy;
  // Without an MD5 the package could never be verified: nothing is fetched.
  if (md5.empty()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s : %s comes without an MD5; not downloaded", kFun, file_url.c_str());
    return finish(kChecksumMismatch);
  }

  int64_t size = 0;
  if (!m_ptr_oss_util || !m_ptr_oss_util->GetDownloadfileSize(token, parsed.bucket, parsed.key, size) || size <= 0)
    return finish(kStoreFailed);
  if (!m_file_transfer_manager.GuardedTransferStep(file_url, util::kDownloadSized, {util::kDownloadQueued})) {
    m_file_transfer_manager.EraseTransferEntry(file_url);
    m_file_transfer_manager.RemoveTransfer(file_url);
    return kBusy;
  }
  // The folder is made at sign-in; made here too for a package fetched before.
  (void)platform::MakePrivateFolder(folder);
  if (!m_file_transfer_manager.ChangeTransferStatus(util::kDownloadBlocks, file_url)) return kStopped;

  util::OssDownloadJob download;
  download.bucket = parsed.bucket;
  download.key = parsed.key;
  download.file_url = file_url;
  download.target_path = path;
  download.file_size = size;
  download.file_md5 = md5;
  auto running = [&] {
    return !IsStopRequested() && m_file_transfer_manager.GetTransferStatus(file_url) == util::kDownloadBlocks;
  };
  // The step to 20 is the last chance of a cancel; after it the package is checked.
  download.may_finish = [&] {
    return running() && m_file_transfer_manager.ChangeTransferStatus(util::kDownloadDone, file_url);
  };
  bool first = true;
  const int32_t result = util::DownloadFileInBlocks(
      *m_ptr_oss_util, m_file_transfer_manager, token, download, running, TransferPolicy(),
      [&](int64_t done, int64_t total) {
        SendFileTransferStatusToUI(1, 1, 0, 0, 0, 0, static_cast<uint64_t>(total), static_cast<uint64_t>(done), 0,
                                   file_url, path);
      },
      [&](int64_t offset, int64_t total) {
        if (!first) return;
        first = false;
        SendFileTransferStatusToUI(1, 1, 0, 0, 0, 0, static_cast<uint64_t>(total), static_cast<uint64_t>(offset), 1,
                                   file_url, path);
      });
  switch (result) {
    case util::kOssTransferOk: return finish(0);
    // Whoever changed the status (a cancel, the shut-down) has ended it.
    case util::kOssTransferStopped: return kStopped;
    case util::kOssTransferBadChecksum: return finish(kChecksumMismatch);
    case util::kOssTransferNoFile: return finish(kNoStateFile);
    case util::kOssTransferNotFinished: return finish(kNotFinished);
    default:
      WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s : the download of %s ended with %d", kFun, file_url.c_str(), result);
      return finish(kStoreFailed);
  }
}

}  // namespace bussiness
