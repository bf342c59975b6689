/*
 * Carries a waiting update through one run: RunUpdater reads METHOD from update.ini, lets recovery
 * settle a swap that was broken off, and otherwise hands over to the swap, the patch copy or the
 * setup package. update.ini is the memory between runs: FinishUpdate deletes it when nothing is
 * left to do, and a return without FinishUpdate leaves the method for the next start. With
 * "--update" the exit code says whether a setup package took over, not whether the update worked,
 * since postponed and failed work also gives 0.
 */
#include "updater.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client_processes.h"
#include "common/ini_file.h"
#include "common/log_manager.h"
#include "common/named_mutex.h"
#include "folder_sync.h"
#include "patch_copy.h"
#include "platform/codepage/utf8.h"
#include "platform/dialog/dialog.h"
#include "platform/runlock/running_lock.h"
#include "platform/shell/spawn.h"
#include "setup_package.h"
#include "update_fs.h"

namespace {

constexpr char kInstanceMutex[] = "Global.ORV.Orvane";
constexpr char kConfirmText[] = "有新的升级安装包，您是否需要立即升级？";
constexpr char kConfirmCaption[] = "提示";

std::string ReadUpdateKey(const std::string& ini, const char* key) {
  CIniFile file;
  file.SetFileName(platform::Utf8ToWide(ini));
  file.SetSection(L"Update");
  // Starts empty and the read's result is dropped; an empty METHOD matches no branch and an empty
  // PATH means "setup".
  std::wstring value;
  (void)file.ReadString(platform::Utf8ToWide(key), value);
  return platform::WideToUtf8(value);
}

// update.ini goes last, once the folder changes before it are on disk.
int FinishUpdate(const InstallFolders& f) {
  SyncFolder(f.root);
  // A file that is already gone counts as deleted; another failure is logged and the method runs
  // again at the next start.
  if (::unlink(f.ini.c_str()) != 0 && errno != ENOENT)
    WriteLevelLog(LOG_LEVEL_ERROR, "update: cannot delete %s: %s", f.ini.c_str(), std::strerror(errno));
  // Puts the deletion itself on disk, or a power cut could bring update.ini back.
  SyncFolder(f.root);
  return 0;
}

int ApplyUpdate(const InstallFolders& f, const UpdaterOptions& options) {
  // Without a launcher that has data there is nothing to swap in, and the update is dropped
  // instead of being tried at each start.
  if (FileHasData(f.update + "/" + kLauncherName)) {
    if (SwapInUpdate(f, options.swap_method) != SwapOutcome::kFinished) return 0;  // retried next start
  }
  return FinishUpdate(f);
}

int ApplyPatch(const InstallFolders& f) {
  // No update folder means no patch left to copy, as after a run that stopped between RemoveTree
  // and the deletion of update.ini.
  if (IsRealFolder(f.update)) {
    if (!CopyDirectoryTree(f.update, f.app)) {
      WriteLevelLog(LOG_LEVEL_ERROR, "update: patch incomplete, it is retried at the next start");
      return 0;
    }
    RemoveTree(f.update);
    if (IsRealFolder(f.update)) {
      // What is left is copied again next time: the same files, so no harm.
      WriteLevelLog(LOG_LEVEL_ERROR, "update: cannot remove %s", f.update.c_str());
      return 0;
    }
  }
  return FinishUpdate(f);
}

int RunSetup(const InstallFolders& f, const UpdaterOptions& options) {
  std::string value = ReadUpdateKey(f.ini, "PATH");
  if (value.empty()) value = "setup";
  const std::string package = ResolvePackagePath(f.root, value);
  // A missing package or a wrong digest ends the update for good, while a package that cannot be
  // run keeps update.ini.
  if (!FileHasData(package)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "update: setup package %s not found", package.c_str());
    return FinishUpdate(f);
  }
  if (!PackageDigestMatches(package)) return FinishUpdate(f);
  if (!IsRunnablePackage(package)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "update: setup package %s is not an executable file", package.c_str());
    return 0;
  }
  WriteLevelLog(LOG_LEVEL_INFO, "update: asking: %s", kConfirmText);
  if (!platform::AskOkCancel(kConfirmText, kConfirmCaption)) {
    WriteLevelLog(LOG_LEVEL_INFO, "update: setup postponed");
    return 0;
  }
  // The starter that runs us is spared: it waits for our exit code.
  const std::vector<std::string> clients = {f.app + "/" + kLauncherName, f.root + "/portable"};
  // The wait counts per stage, so the default 5000 ms can come to about 10 seconds.
  if (!EndProgramProcesses(clients, ::getppid(), options.end_clients_wait_ms)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "update: clients still running, setup not started");
    return 0;
  }
  if (platform::SpawnDetached({package}) < 0) {
    WriteLevelLog(LOG_LEVEL_ERROR, "update: cannot start %s", package.c_str());
    return 0;
  }
  WriteLevelLog(LOG_LEVEL_INFO, "update: setup package %s started", package.c_str());
  return kSetupStartedExitCode;
}

bool HasUpdateSwitch(const std::vector<std::string>& args) {
  // A match anywhere in an argument is enough, so "--update=1" counts too.
  for (const std::string& a : args)
    if (a.find("--update") != std::string::npos) return true;
  return false;
}

}  // namespace

int RunUpdater(const std::vector<std::string>& args, const UpdaterOptions& options) {
  if (!HasUpdateSwitch(args)) {
    // Someone ran it by hand: nothing is changed.
    std::fprintf(stderr, "update: nothing done: portable runs this program as \"update --update\" when an update waits\n");
    return kNotAskedExitCode;
  }
  if (options.log_to_installation) {
    SetLogBaseDir(options.install_root);
    OpenLog();
  }
  // Held to the end, so that no client starts while files change.
  CNamedMutex instance;
  const bool instance_free = instance.Create(platform::Utf8ToWide(kInstanceMutex));
  const InstallFolders f(options.install_root);
  const std::string method = ReadUpdateKey(f.ini, "METHOD");

  int code = 0;
  // Comes before METHOD is acted on, because an installation left halfway must be settled before
  // anything new is applied to it.
  const SwapOutcome recovery = RecoverInstallation(f, method == "UPDATE");
  if (recovery == SwapOutcome::kFinished) {
    code = FinishUpdate(f);  // the interrupted swap was this update
  } else if (recovery == SwapOutcome::kFailed) {
    code = 0;
  } else if (method == "UPDATE" || method == "PATCH") {
    platform::RunningLock running(f.root);
    // SETUP skips this test because RunSetup ends the clients itself. The running lock lives to
    // the end of this block and so covers the whole swap or copy.
    if (!instance_free || !running.TryLockExclusive()) {
      WriteLevelLog(LOG_LEVEL_INFO, "update: a client is running, %s waits for the next start", method.c_str());
    } else {
      code = method == "UPDATE" ? ApplyUpdate(f, options) : ApplyPatch(f);
    }
  } else if (method == "SETUP") {
    code = RunSetup(f, options);
  }
  if (instance_free) instance.Close();
  if (options.log_to_installation) CloseLog();
  return code;
}
