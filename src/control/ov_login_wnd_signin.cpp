// COvLoginWnd's sign-in worker and the hand-over to the main panel.
#include <glog/logging.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "common/interface_trace.h"
#include "common/minidump.h"
#include "control/ov_login_rules.h"
#include "control/ov_login_wnd.h"
#include "control/ov_main_wnd.h"
#include "control/ov_message_preview_wnd.h"
#include "control/ov_multi_oa_manager.h"
#include "control/ov_setting_manager.h"
#include "control/ov_tray_icon_manager.h"
#include "control/ov_ui_main.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"
#include "view/login_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace {

// A first sign-in of an account on this machine waits this long before the
// panel (the server prepares the new user's data meanwhile).
constexpr int kFirstSignInWaitMs = 3000;

std::string Log(const std::wstring& text) { return platform::WideToUtf8(text); }

// Overwrites a secret before its memory goes.
void Wipe(std::wstring& secret) {
  // clear() only sets the length to zero and may leave the characters in the buffer, so they are
  // overwritten first.
  for (wchar_t& c : secret) c = L'\0';
  secret.clear();
}

}  // namespace

// The object pointer is not used, as the check belongs to the application object.
int COvLoginWnd::CheckUpdateThunk(void*, int) { return COvUIMain::GetInstance().CheckUpdateProc(0); }

void COvLoginWnd::FailSignIn(const std::wstring& text) {
  SetMessage(text);
  SetDefaultFocus();
  // Idle comes last, when the text and the focus are already in place.
  SetLoginState(kStateIdle);
}

int COvLoginWnd::LoginProc() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvLoginWnd::LoginProc");
  SetMessage(L"正在登录...");
  std::wstring account = GetAccount();
  std::wstring password = GetPassword();
  std::wstring code;
  // Read once, so the code check below matches the mode in which the code was fetched, even if the
  // mode changes meanwhile.
  const bool verify = verify_mode_.load();
  if (verify) {
    code = GetVerifyCode();
    if (code.empty()) {
      FailSignIn(L"请输入手机校验码！");
      // Each way out after GetPassword wipes this copy; a new early return has to do the same.
      Wipe(password);
      return 0;
    }
    code = TrimLeadingBlanks(code);
  }
  if (account.empty() || password.empty()) {
    // With both fields empty the account is the one reported.
    FailSignIn(account.empty() ? L"帐号不能为空！" : L"密码不能为空！");
    Wipe(password);
    return 0;
  }
  account = TrimToGraphic(account);

  COvSettingManager& settings = COvSettingManager::GetInstance();
  // These go to the settings loaded before the sign-in, because AfterSignIn loads the signed-in
  // user's file later.
  if (save_password_.load() == 0) (void)settings.SetSavePassword(false);
  if (auto_login_.load() == 0) (void)settings.SetAutoLogin(false);

  COvAPI& api = COvAPI::GetInstance();
  std::wstring error;
  if (verify) {
    // Only 1 counts as accepted. A refused code ends here, before the password is sent.
    const bool ok = api.CheckVerifyCode(account, code, kVerifyCodeKind, error) == 1;
    LOG(INFO) << "CheckVerifyCode Account=" << Log(account) << " bIsSucc=" << ok << " csRspMsg=" << Log(error);
    if (!ok) {
      FailSignIn(error);
      Wipe(password);
      return 0;
    }
  }
  bool digest = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Init puts the saved digest into the password field. A text equal to it is passed to Login as
    // a digest, anything else as a typed password. An empty stored digest never matches.
    digest = !stored_password_.empty() && password == stored_password_;
  }
  error.clear();
  const bool ok = api.Login(account, password, error, digest);
  // Wiped before the result is looked at, so success and failure are both covered.
  Wipe(password);
  LOG(INFO) << "LoginProc Account=" << Log(account) << " bIsSucc=" << ok << " csRspMsg=" << Log(error);
  if (!ok) {
    FailSignIn(error);
    return 0;
  }
  AfterSignIn(account);
  return 0;
}

void COvLoginWnd::AfterSignIn(const std::wstring& account) {
  COvAPI& api = COvAPI::GetInstance();
  COvUIMain& app = COvUIMain::GetInstance();
  const int uid = api.GetOwnUid();
  // The suffix joins user and company: uid 1024 with company id 7 gives "-1024-7".
  CMiniDump::SetCompanyPart(L"-" + std::to_wstring(uid) + L"-" + app.CompanyId());
  // Spends the one automatic sign-in of this process, which Init tests.
  auto_login_allowed_.store(0);
  SetMessage(L"正在加载数据...");

  COvSettingManager& settings = COvSettingManager::GetInstance();
  (void)settings.LoadUserSetting(api.GetPath(COvAPI::PATH_USER) + L"/setting.ini");
  // Must follow the load above, so that the choices are written to this user's settings and not to
  // the previous ones.
  SaveSignInChoices();

  COvMainWnd* main = app.MainWnd();
  if (main) {
    COvLoginInfo info;
    info.uid = uid;
    info.company_id = api.GetCurrentCompanyId();
    info.account = account;
    // The uid has to be set before the init starts: the panel's organisation handler ignores
    // changes while the signed-in uid is 0.
    main->SetLoginInfo(info);
    main->StartInit(false);
  }

  bool known = false;
  // Looks for the uid among the users who signed in here; only when it is absent does the wait
  // below apply.
  for (const uiadaptor::LogonUserData& u : api.GetLogonUsers()) known = known || u.uid == uid;
  if (!known) {
    // Ends early when the application quits meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstSignInWaitMs);
    // Sleeps in steps of 50 ms, so a quit is noticed within about one step and the full 3000 ms
    // takes at most some 60 rounds.
    while (std::chrono::steady_clock::now() < until && !app.IsQuitting())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  if (main) {
    std::vector<std::pair<int32_t, std::wstring>> companies;
    for (const CompanyItem& company : api.GetCompanyList()) companies.emplace_back(company.company_id, company.short_name);
    main->SetOAList(companies);
  }
  COvMultiOAManager::GetInstance().SetUserInfo(api.GetAccount(), api.GetPassword());
  OpenAutorunOA();
  FinishSignIn();
}

void COvLoginWnd::SaveSignInChoices() {
  COvSettingManager& settings = COvSettingManager::GetInstance();
  // Only switched-on choices are written here, and automatic sign-in brings the saved password
  // with it. LoginProc has handled the switched-off ones.
  if (auto_login_.load() == 1) {
    (void)settings.SetSavePassword(true);
    (void)settings.SetAutoLogin(true);
  } else if (save_password_.load() == 1) {
    (void)settings.SetSavePassword(true);
  }
}

void COvLoginWnd::OpenAutorunOA() {
  COvSettingManager& settings = COvSettingManager::GetInstance();
  // Stays 0 when the setting cannot be read, which means no autorun.
  int autorun = 0;
  (void)settings.GetAutorunOA(autorun);
  if (autorun != 1) return;
  std::wstring address;
  if (!settings.GetOA(address)) {
    LOG(WARNING) << "LoginProc Get OA IP Failed!";
    return;
  }
  COvAPI& api = COvAPI::GetInstance();
  // The loopback address stands for the company's own OA address here and is replaced by it.
  if (address == L"127.0.0.1") address = api.GetCompanyOaUrl();
  int cid = api.GetPreferredCompanyId();
  bool listed = false;
  // The preferred company counts only if the user belongs to it. With preferred 7, companies 3 and
  // 5 and current 3, the OA of 3 is opened.
  for (int id : api.GetCompanyIdList()) listed = listed || id == cid;
  if (!listed) cid = api.GetCurrentCompanyId();
  for (const CompanyItem& company : api.GetCompanyList()) {
    if (company.company_id != cid) continue;
    (void)COvMultiOAManager::GetInstance().OpenOA(cid, company.short_name, address, 1);
    break;
  }
}

void COvLoginWnd::StopVerifyCountdown() {
  OnUiThread([&] {
    // With the timer gone no further tick updates the button, so its text and enabled state are
    // put back by hand for the next sign-in.
    view::CLoginWnd* v = LoginView();
    if (!v) return;
    (void)v->KillTimer(view::kVerifyCodeTimer);
    if (auto* button = v->Find<platform::ui::Button>("btn_get_verify")) {
      button->SetText("获取");
      button->SetEnabled(true);
    }
  });
}

void COvLoginWnd::ShowPanel() {
  // At its saved place (MAIN_WND_RECT) when that is on the screen.
  if (COvMainWnd* main = COvUIMain::GetInstance().MainWnd()) {
    // Placed while still hidden, so the panel does not jump after it appears.
    main->PlaceWindow();
    main->ShowView(true);
  }
}

void COvLoginWnd::FinishSignIn() {
  COvUIMain& app = COvUIMain::GetInstance();
  // The window is put back to idle before it is hidden, so it is not left busy for its next use.
  SetLoginState(kStateIdle);
  SetMessage(L"欢迎使用！");
  ShowView(false);
  ShowPanel();
  if (COvMessagePreviewWnd* preview = app.PreviewWnd()) preview->StartInit(true);
  // The own status shows online while the connection is up.
  app.OnOwnStatus(0);
  COvTrayIconManager::GetInstance().SetTrayIconStyle(static_cast<int>(app.GetResourceId(L"logo_color")));
  StartWorker(&COvLoginWnd::CheckUpdateThunk);
  if (verify_mode_.load()) StopVerifyCountdown();
  SetDefaultFocus();
}

}  // namespace orv::winclient::ui::ctrl
