/*
 * Fills the sign-in window from the known users and their saved settings, and turns the window's
 * events into work. Setters and getters hop to the UI thread to reach the view, while slow steps
 * (sign-in, code request, closing) run as workers started through static thunks. Text, accounts
 * and the saved digest are shared under one mutex; the simple flags are atomics, because workers
 * and the UI thread both use them. Init must bring up the facade before it asks for users, and
 * load a settings file before it reads the save and auto sign-in choices.
 */
#include "control/ov_login_wnd.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/ov_utils.h"
#include "control/ov_login_rules.h"
#include "control/ov_setting_manager.h"
#include "control/ov_ui_main.h"
#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "view/login_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

COvLoginWnd::COvLoginWnd() : COvViewController("LoginWnd.xml") {}

bool COvLoginWnd::Create() {
  // A second call keeps the existing view and does not install the callback again. The callback
  // can only be set once the base class has made the view.
  if (View()) return true;
  if (!COvViewController::Create()) return false;
  // The view passes the client's messages (IM_CLOSE_LOGIN_WND) on to us.
  View()->SetMessageCallback([this](uint32_t m, uint64_t w, int64_t l) { return OnWindowMessage(m, w, l); });
  return true;
}

view::CXMLWnd* COvLoginWnd::MakeView() { return new view::CLoginWnd(); }

// The cast holds because MakeView makes nothing but a CLoginWnd. Without a view the result is
// null, which the callers test.
view::CLoginWnd* COvLoginWnd::LoginView() { return static_cast<view::CLoginWnd*>(View()); }

// ---- pass-throughs

void COvLoginWnd::SetMessage(const std::wstring& text) {
  {
    // The lock ends before the hop to the UI thread. Holding it across the hop could deadlock,
    // since event handling there takes mu_ too, in NeedVerifyCode.
    std::lock_guard<std::mutex> lock(mu_);
    message_ = text;
  }
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->SetMessage(text.c_str());
  });
}

std::wstring COvLoginWnd::GetMessage() const {
  std::lock_guard<std::mutex> lock(mu_);
  return message_;
}

void COvLoginWnd::SetLoginState(int state) {
  // Stored first and regardless of the view, so GetLoginState answers even when no view exists.
  state_.store(state);
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->SetLoginState(state);
  });
}

void COvLoginWnd::SetAccount(const std::wstring& account) {
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->SetAccount(account);
  });
}

void COvLoginWnd::SetPassword(const std::wstring& password, bool saved) {
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->SetPassword(password, saved);
  });
}

namespace {
void SetChecked(view::CXMLWnd* v, const char* name, bool on) {
  if (!v) return;
  if (auto* box = v->Find<pui::CheckBox>(name)) box->SetCheck(on);
}
}  // namespace

void COvLoginWnd::SetSaveInfo(int on) {
  // Only 1 ticks the box; 0 and other values clear it.
  OnUiThread([&] { SetChecked(LoginView(), "chk_save_info", on == 1); });
}

void COvLoginWnd::SetAutoLogin(int on) {
  OnUiThread([&] { SetChecked(LoginView(), "chk_auto_login", on == 1); });
}

void COvLoginWnd::ShowVerifyCode(bool show) {
  verify_mode_.store(show);
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->ShowVerifyCode(show);
  });
}

void COvLoginWnd::SetDefaultFocus() {
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->SetDefaultFocus();
  });
}

std::wstring COvLoginWnd::GetAccount() {
  std::wstring out;
  // The lambda writes the local by reference, so the getter depends on the hop being finished when
  // OnUiThread returns. Without a view the text stays empty.
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) out = v->GetAccount();
  });
  return out;
}

std::wstring COvLoginWnd::GetPassword() {
  std::wstring out;
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) out = v->GetPassword();
  });
  return out;
}

std::wstring COvLoginWnd::GetVerifyCode() {
  std::wstring out;
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) out = v->GetVerifyCode();
  });
  return out;
}

// ---- initialisation

bool COvLoginWnd::BringUpFacade() {
  COvAPI& api = COvAPI::GetInstance();
  // An adaptor that is already there is kept; the set-up below is for the case after a shutdown.
  if (api.HasAdaptor()) return true;
  COvSettingManager& settings = COvSettingManager::GetInstance();
  // Settings that cannot be read leave these defaults: empty texts, no log, no error report.
  std::wstring server, port;
  int log = 0, report = 0;
  (void)settings.GetServer(server);
  (void)settings.GetPort(port);
  (void)settings.GetLog(log);
  (void)settings.GetAutoReportError(report);
  const std::wstring folder = platform::Utf8ToWide(COvUIMain::GetInstance().UserFolder());
  return COvUIMain::InitFacade(folder, server, port, log == 1, report == 1) >= 0;
}

std::wstring COvLoginWnd::UserSettingPath(int uid) const {
  std::wstring base = COvAPI::GetInstance().GetPath(COvAPI::PATH_USER_BASE);
  // Adds the separator only when it is missing: base "/data/users" and uid 1024 give
  // "/data/users/1024/setting.ini", and so does "/data/users/".
  if (!base.empty() && base.back() != L'/') base += L'/';
  return base + std::to_wstring(uid) + L"/setting.ini";
}

namespace {
// The user's folder of the settings file, made private when it is new.
bool MakeSettingFolder(const std::wstring& file) {
  const std::string path = platform::WideToUtf8(file.substr(0, file.rfind(L'/')));
  // Creates the last level only, so the base folder must exist already. EEXIST is also reported
  // for a plain file of that name, hence the directory test below.
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

void COvLoginWnd::Init() {
  if (!BringUpFacade()) {
    SetLoginState(kStateIdle);
    SetMessage(L"初始化错误！");
    return;
  }
  COvAPI& api = COvAPI::GetInstance();
  const std::vector<uiadaptor::LogonUserData> users = api.GetLogonUsers();
  int uid = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Init runs again after a logout; without the clear the accounts would pile up.
    known_accounts_.clear();
    for (const uiadaptor::LogonUserData& u : users) known_accounts_.push_back(platform::Utf8ToWide(u.username));
    // The first user of the list fills the window. With an empty list uid stays 0, and the
    // settings path below ends in "/0/setting.ini".
    if (!users.empty()) {
      account_ = platform::Utf8ToWide(users.front().username);
      stored_password_ = platform::Utf8ToWide(users.front().keycodemd5);
      uid = users.front().uid;
    }
  }
  if (!users.empty()) SetAccount(platform::Utf8ToWide(users.front().username));
  ShowVerifyCode(false);

  COvSettingManager& settings = COvSettingManager::GetInstance();
  const std::wstring file = UserSettingPath(uid);
  const bool folder = MakeSettingFolder(file);
  (void)settings.LoadUserSetting(file);
  int save = 0, automatic = 0;
  // The load result is ignored; being able to read the save-password choice is what tells that the
  // settings are usable.
  if (!folder || !settings.GetSavePassword(save)) {
    LOG(ERROR) << "COvLoginWnd::Init: the user settings " << platform::WideToUtf8(file) << " cannot be loaded";
    const platform::WindowHandle owner = GetHWND();
    OnUiThread([owner] {
      (void)pui::MessageBox(owner, L"加载用户配置失败！", L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
    });
    // Without settings the window is of no use, so the close worker starts the quit after the
    // message.
    StartWorker(&COvLoginWnd::CloseThunk);
    return;
  }
  save_password_.store(save);
  // A failed read keeps the value from before.
  if (settings.GetAutoLogin(automatic)) auto_login_.store(automatic);
  SetSaveInfo(save_password_.load());
  SetAutoLogin(auto_login_.load());
  if (save_password_.load() == 1) {
    std::wstring stored;
    {
      // Copied under the lock, because SetPassword hops to the UI thread and must not be called
      // with mu_ held.
      std::lock_guard<std::mutex> lock(mu_);
      stored = stored_password_;
    }
    SetPassword(stored, true);
  }
  // AfterSignIn sets the allowed flag to 0, so a logout that brings the window back does not sign
  // the user straight in again.
  if (auto_login_allowed_.load() == 1 && auto_login_.load() == 1) {
    SetLoginState(kStateBusy);
    StartWorker(&COvLoginWnd::LoginThunk);
  } else {
    SetDefaultFocus();
  }
}

// ---- events

void COvLoginWnd::StartWorker(int (*thunk)(void*, int)) {
  // The delegate carries a plain function and an untyped pointer, so each thunk below casts the
  // pointer back to the controller.
  CDelegate call{this, thunk};
  if (COvUIMain::GetInstance().Runner().Invoke(call, 0, true) != 0) LOG(ERROR) << "COvLoginWnd: a worker did not start";
}

int COvLoginWnd::LoginThunk(void* self, int) { return static_cast<COvLoginWnd*>(self)->LoginProc(); }
int COvLoginWnd::CloseThunk(void* self, int) { return static_cast<COvLoginWnd*>(self)->CloseProc(); }
int COvLoginWnd::VerifyThunk(void* self, int) {
  static_cast<COvLoginWnd*>(self)->RequestVerifyCode();
  return 0;
}

int COvLoginWnd::OnViewEvent(COvUIEvent& event) {
  const std::wstring& name = event.name;
  // Check boxes carry their state in the pointer itself. For the link buttons the same field is a
  // real pointer, and this number is not used.
  const int value = static_cast<int>(reinterpret_cast<intptr_t>(event.data));
  if (name == L"btn_close") {
    StartWorker(&COvLoginWnd::CloseThunk);
    return 1;  // the quit closes the window
  }
  if (name == L"btn_login") {
    // Busy is set before the worker starts; set afterwards, it could overwrite the idle state of a
    // sign-in that failed quickly.
    SetLoginState(kStateBusy);
    SetDefaultFocus();
    StartWorker(&COvLoginWnd::LoginThunk);
  } else if (name == L"chk_save_info") {
    save_password_.store(value);
  } else if (name == L"chk_auto_login") {
    auto_login_.store(value);
    // Automatic sign-in needs the saved password, so ticking it ticks the other box. Unticking it
    // leaves the password choice alone.
    if (value == 1) {
      save_password_.store(1);
      SetSaveInfo(1);
    }
  } else if (name == L"btn_register" || name == L"btn_find_password") {
    OnLink(static_cast<const std::wstring*>(event.data));
  } else if (name == L"btn_get_verify") {
    // The request waits for the server; the countdown runs meanwhile.
    StartWorker(&COvLoginWnd::VerifyThunk);
  } else if (name == L"btn_acc_change") {
    const bool need = NeedVerifyCode(GetAccount());
    // Switches the view only on a real change of mode.
    if (need != verify_mode_.load()) ShowVerifyCode(need);
  }
  // "btn_cancle": a sign-in in progress goes on.
  return 0;
}

void COvLoginWnd::OnLink(const std::wstring* link) {
  if (!link) return;
  std::wstring server;
  if (!COvSettingManager::GetInstance().GetServer(server)) return;
  if (!COvUtils::OpenUrl(LinkAddress(server, *link))) LOG(WARNING) << "COvLoginWnd: the link did not open";
}

void COvLoginWnd::RequestVerifyCode() {
  std::wstring error;
  // A result of 0 is the failure case, and only then is the text shown.
  if (COvAPI::GetInstance().SendVerifyCodeToMobile(GetAccount(), kVerifyCodeKind, error) == 0) SetMessage(error);
}

bool COvLoginWnd::NeedVerifyCode(const std::wstring& account) {
  std::lock_guard<std::mutex> lock(mu_);
  return NeedsVerifyCode(account, known_accounts_);
}

bool COvLoginWnd::IsMobileNumber(const std::wstring& text) { return IsMobileNumberText(text); }

// ---- closing

int COvLoginWnd::CloseProc() {
  bool expected = false;
  // Only the caller that turns the flag from false to true sends the message; a second close
  // during that send returns at once. The flag is reset afterwards, so a later close works again.
  if (!closing_.compare_exchange_strong(expected, true)) return 0;
  (void)SendMessage(IM_CLOSE_LOGIN_WND, 0, 0);
  closing_.store(false);
  return 0;
}

int64_t COvLoginWnd::OnWindowMessage(uint32_t message, uint64_t, int64_t) {
  if (message == IM_CLOSE_LOGIN_WND) COvUIMain::GetInstance().StartQuitApp();
  return 0;
}

}  // namespace orv::winclient::ui::ctrl
