// Replacing App by a complete new version from Update, so that the
// installation is never left without a program: a marker goes into Update,
// App and Update are exchanged atomically (the marker then lies in App), and
// the old version moves on to Backup. A crash at any point is finished or
// undone by RecoverInstallation at the next start.
#pragma once

#include "install_folders.h"

enum class SwapOutcome {
  kNothingToDo,  // the installation is in order
  kRestored,     // App was missing and has been put back; go on as usual
  kFinished,     // a swap has been completed; update.ini may be deleted
  kFailed,       // nothing was changed, or what is left is finished next time
};

// How App and Update change places. The two renames (App to Backup, Update
// to App) are used where the file system refuses the exchange; tests also
// choose them directly.
enum class SwapMethod { kExchange, kTwoRenames };

// Run at every start of the updater, before anything else changes the tree.
// With no App, Update becomes App when `pending_update` (update.ini says
// UPDATE) and it holds the launcher, otherwise Backup does. A marker in App
// means a swap happened: the old version goes to Backup and the marker is
// removed. Returns kFinished only in the latter case.
SwapOutcome RecoverInstallation(const InstallFolders& folders, bool pending_update);

// Puts Update in place of App; the caller has made sure that no client runs
// and that Update holds the launcher. kFinished on success; kFailed leaves
// App as it was (or finished by the next RecoverInstallation).
SwapOutcome SwapInUpdate(const InstallFolders& folders, SwapMethod method);
