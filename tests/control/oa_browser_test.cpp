// The OA launcher with the real browser (Debian's chromium, headless): the
// redirect page leads it to the OA page with the whole address, the page is
// asked for without a referrer, no process's command line holds the digest,
// and the close ends the browser. The OA server is a small Node server on
// loopback that records what it is asked for.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "control/ov_multi_oa_manager.h"
#include "platform/shell/document_launch.h"
#include "platform/shell/spawn.h"
#include "process_command_lines.h"

namespace {

namespace fs = std::filesystem;
using orv::winclient::ui::ctrl::COvMultiOAManager;
using orv::winclient::ui::ctrl::OAEntry;

// Must be the same text as the wide literal given to SetUserInfo below, because both the expected
// request and the command line search are built from it.
constexpr char kDigest[] = "0123456789abcdef0123456789abcdef";

// A file that does not exist reads as an empty string, so callers can poll for content without
// checking first.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Checks the condition every 50 ms, and at least once whatever the limit. The limit is only looked
// at between checks, so a slow condition can overrun it.
bool Until(const std::function<bool()>& done, int limit_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

using orv_test::ProcessesHolding;

struct OABrowser : ::testing::Test {
  fs::path dir;
  std::unique_ptr<platform::DocumentLaunch> server;
  fs::path requests;

  void SetUp() override {
    // A skip ends SetUp here but TearDown still runs, with `server` null and `dir` empty; that is
    // why it tests both.
    if (platform::FindProgram("chromium").empty() || platform::FindProgram("node").empty())
      GTEST_SKIP() << "chromium or node is not installed";
    dir = fs::temp_directory_path() / ("orv-oa-browser-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    requests = dir / "requests";
    const fs::path js = dir / "oa-server.js";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before node starts. Port 0 lets the system pick a free port, which the server writes to its
    // second argument's file.
    std::ofstream(js) << "const fs=require('fs'),http=require('http');\n"
                         "const s=http.createServer((q,r)=>{fs.appendFileSync(process.argv[2],q.url+' referer='+"
                         "(q.headers.referer||'-')+'\\n');r.setHeader('content-type','text/html; charset=utf-8');"
                         "r.end('<title>OA 某某公司</title>');});\n"
                         "s.listen(0,'127.0.0.1',()=>fs.writeFileSync(process.argv[3],String(s.address().port)));\n";
    ASSERT_EQ(platform::DocumentLaunch::Start({"node", js.string(), requests.string(), (dir / "port").string()}, &server), 0);
    // The file can exist a moment before the number is in it, so both are awaited.
    ASSERT_TRUE(Until([&] { return fs::exists(dir / "port") && !ReadAll(dir / "port").empty(); }, 30000));
    const fs::path wrapper = dir / "chromium-headless";
    // Chromium refuses to run as root with its sandbox on, hence the extra switch. The exec keeps
    // the process id, so the pid the manager holds is the browser's own.
    std::ofstream(wrapper) << "#!/bin/sh\nexec chromium --headless=new --disable-gpu" << (::geteuid() == 0 ? " --no-sandbox" : "")
                           << " \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    setenv("OA_BROWSER_PROGRAM", wrapper.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("OA_BROWSER_PROGRAM");
    if (server) (void)server->Terminate(3000);
    // With an error code, files that are still in use or already gone do not make the clean-up
    // throw.
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

TEST_F(OABrowser, TheRedirectPageLeadsTheBrowserToTheWholeAddressAndTheCloseEndsIt) {
  COvMultiOAManager oa;
  oa.SetTempFolder((dir / "client-temp").string());
  oa.SetUserInfo(L"13800000000", L"0123456789abcdef0123456789abcdef");
  oa.SetPort(40000);
  oa.SetVersion(L"7");
  const std::string port = ReadAll(dir / "port");
  EXPECT_EQ(oa.OpenOA(12, L"某某公司", std::wstring(L"http://127.0.0.1:") + std::wstring(port.begin(), port.end()) + L"/oa", 1), 1);
  OAEntry e;
  ASSERT_TRUE(oa.GetEntry(12, &e));
  ASSERT_GT(e.pid, 0);
  // The server writes "-" when a request has no Referer header, so this one line proves both the
  // whole address and the missing referrer.
  const std::string expected = std::string("/oa?im=true&cid=12&user=13800000000&password=") + kDigest +
                               "&port=40000&version=7 referer=-\n";
  // Searched for and not compared as a whole, since a browser may ask for other things as well,
  // such as an icon.
  ASSERT_TRUE(Until([&] { return ReadAll(requests).find(expected) != std::string::npos; }, 60000))
      << ReadAll(requests);
  // Looked for while the browser is still running, so its child processes are covered too.
  EXPECT_EQ(ProcessesHolding(kDigest), "");
  EXPECT_EQ(oa.CloseAllOA(), 1);
  // Signal 0 only asks whether the process exists. An ended child that nobody has waited for would
  // still count, so this also shows that it was reaped.
  EXPECT_NE(::kill(e.pid, 0), 0);
}

}  // namespace
