// The updater's building blocks on a temporary installation: swapping in a
// new version and recovering every crash window, copying a patch, checking a
// package's digest, ending this installation's clients.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "client_processes.h"
#include "install_swap.h"
#include "install_tree.h"
#include "patch_copy.h"
#include "platform/runlock/running_lock.h"
#include "setup_package.h"

namespace {

using Names = std::vector<std::string>;

// ---- swap and recovery ----

struct SwapTree : InstallTree {
  // The base class is constructed first, so root() is valid by the time folders is built from it.
  SwapTree() : folders(root()) {}
  InstallFolders folders;
};

TEST(UpdaterSwap, NewVersionReplacesAppAndOldGoesToBackup) {
  // Both ways of swapping must leave the same tree, so one set of expectations serves for both.
  for (SwapMethod method : {SwapMethod::kExchange, SwapMethod::kTwoRenames}) {
    SCOPED_TRACE(method == SwapMethod::kExchange ? "exchange" : "two renames");
    SwapTree t;
    t.Write("App/orvane", "old");
    t.Write("App/lib/UI", "old-lib");
    t.Write("Update/orvane", "new");
    // A backup from an earlier update is in the way, and the swap has to replace it: Backup/orvane
    // goes from "older" to "old".
    t.Write("Backup/orvane", "older");
    EXPECT_EQ(SwapInUpdate(t.folders, method), SwapOutcome::kFinished);
    EXPECT_EQ(t.Read("App/orvane"), "new");
    // App/lib exists only in the old version, so this listing also shows that the folder was
    // replaced as a whole and not merged.
    EXPECT_EQ(t.List("App"), Names{"orvane"});  // no marker, no old file
    EXPECT_EQ(t.Read("Backup/orvane"), "old");
    EXPECT_EQ(t.Read("Backup/lib/UI"), "old-lib");
    EXPECT_FALSE(t.Exists("Update"));
    EXPECT_EQ(RecoverInstallation(t.folders, true), SwapOutcome::kNothingToDo);
  }
}

TEST(UpdaterSwap, SwapThatCannotStartLeavesBothFolders) {
  for (SwapMethod method : {SwapMethod::kExchange, SwapMethod::kTwoRenames}) {
    SwapTree t;
    t.Write("App/orvane", "old");
    t.Write("Update/orvane", "new");
    // Writing x below it turns .update-swapped into a folder, so no marker file can be created
    // under that name.
    t.Write("Update/.update-swapped/x", "the marker cannot be written");
    EXPECT_EQ(SwapInUpdate(t.folders, method), SwapOutcome::kFailed);
    EXPECT_EQ(t.List("App"), Names{"orvane"});
    EXPECT_EQ(t.Read("App/orvane"), "old");
    EXPECT_EQ(t.Read("Update/orvane"), "new");
  }
}

// The crash windows: states a crash can leave, and what the next start makes
// of them.
struct CrashCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // relative path, content
  // Passed to RecoverInstallation. It matters when App is gone but Update and Backup are both
  // there: true completes the swap, false puts the backup back.
  bool pending_update;
  SwapOutcome outcome;
  const char* app_version;     // App/orvane afterwards
  const char* backup_version;  // Backup/orvane afterwards, "" for none
  // Whether the Update folder still exists afterwards. It stays when the backup is restored beside
  // it or when the swap had not begun.
  bool update_left;
};

TEST(UpdaterSwap, RecoversEveryCrashWindow) {
  // The marker's place tells how far the swap came. In App, the new version is already in place
  // and only the move of the old one to Backup remains: in the first row Update's "old" replaces
  // Backup's "older" and Update disappears. In Update beside an existing App, nothing has been
  // exchanged yet, so App keeps "old".
  const CrashCase cases[] = {
      {"marker in App, old version still in Update",
       {{"App/orvane", "new"}, {"App/.update-swapped", "x"}, {"Update/orvane", "old"},
        {"Backup/orvane", "older"}},
       true, SwapOutcome::kFinished, "new", "old", false},
      {"marker in App, Backup half removed",
       {{"App/orvane", "new"}, {"App/.update-swapped", "x"}, {"Update/orvane", "old"},
        {"Backup/rest", "older"}},
       true, SwapOutcome::kFinished, "new", "old", false},
      {"marker in App, old version already in Backup",
       {{"App/orvane", "new"}, {"App/.update-swapped", "x"}, {"Backup/orvane", "old"}},
       true, SwapOutcome::kFinished, "new", "old", false},
      {"Backup and Update without App, update pending",
       {{"Update/orvane", "new"}, {"Update/.update-swapped", "x"}, {"Backup/orvane", "old"}},
       true, SwapOutcome::kFinished, "new", "old", false},
      {"Backup and Update without App, no update pending",
       {{"Update/orvane", "new"}, {"Backup/orvane", "old"}},
       false, SwapOutcome::kRestored, "old", "", true},
      {"Backup and an incomplete Update without App",
       {{"Update/readme", "new"}, {"Backup/orvane", "old"}},
       true, SwapOutcome::kRestored, "old", "", true},
      {"only Backup", {{"Backup/orvane", "old"}}, true, SwapOutcome::kRestored, "old", "", false},
      {"marker still in Update (crash before the exchange)",
       {{"App/orvane", "old"}, {"Update/orvane", "new"}, {"Update/.update-swapped", "x"}},
       true, SwapOutcome::kNothingToDo, "old", "", true},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    SwapTree t;
    for (const auto& f : c.files) t.Write(f.first, f.second);
    EXPECT_EQ(RecoverInstallation(t.folders, c.pending_update), c.outcome);
    EXPECT_EQ(t.Read("App/orvane"), c.app_version);
    EXPECT_FALSE(t.Exists("App/.update-swapped"));
    // Read has to give empty text for a missing file, which is how the rows with "" expect no
    // backup.
    EXPECT_EQ(t.Read("Backup/orvane"), c.backup_version);
    EXPECT_EQ(t.Exists("Update"), c.update_left);
    // A second start finds nothing left to do.
    EXPECT_EQ(RecoverInstallation(t.folders, c.pending_update), SwapOutcome::kNothingToDo);
  }
}

// A pending update alone is no reason to act: without App, Update and Backup, recovery must not
// even create an empty folder.
TEST(UpdaterSwap, NothingToRestoreFromLeavesTreeAlone) {
  SwapTree t;
  t.Write("portable.ini", "x");
  EXPECT_EQ(RecoverInstallation(t.folders, true), SwapOutcome::kNothingToDo);
  EXPECT_EQ(t.List(""), Names{"portable.ini"});
}

// ---- patch ----

TEST(UpdaterPatch, CopiesTreeOverAppWithoutFollowingLinks) {
  InstallTree t;
  t.Write("App/orvane", "old");
  t.Write("App/keep", "kept");
  // The listing of App/sub below allows only "a" and "deeper", so copying "a" has to use up or
  // remove this leftover.
  t.Write("App/sub/a.patch-tmp", "left by an interrupted run");
  // An unusual mode, so that finding it on the copy shows the permission bits were carried over
  // and are not just the defaults for a new file.
  t.Write("Update/orvane", "new", 0751);
  t.Write("Update/sub/a", "A");
  t.Write("Update/sub/deeper/b", "B");
  t.Write("secret", "outside");
  ASSERT_EQ(::symlink(t.Path("secret").c_str(), t.Path("Update/link").c_str()), 0);
  // This link points back to the root, which contains Update itself, so following it would lead
  // the copy round in a circle.
  ASSERT_EQ(::symlink(t.Path("").c_str(), t.Path("Update/sub/dirlink").c_str()), 0);

  testing::internal::CaptureStderr();
  // Skipped links are reported on stderr but do not make the copy fail.
  EXPECT_TRUE(CopyDirectoryTree(t.Path("Update"), t.Path("App")));
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(t.Read("App/orvane"), "new");
  struct stat st;
  ASSERT_EQ(::stat(t.Path("App/orvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // Update has no such file: a patch adds and replaces, but does not delete what it lacks.
  EXPECT_EQ(t.Read("App/keep"), "kept");
  EXPECT_EQ(t.List("App/sub"), (Names{"a", "deeper"}));
  EXPECT_EQ(t.Read("App/sub/deeper/b"), "B");
  EXPECT_FALSE(t.Exists("App/link"));
  EXPECT_NE(err.find("Error: unrecognized file - " + t.Path("Update/link")), std::string::npos);
  EXPECT_NE(err.find("Error: unrecognized file - " + t.Path("Update/sub/dirlink")), std::string::npos);
}

TEST(UpdaterPatch, FailedFileIsReportedAndRetryCompletes) {
  InstallTree t;
  t.Write("App/orvane", "old");
  // A file cannot take the place of an existing folder, so copying conf fails while the rest of
  // the patch is sound.
  t.Write("App/conf/x", "a folder where the patch has a file");
  t.Write("Update/orvane", "new");
  t.Write("Update/conf", "file");
  EXPECT_FALSE(CopyDirectoryTree(t.Path("Update"), t.Path("App")));
  // No temporary copy is left behind.
  for (const std::string& name : t.List("App")) EXPECT_EQ(name.find(kPatchTempSuffix), std::string::npos);
  // The source must survive a failed run whole, because the retry reads it again.
  EXPECT_EQ(t.List("Update"), (Names{"conf", "orvane"}));

  // With the obstacle gone, the same call completes, so a failed patch can simply be repeated.
  RemoveAll(t.Path("App/conf"));
  EXPECT_TRUE(CopyDirectoryTree(t.Path("Update"), t.Path("App")));
  EXPECT_EQ(t.Read("App/orvane"), "new");
  EXPECT_EQ(t.Read("App/conf"), "file");
  EXPECT_EQ(t.List("App"), (Names{"conf", "orvane"}));
}

TEST(UpdaterPatch, MissingSourceFails) {
  InstallTree t;
  // A new tree has no Update folder, and that must not pass for an empty patch.
  EXPECT_FALSE(CopyDirectoryTree(t.Path("Update"), t.Path("App")));
}

// ---- setup package ----

TEST(UpdaterPackage, PackagePathIsTakenFromTheInstallationFolder) {
  EXPECT_EQ(ResolvePackagePath("/opt/orv", "setup"), "/opt/orv/setup");
  // Dots are resolved in the text, as none of these folders is created here: "dl/.." cancels out
  // and leaves pkg/setup.run below the installation folder.
  EXPECT_EQ(ResolvePackagePath("/opt/orv", "./dl/../pkg/setup.run"), "/opt/orv/pkg/setup.run");
  EXPECT_EQ(ResolvePackagePath("/opt/orv", "/var/tmp/x/../setup"), "/var/tmp/setup");
  // Two of the four ".." use up /opt/orv, and the others stay at the root.
  EXPECT_EQ(ResolvePackagePath("/opt/orv", "../../../../setup"), "/setup");
}

TEST(UpdaterPackage, DigestNamedPackageMustMatchItsContent) {
  InstallTree t;
  const std::string content = "#!/bin/sh\nexit 0\n";
  const std::string md5 = "33e4fd94e2560e008e2c3b431d0e3419";  // MD5 of `content`
  // Only a name of 32 lowercase hex digits, with or without an extension, promises a digest that
  // the content must match. The other names are accepted without one.
  struct Case {
    std::string name;
    bool accepted;
  } cases[] = {
      {"setup", true},
      {md5, true},
      {md5 + ".run", true},
      {"0123456789abcdef0123456789abcdef.run", false},
      {"0123456789ABCDEF0123456789ABCDEF.run", true},  // not a digest name
      {"0123456789abcdef0123456789abcde.run", true},   // 31 digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.Write(c.name, content, 0755);
    EXPECT_EQ(PackageDigestMatches(t.Path(c.name)), c.accepted);
  }
}

// ---- running lock and ending clients ----

TEST(UpdaterClients, RunningLockSeesEveryClient) {
  InstallTree t;
  t.InstallProgram(ORV_FAKE_PROGRAM, "App/orvane");
  t.Write("App/orvane.conf", "lock=1\nstay_ms=20000\n");
  const pid_t first = StartProgram({t.Path("App/orvane")}, {});
  const pid_t second = StartProgram({t.Path("App/orvane")}, {});
  // Both clients must have recorded their start before the lock is tried, or it might still be
  // free.
  ASSERT_TRUE(WaitForRecord(t.Path("App/orvane.record"), 2, 10000));
  for (const auto& block : ReadRecord(t.Path("App/orvane.record")))
    EXPECT_EQ(std::count(block.begin(), block.end(), "lock refused"), 0);  // shared with each other

  platform::RunningLock updater(t.root());
  EXPECT_FALSE(updater.TryLockExclusive());
  ::kill(first, SIGTERM);
  WaitProgram(first, 5000);
  // One shared holder is enough to refuse the exclusive lock, so the first client's exit changes
  // nothing yet.
  EXPECT_FALSE(updater.TryLockExclusive());
  ::kill(second, SIGKILL);  // a crashed client frees it as well
  WaitProgram(second, 5000);
  EXPECT_TRUE(updater.TryLockExclusive());

  // Held by the updater: a client starting now is refused, and a child of
  // the holder does not inherit it.
  t.Write("App/orvane.conf", "lock=1\n");
  const pid_t late = StartProgram({t.Path("App/orvane")}, {});
  // The refused client still ends with 0, so the refusal shows only in its record.
  EXPECT_EQ(WaitProgram(late, 5000), 0);
  const auto blocks = ReadRecord(t.Path("App/orvane.record"));
  // Two blocks came from the earlier clients, so blocks[2] belongs to the late one.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(std::count(blocks[2].begin(), blocks[2].end(), "lock refused"), 1);
  for (const std::string& line : blocks[2]) EXPECT_EQ(line.find("/running"), std::string::npos) << line;
  updater.Unlock();
  platform::RunningLock client(t.root());
  EXPECT_TRUE(client.TryLockShared());
}


TEST(UpdaterClients, EndsOnlyThisInstallationsProgramsAndSparesOne) {
  InstallTree t;
  // A second installation with the same program name, so that a match by name instead of full path
  // would be caught.
  InstallTree other;
  t.InstallProgram(ORV_FAKE_PROGRAM, "App/orvane");
  t.InstallProgram(ORV_FAKE_PROGRAM, "portable");
  other.InstallProgram(ORV_FAKE_PROGRAM, "App/orvane");
  for (const InstallTree* tree : {&t, &other})
    tree->Write("App/orvane.conf", "stay_ms=20000\nlock=1\n");
  // This program ignores SIGTERM, so ending it takes the step up to SIGKILL.
  t.Write("portable.conf", "stay_ms=20000\nignore_term=1\n");

  const pid_t client = StartProgram({t.Path("App/orvane")}, {});
  const pid_t stubborn = StartProgram({t.Path("portable")}, {});
  const pid_t spared = StartProgram({t.Path("App/orvane")}, {});
  const pid_t foreign = StartProgram({other.Path("App/orvane")}, {});
  // All four programs must be up before the search, or one could be missing from the result for
  // the wrong reason.
  ASSERT_TRUE(WaitForRecord(t.Path("App/orvane.record"), 2, 10000));
  ASSERT_TRUE(WaitForRecord(t.Path("portable.record"), 1, 10000));
  ASSERT_TRUE(WaitForRecord(other.Path("App/orvane.record"), 1, 10000));

  const std::vector<std::string> programs = {t.Path("App/orvane"), t.Path("portable")};
  // The spared process runs the same file as client, so only its pid sets it apart.
  std::vector<pid_t> found = FindProgramProcesses(programs, spared);
  // Both lists are sorted because neither the order of the search nor that of the pids is part of
  // the check.
  std::sort(found.begin(), found.end());
  std::vector<pid_t> expected = {client, stubborn};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  EXPECT_TRUE(EndProgramProcesses(programs, spared, 1000));
  // The status shows which signal ended each program: 128 + 15 = 143 for the one that obeys
  // SIGTERM, 128 + 9 = 137 for the one that ignores it.
  EXPECT_EQ(WaitProgram(client, 5000), 128 + SIGTERM);
  EXPECT_EQ(WaitProgram(stubborn, 5000), 128 + SIGKILL);
  EXPECT_EQ(::kill(spared, 0), 0);
  EXPECT_EQ(::kill(foreign, 0), 0);
  ::kill(spared, SIGKILL);
  ::kill(foreign, SIGKILL);
  // These two were meant to survive, so the test ends and collects them itself instead of leaving
  // them to run out their 20 seconds.
  WaitProgram(spared, 5000);
  WaitProgram(foreign, 5000);
}

}  // namespace
