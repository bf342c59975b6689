/*
 * Moves a file to or from the object store block by block, in a way that a later call can
 * continue. Both functions load the saved state, take it over only if it matches the job, and
 * otherwise create a new one; they then transfer the blocks not yet marked done and finish the
 * file. WithTries wraps the store calls and keeps a stop request apart from a failure. An upload
 * records each block directly through the transfer manager, while a download goes through a
 * recorder that must be flushed before the result is used.
 */
#include "store/oss_block_transfer.h"

#include <chrono>
#include <cinttypes>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/code_page.h"
#include "common/local_file_size.h"
#include "common/log_manager.h"
#include "common/md5_util.h"
#include "store/aliyun_oss_util.h"
#include "store/detail/synced_block_recorder.h"
#include "store/file_transfer_manager.h"
#include "store/oss_object_key.h"

namespace util {
namespace {

constexpr char kNoSuchUpload[] = "NoSuchUpload";

// A stop is kept apart from a failure because the two end in different result codes.
enum class Tried { kDone, kFailed, kStopped };

// Runs `step` up to policy.tries times, pausing between tries; stops early
// when `give_up` says the failure is final, and with kStopped when the pause
// is cut short or the transfer is no longer wanted after it.
template <typename Step, typename GiveUp>
Tried WithTries(const OssTransferPolicy& policy, const OssStillWanted& still_wanted, Step step, GiveUp give_up) {
  // A policy with zero or negative tries still gets one attempt.
  const int tries = policy.tries > 0 ? policy.tries : 1;
  for (int t = 0; t < tries; ++t) {
    if (step()) return Tried::kDone;
    // No pause follows the last try: with 3 tries there are at most 3 steps and 2 pauses. give_up
    // is asked only after a failed step, so it can look at the error which that step left behind.
    if (give_up() || t + 1 == tries) return Tried::kFailed;
    if (policy.pause) {
      if (!policy.pause(policy.retry_pause_ms)) return Tried::kStopped;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(policy.retry_pause_ms));
    }
    if (still_wanted && !still_wanted()) return Tried::kStopped;
  }
  return Tried::kFailed;
}

// Meant for results other than kDone, which would come out as a failure too; callers test for
// kDone first.
int32_t FailureCode(Tried tried) { return tried == Tried::kStopped ? kOssTransferStopped : kOssTransferFailed; }

// Adds real block lengths, so a short last block counts correctly: for 10 bytes in blocks of 4
// with blocks 0 and 2 done, the sum is 4 + 2 = 6. The record must be consistent, as BlockLength
// otherwise gives -1.
int64_t DoneBytes(const FileTransferInfo& info) {
  int64_t done = 0;
  for (size_t i = 0; i < info.blocks.size(); ++i)
    if (info.blocks[i].status == kBlockTransferred) done += BlockLength(info, static_cast<int64_t>(i));
  return done;
}

bool RemoveIfThere(const std::string& path) {
  return std::remove(path.c_str()) == 0 || GetLocalFileSize(path) == 0;
}

}  // namespace

// Makes at most two passes: one with the saved or a new upload, and one more if the store reports
// the upload as unknown. Ways out by stop or failure leave the state file in place, so the next
// call with the same job can continue from it.
int32_t UploadFileInParts(AliyunOssUtil& oss, FileTransferManager& transfers, const uiadaptor::OssTokenData& token,
                          const OssUploadJob& job, const OssStillWanted& still_wanted,
                          const OssTransferPolicy& policy, const OssProgress& progress,
                          const OssProgress& starting) {
  static const char kFun[] = "util::UploadFileInParts";
  std::string local = job.local_path;
  if (local.empty() && !JoinInsideFolder(job.folder, job.file_name, &local)) return kOssTransferBadArgument;
  if (job.file_url.empty() || job.state_path.empty()) return kOssTransferBadArgument;
  const std::string state_target = Utf8ToAnsiCopy(job.state_path);
  const int64_t size = GetLocalFileSize(Utf8ToAnsiCopy(local));
  if (size <= 0) return kOssTransferNoFile;
  const int64_t count = BlockCountFor(size, kDefaultBlockSize);

  FileTransferInfo info;
  // The whole identity of the job has to match, including size and MD5, since parts of a changed
  // file must not be mixed with those already sent. The load comes first because it fills the
  // fields compared after it.
  bool resume = transfers.LoadTransferState(info, state_target) && info.if_upload &&
                info.file_url == job.file_url && info.file_md5 == job.file_md5 && info.file_size == size &&
                info.block_size == kDefaultBlockSize && info.block_count == count &&
                !info.aliyun_upload_id.empty();
  if (resume) info.local_path = local;  // the state file names only itself
  bool restarted = false;
  for (;;) {
    std::string upload_id = resume ? info.aliyun_upload_id : "";
    std::string bucket, key;
    // The call is made on a resume too, because bucket and key are needed below and are not part
    // of the saved state.
    const Tried initiated = WithTries(policy, still_wanted, [&] {
          return oss.InitMutiplyUploadfile(job.store_id, job.user_id, token, job.folder, job.file_name, local,
                                           bucket, key, nullptr, upload_id);
        }, [] { return false; });
    if (initiated != Tried::kDone) return FailureCode(initiated);
    if (!resume) {
      // The new state is created only once an upload id exists, since a state without one is
      // refused on resume.
      RemoveIfThere(FileTransferManager::StateFilePath(state_target));
      info = FileTransferInfo();
      info.if_upload = true;
      info.local_path = local;
      info.file_url = job.file_url;
      info.file_size = size;
      info.file_md5 = job.file_md5;
      info.aliyun_upload_id = upload_id;
      info.block_size = kDefaultBlockSize;
      info.block_count = count;
      if (!transfers.CreateTransferState(info, state_target)) return kOssTransferNoFile;
    }
    transfers.SetTransferInfo(info);

    bool expired = false;
    // Counted anew on each pass, so progress falls back to 0 after a restart.
    int64_t done = DoneBytes(info);
    for (int64_t i = 0; i < count && !expired; ++i) {
      if (info.blocks[static_cast<size_t>(i)].status == kBlockTransferred) continue;
      if (still_wanted && !still_wanted()) return kOssTransferStopped;
      if (starting) starting(i * kDefaultBlockSize, size);
      std::string code;
      const Tried sent = WithTries(policy, still_wanted, [&] {
        // Cleared before each try, so that a code from an earlier attempt cannot make a later
        // failure look like an expired upload.
        code.clear();
        return oss.MutiplyUploadfile(token, upload_id, bucket, key, local, kDefaultBlockSize,
                                     static_cast<int32_t>(i), static_cast<uint32_t>(count), size, &code);
      }, [&] { return code == kNoSuchUpload; });
      if (sent == Tried::kStopped) return kOssTransferStopped;
      if (sent == Tried::kFailed) {
        // Only the first expiry leads to a new upload; a second one ends the call as failed.
        if (code == kNoSuchUpload && !restarted) {
          expired = true;
          break;
        }
        return kOssTransferFailed;
      }
      FileTransferBlockState state;
      state.status = kBlockTransferred;
      // A failed record is only logged, as the part has already been sent. The cost is that a
      // later resume sends it again.
      if (!transfers.UpdateBlockState(info, static_cast<int32_t>(i), state, state_target))
        WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s block %" PRId64 " of %s not recorded", kFun, i,
                      job.file_url.c_str());
      done += BlockLength(info, i);
      if (progress) progress(done, size);
    }
    if (!expired) {
      std::string code;
      const Tried complete = WithTries(policy, still_wanted, [&] {
        code.clear();
        return oss.FinishMutiplyUploadfile(token, upload_id, bucket, key, static_cast<int32_t>(count + 1), size,
                                           kDefaultBlockSize, &code);
      }, [&] { return code == kNoSuchUpload; });
      if (complete == Tried::kStopped) return kOssTransferStopped;
      if (complete == Tried::kDone) {
        // A state file left behind would make the next call with this job resume an upload that is
        // already completed, so a failed removal is reported.
        if (!RemoveIfThere(FileTransferManager::StateFilePath(state_target))) return kOssTransferNotFinished;
        return kOssTransferOk;
      }
      if (code != kNoSuchUpload || restarted) return kOssTransferFailed;
    }
    // The store no longer knows the upload: once, a new one with every block.
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s the upload of %s has expired; starting afresh", kFun,
                  job.file_url.c_str());
    // The two flags work together: resume = false makes the next pass ask for a new id and write a
    // new state, and restarted makes another expiry final.
    restarted = true;
    resume = false;
  }
}

// Collects the blocks in the .tmp file and gives it the target name only after the last block is
// recorded and any given MD5 has matched. Until then the target path itself is not replaced by
// this function.
int32_t DownloadFileInBlocks(AliyunOssUtil& oss, FileTransferManager& transfers,
                             const uiadaptor::OssTokenData& token, const OssDownloadJob& job,
                             const OssStillWanted& still_wanted, const OssTransferPolicy& policy,
                             const OssProgress& progress, const OssProgress& starting) {
  static const char kFun[] = "util::DownloadFileInBlocks";
  if (job.file_size <= 0 || job.bucket.empty() || job.key.empty() || job.target_path.empty() ||
      job.file_url.empty())
    return kOssTransferBadArgument;
  const std::string target = Utf8ToAnsiCopy(job.target_path);
  const std::string data_path = FileTransferManager::DataFilePath(target);
  const std::string state_path = FileTransferManager::StateFilePath(target);
  const int64_t count = BlockCountFor(job.file_size, kDefaultBlockSize);
  // The store call takes the block index and count as 32-bit values, so a larger count would be
  // cut off in the casts below.
  if (count > UINT32_MAX) return kOssTransferBadArgument;

  FileTransferInfo info;
  // VerifyCompletedBlocks stands last because it reads the data of the done blocks, which is
  // wasted work if a cheaper comparison already fails.
  const bool resume = transfers.LoadTransferState(info, target) && !info.if_upload &&
                      info.file_url == job.file_url && info.file_size == job.file_size &&
                      info.file_md5 == job.file_md5 && info.block_size == kDefaultBlockSize &&
                      info.block_count == count && transfers.VerifyCompletedBlocks(info, target);
  if (!resume) {
    // Data and state go together: old data must not remain under a new state that describes
    // another transfer.
    RemoveIfThere(data_path);
    RemoveIfThere(state_path);
    info = FileTransferInfo();
    info.local_path = job.target_path;
    info.file_url = job.file_url;
    info.file_size = job.file_size;
    info.file_md5 = job.file_md5;
    info.block_size = kDefaultBlockSize;
    info.block_count = count;
    if (!transfers.CreateTransferState(info, target)) return kOssTransferNoFile;
  }
  transfers.SetTransferInfo(info);

  detail::SyncedBlockRecorder recorder(transfers, info, target, policy.sync_bytes);
  // What is written is recorded on every way out, so that a resume keeps it.
  auto end_with = [&](int32_t rc) { return recorder.Flush() ? rc : kOssTransferFailed; };
  int64_t done = DoneBytes(info);
  for (int64_t i = 0; i < count; ++i) {
    if (info.blocks[static_cast<size_t>(i)].status == kBlockTransferred) continue;
    if (still_wanted && !still_wanted()) return end_with(kOssTransferStopped);
    if (starting) starting(i * kDefaultBlockSize, job.file_size);
    unsigned char check = 0;
    // After a failed try the recorder is polled, and a false answer from it ends the retries.
    const Tried got = WithTries(policy, still_wanted, [&] {
          return oss.MutiplyDownloadfile(token, job.bucket, job.key, job.target_path, kDefaultBlockSize,
                                         static_cast<uint32_t>(i), static_cast<uint32_t>(count), job.file_size,
                                         check);
        }, [&] { return !recorder.Poll(); });
    if (got != Tried::kDone) return end_with(FailureCode(got));
    FileTransferBlockState state;
    state.status = kBlockTransferred;
    // This byte is what VerifyCompletedBlocks compares with the data when the download is resumed.
    state.check.assign(1, static_cast<char>(check));
    if (!recorder.Written(i, state)) {
      WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s the data file of %s could not be synced", kFun,
                    job.file_url.c_str());
      return kOssTransferFailed;
    }
    done += BlockLength(info, i);
    if (progress) progress(done, job.file_size);
  }
  // The flush has to succeed before the data is hashed and renamed, so that the file is not
  // completed with unrecorded blocks.
  if (!recorder.Flush()) return kOssTransferFailed;
  // Stopping here keeps both files. A later call that can resume finds all blocks done, skips the
  // loop and arrives at this point again.
  if (job.may_finish && !job.may_finish()) return kOssTransferStopped;
  if (!job.file_md5.empty()) {
    std::string md5;
    // The comparison is by exact text, so the job's MD5 must use the same letter case as
    // GetFileMd5Hex. A file that cannot be hashed is treated like a wrong one, and both files are
    // removed so that the next call starts from nothing.
    if (GetFileMd5Hex(data_path, md5) != kFileMd5Ok || md5 != job.file_md5) {
      WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s the data of %s has the MD5 %s, not %s; removed", kFun,
                    job.file_url.c_str(), md5.c_str(), job.file_md5.c_str());
      RemoveIfThere(state_path);
      RemoveIfThere(data_path);
      return kOssTransferBadChecksum;
    }
  }
  // On POSIX systems rename replaces an existing target in one step, so a reader sees either the
  // old file or the complete new one.
  if (std::rename(data_path.c_str(), target.c_str()) != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "oss_get_object_to_file boost::filesystem::rename :%s->%s, failed, errstr:%s",
                  data_path.c_str(), target.c_str(), std::strerror(errno));
    return kOssTransferNotFinished;
  }
  // The state goes after the rename. If the process ends between the two, the next call finds a
  // state without a data file, fails the verification and starts afresh.
  if (!RemoveIfThere(state_path)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "oss_get_object_to_file boost::filesystem::remove :%s, failed, errstr:%s",
                  state_path.c_str(), std::strerror(errno));
    // The target is already in place at this point; the code reports only that the state file is
    // still there.
    return kOssTransferNotFinished;
  }
  return kOssTransferOk;
}

}  // namespace util
