// COvUIMain: the application object behind COvUI. It checks the command
// line, holds the instance lock and the installation's running lock, picks
// the user and temporary folders, starts logging, crash dumps and the client
// facade, makes the five long-lived window controllers, runs the UI loop and
// tears it all down again. It also owns quitting, logging out, restarting and
// the watchdog that watches the UI thread.
//
// One instance per process (GetInstance), made on the thread that becomes the
// UI thread. Tests may make their own with short timings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/delegate_manager.h"
#include "platform/mutex/wake_socket.h"
#include "platform/threads/thread.h"
#include "platform/uithread/window.h"

namespace platform {
class Dispatcher;
class RunningLock;
}  // namespace platform

struct CRecentSessionItem;
struct OrganizationChange;
struct UserInfoItem;
struct MessageDataItem;
struct MessageContentInfo;
class COvUIEvent;

namespace orv::winclient::ui::view {
struct SelectionRecord;
}

namespace orv::winclient::ui::ctrl {

class COvMainWnd;
class COvLoginWnd;
class COvSettingWnd;
class COvMiniPerInfoWnd;
class COvMessagePreviewWnd;
class CScreenCapture;

// The long waits of quitting and of the watchdog (milliseconds).
struct AppTimings {
  int forced_exit_ms = 6000;     // a quit that has not ended the process by then ends it
  int probe_timeout_ms = 30000;  // the UI thread's answer to one probe
  int probe_period_ms = 1000;    // between probes
  int tick_ms = 200;             // the watchdog's tick
};

// The name of the instance lock, and of the wake socket beside it.
inline constexpr const char* kInstanceLockName = "Global.ORV.Orvane";

class COvUIMain {
 public:
  static COvUIMain& GetInstance();

  explicit COvUIMain(AppTimings timings = AppTimings());
  ~COvUIMain();
  COvUIMain(const COvUIMain&) = delete;
  COvUIMain& operator=(const COvUIMain&) = delete;

  // The icon resources the launcher names; an unknown name gives 0 and is
  // stored with 0.
  void SetResource(const std::wstring& name, unsigned id);
  unsigned GetResourceId(const std::wstring& name);

  // COvUI::Init's first step: the UI thread, the backend, the skin folder,
  // the automation socket and trace of tests.
  void InitSkinResource();
  // The command line's check: module folder, --portable, the instance lock,
  // the running lock and the two folders.
  void PreInit(const std::string& command_line);
  // Start-up: 0, or the negative code of the step that failed. A failure
  // stops again what the earlier steps started.
  int Init();
  // COvUI::Run: 0 after a session or when told not to run, -1 when start-up
  // failed or a session ran already.
  int Run();
  int UnInit();
  // COvUI::UnInit: the toolkit's side (automation socket, trace).
  void UnInitSkinResource();

  // Quit (any thread but the UI thread runs the procedure itself).
  void StartQuitApp();
  int QuitAppProc();
  void DelayedTerminate();
  // Logout: a second request while one runs is dropped.
  void StartLogout(bool track);
  int LogoutProc();
  // The watchdog's body.
  int MainThreadTestProc();
  // Starts <module folder>/../portable and ends the process with code 1.
  [[noreturn]] void RestartApp();

  // A second start asked to be shown (UI thread).
  void OnShowMainWindow();

  // ---- sessions: callable from any thread; the windows are the session
  // window registry's, which does its work on the UI thread.
  // 0 when the window is open (or the session is the own user's), -1 when
  // the registry could not open it. Company -1: the user's, from the cache.
  int CreateSession(int64_t session_id, int session_type, int64_t company_id = -1);
  int CloseSession(int64_t session_id, int session_type);
  // Opens the session a key text ("type_id") names; an unknown type gets a box.
  int ActiveSessionItem(const std::wstring& key);
  // The picker's choice: 0 done, -1 nothing to do, -2 the multi-person
  // session could not be created.
  int CreateSessionFromSelection(const view::SelectionRecord& record);
  // Ticked persons join the session, unticked ones leave it. 0.
  int ChangeSessionMembers(const view::SelectionRecord& record);

  // ---- the facade's notifications (ov_ui_main_handlers.cpp): installed at
  // start-up, called on the facade's threads.
  void OnSessionList(const std::vector<CRecentSessionItem>& items, int reset);
  int OnOrganizationChange(const OrganizationChange& change, int full);
  int OnUserStatusList(const std::vector<UserInfoItem>& users);
  void OnOwnStatus(int away);
  void OnConnectionStatus(bool disconnected);
  // 1: the facade registers the transfer task (direct route), else 0.
  int OnFileTransferRequest(const MessageDataItem& item);
  void OnHeadIconsDownloaded(const std::vector<MessageContentInfo>& icons);
  // Only "quit_login" logs out. 0.
  int OnForceLogout(const COvUIEvent& event);
  // The tray's answer to the unread state, after every session-list change.
  void PostSessionListHandler();
  // 1 online, 2 offline, 3 away; anything else clears the panel's icon.
  void SetOwnStatusIcon(int kind);

  // ---- screen capture (ov_ui_main_capture.cpp). CaptureScreenProc runs the
  // installation's capture command (blocking) and sends IM_SCREENSHOT_DONE
  // with 1 (the picture is on the clipboard) or 0 to `window` (0: nobody);
  // StartCaptureScreen runs it on a worker of the runner. Quit ends a
  // running command.
  int CaptureScreenProc(platform::WindowHandle window);
  void StartCaptureScreen(platform::WindowHandle window);

  // Settings start-up and the commands read.
  bool AskQuit();
  bool AutoCloseOA();
  // The update check after a sign-in (a worker of the runner): the main
  // panel's silent check, downloading when AUTO_UPDATE is on or `force` is
  // set, unless an update window is open or a check runs already; 0.
  int CheckUpdateProc(int force);

  COvMainWnd* MainWnd() const { return main_wnd_.get(); }
  COvLoginWnd* LoginWnd() const { return login_wnd_.get(); }
  COvSettingWnd* SettingWnd() const { return setting_wnd_.get(); }
  COvMessagePreviewWnd* PreviewWnd() const { return preview_wnd_.get(); }
  COvMiniPerInfoWnd* MiniCardWnd() const { return mini_card_wnd_.get(); }
  CDelegateManager& Runner() { return runner_; }
  const std::string& ModuleFolder() const { return module_folder_; }
  const std::string& UserFolder() const { return user_folder_; }
  const std::string& TempFolder() const { return temp_folder_; }
  const std::wstring& CompanyName() const { return company_name_; }
  const std::wstring& CompanyId() const { return company_id_; }
  bool QuitRequested() const { return quit_requested_; }
  // Why this process did not run the client, in one line: the first step
  // that refused or failed. Empty when it ran, or woke the running one.
  const std::string& StartFailure() const { return start_failure_; }
  bool IsQuitting() const { return quitting_.load(); }
  bool IsLoggingOut() const { return logging_out_.load(); }

  // Tests: what ends the process (default _exit), and a hook run before each
  // step of the quit procedure (its number, 2 to 11) and before the logout's
  // facade shut-down (kLogoutShutdownStep).
  static constexpr int kLogoutShutdownStep = 108;
  void SetTerminateForTest(std::function<void(int)> terminate) { terminate_ = std::move(terminate); }
  static void SetQuitStepHook(std::function<void(int step)> hook);
  // Tests: stands in for COvAPI::Init's result (a failing facade); it is
  // given the number of the start (1 at start-up, 2 at the first logout's
  // re-initialisation, ...) and returns a negative result to fail that start
  // or 0 to let it run.
  static void SetFacadeInitHook(std::function<int(int start)> hook);
  // COvAPI::Init with the user folder; start-up and the login controller's
  // re-initialisation after a logout.
  static int InitFacade(const std::wstring& user_folder, const std::wstring& server, const std::wstring& port,
                        bool log, bool report);
  // Tests: the hover card and the message preview without a start-up (null: none).
  void SetPopupsForTest(std::unique_ptr<COvMiniPerInfoWnd> card, std::unique_ptr<COvMessagePreviewWnd> preview);

 private:
  struct Settings;
  int InitSteps();
  // The settings and version files (their owners' managers).
  void LoadAppSettings();
  void LoadCompanyAndVersion();
  void ClearFirstInit();
  // The emotion table and the tray icon (their managers).
  void InitEmotions();
  void InitTray();
  void UnInitTray();
  void TrayLoggedOut();
  // The OA browser windows and the session and person windows (their managers).
  void CloseAllOA();
  void CloseAllSessionWindows();
  void InstallFacadeHandlers();
  void RemovePanelListeners();
  void ClearFacadeHandlers();
  void StopScreenCapture();
  static int CaptureThunk(void* self, int window);
  void StartWakeListener();
  void StopWakeListener();
  void CloseInstanceLock();
  void UndoFailedInit();
  // Keeps the first reason only.
  void NoteStartFailure(const std::string& why);
  // A folder of PreInit that cannot be made: refuses the start.
  void RefuseForFolder(const wchar_t* box, const std::string& folder, int error);
  void StopDelayedTerminate();
  void Terminate(int code);
  void QuitStep(int step);
  static int QuitThunk(void* self, int);
  static int LogoutThunk(void* self, int);
  static int WatchdogThunk(void* self, int);

  AppTimings timings_;
  std::function<void(int)> terminate_;
  std::unique_ptr<platform::Dispatcher> dispatcher_;
  std::unique_ptr<platform::RunningLock> running_lock_;

  std::unique_ptr<COvMainWnd> main_wnd_;
  std::unique_ptr<COvLoginWnd> login_wnd_;
  std::unique_ptr<COvSettingWnd> setting_wnd_;
  std::unique_ptr<COvMiniPerInfoWnd> mini_card_wnd_;
  std::unique_ptr<COvMessagePreviewWnd> preview_wnd_;
  CDelegateManager runner_;

  std::string module_folder_, user_folder_, temp_folder_;
  std::wstring company_name_, company_id_, version_name_, version_id_;
  std::unique_ptr<Settings> settings_;
  std::mutex capture_mu_;
  std::shared_ptr<CScreenCapture> capture_;  // made at first use, under capture_mu_
  bool capture_stopped_ = false;             // under capture_mu_: quit began

  std::mutex lock_mu_;  // the instance lock and the wake listener
  int instance_lock_fd_ = -1;
  platform::WakeListener wake_;
  std::atomic<bool> wake_stop_{false};
  platform::ThreadId wake_thread_ = 0;

  bool quit_requested_ = false;
  std::string start_failure_;
  std::string skin_problem_;  // set when the skin folder is missing: the likely cause of a failed start
  bool started_ = false;  // Init ran to its end
  std::atomic<bool> quit_guard_{false};
  std::atomic<bool> quitting_{false};
  std::atomic<bool> logging_out_{false};
  platform::ThreadId ui_thread_ = 0;

  std::mutex terminate_mu_;
  std::condition_variable terminate_cv_;
  bool terminate_cancelled_ = false;
  platform::ThreadId terminate_thread_ = 0;

  std::mutex resource_mu_;
  std::map<std::wstring, unsigned> resource_ids_;
};

}  // namespace orv::winclient::ui::ctrl
