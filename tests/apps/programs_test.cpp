// The starter and the updater as programs, run in a temporary installation
// with a stand-in launcher (App/orvane) that records how it was started.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "common/md5_util.h"
#include "install_tree.h"
#include "platform/mutex/named_lock.h"

namespace {

using Lines = std::vector<std::string>;

// Compared byte for byte with what the programs print, so a changed wording in a dialog must be
// changed here too.
constexpr char kMissingProgramBox[] = "错误: 找不到正确的启动程序！";
constexpr char kConfirmBox[] = "提示: 有新的升级安装包，您是否需要立即升级？";

class StarterUpdaterTest : public testing::Test {
 protected:
  // XDG_RUNTIME_DIR is set in the test process itself because HoldMutex takes locks from here, and
  // they must meet those of the programs under test.
  void SetUp() override {
    // Named mutexes live in $XDG_RUNTIME_DIR: one folder per test.
    ::mkdir(runtime_.Path("run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.Path("run").c_str(), 1);
    tree_.InstallProgram(ORV_PORTABLE_BIN, "portable");
    tree_.InstallProgram(ORV_UPDATE_BIN, "update");
    InstallClient("App");
  }

  void InstallClient(const std::string& folder, const std::string& conf = "") {
    tree_.InstallProgram(ORV_FAKE_PROGRAM, folder + "/orvane");
    if (!conf.empty()) tree_.Write(folder + "/orvane.conf", conf);
  }

  // No display, so boxes go to standard error; `answer` is the dialog
  // layer's preset ("" for none).
  RunResult Run(const std::string& program, Lines args = {}, const std::string& answer = "") {
    // The program's full path becomes argument zero, so an empty args means a start without any
    // arguments.
    args.insert(args.begin(), tree_.Path(program));
    // The empty preset keeps a value from the developer's own shell out of the run. With an answer
    // given, the name occurs twice in the list, and the tests that answer "ok" rely on the later
    // entry taking effect.
    std::vector<std::string> env = {"DISPLAY=", "WAYLAND_DISPLAY=", "ORV_DIALOG_ANSWER="};
    if (!answer.empty()) env.push_back("ORV_DIALOG_ANSWER=" + answer);
    return RunProgram(args, env);
  }

  void WriteUpdateIni(const std::string& body) { tree_.Write("update.ini", "[Update]\n" + body); }

  // The arguments of each start of the stand-in at `program`.
  std::vector<Lines> Starts(const std::string& program) const {
    // A record has one block per start, and "arg --portable" becomes "--portable". A start without
    // arguments still adds an empty list, so the size of the result is the number of starts.
    std::vector<Lines> starts;
    for (const Lines& block : ReadRecord(tree_.Path(program + ".record"))) {
      Lines args;
      for (const std::string& line : block)
        if (line.compare(0, 4, "arg ") == 0) args.push_back(line.substr(4));
      starts.push_back(args);
    }
    return starts;
  }

  // Descriptors a stand-in inherited that name a lock file.
  Lines InheritedLocks(const std::string& program) const {
    // A descriptor passed on to a child stays open as long as the child lives, so the starter and
    // updater must not leak their locks. Matches are named mutexes, found by their folder, and the
    // installation's own lock, found by "/running".
    Lines locks;
    for (const Lines& block : ReadRecord(tree_.Path(program + ".record")))
      for (const std::string& line : block)
        if (line.compare(0, 3, "fd ") == 0 &&
            (line.find(runtime_.Path("run")) != std::string::npos || line.find("/running") != std::string::npos))
          locks.push_back(line);
    return locks;
  }

  // The count is the total in the record, not the number of new starts: a test that runs the
  // starter twice without deleting the record waits for 2.
  bool WaitForStarts(const std::string& program, size_t count) const {
    return WaitForRecord(tree_.Path(program + ".record"), count, 10000);
  }

  // Takes the lock in the test process, so to the programs it looks held by somebody else. The
  // caller releases it with ReleaseNamedLock. GoogleTest's fatal ASSERT macros need a void
  // function, hence EXPECT here and -1 as the starting value.
  int HoldMutex(const std::string& name) {
    int fd = -1;
    EXPECT_EQ(platform::AcquireNamedLock(name, &fd), 0);
    return fd;
  }

  // The mutex folder lies in a tree of its own, apart from the installation under test, so its
  // path alone identifies a mutex file.
  InstallTree runtime_;
  InstallTree tree_;
};

// ---- starter ----

TEST_F(StarterUpdaterTest, FreshTreeWritesDefaultsAndStartsSingleInstance) {
  EXPECT_EQ(Run("portable").exit_code, 0);
  ASSERT_TRUE(WaitForStarts("App/orvane", 1));
  EXPECT_EQ(Starts("App/orvane"), (std::vector<Lines>{{"--portable", "--singleton"}}));
  EXPECT_TRUE(InheritedLocks("App/orvane").empty());

  const std::string ini = tree_.Read("portable.ini");
  const size_t main = ini.find("MAIN=DEFAULT"), multiple = ini.find("ALLOW_MUTIPLE_INSTANCES=FALSE"),
               user = ini.find("USER_DIR=DEFAULT"), temp = ini.find("TEMP_DIR=DEFAULT");
  EXPECT_NE(ini.find("[Portable]"), std::string::npos) << ini;
  // find returns npos, the largest size_t, for a missing key. Once temp is known to be found, the
  // strictly rising chain below also proves that the other keys are present.
  ASSERT_NE(temp, std::string::npos) << ini;
  EXPECT_TRUE(ini.find("[Portable]") < main && main < multiple && multiple < user && user < temp) << ini;
}

// The expected order is --portable, userdir, tempdir, --singleton. DEFAULT or an absent folder key
// adds no argument, and --singleton is left out if several instances are allowed or a client
// already holds its mutex.
TEST_F(StarterUpdaterTest, CommandLineFollowsPortableIni) {
  struct Case {
    const char* name;
    std::string ini;
    bool client_running;
    Lines args;
  } cases[] = {
      {"user folder only", "USER_DIR=/data/u\nTEMP_DIR=DEFAULT\n", false,
       {"--portable", "userdir=\"/data/u\"", "--singleton"}},
      {"both folders, several instances allowed",
       "ALLOW_MUTIPLE_INSTANCES=TRUE\nUSER_DIR=/data/u v\nTEMP_DIR=/tmp/t\n", false,
       {"--portable", "userdir=\"/data/u v\"", "tempdir=\"/tmp/t\""}},
      {"lower-case true is no permission", "ALLOW_MUTIPLE_INSTANCES=true\n", false,
       {"--portable", "--singleton"}},
      {"a client runs already", "MAIN=DEFAULT\n", true, {"--portable"}},
      {"a folder with a double quote is not passed", "USER_DIR=/data/\"x\nTEMP_DIR=/t\n", false,
       {"--portable", "tempdir=\"/t\"", "--singleton"}},
      {"MAIN naming a missing file", "MAIN=App/none\n", false, {"--portable", "--singleton"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(tree_.Path("App/orvane.record").c_str());
    tree_.Write("portable.ini", "[Portable]\n" + c.ini);
    // Holding the client's mutex is enough to look like a running client; no process is needed.
    const int held = c.client_running ? HoldMutex("Global.ORV.Orvane") : -1;
    const RunResult r = Run("portable");
    // Released before the checks, because a failing ASSERT leaves the test at once and would skip
    // a later release.
    if (held >= 0) platform::ReleaseNamedLock(held);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(WaitForStarts("App/orvane", 1));
    // The record was deleted at the top of the loop, so exactly one start is expected, with
    // exactly these arguments.
    EXPECT_EQ(Starts("App/orvane"), std::vector<Lines>{c.args});
    // Checks both directions: the warning must appear in the case whose ini contains a double
    // quote and must be absent in the others.
    EXPECT_EQ(r.err.find("USER_DIR holds a double quote") != std::string::npos,
              c.ini.find('"') != std::string::npos) << r.err;
  }
}

TEST_F(StarterUpdaterTest, MainNamesAnotherProgram) {
  tree_.Write("portable.ini", "[Portable]\nMAIN=bin/other\nALLOW_MUTIPLE_INSTANCES=TRUE\n");
  InstallClient("bin");
  ::rename(tree_.Path("bin/orvane").c_str(), tree_.Path("bin/other").c_str());
  EXPECT_EQ(Run("portable").exit_code, 0);
  ASSERT_TRUE(WaitForStarts("bin/other", 1));
  EXPECT_EQ(Starts("bin/other"), (std::vector<Lines>{{"--portable"}}));
  // App/orvane is still installed and could have run, so its missing record shows that MAIN made
  // the choice.
  EXPECT_FALSE(tree_.Exists("App/orvane.record"));
}

TEST_F(StarterUpdaterTest, MissingOrEmptyLauncherShowsTheBox) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "missing");
    RemoveAll(tree_.Path("App"));
    // The empty file has mode 0755, so a check for existence and execute permission alone would
    // accept it.
    if (empty) tree_.Write("App/orvane", "", 0755);
    const RunResult r = Run("portable");
    EXPECT_EQ(r.exit_code, 1);  // nothing started
    EXPECT_NE(r.err.find(kMissingProgramBox), std::string::npos) << r.err;
  }
}

TEST_F(StarterUpdaterTest, PendingUpdateRunsBeforeTheClient) {
  // A real update: the new launcher is the one that starts.
  InstallClient("Update");
  // The two .conf files double as version marks: "exit=0" travels with the new folder and "exit=1"
  // with the old one, which shows below where each folder ended up.
  tree_.Write("Update/orvane.conf", "exit=0\n");
  tree_.Write("App/orvane.conf", "exit=1\n");
  WriteUpdateIni("METHOD=UPDATE\n");
  EXPECT_EQ(Run("portable").exit_code, 0);
  ASSERT_TRUE(WaitForStarts("App/orvane", 1));
  EXPECT_EQ(tree_.Read("App/orvane.conf"), "exit=0\n");
  EXPECT_EQ(tree_.Read("Backup/orvane.conf"), "exit=1\n");
  EXPECT_FALSE(tree_.Exists("update.ini"));
  EXPECT_FALSE(tree_.Exists("Update"));
}

// Exit code 100 tells the starter to start nothing, as an installation package has taken over.
// Other codes, here 0 for normal and 7 for an unexpected one, let the client start.
TEST_F(StarterUpdaterTest, UpdaterExitCodeDecidesWhetherTheClientStarts) {
  // A stand-in updater: it records its arguments and exits as told.
  for (int exit_code : {100, 0, 7}) {
    SCOPED_TRACE(exit_code);
    ::unlink(tree_.Path("update.record").c_str());
    ::unlink(tree_.Path("App/orvane.record").c_str());
    // Replaces the real updater that SetUp put in place.
    tree_.InstallProgram(ORV_FAKE_PROGRAM, "update");
    tree_.Write("update.conf", "exit=" + std::to_string(exit_code) + "\n");
    WriteUpdateIni("METHOD=SETUP\n");
    EXPECT_EQ(Run("portable").exit_code, 0);
    // Read without waiting: the starter needs the updater's exit code, so the updater has finished
    // by the time Run returns.
    EXPECT_EQ(Starts("update"), (std::vector<Lines>{{"--update"}}));
    EXPECT_TRUE(InheritedLocks("update").empty());  // the update mutex stays ours
    if (exit_code == 100) {
      // A start that must not happen offers nothing to wait for, so a short pause gives a late one
      // time to show up in the record.
      usleep(100 * 1000);
      EXPECT_FALSE(tree_.Exists("App/orvane.record"));
    } else {
      EXPECT_TRUE(WaitForStarts("App/orvane", 1));
    }
  }
}

TEST_F(StarterUpdaterTest, UpdaterMissingOrNotNeeded) {
  // An empty update.ini does not run the updater; a missing updater does not
  // keep the client from starting.
  tree_.InstallProgram(ORV_FAKE_PROGRAM, "update");
  tree_.Write("update.ini", "");
  EXPECT_EQ(Run("portable").exit_code, 0);
  EXPECT_TRUE(WaitForStarts("App/orvane", 1));
  EXPECT_FALSE(tree_.Exists("update.record"));

  ::unlink(tree_.Path("update").c_str());
  WriteUpdateIni("METHOD=UPDATE\n");
  EXPECT_EQ(Run("portable").exit_code, 0);
  // The record still holds the start from the first half, so the second start makes 2.
  EXPECT_TRUE(WaitForStarts("App/orvane", 2));
}

// While another process holds the update mutex, a starter ends with 0 and runs neither the updater
// nor the client, whose folder may be in the middle of a swap.
TEST_F(StarterUpdaterTest, SecondStarterDuringAnUpdateEndsAtOnce) {
  tree_.InstallProgram(ORV_FAKE_PROGRAM, "update");
  WriteUpdateIni("METHOD=UPDATE\n");
  const int held = HoldMutex("Global.ORV.Update");
  EXPECT_EQ(Run("portable").exit_code, 0);
  platform::ReleaseNamedLock(held);
  usleep(100 * 1000);
  EXPECT_FALSE(tree_.Exists("update.record"));
  EXPECT_FALSE(tree_.Exists("App/orvane.record"));
}

// ---- updater: UPDATE and PATCH ----

TEST_F(StarterUpdaterTest, UpdaterDoesNothingWithoutItsSwitchOrAKnownMethod) {
  // The cases cover near misses: the switch must match in full, so "--updat" fails, and the method
  // is case-sensitive, so "update" is unknown. A missing switch gives 2 and a message; an unknown
  // method gives 0 without that message. The request and the Update folder survive all of them.
  InstallClient("Update");
  tree_.Write("Update/marker", "new");
  // Without the switch (a start by hand) it says so and ends with 2.
  struct Case {
    Lines args;
    const char* ini;
    int exit_code;
  } cases[] = {{{}, "METHOD=UPDATE\n", 2}, {{"--updat"}, "METHOD=UPDATE\n", 2}, {{"--update"}, "METHOD=update\n", 0},
               {{"--update"}, "METHOD=REPLACE\n", 0}};
  for (const Case& c : cases) {
    WriteUpdateIni(c.ini);
    const RunResult r = Run("update", c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err.find("update: nothing done: portable runs this program as \"update --update\"") != std::string::npos,
              c.exit_code == 2) << r.err;
    EXPECT_TRUE(tree_.Exists("update.ini"));
    EXPECT_TRUE(tree_.Exists("Update/marker"));
    EXPECT_FALSE(tree_.Exists("App/marker"));
  }
}

// A running client shows itself in two ways, by the single-instance mutex or by the running lock,
// and either one must hold off the swap. The updater then ends with 0 and leaves the request for a
// later start.
TEST_F(StarterUpdaterTest, UpdateWaitsWhileAClientRuns) {
  InstallClient("Update");
  WriteUpdateIni("METHOD=UPDATE\n");
  for (bool by_mutex : {true, false}) {
    SCOPED_TRACE(by_mutex ? "single instance" : "several instances");
    int held = -1;
    pid_t client = -1;
    if (by_mutex) {
      held = HoldMutex("Global.ORV.Orvane");
    } else {
      // A client of the multiple-instance mode holds only the running lock.
      tree_.Write("App/orvane.conf", "lock=1\nstay_ms=20000\n");
      client = StartProgram({tree_.Path("App/orvane")}, {});
      // StartProgram does not wait for the client, so the record must show that it is up before
      // the updater looks for it.
      ASSERT_TRUE(WaitForStarts("App/orvane", 1));
    }
    EXPECT_EQ(Run("update", {"--update"}).exit_code, 0);
    EXPECT_TRUE(tree_.Exists("update.ini"));
    EXPECT_TRUE(tree_.Exists("Update/orvane"));
    if (held >= 0) platform::ReleaseNamedLock(held);
    if (client > 0) {
      ::kill(client, SIGTERM);
      // Waiting for the end matters: the kill only sends the signal, and a client still alive
      // would block the update expected after the loop.
      WaitProgram(client, 5000);
    }
  }
  // Once the client is gone, the update is applied.
  EXPECT_EQ(Run("update", {"--update"}).exit_code, 0);
  EXPECT_FALSE(tree_.Exists("update.ini"));
  EXPECT_FALSE(tree_.Exists("Update"));
  EXPECT_TRUE(tree_.Exists("Backup/orvane"));
}

// Without Update/orvane a swap would leave an installation that cannot start, so App stays as it
// is and only the request is removed.
TEST_F(StarterUpdaterTest, UpdateWithoutNewLauncherOnlyDropsTheRequest) {
  tree_.Write("Update/readme", "no launcher here");
  WriteUpdateIni("METHOD=UPDATE\n");
  EXPECT_EQ(Run("update", {"--update"}).exit_code, 0);
  EXPECT_FALSE(tree_.Exists("update.ini"));
  EXPECT_TRUE(tree_.Exists("App/orvane"));
  EXPECT_FALSE(tree_.Exists("App/readme"));
}

// The marker .update-swapped travels inside the new folder and tells how far a swap got. Found in
// App, it means the new version is in place, and a second swap would bring the old one back. Found
// in Update while App is missing, the last move is still due. With no marked folder, Backup
// becomes App again.
TEST_F(StarterUpdaterTest, InterruptedSwapIsFinishedAndNeverRepeated) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    const char* ini;
    const char* app;  // App/version afterwards
    bool ini_left;
  } cases[] = {
      {"marker in App, old version in Update",
       {{"App/version", "new"}, {"App/.update-swapped", "x"}, {"Update/version", "old"}},
       "METHOD=UPDATE\n", "new", false},
      {"Backup and Update without App",
       {{"Update/version", "new"}, {"Update/.update-swapped", "x"}, {"Backup/version", "old"}},
       "METHOD=UPDATE\n", "new", false},
      {"only Backup", {{"Backup/version", "old"}}, "METHOD=UPDATE\n", "old", false},
      {"Backup without App, a patch pending",
       {{"Backup/version", "old"}, {"Update/patched", "p"}}, "METHOD=PATCH\n", "old", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three folders are cleared because a case is defined as much by the folders that are
    // absent as by those it writes.
    RemoveAll(tree_.Path("App"));
    RemoveAll(tree_.Path("Update"));
    RemoveAll(tree_.Path("Backup"));
    for (const auto& f : c.files) tree_.Write(f.first, f.second);
    // The launcher comes with whichever folder is meant to be App.
    for (const char* folder : {"App", "Update", "Backup"})
      if (tree_.Exists(std::string(folder) + "/version")) InstallClient(folder);
    WriteUpdateIni(c.ini);
    EXPECT_EQ(Run("update", {"--update"}).exit_code, 0);
    EXPECT_EQ(tree_.Read("App/version"), c.app);
    EXPECT_TRUE(tree_.Exists("App/orvane"));
    EXPECT_FALSE(tree_.Exists("App/.update-swapped"));
    EXPECT_EQ(tree_.Exists("update.ini"), c.ini_left);
  }
  // The patch of the last case was applied after App came back.
  EXPECT_EQ(tree_.Read("App/patched"), "p");
}

// A patch is merged into App: its files are added or replace old ones, and files it does not
// mention stay. The file Update/conf cannot replace the folder App/conf, so the first run fails
// partway.
TEST_F(StarterUpdaterTest, PatchIsCopiedAndAHalfFailedOneRetried) {
  tree_.Write("App/data/keep", "kept");
  tree_.Write("App/conf/x", "a folder where the patch has a file");
  tree_.Write("Update/data/sub/new", "added");
  tree_.Write("Update/conf", "file");
  WriteUpdateIni("METHOD=PATCH\n");

  // A failed patch still ends with 0, so the starter goes on to the client. The request and the
  // patch files must both remain, or there would be nothing to retry.
  EXPECT_EQ(Run("update", {"--update"}).exit_code, 0);
  EXPECT_TRUE(tree_.Exists("update.ini"));
  EXPECT_TRUE(tree_.Exists("Update/conf"));

  RemoveAll(tree_.Path("App/conf"));
  EXPECT_EQ(Run("update", {"--update"}).exit_code, 0);
  EXPECT_FALSE(tree_.Exists("update.ini"));
  EXPECT_FALSE(tree_.Exists("Update"));
  EXPECT_EQ(tree_.Read("App/data/sub/new"), "added");
  EXPECT_EQ(tree_.Read("App/data/keep"), "kept");
  EXPECT_EQ(tree_.Read("App/conf"), "file");
  // The exact listing also shows that copying left no temporary files behind.
  EXPECT_EQ(tree_.List("App/data"), (Lines{"keep", "sub"}));
}

TEST_F(StarterUpdaterTest, APatchThatCannotApplyIsLoggedInTheInstallationWithItsRealError) {
  tree_.Write("App/plugin", "a file where the patch has a folder");
  tree_.Write("Update/plugin/a", "new");
  WriteUpdateIni("METHOD=PATCH\n");
  // The first failure keeps the request, so the second run meets the same obstacle and must report
  // it just as clearly.
  for (int start = 1; start <= 2; ++start) {
    const RunResult run = Run("update", {"--update"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find("cannot create folder " + tree_.Path("App/plugin") + ": "), std::string::npos) << run.err;
    // "Success" is the text for errno 0 and would appear if the error number were lost or reset
    // before the message was built.
    EXPECT_EQ(run.err.find(": Success"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(tree_.Exists("update.ini"));  // retried at the next start
  const std::string log = tree_.Read("log/log1.log");
  // App/plugin is a file, so nothing can be created beneath it, and ENOTDIR is the cause the log
  // has to name.
  EXPECT_NE(log.find("cannot create folder " + tree_.Path("App/plugin") + ": " + std::strerror(ENOTDIR)),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(": Success"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(tree_.Path("log/log1.log").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. The log and its folder must be open to their
  // owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(tree_.Path("log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// ---- updater: SETUP ----

class UpdaterSetupTest : public StarterUpdaterTest {
 protected:
  // The package is called "setup" because that is the name the updater uses when update.ini has no
  // PATH.
  void SetUp() override {
    StarterUpdaterTest::SetUp();
    tree_.InstallProgram(ORV_FAKE_PROGRAM, "setup");
  }
};

TEST_F(UpdaterSetupTest, AnswerDecidesAndOkStartsThePackage) {
  WriteUpdateIni("METHOD=SETUP\n");
  // No display: the question counts as Cancel.
  RunResult r = Run("update", {"--update"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find(kConfirmBox), std::string::npos) << r.err;
  r = Run("update", {"--update"}, "cancel");
  EXPECT_EQ(r.exit_code, 0);
  // Checked after both refusals: Cancel keeps the request, so the question can come again at a
  // later start.
  EXPECT_TRUE(tree_.Exists("update.ini"));
  EXPECT_FALSE(tree_.Exists("setup.record"));

  r = Run("update", {"--update"}, "ok");
  EXPECT_EQ(r.exit_code, 100);
  ASSERT_TRUE(WaitForStarts("setup", 1));
  // One start with no arguments, which is a list holding one empty list, not an empty list.
  EXPECT_EQ(Starts("setup"), std::vector<Lines>{Lines{}});
  EXPECT_TRUE(InheritedLocks("setup").empty());
  EXPECT_TRUE(tree_.Exists("update.ini"));
}

// Same request and same preset "ok" as in the test above, but with the shipped build, which must
// ignore the preset. Otherwise an environment variable could confirm an installation nobody agreed
// to.
TEST_F(UpdaterSetupTest, TheShippedUpdaterTakesNoAnswerFromTheEnvironment) {
  tree_.InstallProgram(ORV_SHIPPED_UPDATE_BIN, "update");
  WriteUpdateIni("METHOD=SETUP\n");
  const RunResult r = Run("update", {"--update"}, "ok");
  EXPECT_EQ(r.exit_code, 0);  // no display: the question counts as Cancel
  EXPECT_NE(r.err.find(kConfirmBox), std::string::npos) << r.err;
  EXPECT_TRUE(tree_.Exists("update.ini"));
  EXPECT_FALSE(tree_.Exists("setup.record"));
}

// Before the package starts, the updater ends the running clients and waits until they are gone.
// The starter that launched it belongs to the same installation but must survive to read exit code
// 100.
TEST_F(UpdaterSetupTest, ClientsEndButTheWaitingStarterReadsTheExitCode) {
  tree_.Write("App/orvane.conf", "lock=1\nstay_ms=20000\n");
  const pid_t client = StartProgram({tree_.Path("App/orvane")}, {});
  ASSERT_TRUE(WaitForStarts("App/orvane", 1));
  // The package looks whether a client still holds the running lock.
  tree_.Write("setup.conf", "probe=" + tree_.root() + "\n");
  WriteUpdateIni("METHOD=SETUP\nPATH=setup\n");

  const RunResult r = Run("portable", {}, "ok");
  EXPECT_EQ(r.exit_code, 0);  // not killed: it read 100 and started nothing
  // A process ended by a signal is reported as 128 plus the signal number, so SIGTERM (15) gives
  // 143.
  EXPECT_EQ(WaitProgram(client, 5000), 128 + SIGTERM);
  ASSERT_TRUE(WaitForStarts("setup", 1));
  const auto setup_runs = ReadRecord(tree_.Path("setup.record"));
  EXPECT_EQ(std::count(setup_runs[0].begin(), setup_runs[0].end(), "probe free"), 1)
      << "the package started before the client had ended";
  // The single start is the one made by this test; the starter added none.
  EXPECT_EQ(Starts("App/orvane").size(), 1u);
}

TEST_F(UpdaterSetupTest, PackageChecks) {
  // Real program bytes, so that a package accepted by the checks can actually run and leave a
  // record.
  const std::string bytes = tree_.Read("setup");
  struct Case {
    const char* name;
    // A relative PATH counts from the installation folder. In "dl/../pkg/setup.bin" the folder dl
    // is never created, so the system would not find the path as written; the ".." has to be
    // resolved in the text first, giving "pkg/setup.bin".
    std::string path_value;  // PATH in update.ini
    std::string package;     // where the package is put ("" for nowhere)
    mode_t mode;
    int exit_code;
    // A missing package or a wrong digest drops the request, while a package that merely lacks
    // execute permission keeps it.
    bool ini_left;
    bool started;
  } cases[] = {
      {"missing package", "none", "", 0755, 0, false, false},
      {"relative to the installation folder", "dl/../pkg/setup.bin", "pkg/setup.bin", 0755, 100, true, true},
      {"wrong MD5", "0123456789abcdef0123456789abcdef.bin", "0123456789abcdef0123456789abcdef.bin", 0755,
       0, false, false},
      {"not executable", "pkg/plain", "pkg/plain", 0644, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.package.empty()) tree_.Write(c.package, bytes, c.mode);
    WriteUpdateIni("METHOD=SETUP\nPATH=" + c.path_value + "\n");
    const RunResult r = Run("update", {"--update"}, "ok");
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(tree_.Exists("update.ini"), c.ini_left);
    if (c.started) {
      EXPECT_TRUE(WaitForStarts(c.package, 1));
    }
    // The checks come before the question, so a refused package must not bring up the box even
    // though "ok" is preset. The missing package has no path to look at and is left out here.
    if (!c.started && !c.package.empty()) {
      EXPECT_FALSE(tree_.Exists(c.package + ".record"));
      EXPECT_EQ(r.err.find(kConfirmBox), std::string::npos) << "asked about a refused package";
    }
  }
}

TEST_F(UpdaterSetupTest, PackageNamedByItsDigestRuns) {
  // The package is a copy of the stand-in, named after its own MD5.
  const std::string bytes = tree_.Read("setup");
  std::string md5;
  ASSERT_EQ(util::GetFileMd5Hex(tree_.Path("setup"), md5), 0);
  // The copy has the same bytes as setup, so the digest in its name is its own. This is the
  // counterpart to the wrong MD5 case above, where the name is 32 hex digits that do not match.
  tree_.Write(md5 + ".bin", bytes, 0755);
  WriteUpdateIni("METHOD=SETUP\nPATH=" + md5 + ".bin\n");
  EXPECT_EQ(Run("update", {"--update"}, "ok").exit_code, 100);
  EXPECT_TRUE(WaitForStarts(md5 + ".bin", 1));
}

}  // namespace
