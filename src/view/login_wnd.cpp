/*
 * Runs the sign-in window and turns what the user does into events for the controller. Clicks
 * arrive in OnClick, focus and text changes through the routes set in the constructor, and keys,
 * timer ticks and activation through the two message overrides. A typed password moves from its
 * box into password_ at focus loss or at a login click, and the controller reads it through a
 * getter. The login button's name holds the signing-in state, which both clicks and keys consult.
 */
#include "view/login_wnd.h"

#include <algorithm>

#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"

namespace orv::winclient::ui::view {

namespace {

// These two names are also the window's state: SetLoginState swaps them on one button, and
// IsSigningIn and OnClick compare against them.
const char* const kLoginName = "btn_login";
const char* const kCancelName = "btn_cancle";
const char* const kLoginText = "登  录";
const char* const kCancelText = "取  消";
const char* const kGetVerifyText = "获取";

std::string Utf8(const std::wstring& text) { return platform::WideToUtf8(text); }

// Overwrites a text's characters before it is let go.
void Wipe(std::wstring& text) {
  // clear() only has to set the length to zero and may leave the old characters in the buffer, so
  // they are overwritten first.
  std::fill(text.begin(), text.end(), L'\0');
  text.clear();
}
void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

}  // namespace

CLoginWnd::CLoginWnd() : CXMLWnd("LoginWnd.xml") {
  SetForwardClientMessages(true);
  // The handlers are called through `this`, so a derived class's override of the two virtual focus
  // handlers is reached as well.
  RouteNotify("setfocus", [this](pui::Notify& n) { OnFocusGained(n); });
  RouteNotify("killfocus", [this](pui::Notify& n) { OnFocusLost(n); });
  RouteNotify("textchanged", [this](pui::Notify& n) { OnTextChanged(n); });
}

CLoginWnd::~CLoginWnd() {
  WipePassword();
  Wipe(verify_code_);
}

void CLoginWnd::InitWindow() {
  InitViewWindow(L"ORV");
  message_ = Find<pui::Label>("lb_message");
  account_ = Find<pui::Edit>("edt_account");
  password_box_ = Find<pui::Edit>("edt_password");
  verify_ = Find<pui::Edit>("edt_verify");
  // The button is looked up by its idle name, so the layout has to start with that name.
  login_ = Find<pui::Button>(kLoginName);
  get_verify_ = Find<pui::Button>("btn_get_verify");
  save_info_ = Find<pui::CheckBox>("chk_save_info");
  auto_login_ = Find<pui::CheckBox>("chk_auto_login");
  verify_row_ = Find("verifycode_layout");
  // Whatever the box holds stays out of dumps and traces, placeholder or not.
  if (password_box_) password_box_->SetSecret(true);
  if (verify_) verify_->SetMaxChar(kVerifyCodeMaxChars);
  if (login_) GetPaintManager().SetFocus(login_);
}

bool CLoginWnd::IsSigningIn() const { return login_ && login_->GetName() == kCancelName; }

void CLoginWnd::SetAccount(const std::wstring& account) {
  if (account_) account_->SetText(Utf8(account));
}

// The argument must not be the reference that GetPassword() returns: the wipe would empty it
// before it is copied.
void CLoginWnd::SetPassword(const std::wstring& password, bool saved) {
  WipePassword();
  password_ = password;
  if (!password_box_) return;
  // With the placeholder in the box, TakeTypedPassword later sees "unchanged" and keeps the
  // password stored above.
  std::string shown = Utf8(saved ? std::wstring(kPasswordPlaceholder) : password);
  password_box_->SetText(shown);
  Wipe(shown);
}

void CLoginWnd::SetMessage(const wchar_t* message) {
  if (!message || !message_) return;
  message_->SetText(Utf8(message));
}

void CLoginWnd::SetLoginState(int state) {
  if (state != kLoginStateSigningIn && state != kLoginStateIdle) return;
  const bool signing_in = state == kLoginStateSigningIn;
  if (account_) account_->SetReadOnly(signing_in);
  if (password_box_) password_box_->SetReadOnly(signing_in);
  if (login_) {
    // Renaming the button changes what the next click on it means: OnClick then sends "btn_cancle"
    // instead of starting a login.
    login_->SetName(signing_in ? kCancelName : kLoginName);
    login_->SetText(signing_in ? kCancelText : kLoginText);
  }
}

void CLoginWnd::ShowVerifyCode(bool show) {
  if (verify_row_) verify_row_->SetVisible(show);
}

std::wstring CLoginWnd::GetAccount() { return account_ ? platform::Utf8ToWide(account_->GetText()) : std::wstring(); }

void CLoginWnd::SetDefaultFocus() {
  if (!account_ && !password_box_) return;
  pui::PaintManager& pm = GetPaintManager();
  if (account_ && account_->GetText().empty()) pm.SetFocus(account_);
  else if (!password_.empty() && login_) pm.SetFocus(login_);
  else if (password_box_) pm.SetFocus(password_box_);
}

void CLoginWnd::WipePassword() { Wipe(password_); }

// An emptied box counts as typed text, so it replaces the stored password with an empty one. A box
// showing the placeholder leaves password_ alone.
void CLoginWnd::TakeTypedPassword() {
  if (!password_box_) return;
  std::wstring typed = platform::Utf8ToWide(password_box_->GetText());
  if (typed == kPasswordPlaceholder) return;  // unchanged
  WipePassword();
  password_ = std::move(typed);
}

// Password and code are stored before the event goes out, so the getters are current while it is
// handled. The old code is wiped even when the layout has no box for a new one.
void CLoginWnd::OnLoginClick() {
  TakeTypedPassword();
  Wipe(verify_code_);
  if (verify_) verify_code_ = platform::Utf8ToWide(verify_->GetText());
  FireEvent(L"btn_login");
}

void CLoginWnd::OnGetVerifyClick() {
  countdown_ = kVerifyCodeSeconds;
  if (get_verify_) {
    get_verify_->SetEnabled(false);
    get_verify_->SetText(std::to_string(countdown_));
  }
  SetTimer(kVerifyCodeTimer, 1000);
  FireEvent(L"btn_get_verify");
}

// The button starts at 60; the first tick shows 59 and the 60th shows 0. The 61st finds countdown_
// at 0, restores text and button, and stops the timer.
void CLoginWnd::OnVerifyCodeTimer() {
  if (countdown_ > 0) {
    --countdown_;
    if (get_verify_) get_verify_->SetText(std::to_string(countdown_));
    return;
  }
  if (get_verify_) {
    get_verify_->SetText(kGetVerifyText);
    get_verify_->SetEnabled(true);
  }
  KillTimer(kVerifyCodeTimer);
}

bool CLoginWnd::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  if (name == "btn_min") {
    ShowWindow(pui::ShowCommand::kHide);
  } else if (name == "btn_close") {
    FireEvent(L"btn_close");
  } else if (name == kLoginName && msg.sender == login_) {
    OnLoginClick();
  } else if (name == kCancelName && msg.sender == login_) {
    FireEvent(L"btn_cancle");
  } else if (name == "btn_get_verify") {
    OnGetVerifyClick();
  } else if (name == "chk_save_info" || name == "chk_auto_login") {
    // The check box has its new state already when "click" arrives.
    auto* box = static_cast<pui::CheckBox*>(msg.sender->GetInterface("CheckBox"));
    const bool checked = box && box->GetCheck();
    // Unticking "save" drops the stored password and empties the box; ticking it leaves both as
    // they are.
    if (name == "chk_save_info" && !checked) {
      WipePassword();
      if (password_box_) password_box_->SetText("");
    }
    // The check state travels as the pointer's own value, 1 or 0; there is nothing behind it to
    // dereference.
    FireEvent(name == "chk_save_info" ? L"chk_save_info" : L"chk_auto_login",
              reinterpret_cast<void*>(static_cast<intptr_t>(checked ? 1 : 0)));
  } else if (name == "btn_register" || name == "btn_find_password") {
    // The event gets the address of this local, which is valid only until FireEvent returns.
    std::wstring data = platform::Utf8ToWide(msg.sender->GetUserData());
    FireEvent(name == "btn_register" ? L"btn_register" : L"btn_find_password", &data);
  } else {
    return CXMLWnd::OnClick(msg);
  }
  return true;
}

void CLoginWnd::OnFocusGained(pui::Notify& msg) {
  // With everything selected, typing replaces the placeholder instead of adding to it; a mixed
  // text would be stored as the password.
  if (msg.sender == account_ || msg.sender == password_box_) static_cast<pui::Edit*>(msg.sender)->SetSelAll();
}

void CLoginWnd::OnFocusLost(pui::Notify& msg) {
  if (msg.sender != password_box_ || !password_box_) return;
  // The typed text has to be taken before the placeholder overwrites it. When the password is
  // empty the box stays empty.
  TakeTypedPassword();
  if (!password_.empty()) password_box_->SetText(Utf8(kPasswordPlaceholder));
}

void CLoginWnd::OnTextChanged(pui::Notify& msg) {
  if (msg.sender == account_ && account_) FireEvent(L"btn_acc_change");
}

int64_t CLoginWnd::ResponseDefaultKeyEvent(uint64_t key) {
  if (key == pui::VK_ESCAPE) {
    FireEvent(IsSigningIn() ? L"btn_cancle" : L"btn_close");
    return 1;
  }
  // During a sign-in Enter starts no second login and goes to the base class.
  if (key == pui::VK_RETURN && login_ && !IsSigningIn()) {
    OnLoginClick();
    return 1;
  }
  return CXMLWnd::ResponseDefaultKeyEvent(key);
}

int64_t CLoginWnd::HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled) {
  if (code == pui::WM_TIMER && wparam == kVerifyCodeTimer) {
    handled = true;
    OnVerifyCodeTimer();
    return 0;
  }
  if (code == pui::WM_SYSKEYDOWN && wparam == pui::VK_F4) {
    handled = true;
    FireEvent(L"btn_close");
    return 0;
  }
  // The low word of wparam holds the activation state. There is no return here, so the base class
  // sees the activation too.
  if (code == pui::WM_ACTIVATE && (wparam & 0xFFFF) != pui::kActivateInactive) {
    SetWindowPos(pui::ZOrder::kTop, 0, 0, 0, 0, pui::PosFlag::kNoMove | pui::PosFlag::kNoSize | pui::PosFlag::kNoActivate);
    SetDefaultFocus();
  }
  return CXMLWnd::HandleCustomMessage(code, wparam, lparam, handled);
}

}  // namespace orv::winclient::ui::view
