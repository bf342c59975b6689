/*
 * Replaces App by the version in Update and repairs the tree after an interrupted run. The place
 * of the marker file records the progress: in Update the swap is still to come, in App it has
 * happened. Both the exchange and the two renames therefore end in FinishSwap, which
 * RecoverInstallation also calls when it finds the marker in App. The parent folder is synced
 * after the renames that move these folders, so that their order holds on disk.
 */
#include "install_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log_manager.h"
#include "folder_sync.h"
#include "update_fs.h"

namespace {

std::string MarkerIn(const std::string& folder) { return folder + "/" + kSwapMarker; }

// Only the marker's presence is tested, not its text. File and folder are both synced, so that the
// marker is on disk before the folders change places.
bool WriteMarker(const std::string& folder) {
  const std::string path = MarkerIn(folder);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  static const char kText[] = "swap in progress\n";
  const bool ok = ::write(fd, kText, sizeof kText - 1) == static_cast<ssize_t>(sizeof kText - 1) &&
                  ::fsync(fd) == 0;
  ::close(fd);
  return ok && SyncFolder(folder);
}

void DropMarker(const std::string& folder) {
  ::unlink(MarkerIn(folder).c_str());
  SyncFolder(folder);
}

bool Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  WriteLevelLog(LOG_LEVEL_ERROR, "update: rename %s -> %s failed: %s", from.c_str(), to.c_str(),
                std::strerror(errno));
  return false;
}

// The swap happened (the marker lies in App): the old version, if still in
// Update, moves to Backup, then the marker goes.
SwapOutcome FinishSwap(const InstallFolders& f) {
  // After an exchange Update holds the old version; after the two renames it no longer exists and
  // this step is skipped. The marker goes last, so a run interrupted before that repeats the step.
  if (IsRealFolder(f.update)) {
    // A folder cannot be renamed over one that is not empty, so the previous Backup has to go
    // first.
    RemoveTree(f.backup);
    if (!Rename(f.update, f.backup)) return SwapOutcome::kFailed;
    SyncFolder(f.root);
  }
  DropMarker(f.app);
  WriteLevelLog(LOG_LEVEL_INFO, "update: new version in place");
  return SwapOutcome::kFinished;
}

// These errors mean that the exchange is not supported here; others are real failures, for which
// the plain renames are not tried.
bool ExchangeRefused(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

SwapOutcome RecoverInstallation(const InstallFolders& f, bool pending_update) {
  SwapOutcome outcome = SwapOutcome::kNothingToDo;
  struct stat st;
  if (::lstat(f.app.c_str(), &st) != 0 && errno == ENOENT) {
    const bool update_ready = pending_update && FileHasData(f.update + "/" + kLauncherName);
    // A run stopped between the two renames leaves the old version in Backup and the marked new
    // one in Update. Taking Update brings the marker into App, so the check below completes the
    // swap; taking Backup returns to the old version.
    const std::string& source = update_ready ? f.update : f.backup;
    if (!IsRealFolder(source)) {
      WriteLevelLog(LOG_LEVEL_ERROR, "update: no App and nothing to restore it from");
      return SwapOutcome::kNothingToDo;
    }
    WriteLevelLog(LOG_LEVEL_WARNING, "update: App missing, restoring it from %s", source.c_str());
    if (!Rename(source, f.app)) return SwapOutcome::kFailed;
    SyncFolder(f.root);
    outcome = SwapOutcome::kRestored;
  }
  if (::lstat(MarkerIn(f.app).c_str(), &st) == 0) return FinishSwap(f);
  return outcome;
}

SwapOutcome SwapInUpdate(const InstallFolders& f, SwapMethod method) {
  if (!WriteMarker(f.update)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "update: cannot write the swap marker: %s", std::strerror(errno));
    DropMarker(f.update);
    return SwapOutcome::kFailed;
  }
  if (method == SwapMethod::kExchange) {
    if (::renameat2(AT_FDCWD, f.app.c_str(), AT_FDCWD, f.update.c_str(), RENAME_EXCHANGE) == 0) {
      SyncFolder(f.root);
      return FinishSwap(f);
    }
    const int error = errno;
    if (!ExchangeRefused(error)) {
      WriteLevelLog(LOG_LEVEL_ERROR, "update: exchanging App and Update failed: %s", std::strerror(error));
      DropMarker(f.update);
      return SwapOutcome::kFailed;
    }
    WriteLevelLog(LOG_LEVEL_WARNING, "update: the file system refuses the exchange, renaming instead");
  }
  // App exists here, so Backup may go.
  RemoveTree(f.backup);
  if (!Rename(f.app, f.backup)) {
    DropMarker(f.update);
    return SwapOutcome::kFailed;
  }
  SyncFolder(f.root);
  if (!Rename(f.update, f.app)) {
    // The new version could not move in, so the old one goes back to App.
    if (Rename(f.backup, f.app)) SyncFolder(f.root);
    DropMarker(f.update);
    return SwapOutcome::kFailed;
  }
  SyncFolder(f.root);
  return FinishSwap(f);
}
