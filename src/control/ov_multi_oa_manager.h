// COvMultiOAManager: opens each company's web office system (OA) in a
// browser window of its own, one browser per company, and ends those browsers
// at log-out or quit.
//
// The browser: OA_BROWSER_PROGRAM when set, else the portable one in the
// program's tools/ChromePortable folder, else chromium on PATH. Each company
// gets its own profile under the client's temporary folder, so each is its
// own browser process, the client's child, held by a pidfd and ended through
// it. The browser trusts the local web bridge by its certificate pin only.
//
// When the address carries the password digest, it never reaches a command
// line: the browser is sent a private redirect page that leads it on to the
// address and is deleted 10 s after the start or when the browser ends.
//
// Thread-safe: callers are the UI thread, the login worker and the
// application's workers. Window searches are handed to the UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class DocumentLaunch;
}

namespace orv::winclient::ui::ctrl {

struct OAEntry {
  int32_t company_id = 0;
  std::wstring company_name;
  std::wstring oa_url;
  int32_t need_password = 0;  // non-zero: the address carries the password digest
  int pid = 0;                // the browser's, once it has started
};

class COvMultiOAManager {
 public:
  // How long the redirect page lives, and how long a browser gets to end
  // after SIGTERM.
  static constexpr int kRedirectPageLifeMs = 10000;
  static constexpr int kTerminateGraceMs = 3000;

  static COvMultiOAManager& GetInstance();
  COvMultiOAManager();  // tests make their own
  // Stops the page-cleaning thread and deletes pages left; browsers that
  // still run are left to the user (AUTO_CLOSE_OA off).
  ~COvMultiOAManager();
  COvMultiOAManager(const COvMultiOAManager&) = delete;
  COvMultiOAManager& operator=(const COvMultiOAManager&) = delete;

  void SetVersion(const std::wstring& version);
  // The portable browser's path; used when it is an executable file.
  void SetBrowserPath(const std::wstring& path);
  void SetUserInfo(const std::wstring& account, const std::wstring& password_digest);
  void SetPort(int port);
  // The client's own temporary folder (the user's, 0700): profiles and
  // redirect pages live below it.
  void SetTempFolder(const std::string& folder);

  // Opens the company's OA window, or raises the one already open; 1.
  // Blocks while a box is shown (a browser that does not start).
  int OpenOA(int32_t company_id, const std::wstring& company_name, const std::wstring& oa_url,
             int32_t need_password);
  // Ends every OA browser (SIGTERM, SIGKILL after 3 s) and forgets all
  // entries; 1. Blocks until they have ended.
  int CloseAllOA();
  // The pid of the browser whose top-level window's title holds the
  // company name, or 0.
  int FindOAWindow(const std::wstring& company_name);

  bool GetEntry(int32_t company_id, OAEntry* out);
  void AddOrUpdateEntry(int32_t company_id, const std::wstring& company_name, const std::wstring& oa_url,
                        int32_t need_password);
  bool RemoveEntry(int32_t company_id);
  // 0 started or no entry, -1 failed (box shown).
  int OAExecuteProc(int32_t company_id);

  // The browser program OAExecuteProc would start now, or empty.
  std::string BrowserProgram() const;
  // The argument vector for a company's browser opening `target`.
  std::vector<std::string> BrowserArguments(const std::string& program, int32_t company_id,
                                            const std::string& target) const;

 private:
  struct Slot {
    OAEntry entry;
    std::unique_ptr<platform::DocumentLaunch> browser;
  };
  struct Page {
    std::string path;
    std::chrono::steady_clock::time_point expires;
    int pid;
  };

  Slot* FindSlot(int32_t company_id);  // lock held
  bool BrowserRuns(Slot& slot);         // lock held
  std::string WriteRedirectPage(int32_t company_id, const std::string& target);
  void AddPage(Page page);
  void PageCleaner();
  void DeletePages(bool all);  // lock held

  mutable std::mutex mu_;
  std::vector<Slot> slots_;                                     // guarded by mu_
  std::vector<std::unique_ptr<platform::DocumentLaunch>> old_;  // replaced browsers still running; mu_
  std::wstring account_, digest_, version_, browser_path_;     // mu_
  int port_ = 0;                                                // mu_
  std::string temp_folder_;                                     // mu_
  std::vector<Page> pages_;                                     // mu_
  std::condition_variable pages_cv_;
  bool stop_ = false;  // mu_
  std::thread cleaner_;
};

}  // namespace orv::winclient::ui::ctrl
