// COvUIMain: construction, resources, the toolkit's start, and the command
// line's check with the instance lock and the folders.
#include "control/ov_ui_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <glog/logging.h>

#include "common/ov_utils.h"
#include "control/client_command_line.h"
#include "control/ov_login_wnd.h"
#include "control/ov_main_wnd.h"
#include "control/ov_message_preview_wnd.h"
#include "control/ov_mini_per_info_wnd.h"
#include "control/ov_setting_wnd.h"
#include "control/ov_ui_main_settings.h"
#include "facade/ov_messages.h"
#include "facade/ui_thread_values.h"
#include "platform/codepage/utf8.h"
#include "platform/dialog/dialog.h"
#include "platform/fs/private_folder.h"
#include "platform/mutex/named_lock.h"
#include "platform/runlock/running_lock.h"
#include "platform/ui/automation_server.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_box.h"
#include "platform/uithread/dispatcher.h"
#include "view/skin_resource.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

COvUIMain& COvUIMain::GetInstance() {
  static COvUIMain* instance = new COvUIMain();  // lives to the process's end
  return *instance;
}

COvUIMain::COvUIMain(AppTimings timings) : timings_(timings), terminate_([](int code) { ::_exit(code); }) {}

COvUIMain::~COvUIMain() {
  StopDelayedTerminate();
  StopWakeListener();
  CloseInstanceLock();
}

void COvUIMain::SetResource(const std::wstring& name, unsigned id) {
  std::lock_guard<std::mutex> lock(resource_mu_);
  resource_ids_[name] = id;
}

unsigned COvUIMain::GetResourceId(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(resource_mu_);
  return resource_ids_[name];  // a name never set is stored with 0
}

void COvUIMain::InitSkinResource() {
  ui_thread_ = platform::AttachCurrentThread();
  if (!dispatcher_) dispatcher_ = std::make_unique<platform::Dispatcher>();
  pui::SelectBackendFromEnvironmentOrExit();
  // Boxes of worker threads (the watchdog's) go through the dialog program:
  // the toolkit's own boxes need the UI thread, which may be the one that hangs.
  platform::UseDialogsForOffThreadBoxes();
  if (!view::InitSkinResource()) LOG(WARNING) << "COvUIMain: the skin folder beside the library was not found";
  struct stat skin;
  const std::string skin_folder = view::SkinPath("");
  if (::stat(skin_folder.c_str(), &skin) != 0 || !S_ISDIR(skin.st_mode)) skin_problem_ = "no skin folder at " + skin_folder;
  pui::automation::StartFromEnvironment();
}

void COvUIMain::UnInitSkinResource() { pui::automation::StopFromEnvironment(); }

namespace {

// "<documents>/Orvane": $XDG_DOCUMENTS_DIR, else $HOME/Documents.
std::string DefaultUserFolder() {
  const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
  if (docs && *docs) return JoinFolder(docs, "Orvane");
  const char* home = std::getenv("HOME");
  return JoinFolder(JoinFolder(home && *home ? home : "/", "Documents"), "Orvane");
}

std::string DefaultTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return JoinFolder(tmp && *tmp ? tmp : "/tmp", "Orvane");
}

// True when `path` is a folder of this user's that nobody else may write.
bool IsOwnFolder(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::getuid();
}

}  // namespace

void COvUIMain::PreInit(const std::string& command_line) {
  module_folder_ = platform::WideToUtf8(COvUtils::GetModuleDir());
  if (!module_folder_.empty() && ::chdir(module_folder_.c_str()) != 0)
    LOG(WARNING) << "COvUIMain: cannot enter the module folder " << module_folder_;
  const ClientCommandLine line = ParseClientCommandLine(command_line);
  if (!line.portable) {
    quit_requested_ = true;
    NoteStartFailure("请执行 portable.exe！ (the client is started by portable, which passes --portable)");
    (void)pui::MessageBox(0, L"请执行 portable.exe！", L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
    return;
  }
  const bool singleton = line.singleton;
  {
    std::lock_guard<std::mutex> lock(lock_mu_);
    const int r = platform::AcquireNamedLock(kInstanceLockName, &instance_lock_fd_);
    if (r != 0) {
      instance_lock_fd_ = -1;
      quit_requested_ = true;
      LOG(INFO) << "Current is Single Model!";
      // The running instance shows its main window (IM_SHOW_MAIN_WND there).
      if (!platform::SendWake(kInstanceLockName, 2000)) LOG(WARNING) << "COvUIMain: the running instance did not answer";
      return;
    }
  }
  if (singleton) {
    StartWakeListener();
  } else {
    CloseInstanceLock();
  }
  // Every client holds the installation's running lock shared, so that the
  // updater sees it running also in multiple-instance mode.
  running_lock_ = std::make_unique<platform::RunningLock>(JoinFolder(module_folder_, ".."));
  if (!running_lock_->TryLockShared()) LOG(WARNING) << "COvUIMain: the installation's running lock is not held";

  // The folders: created for this user alone.
  // A folder that cannot be made refuses the start: settings, logs and
  // data are never written anywhere else.
  user_folder_ = ResolveClientFolder(line.user_dir, module_folder_, DefaultUserFolder());
  if (const int rc = platform::MakePrivateFolders(user_folder_); rc != 0)
    return RefuseForFolder(L"Create UserDir Failed!", user_folder_, -rc);
  const std::string temp_default = DefaultTempFolder();
  temp_folder_ = ResolveClientFolder(line.temp_dir, module_folder_, temp_default);
  const int temp_rc = platform::MakePrivateFolders(temp_folder_);
  if (temp_rc != 0 && !line.temp_dir.empty()) return RefuseForFolder(L"Create TempDir Failed!", temp_folder_, -temp_rc);
  if (line.temp_dir.empty() && !IsOwnFolder(temp_folder_)) {
    // The shared system folder holds someone else's "Orvane": ours goes under the user folder.
    LOG(WARNING) << "COvUIMain: " << temp_folder_ << " is not ours, the temporary folder is the user folder's temp";
    temp_folder_ = JoinFolder(user_folder_, "temp");
    (void)platform::MakePrivateFolders(temp_folder_);
  }
}

void COvUIMain::NoteStartFailure(const std::string& why) {
  if (start_failure_.empty()) start_failure_ = why;
}

void COvUIMain::RefuseForFolder(const wchar_t* box, const std::string& folder, int error) {
  const std::string why = platform::WideToUtf8(box) + " (cannot create " + folder + ": " + std::strerror(error) + ")";
  LOG(ERROR) << "COvUIMain: " << why;
  quit_requested_ = true;
  NoteStartFailure(why);
  CloseInstanceLock();
  running_lock_.reset();
  (void)pui::MessageBox(0, box, L"Error", pui::BoxIcon::kError, pui::BoxButtons::kOk);
}

void COvUIMain::StartWakeListener() {
  std::lock_guard<std::mutex> lock(lock_mu_);
  if (wake_thread_ != 0) return;
  if (wake_.Listen(kInstanceLockName) != 0) {
    LOG(WARNING) << "COvUIMain: no wake socket; a second start cannot show this one";
    return;
  }
  wake_stop_.store(false);
  wake_thread_ = platform::StartThread([this] {
    while (!wake_stop_.load()) {
      if (!wake_.WaitForWake(200)) continue;
      // The main window's view shows what is to be shown.
      (void)platform::PostWindowMessage(GetMainWindowHandle(), IM_SHOW_MAIN_WND, 0, 0);
    }
  });
}

void COvUIMain::StopWakeListener() {
  platform::ThreadId thread;
  {
    std::lock_guard<std::mutex> lock(lock_mu_);
    thread = wake_thread_;
    wake_thread_ = 0;
  }
  if (thread == 0) return;
  wake_stop_.store(true);
  if (!platform::WaitThread(thread, 5000)) {
    LOG(ERROR) << "COvUIMain: the wake thread did not end; its socket stays open";
    return;
  }
  wake_.Close();
}

void COvUIMain::CloseInstanceLock() {
  StopWakeListener();
  std::lock_guard<std::mutex> lock(lock_mu_);
  if (instance_lock_fd_ < 0) return;
  platform::ReleaseNamedLock(instance_lock_fd_);
  instance_lock_fd_ = -1;
}

void COvUIMain::OnShowMainWindow() {
  LOG(INFO) << "COvUIMain: a second start asked to be shown";
  // Signed in: the panel; otherwise the sign-in window.
  if (main_wnd_ && main_wnd_->IsSignedIn()) {
    main_wnd_->ShowView(true);
  } else if (login_wnd_) {
    login_wnd_->ShowView(true);
  }
}

}  // namespace orv::winclient::ui::ctrl
