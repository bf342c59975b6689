// COvUIMain: start-up in its order, the UI loop, and shut-down.
#include <glog/logging.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "common/interface_trace.h"
#include "common/minidump.h"
#include "common/ui_log_manager.h"
#include "control/client_command_line.h"
#include "control/ov_login_wnd.h"
#include "control/ov_main_wnd.h"
#include "control/ov_message_preview_wnd.h"
#include "control/ov_mini_per_info_wnd.h"
#include "control/ov_session_wnd_manager.h"
#include "control/ov_multi_oa_manager.h"
#include "control/ov_org_tree_manager.h"
#include "control/ov_setting_wnd.h"
#include "control/session_wnd_kinds.h"
#include "control/ov_ui_main.h"
#include "control/ov_ui_main_settings.h"
#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "facade/recent_session_list.h"
#include "facade/session_data_store.h"
#include "uiadaptor/web_bridge.h"
#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/loop.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "view/cef_browser_ui.h"
#include "view/shadow_ui.h"
#include "view/skin_resource.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {

std::function<int(int)>& FacadeInitHook() {
  static std::function<int(int)>* hook = new std::function<int(int)>;
  return *hook;
}

std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }

// The text of the first failure box of this process's start-up.
std::string& FirstFailureBox() {
  static std::string* text = new std::string;
  return *text;
}

void ErrorBox(const wchar_t* text) {
  if (FirstFailureBox().empty()) FirstFailureBox() = platform::WideToUtf8(text);
  (void)pui::MessageBox(0, text, L"Error", pui::BoxIcon::kError, pui::BoxButtons::kOk);
}

// Makes a controller and its hidden window; on failure the ERROR line and
// the box name what failed, and the slot stays empty.
template <class T>
bool MakeController(std::unique_ptr<T>& slot, const wchar_t* failure) {
  slot = std::make_unique<T>();
  if (slot->Create()) return true;
  slot.reset();
  LOG(ERROR) << platform::WideToUtf8(failure);
  ErrorBox(failure);
  return false;
}

// Removes a folder and what it holds; a missing one is fine.
void RemoveFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) LOG(WARNING) << "COvUIMain: cannot remove " << path << ": " << ec.message();
}

}  // namespace

void COvUIMain::SetFacadeInitHook(std::function<int(int)> hook) { FacadeInitHook() = std::move(hook); }

int COvUIMain::InitFacade(const std::wstring& user_folder, const std::wstring& server, const std::wstring& port,
                          bool log, bool report) {
  static std::atomic<int> starts{0};
  const int start = ++starts;
  if (FacadeInitHook()) {
    const int hooked = FacadeInitHook()(start);
    if (hooked < 0) return hooked;
  }
  return COvAPI::GetInstance().Init(user_folder, server, port, log, report);
}

int COvUIMain::Run() {
  if (quit_requested_) return 0;
  if (main_wnd_ || login_wnd_) return -1;
  if (Init() != 0) return -1;
  (void)pui::Run();
  UnInit();
  return 0;
}

int COvUIMain::Init() {
  const int result = InitSteps();
  if (result != 0) {
    std::string why = FirstFailureBox().empty() ? "start-up failed with " + std::to_string(result) : FirstFailureBox();
    if (!skin_problem_.empty()) why += " (" + skin_problem_ + ")";
    NoteStartFailure(why);
    UndoFailedInit();
  }
  return result;
}

int COvUIMain::InitSteps() {
  LoadAppSettings();
  LoadCompanyAndVersion();
  const Settings& s = *settings_;
  SetUpUiLog(W(user_folder_), version_name_, s.log);
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvUIMain::Init");

  if (s.use_minidump) {
    CMiniDump::SetCompanyPart(L"-0-" + company_id_);
    SetUpMiniDump(W(user_folder_), version_name_);
  }

  LOG(INFO) << "CefBrowserUI Initization Begin";
  (void)view::CefBrowserUI::Initialize();
  LOG(INFO) << "CefBrowserUI Initization Finished!";

  if (s.init) {
    RemoveFolder(JoinFolder(user_folder_, "app_upgrade"));
    ClearFirstInit();
  }
  LOG(INFO) << "FirstInit Initization Finished!";

  COvAPI& api = COvAPI::GetInstance();
  ::OvVersionInfo version;
  version.version_name = version_name_;
  version.version_id = version_id_;
  version.package_md5 = s.update_md5;
  api.SetVersionInfo(version);
  LOG(INFO) << "OvVersionInfo Initization Finished!";

  const int facade = InitFacade(W(user_folder_), s.server, s.port, s.log, s.auto_report_error);
  if (facade < 0) {
    ErrorBox(L"Init OvAPI Failed!");
    LOG(ERROR) << "COvAPI Initization Failed!";
    return -5;
  }
  LOG(INFO) << "COvAPI Initization Finished!";
  // The session windows' registry: the facade's threads reach the chat
  // windows (and their transfer lists) through it.
  COvSessionWndManager& session_windows = COvSessionWndManager::GetInstance();
  session_windows.SetSessionDataStore(&SessionDataStore::GetInstance());
  api.SetSessionDataStore(&SessionDataStore::GetInstance());
  api.SetSessionWndManager(&session_windows);
  RegisterChatAndNotifyWnds(SessionWndFactory::GetInstance());
  LOG(INFO) << "Manager Initization Finished!";

  const std::string resources = view::SkinPath("");
  api.SetTempPath(W(temp_folder_));
  api.SetAppResourcePath(W(resources));
  InitEmotions();
  LOG(INFO) << "EmotionMap Initization Finished!";

  api.SetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE, W(resources + "headicon/default.png"));
  api.SetPath(COvAPI::PATH_DEFAULT_PERSON_ICON, W(resources + "headicon/default_person.ico"));
  api.SetPath(COvAPI::PATH_DEFAULT_GROUP_ICON, W(resources + "headicon/default_group.ico"));
  LOG(INFO) << "DefaultPath Initization Finished!";
  LOG(INFO) << "AppCompanyID Initization Finished!";

  if (!MakeController(main_wnd_, L"Create COvMainWnd Failed!")) return -6;
  (void)RecordMainWindow(main_wnd_->GetHWND());
  (void)EnsureUIRunableMessageId();
  CRecentSessionList::GetInstance().AddListener(main_wnd_.get(), &COvMainWnd::OnRecentSessionsChanged);
  COvOrgTreeManager::GetInstance().AddListener(main_wnd_.get(), &COvMainWnd::OrganizationListener);
  LOG(INFO) << "Create OvMainWnd Finished!";

  if (!MakeController(setting_wnd_, L"Create COvSettingWnd Failed!")) return -7;
  if (!MakeController(mini_card_wnd_, L"Create m_pOvMiniPerInfoWnd Failed!")) return -9;
  LOG(INFO) << "Create OvMiniPerWnd Finished!";
  if (!MakeController(preview_wnd_, L"Create m_pOvMessagePreviewWnd Failed!")) return -10;
  preview_wnd_->SetTitle(company_name_);
  CRecentSessionList::GetInstance().AddListener(preview_wnd_.get(), &COvMessagePreviewWnd::OnRecentSessionsChanged);
  LOG(INFO) << "Create OvMessagePreviewWnd Finished!";

  if (!MakeController(login_wnd_, L"Create COvLoginWnd Failed!")) return -10;
  login_wnd_->SetTitle(company_name_);
  login_wnd_->StartInit(false);
  login_wnd_->CenterWindow();
  login_wnd_->ShowView(true);
  LOG(INFO) << "Create OvLoginWnd Finished!";

  InitTray();
  LOG(INFO) << "COvTrayIconManager Initization Finished!";

  InstallFacadeHandlers();
  LOG(INFO) << "COvAPI SetHandler Finished!";

  COvMultiOAManager& oa = COvMultiOAManager::GetInstance();
  oa.SetVersion(version_id_);
  oa.SetBrowserPath(W(module_folder_ + "/tools/ChromePortable/chrome"));
  oa.SetPort(Websocket::GetPort());
  oa.SetTempFolder(temp_folder_);

  // The screenshot hot key Ctrl+Alt+W is the main view's own (taken when its
  // window is made; taken by another program it simply does nothing).

  CDelegate watchdog{this, &COvUIMain::WatchdogThunk};
  if (runner_.Invoke(watchdog, 0, true) != 0) LOG(ERROR) << "COvUIMain: the watchdog did not start";
  started_ = true;
  return 0;
}

// The panel's two listeners go before the panel does (they wait for the
// calls in flight).
void COvUIMain::RemovePanelListeners() {
  CRecentSessionList::GetInstance().RemoveAllListeners();
  COvOrgTreeManager::GetInstance().RemoveAllListeners();
}

void COvUIMain::SetPopupsForTest(std::unique_ptr<COvMiniPerInfoWnd> card,
                                 std::unique_ptr<COvMessagePreviewWnd> preview) {
  mini_card_wnd_ = std::move(card);
  preview_wnd_ = std::move(preview);
}

// A failed start-up: what started is stopped again, in reverse, before Run
// returns, so that no thread of ours outlives it.
void COvUIMain::UndoFailedInit() {
  StopScreenCapture();
  (void)runner_.ShutdownServing(CDelegateManager::kDefaultShutdownTimeoutMs);
  UnInitTray();
  ClearFacadeHandlers();
  RemovePanelListeners();
  login_wnd_.reset();
  preview_wnd_.reset();
  mini_card_wnd_.reset();
  setting_wnd_.reset();
  main_wnd_.reset();
  COvAPI::GetInstance().Shutdown();
  CloseInstanceLock();
}

int COvUIMain::UnInit() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvUIMain::UnInit");
  // Hand-overs end first: a worker still waiting for the UI thread (which no
  // loop serves any more), perhaps holding a manager's lock, is released
  // before the runner is joined and the listeners and controllers go.
  CUIRunableObject::Close();
  StopScreenCapture();
  UnInitTray();
  CloseInstanceLock();
  view::CShadowUI::ReleaseAll();
  (void)runner_.ShutdownServing(CDelegateManager::kDefaultShutdownTimeoutMs);
  ClearFacadeHandlers();
  RemovePanelListeners();
  main_wnd_.reset();
  login_wnd_.reset();
  setting_wnd_.reset();
  mini_card_wnd_.reset();
  preview_wnd_.reset();
  COvAPI::GetInstance().Shutdown();
  StopDelayedTerminate();
  return 0;
}

}  // namespace orv::winclient::ui::ctrl
