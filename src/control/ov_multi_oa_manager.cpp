/*
 * Starts a browser process per company, tracks it in slots_, and moves replaced ones to old_ until
 * CloseAllOA ends them. OpenOA first tries to raise an existing window; failing that, it renews
 * the entry and OAExecuteProc builds the address, starts the browser and stores the process. An
 * address with a password digest goes into a page file, which AddPage hands to the PageCleaner
 * thread for deletion. mu_ guards the shared state but is released around window searches, boxes
 * and the browser start, so slots are looked up again afterwards. The temporary folder must be set
 * before anything can be opened.
 */
#include "control/ov_multi_oa_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <glog/logging.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "control/oa_address.h"
#include "control/ui_thread_call.h"
#include "platform/codepage/utf8.h"
#include "platform/fs/private_folder.h"
#include "platform/shell/document_launch.h"
#include "platform/shell/spawn.h"
#include "platform/ui/attention.h"
#include "platform/ui/message_box.h"
#include "uiadaptor/web_bridge.h"

namespace orv::winclient::ui::ctrl {
namespace {

namespace pui = platform::ui;
using platform::WideToUtf8;

// The fixed switches of every OA browser.
const char* const kSwitches[] = {"--disable-hang-monitor",      "--start-maximized",
                                 "--no-first-run",              "--no-default-browser-check",
                                 "--disable-infobars",          "--disable-background-networking"};

// Avoids a double slash: "/t" and "/t/" both give "/t/oa_pages". An empty base would give a
// relative path, so OAExecuteProc rejects an empty temporary folder first.
std::string Folder(const std::string& base, const std::string& sub) {
  if (base.empty() || base.back() == '/') return base + sub;
  return base + "/" + sub;
}

// Starts at 1 because the log prints the program separately. Nothing is quoted, so the result is
// for reading, not for running.
std::string JoinArguments(const std::vector<std::string>& argv) {
  std::string s;
  for (size_t i = 1; i < argv.size(); ++i) s += (i > 1 ? " " : "") + argv[i];
  return s;
}

void OpenFailedBox() {
  (void)pui::MessageBox(0, L"OA系统打开失败！", L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
}

}  // namespace

COvMultiOAManager& COvMultiOAManager::GetInstance() {
  static COvMultiOAManager instance;
  return instance;
}

COvMultiOAManager::COvMultiOAManager() = default;

COvMultiOAManager::~COvMultiOAManager() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  pages_cv_.notify_all();
  // Joined without mu_, which the cleaner needs to wake from its wait; holding it here would
  // deadlock. stop_ was set under the lock so the cleaner cannot miss the notification between its
  // test and its wait.
  if (cleaner_.joinable()) cleaner_.join();
  std::lock_guard<std::mutex> lock(mu_);
  DeletePages(true);
}

// The setters affect later starts only: the values are copied under the lock at each start, and a
// running browser keeps its arguments.
void COvMultiOAManager::SetVersion(const std::wstring& version) {
  std::lock_guard<std::mutex> lock(mu_);
  version_ = version;
}

void COvMultiOAManager::SetBrowserPath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(mu_);
  browser_path_ = path;
}

void COvMultiOAManager::SetUserInfo(const std::wstring& account, const std::wstring& password_digest) {
  // One lock covers both values, so a start never pairs one user's account with another's digest.
  std::lock_guard<std::mutex> lock(mu_);
  account_ = account;
  digest_ = password_digest;
}

void COvMultiOAManager::SetPort(int port) {
  std::lock_guard<std::mutex> lock(mu_);
  port_ = port;
}

void COvMultiOAManager::SetTempFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mu_);
  temp_folder_ = folder;
}

// The pointer leads into slots_ and is good only until the vector changes or the lock is released.
COvMultiOAManager::Slot* COvMultiOAManager::FindSlot(int32_t company_id) {
  for (Slot& s : slots_)
    if (s.entry.company_id == company_id) return &s;
  return nullptr;
}

bool COvMultiOAManager::BrowserRuns(Slot& slot) { return slot.browser && slot.browser->IsRunning(); }

bool COvMultiOAManager::GetEntry(int32_t company_id, OAEntry* out) {
  std::lock_guard<std::mutex> lock(mu_);
  Slot* s = FindSlot(company_id);
  if (!s) return false;
  *out = s->entry;
  return true;
}

void COvMultiOAManager::AddOrUpdateEntry(int32_t company_id, const std::wstring& company_name,
                                         const std::wstring& oa_url, int32_t need_password) {
  std::lock_guard<std::mutex> lock(mu_);
  Slot* s = FindSlot(company_id);
  if (!s) {
    // The pointer is taken after the growth, which may move all slots. An existing slot keeps its
    // pid and browser; only the three fields below change.
    slots_.emplace_back();
    s = &slots_.back();
    s->entry.company_id = company_id;
  }
  s->entry.company_name = company_name;
  s->entry.oa_url = oa_url;
  s->entry.need_password = need_password;
}

bool COvMultiOAManager::RemoveEntry(int32_t company_id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->entry.company_id != company_id) continue;
    // A browser that runs on without the window we look for (its page has
    // another title, or it has not mapped it yet) is still ours to end.
    if (BrowserRuns(*it)) old_.push_back(std::move(it->browser));
    // The erase invalidates the iterator, so the loop must end here. Nothing is missed, because
    // AddOrUpdateEntry keeps company ids unique.
    slots_.erase(it);
    return true;
  }
  return false;
}

int COvMultiOAManager::FindOAWindow(const std::wstring& company_name) {
  std::vector<int> pids;
  {
    // Only pids are collected under the lock. The search runs without it, since the UI thread may
    // itself be waiting for mu_. Current browsers come before replaced ones, so they win when both
    // match.
    std::lock_guard<std::mutex> lock(mu_);
    for (Slot& s : slots_)
      if (BrowserRuns(s)) pids.push_back(s.browser->pid());
    for (auto& b : old_)
      if (b->IsRunning()) pids.push_back(b->pid());
  }
  int found = 0;
  RunOnUiThread([&] {
    for (int pid : pids)
      if (pui::HasProcessWindow(pid, company_name)) {
        found = pid;
        return;
      }
  });
  return found;
}

int COvMultiOAManager::OpenOA(int32_t company_id, const std::wstring& company_name, const std::wstring& oa_url,
                              int32_t need_password) {
  OAEntry known;
  if (GetEntry(company_id, &known)) {
    // The entry's own browser first: a company name may be part of another's.
    bool raised = false;
    // 0 when the browser has not started, which skips the direct search.
    const int own = known.pid;
    RunOnUiThread([&] {
      if (own > 0 && pui::HasProcessWindow(own, company_name)) raised = pui::RaiseProcessWindow(own, company_name);
    });
    if (!raised) {
      // Falls back to every running browser held, which also finds a window belonging to one in
      // old_.
      const int pid = FindOAWindow(company_name);
      if (pid > 0) RunOnUiThread([&] { raised = pui::RaiseProcessWindow(pid, company_name); });
    }
    if (raised) return 1;
    (void)RemoveEntry(company_id);
  }
  AddOrUpdateEntry(company_id, company_name, oa_url, need_password);
  (void)OAExecuteProc(company_id);
  return 1;
}

std::string COvMultiOAManager::BrowserProgram() const {
  // A non-empty variable decides alone: when its program is not found, the other choices are not
  // tried.
  if (const char* own = std::getenv("OA_BROWSER_PROGRAM"); own && *own) return platform::FindProgram(own);
  std::string portable;
  {
    std::lock_guard<std::mutex> lock(mu_);
    portable = WideToUtf8(browser_path_);
  }
  if (!portable.empty() && !platform::FindProgram(portable).empty()) return portable;
  return platform::FindProgram("chromium");
}

std::vector<std::string> COvMultiOAManager::BrowserArguments(const std::string& program, int32_t company_id,
                                                             const std::string& target) const {
  std::string temp;
  {
    std::lock_guard<std::mutex> lock(mu_);
    temp = temp_folder_;
  }
  std::vector<std::string> argv{program};
  for (const char* s : kSwitches) argv.emplace_back(s);
  // A separate profile keeps Chromium from handing the page to an instance already running.
  // Company 12 gets ChromePortable/UserData/12, the same path OAExecuteProc creates.
  argv.push_back("--user-data-dir=" + Folder(temp, "ChromePortable/UserData/" + std::to_string(company_id)));
  const std::string pin = Websocket::GetCertificatePin();
  if (!pin.empty()) argv.push_back("--ignore-certificate-errors-spki-list=" + pin);
  argv.emplace_back("--disable-features=LocalNetworkAccessChecks,LocalNetworkAccessChecksWebSockets");
  // Must stay last: OAExecuteProc overwrites the final argument in the copy it logs, to keep the
  // page's path out of the log.
  argv.push_back("--app=" + target);
  return argv;
}

std::string COvMultiOAManager::WriteRedirectPage(int32_t company_id, const std::string& target) {
  std::string temp;
  {
    std::lock_guard<std::mutex> lock(mu_);
    temp = temp_folder_;
  }
  const std::string folder = Folder(temp, "oa_pages");
  if (platform::MakePrivateFolders(folder) != 0) return "";
  std::random_device rd;
  std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
  const std::string page = RedirectPage(target);
  // Only a name collision leads to another try; any other error gives up at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/oa-%d-%016llx.html", company_id, static_cast<unsigned long long>(gen()));
    const std::string path = folder + name;
    // O_EXCL and O_NOFOLLOW make this a new file or a failure, never an existing file or a link's
    // target; 0600 limits it to the user.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "";
    }
    size_t done = 0;
    // A write may be partial: if 200 of 500 bytes go out, the next starts at 200 with 300 left. An
    // error other than EINTR ends the loop short, and the size test below then removes the file.
    while (done < page.size()) {
      const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done == page.size()) return path;
    ::unlink(path.c_str());
    return "";
  }
  return "";
}

int COvMultiOAManager::OAExecuteProc(int32_t company_id) {
  OAEntry entry;
  if (!GetEntry(company_id, &entry)) return 0;
  std::string account, digest, version, temp;
  long port;
  {
    std::lock_guard<std::mutex> lock(mu_);
    account = WideToUtf8(account_);
    digest = WideToUtf8(digest_);
    version = WideToUtf8(version_);
    port = port_;
    temp = temp_folder_;
  }
  // Call without mu_ held, since the box blocks. The reasons begin with a space because they are
  // appended to the function name.
  const auto fail = [](const char* why) {
    LOG(ERROR) << "COvMultiOAManager::OAExecuteProc" << why;
    LOG(ERROR) << "OA System CreateProcess Failed!";
    OpenFailedBox();
    return -1;
  };

  std::string base;
  if (!NormaliseOAUrl(WideToUtf8(entry.oa_url), &base)) return fail(" the OA address is not an http or https address");
  if (temp.empty()) return fail(" no temporary folder");
  const bool with_password = entry.need_password != 0;
  // The address without the digest: the form that is logged, and also the target when no password
  // is needed.
  const std::string shown = BuildOAAddress(base, company_id, account, false, "", port, version);
  const std::string program = BrowserProgram();
  if (program.empty()) return fail(" no browser program");

  std::string page, target = shown;
  if (with_password) {
    page = WriteRedirectPage(company_id, BuildOAAddress(base, company_id, account, true, digest, port, version));
    if (page.empty()) return fail(" the redirect page cannot be written");
    target = "file://" + page;
  }
  if (platform::MakePrivateFolders(Folder(temp, "ChromePortable/UserData/" + std::to_string(company_id))) != 0)
    LOG(WARNING) << "COvMultiOAManager::OAExecuteProc the browser profile folder cannot be made";
  // Done before the start, so the origin is already allowed when the new page connects.
  Websocket::AllowOrigin(company_id, OriginOfUrl(base));

  std::vector<std::string> argv = BrowserArguments(program, company_id, target);
  std::vector<std::string> logged = argv;
  logged.back() = "--app=" + shown;  // the form without the password
  LOG(INFO) << "COvMultiOAManager::OAExecuteProc" << "OA SYSTEM open path:" << program << "\n para:"
            << JoinArguments(logged);

  std::unique_ptr<platform::DocumentLaunch> browser;
  if (platform::DocumentLaunch::Start(argv, &browser) != 0 || !browser) {
    // The page has not reached AddPage yet, so the cleaner does not know of it and it must be
    // deleted here.
    if (!page.empty()) ::unlink(page.c_str());
    return fail("");
  }
  const int pid = browser->pid();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Looked up afresh because slots_ may have changed during the start. If another call started a
    // browser for this company meanwhile, that one moves to old_ and stays tracked.
    Slot* s = FindSlot(company_id);
    if (s) {
      if (BrowserRuns(*s)) old_.push_back(std::move(s->browser));
      s->browser = std::move(browser);
      s->entry.pid = pid;
    } else {
      old_.push_back(std::move(browser));  // all closed meanwhile: ended by the next close
    }
  }
  // Must follow the storing of the browser: DeletePages takes a pid found in neither list as ended
  // and would delete the page before it was read.
  if (!page.empty())
    AddPage(Page{page, std::chrono::steady_clock::now() + std::chrono::milliseconds(kRedirectPageLifeMs), pid});
  return 0;
}

int COvMultiOAManager::CloseAllOA() {
  LOG(INFO) << "COvMultiOAManager::CloseAllOA";
  // Held to the end, so no start can store a browser between the requests and the clearing; other
  // callers wait meanwhile.
  std::lock_guard<std::mutex> lock(mu_);
  // All are asked first, so that they end side by side within one grace.
  for (Slot& s : slots_)
    if (s.browser) s.browser->RequestEnd();
  for (auto& b : old_) b->RequestEnd();
  for (Slot& s : slots_)
    if (s.browser && !s.browser->Terminate(kTerminateGraceMs))
      LOG(WARNING) << "COvMultiOAManager::CloseAllOA the browser of company " << s.entry.company_id << " did not end";
  for (auto& b : old_)
    if (!b->Terminate(kTerminateGraceMs)) LOG(WARNING) << "COvMultiOAManager::CloseAllOA a browser did not end";
  slots_.clear();
  old_.clear();
  DeletePages(true);
  return 1;
}

void COvMultiOAManager::AddPage(Page page) {
  std::lock_guard<std::mutex> lock(mu_);
  pages_.push_back(std::move(page));
  // The thread starts with the first page. Testing under the lock allows only one, and none once
  // stop_ is set.
  if (!cleaner_.joinable() && !stop_) cleaner_ = std::thread([this] { PageCleaner(); });
  pages_cv_.notify_all();
}

void COvMultiOAManager::DeletePages(bool all) {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = pages_.begin(); it != pages_.end();) {
    bool runs = false;
    for (Slot& s : slots_)
      if (s.entry.pid == it->pid && BrowserRuns(s)) runs = true;
    for (auto& b : old_)
      if (b->pid() == it->pid && b->IsRunning()) runs = true;
    // A page due at 10000 ms whose browser ends at 4000 goes on the next pass; if the browser runs
    // on, it goes on the first pass from 10000.
    if (all || now >= it->expires || !runs) {
      ::unlink(it->path.c_str());
      it = pages_.erase(it);
    } else {
      ++it;
    }
  }
}

void COvMultiOAManager::PageCleaner() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    // With no pages the thread sleeps until notified. With pages it polls every 200 ms, because
    // nothing signals a browser's end. Both waits release mu_, and an early wake merely brings a
    // pass forward.
    if (pages_.empty()) pages_cv_.wait(lock, [this] { return stop_ || !pages_.empty(); });
    else pages_cv_.wait_for(lock, std::chrono::milliseconds(200));
    if (!stop_) DeletePages(false);
  }
}

}  // namespace orv::winclient::ui::ctrl
