// The whole client program in a temporary installation: the launcher and the
// client library started the way the portable starter starts them, driven
// through the automation socket and read through the trace and its log.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client_tree.h"
#include "ui_automation_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// The layouts of the windows that are shown now; empty when the list fails.
std::vector<std::string> ShownLayouts(ui_automation::Client& client) {
  std::vector<std::string> shown;
  const Json::Value answer = client.Call("list");
  // Reading a missing member of a const Json::Value gives a null value, and a null value iterates
  // as empty. An answer without "windows" therefore ends as an empty list and needs no check of
  // its own.
  for (const Json::Value& w : answer["windows"])
    if (w["shown"].asBool()) shown.push_back(w["layout"].asString());
  return shown;
}

// Counts hidden windows too, unlike ShownLayouts: a window that exists but is not shown gives true
// here. A failed list gives false, the same as a missing window.
bool HasLayout(ui_automation::Client& client, const std::string& layout) {
  const Json::Value answer = client.Call("list");
  for (const Json::Value& w : answer["windows"])
    if (w["layout"].asString() == layout) return true;
  return false;
}

// Connects and waits until the sign-in window shows.
bool WaitForLogin(ClientTree& tree, ui_automation::Client& client) {
  // The connection and the wait for the window each have their own limit, so a slow start may take
  // up to the sum of both before this returns false.
  if (!client.Connect(tree.Socket(), 60000)) return false;
  return WaitUntil([&] {
    // Asks the client again at each poll. Other windows may be shown as well; a test that wants
    // the sign-in window alone compares the whole result of ShownLayouts.
    const auto shown = ShownLayouts(client);
    return std::find(shown.begin(), shown.end(), "LoginWnd.xml") != shown.end();
  }, 60000);
}

// Text and caption must both match exactly and on the same trace line; a box that only contains
// the text does not count. The whole trace is searched, so a box opened at any time since it began
// gives true.
bool TraceHasBox(const std::string& trace, const std::string& text, const std::string& caption) {
  for (const Json::Value& line : ui_automation::ReadTrace(trace))
    if (line["event"] == "service" && line["service"] == "box" && line["what"] == "open" &&
        line["text"].asString() == text && line["caption"].asString() == caption)
      return true;
  return false;
}

// The shared libraries mapped into the process now whose file name has `part`.
std::vector<std::string> MappedLibraries(pid_t pid, const std::string& part) {
  std::vector<std::string> found;
  // If the process is gone, the file cannot be opened, the loop does not run and the result is
  // empty, just as if no library matched. A caller that expects an empty result must first show
  // that a known library is found.
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    // The search for the part begins at the last slash, so a folder name cannot match:
    // "/opt/libcurl/libx.so" is not a hit for "libcurl". Anonymous mappings have no slash and are
    // skipped.
    const size_t slash = line.rfind('/');
    // A library is usually mapped in several pieces, one line each, so a name already found is not
    // added again.
    if (slash != std::string::npos && line.find(part, slash) != std::string::npos &&
        std::find(found.begin(), found.end(), line.substr(slash + 1)) == found.end())
      found.push_back(line.substr(slash + 1));
  }
  return found;
}

// Gives the permission bits alone, so a folder with st_mode 040700 yields 0700. A path that cannot
// be read yields -1, which equals no mode, so a missing folder fails the comparison too.
int ModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

}  // namespace

TEST(ClientProgram, WithoutPortableOnlyTheBoxShows) {
  ClientTree tree;
  // The user folder is named but --portable is missing, so the start must be refused although it
  // says where its data would go.
  const pid_t pid = tree.StartClient({"userdir=\"" + tree.Path("u") + "\""}, {"ORV_UI_AUTOMATION="});
  ASSERT_GT(pid, 0);
  // The wait comes before all the other checks: once the process has ended it can no longer create
  // a folder or a file behind them.
  EXPECT_EQ(tree.Wait(pid, 60000), 1) << tree.ErrText(pid);
  EXPECT_TRUE(TraceHasBox(tree.Trace(), "请执行 portable.exe！", "提示")) << tree.Read("trace.jsonl");
  // The named folder must not exist either, which shows that the refusal comes before any user
  // folder is made.
  EXPECT_FALSE(tree.Exists("u"));
  EXPECT_FALSE(tree.Exists("home/Documents"));
  EXPECT_TRUE(tree.List("run/orvane").empty());  // no lock file
  EXPECT_FALSE(tree.Exists("running"));
}

// A start that does not run the client ends with 1 and says why in one line
// on standard error (without a display nobody sees the box), after the same
// box as with windows. A folder that cannot be made is never replaced by
// another one.
TEST(ClientProgram, RefusedOrFailedStartsSayWhyAndEndWithOne) {
  // The box text is compared in full, while the launcher's line may add the cause in brackets:
  // "Create UserDir Failed!" in the box, followed by "(cannot create ...)" on standard error. Rows
  // that leave out no_skin keep the skin folder.
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the tree's root
    std::vector<std::string> env;
    const char* box;
    const char* caption;
    std::string line;  // the start of the launcher's line after "orvane: "
    bool no_skin = false;
  } cases[] = {
      {"no arguments at all", {}, {}, "请执行 portable.exe！", "提示", "请执行 portable.exe！"},
      {"a mistyped switch", {"--portabel"}, {}, "请执行 portable.exe！", "提示", "请执行 portable.exe！"},
      {"a user folder through a file", {"--portable", "--singleton", "userdir=\"@/file/u\""}, {},
       "Create UserDir Failed!", "Error", "Create UserDir Failed! (cannot create @/file/u: Not a directory)"},
      {"a temporary folder through a file", {"--portable", "userdir=\"data\"", "tempdir=\"@/file/t\""}, {},
       "Create TempDir Failed!", "Error", "Create TempDir Failed! (cannot create @/file/t: Not a directory)"},
      {"a facade that cannot start", {"--portable", "userdir=\"data\""}, {"ORV_TEST_FACADE_INIT_FAILS=1"},
       "Init OvAPI Failed!", "Error", "Init OvAPI Failed!"},
      {"no skin folder", {"--portable", "userdir=\"data\""}, {}, "Create COvMainWnd Failed!", "Error",
       "Create COvMainWnd Failed! (no skin folder at @/App/skin/)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientTree tree;
    // A path that leads through a regular file fails with "Not a directory" whoever runs the test.
    // A folder without write permission would not stop a test run as root.
    tree.Write("file", "not a folder");
    if (c.no_skin) {
      // unlink removes a link or a plain file but fails on a real directory, so this step relies
      // on App/skin being a link in the tree. The folder it points to stays as it is.
      ASSERT_EQ(::unlink(tree.Path("App/skin").c_str()), 0);
    }
    auto rooted = [&tree](std::string text) {
      // Each round replaces the first "@" and searches again from the start of the text, so the
      // root's own path must not contain that sign or the loop would not end.
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, tree.root());
      return text;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(rooted(a));
    // The table row is const, so its variables are copied before the one shared by all cases is
    // added.
    std::vector<std::string> env = c.env;
    env.push_back("ORV_UI_AUTOMATION=");
    const pid_t pid = tree.StartClient(args, env);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(tree.Wait(pid, 60000), 1) << tree.ErrText(pid);
    EXPECT_TRUE(TraceHasBox(tree.Trace(), c.box, c.caption)) << tree.Read("trace.jsonl");
    // The newline put in front lets the search below also find the launcher's line when it is the
    // very first one of the output.
    const std::string err = "\n" + tree.ErrText(pid);
    // The last such line counts, because log lines may come before it.
    const size_t at = err.rfind("\norvane: ");
    ASSERT_NE(at, std::string::npos) << err;
    // The 9 skips "\norvane: ": the newline, six letters, the colon and the space. Only as many
    // characters as the expected text has are compared, so the line may go on after it.
    EXPECT_EQ(err.compare(at + 9, rooted(c.line).size(), rooted(c.line)), 0) << err.substr(at);
    EXPECT_FALSE(tree.Exists("home/Documents/Orvane"));  // no other user folder
  }
}

TEST(ClientProgram, AFreshTreeShowsOnlyTheLoginWindowAndClosingItQuits) {
  ClientTree tree;
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""});
  ASSERT_GT(pid, 0);
  ui_automation::Client client;
  ASSERT_TRUE(WaitForLogin(tree, client)) << tree.ErrText(pid);
  // Comparing the whole list, not just searching it, proves that no second window is shown.
  EXPECT_EQ(ShownLayouts(client), std::vector<std::string>{"LoginWnd.xml"});
  // Together with the check above this says that the main window has been created already but is
  // still hidden.
  EXPECT_TRUE(HasLayout(client, "MainWnd.xml"));
  // A relative user folder is taken from the App folder. It and the temporary folder must be open
  // to their owner alone.
  EXPECT_EQ(ModeOf(tree.Path("App/data")), 0700);
  EXPECT_EQ(ModeOf(tree.Path("tmp/Orvane")), 0700);

  // Taken before the click, so that the time includes the whole quit.
  const Clock::time_point began = Clock::now();
  ASSERT_TRUE(client.Call("click", [] {
    Json::Value a(Json::objectValue);
    a["window"] = "LoginWnd.xml";
    a["target"] = "btn_close";
    return a;
  }())["ok"].asBool());
  EXPECT_EQ(tree.Wait(pid, 30000), 0) << tree.ErrText(pid);
  // A quit that hangs is ended after about six seconds with status 1, as a later test shows.
  // Status 0 in less time means that the quit steps finished by themselves.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(6));
  const std::string err = tree.ErrText(pid);
  // The entry into the quit and the exit from the clean-up are both looked for, so a quit that
  // broke off between them would be noticed.
  EXPECT_NE(err.find("[Interface Enter] orv::winclient::ui::ctrl::COvUIMain::QuitAppProc"), std::string::npos) << err;
  EXPECT_NE(err.find("[Interface Exit] orv::winclient::ui::ctrl::COvUIMain::UnInit"), std::string::npos);
}

// The page, image and HTTP libraries (with the many they bring) are loaded
// when first needed: a start to the login window maps none of them.
TEST(ClientProgram, AStartToTheLoginWindowLoadsNoPageImageOrHttpLibrary) {
  ClientTree tree;
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""});
  ASSERT_GT(pid, 0);
  ui_automation::Client client;
  ASSERT_TRUE(WaitForLogin(tree, client)) << tree.ErrText(pid);
  ASSERT_FALSE(MappedLibraries(pid, "libUI.so").empty());  // the maps are readable
  // These are parts of file names, so a version suffix such as "libcurl.so.4" still matches. The
  // comparison with an empty list prints the libraries found when it fails.
  for (const char* library : {"libwebkit2gtk", "libjavascriptcoregtk", "GraphicsMagick", "libcurl"})
    EXPECT_EQ(MappedLibraries(pid, library), std::vector<std::string>{}) << library;
  ::kill(pid, SIGKILL);
  (void)tree.Wait(pid, 10000);
}

TEST(ClientProgram, StartUpWritesItsStepsInOrder) {
  ClientTree tree;
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""});
  ui_automation::Client client;
  ASSERT_TRUE(WaitForLogin(tree, client)) << tree.ErrText(pid);
  // The log is read once, after the sign-in window shows, so every step in the table must have
  // been written by then.
  const std::string err = tree.ErrText(pid);
  const char* steps[] = {
      "CLogManager Initization Finished!", "[Interface Enter] orv::winclient::ui::ctrl::COvUIMain::Init",
      "CefBrowserUI Initization Begin", "CefBrowserUI Initization Finished!", "FirstInit Initization Finished!",
      "OvVersionInfo Initization Finished!", "COvAPI Initization Finished!", "Manager Initization Finished!",
      "EmotionMap Initization Finished!", "DefaultPath Initization Finished!", "AppCompanyID Initization Finished!",
      "Create OvMainWnd Finished!", "Create OvMiniPerWnd Finished!", "Create OvMessagePreviewWnd Finished!",
      "Create OvLoginWnd Finished!", "COvTrayIconManager Initization Finished!", "COvAPI SetHandler Finished!",
  };
  // Each search begins where the previous step was found. Other lines may stand between two steps,
  // but a step that appears only before its predecessor is not found and fails the test.
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = err.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << err;
    at = found;
  }
}

TEST(ClientProgram, ASecondSingleStartWakesTheFirstAndEnds) {
  ClientTree tree;
  const pid_t a = tree.StartClient({"--portable", "--singleton", "userdir=\"data\""});
  ui_automation::Client client;
  ASSERT_TRUE(WaitForLogin(tree, client)) << tree.ErrText(a);

  const Clock::time_point began = Clock::now();
  // The same switches and user folder as the first start, but with empty automation and trace
  // variables, so that this start is not given the first client's socket and trace.
  const pid_t b = tree.StartClient({"--portable", "--singleton", "userdir=\"data\""},
                                   {"ORV_UI_AUTOMATION=", "ORV_UI_TRACE="});
  // Being the second is not an error: the status is 0, where a refused start ends with 1.
  EXPECT_EQ(tree.Wait(b, 30000), 0) << tree.ErrText(b);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
  EXPECT_NE(tree.ErrText(b).find("Current is Single Model!"), std::string::npos) << tree.ErrText(b);
  // The first client may log the request after the second has already ended, so its log is polled
  // instead of being read once.
  EXPECT_TRUE(WaitUntil([&] { return tree.ErrText(a).find("a second start asked to be shown") != std::string::npos; },
                        20000))
      << tree.ErrText(a);
  // Being woken must not open anything else in the first client.
  EXPECT_EQ(ShownLayouts(client), std::vector<std::string>{"LoginWnd.xml"});
}

TEST(ClientProgram, WithoutSingletonTwoClientsRun) {
  ClientTree tree;
  const pid_t a = tree.StartClient({"--portable", "userdir=\"a\""});
  ui_automation::Client first;
  ASSERT_TRUE(WaitForLogin(tree, first)) << tree.ErrText(a);
  // The second client gets its own user folder and its own socket, so both can be driven at the
  // same time.
  const pid_t b = tree.StartClient({"--portable", "userdir=\"b\""},
                                   {"ORV_UI_AUTOMATION=" + tree.Path("run/b.sock"), "ORV_UI_TRACE="});
  ui_automation::Client second;
  ASSERT_TRUE(second.Connect(tree.Path("run/b.sock"), 60000)) << tree.ErrText(b);
  EXPECT_TRUE(WaitUntil([&] { return !ShownLayouts(second).empty(); }, 60000)) << tree.ErrText(b);
  EXPECT_EQ(tree.Wait(b, 0), -1);  // still running
}

TEST(ClientProgram, AQuitStepThatHangsEndsTheProgramWithOneAfterSixSeconds) {
  ClientTree tree;
  // The block lasts ten seconds, longer than the six the program allows for its quit, so the end
  // has to come from that limit and not from the step finishing.
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""}, {"ORV_TEST_QUIT_STEP_BLOCK=8:10000"});
  ui_automation::Client client;
  ASSERT_TRUE(WaitForLogin(tree, client)) << tree.ErrText(pid);
  Json::Value args(Json::objectValue);
  args["window"] = "LoginWnd.xml";
  args["target"] = "btn_close";
  const Clock::time_point began = Clock::now();
  ASSERT_TRUE(client.Call("click", args)["ok"].asBool());
  EXPECT_EQ(tree.Wait(pid, 30000), 1) << tree.ErrText(pid);
  const auto took = Clock::now() - began;
  // The lower bound shows that the program waited for the step before giving up. The upper bound
  // stays below the ten seconds of the block, so a quit that merely sat it out would fail.
  EXPECT_GE(took, std::chrono::milliseconds(5500));
  EXPECT_LE(took, std::chrono::milliseconds(9000));  // ±1 s, and the load of a busy machine
}

// Started with its output into a pipe whose reader ends after the first
// byte (`orvane ... 2>&1 | head -c 1`): the client goes on logging and ends
// with 0 when it is closed.
TEST(ClientProgram, AClosedOutputPipeDoesNotEndTheClient) {
  ClientTree tree;
  // The client and the echo share the left side of the pipe. After head has taken its byte and
  // ended, further writes of the client meet a closed pipe. The exit status goes to a file and so
  // does not depend on the pipe.
  tree.Write("App/piped",
             "#!/bin/sh\nhere=$(dirname \"$0\")\n"
             "{ \"$here/orvane\" \"$@\" 2>&1; echo \"exit=$?\" > \"$here/../exit.txt\"; } | head -c 1 > /dev/null\n");
  ASSERT_EQ(::chmod(tree.Path("App/piped").c_str(), 0755), 0);
  const pid_t pid = tree.StartProgram("App/piped", {"--portable", "userdir=\"data\""});
  ASSERT_GT(pid, 0);
  ui_automation::Client client;
  // The client's output goes into the pipe here, so a failure shows exit.txt, which has text if
  // the client has already ended.
  ASSERT_TRUE(WaitForLogin(tree, client)) << tree.Read("exit.txt");
  Json::Value args(Json::objectValue);
  args["window"] = "LoginWnd.xml";
  args["target"] = "btn_close";
  ASSERT_TRUE(client.Call("click", args)["ok"].asBool());
  // This is the status of the shell, which takes it from head, the last command of the pipeline.
  // The client's own status is the one in exit.txt.
  EXPECT_EQ(tree.Wait(pid, 30000), 0);
  EXPECT_EQ(tree.Read("exit.txt"), "exit=0\n");
}

TEST(ClientProgram, AFacadeThatCannotStartGivesTheBoxAndEndsWithOne) {
  ClientTree tree;
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""},
                                     {"ORV_TEST_FACADE_INIT_FAILS=1", "ORV_UI_AUTOMATION="});
  EXPECT_EQ(tree.Wait(pid, 60000), 1) << tree.ErrText(pid);
  EXPECT_TRUE(TraceHasBox(tree.Trace(), "Init OvAPI Failed!", "Error"));
  const std::string err = tree.ErrText(pid);
  EXPECT_NE(err.find("COvAPI Initization Failed!"), std::string::npos) << err;
  // The missing line shows that the start stopped at the facade and did not go on to create
  // windows.
  EXPECT_EQ(err.find("Create OvMainWnd Finished!"), std::string::npos);
}

TEST(ClientProgram, AQuittingClientFreesTheInstanceLockAtOnce) {
  ClientTree tree;
  // The quit hangs 4 s after it let the lock go; a new single start meanwhile runs.
  const pid_t a = tree.StartClient({"--portable", "--singleton", "userdir=\"data\""},
                                   {"ORV_TEST_QUIT_STEP_BLOCK=8:4000"});
  ui_automation::Client client;
  ASSERT_TRUE(WaitForLogin(tree, client)) << tree.ErrText(a);
  Json::Value args(Json::objectValue);
  args["window"] = "LoginWnd.xml";
  args["target"] = "btn_close";
  ASSERT_TRUE(client.Call("click", args)["ok"].asBool());
  // The line marks the beginning of the quit. Starting the second client before it could still
  // find the lock held.
  ASSERT_TRUE(WaitUntil([&] { return tree.ErrText(a).find("COvUIMain::QuitAppProc") != std::string::npos; }, 20000));
  // Leaves the first client time to get from that line to the release of the lock. About 3.5 of
  // the 4 seconds of the block remain, so the second start still overlaps with the quit.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const pid_t b = tree.StartClient({"--portable", "--singleton", "userdir=\"b\""},
                                   {"ORV_UI_AUTOMATION=" + tree.Path("run/b.sock"), "ORV_UI_TRACE="});
  ui_automation::Client second;
  ASSERT_TRUE(second.Connect(tree.Path("run/b.sock"), 60000)) << tree.ErrText(b);
  // Read after the connection has succeeded, when the second client is already running: by then it
  // would have logged that another one holds the lock.
  EXPECT_EQ(tree.ErrText(b).find("Current is Single Model!"), std::string::npos);
  // The 4 second block is shorter than the six second limit, so this quit still ends normally with
  // 0.
  EXPECT_EQ(tree.Wait(a, 30000), 0) << tree.ErrText(a);
  EXPECT_EQ(tree.Wait(b, 0), -1);  // still running
}

namespace {

// The keys of a section of an INI text, in their order.
std::vector<std::string> IniKeys(const std::string& text) {
  // Section headers are skipped and do not separate anything: keys of several sections would come
  // out in one list. "[SETTING]\r\nLOG=TRUE\r\n" gives just "LOG".
  std::vector<std::string> keys;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line end is still read; the position then moves past the size and the
    // loop ends.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos && !line.empty() && line[0] != '[') keys.push_back(line.substr(0, eq));
    at = end + 1;
  }
  return keys;
}

std::string IniValue(const std::string& text, const std::string& key) {
  // The key must begin a line, so "LOG" does not match inside "AUTO_LOG=". In "[A]\nLOG=TRUE\n"
  // the newline is at 3, the key at 4 and the value runs from 8 up to 12, giving "TRUE".
  const size_t at = text.find("\n" + key + "=") != std::string::npos ? text.find("\n" + key + "=") + 1
                                                                    : (text.rfind(key + "=", 0) == 0 ? 0 : std::string::npos);
  // Differs from an empty value, so a key that is absent and a key with nothing after "=" can be
  // told apart.
  if (at == std::string::npos) return "<missing>";
  const size_t begin = at + key.size() + 1;
  size_t end = text.find_first_of("\r\n", begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Runs a client in `tree` until its login window shows, then quits it.
void StartAndQuit(ClientTree& tree, const std::vector<std::string>& args) {
  // A failed ASSERT leaves this helper only; the calling test goes on to its next statement.
  const pid_t pid = tree.StartClient(args);
  ui_automation::Client client;
  ASSERT_TRUE(WaitForLogin(tree, client)) << tree.ErrText(pid);
  Json::Value a(Json::objectValue);
  a["window"] = "LoginWnd.xml";
  a["target"] = "btn_close";
  ASSERT_TRUE(client.Call("click", a)["ok"].asBool());
  ASSERT_EQ(tree.Wait(pid, 30000), 0) << tree.ErrText(pid);
}

std::vector<std::string> LogFiles(ClientTree& tree, const std::string& folder) {
  std::vector<std::string> logs;
  for (const std::string& name : tree.List(folder))
    if (name.rfind("ORV_", 0) == 0) logs.push_back(name);
  return logs;
}

}  // namespace

TEST(ClientProgram, AFreshTreeWritesTheSettingsAndFilesWithTheirDefaults) {
  ClientTree tree;
  // A package left over from an earlier upgrade. The start has to remove the whole folder, which
  // is checked after the quit.
  tree.Write("App/data/app_upgrade/old-package.zip", "old");
  StartAndQuit(tree, {"--portable", "userdir=\"data\""});
  const std::string setting = tree.Read("App/data/setting.ini");
  // The comparison covers the order as well as the names, so a setting that is added or moved must
  // be changed here too.
  EXPECT_EQ(IniKeys(setting), (std::vector<std::string>{"INIT", "UPDATE_MD5", "SERVER", "PORT", "OA", "AUTO_UPDATE",
                                                         "AUTO_REPORT_ERROR", "LOG", "USE_MINIDUMP"}))
      << setting;
  EXPECT_EQ(IniValue(setting, "INIT"), "FALSE");
  EXPECT_FALSE(tree.Exists("App/data/app_upgrade"));
  EXPECT_EQ(IniValue(tree.Read("App/company.ini"), "COMPANY_NAME"), "Orvane");
  EXPECT_EQ(IniValue(tree.Read("App/company.ini"), "COMPANY_ID"), "0");
  EXPECT_EQ(IniValue(tree.Read("App/version.ini"), "VERSION_NAME"), "1.0");
  // LOG is TRUE by default: the lines go to files of log/<version name>.
  const std::vector<std::string> logs = LogFiles(tree, "App/data/log/1.0");
  ASSERT_FALSE(logs.empty()) << tree.List("App/data/log").size();
  const std::string log = tree.Read("App/data/log/1.0/" + logs.front());
  // In this text the shorter "Initization Finished!" begins 12 characters after the start of the
  // match. The backward search below, which ends at this start, therefore cannot find the line
  // itself, only an earlier step.
  const size_t first = log.find("CLogManager Initization Finished!");
  ASSERT_NE(first, std::string::npos) << log.substr(0, 2000);
  EXPECT_EQ(log.rfind("Initization Finished!", first), std::string::npos);  // the first step line of all
  EXPECT_GT(log.find("COvAPI SetHandler Finished!"), first);
}

TEST(ClientProgram, LogSettingAndVersionNameChooseWhereTheLinesGo) {
  struct Case {
    const char* log;
    const char* version_name;
    const char* folder;
    bool files;
  };
  // The rows differ in LOG alone, so the presence of files can be due to nothing else.
  const Case cases[] = {{"TRUE", "2.3", "App/data/log/2.3", true},
                        {"FALSE", "2.3", "App/data/log/2.3", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.log) + " " + c.version_name);
    ClientTree tree;
    // Written before the start with Windows line ends, so the values must be read without the
    // trailing carriage return.
    tree.Write("App/data/setting.ini", std::string("[SETTING]\r\nSERVER=DEFAULT\r\nLOG=") + c.log + "\r\n");
    tree.Write("App/version.ini", std::string("[VERSION]\r\nVERSION_NAME=") + c.version_name + "\r\nVERSION_ID=5\r\n");
    tree.Write("App/company.ini", "[INFOMATION]\r\nCOMPANY_NAME=Acme Chat\r\nCOMPANY_ID=42\r\n");
    const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""});
    ui_automation::Client client;
    ASSERT_TRUE(WaitForLogin(tree, client)) << tree.ErrText(pid);
    // Stays empty if the sign-in window is not in the list, and the comparison then fails.
    std::string title;
    const Json::Value answer = client.Call("list");
    for (const Json::Value& w : answer["windows"])
      if (w["layout"].asString() == "LoginWnd.xml") title = w["text"].asString();
    EXPECT_EQ(title, "Acme Chat");
    EXPECT_EQ(!LogFiles(tree, c.folder).empty(), c.files);
    // Without files the lines still reach standard error.
    EXPECT_NE(tree.ErrText(pid).find("CLogManager Initization Finished!"), std::string::npos);
  }
}
