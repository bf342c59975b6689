// CLoginWnd: the sign-in window ("LoginWnd.xml"). Account, password, the
// optional verification code with its 60-second countdown, the two check
// boxes and the links; every action goes to the controller as an event.
//
// The password the user typed or the controller gave lives only in this
// view: once the password box loses focus it shows the placeholder
// kPasswordPlaceholder, and a box text equal to the placeholder means
// "unchanged". No event carries the password, nothing here logs it, and the
// box is marked secret, so the automation dump and the trace show "<masked>".
//
// Idle (button "btn_login") and signing in (button "btn_cancle") are
// switched only by the controller (SetLoginState).
//
// UI thread only, like every view.
#pragma once

#include <string>

#include "view/xml_wnd.h"

namespace platform::ui {
class Button;
class CheckBox;
class Control;
class Edit;
class Label;
}  // namespace platform::ui

namespace orv::winclient::ui::view {

// What the password box shows while a password is stored and it has no focus.
inline constexpr const wchar_t* kPasswordPlaceholder = L"#%#%#%#%#%#";
// The window timer of the verification code's countdown, and its start.
inline constexpr uint32_t kVerifyCodeTimer = 1125;
inline constexpr int kVerifyCodeSeconds = 60;
inline constexpr int kVerifyCodeMaxChars = 6;
// SetLoginState's states.
inline constexpr int kLoginStateSigningIn = 1;
inline constexpr int kLoginStateIdle = 2;

class CLoginWnd : public CXMLWnd {
 public:
  CLoginWnd();
  ~CLoginWnd() override;

  std::string GetWindowClassName() const override { return kViewWindowName; }

  void SetAccount(const std::wstring& account);
  // Stores the password; the box shows the placeholder when `saved`, else the text.
  void SetPassword(const std::wstring& password, bool saved);
  // Nothing for a null text.
  void SetMessage(const wchar_t* message);
  // kLoginStateSigningIn or kLoginStateIdle; other values are ignored.
  void SetLoginState(int state);
  void ShowVerifyCode(bool show);
  std::wstring GetAccount();
  // The stored password, never the placeholder.
  const std::wstring& GetPassword() const { return password_; }
  // The verification code as it stood at the last login click.
  const std::wstring& GetVerifyCode() const { return verify_code_; }
  // To the account box while it is empty, else to the login button while a
  // password is stored, else to the password box.
  void SetDefaultFocus();

  bool IsSigningIn() const;

 protected:
  void InitWindow() override;
  bool OnClick(pui::Notify& msg) override;
  int64_t ResponseDefaultKeyEvent(uint64_t key) override;
  int64_t HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled) override;

  virtual void OnFocusGained(pui::Notify& msg);
  virtual void OnFocusLost(pui::Notify& msg);
  virtual void OnVerifyCodeTimer();

 private:
  void OnTextChanged(pui::Notify& msg);
  void OnLoginClick();
  void OnGetVerifyClick();
  // The password box's text when it is not the placeholder becomes the stored password.
  void TakeTypedPassword();
  void WipePassword();

  // Kept from InitWindow; null where the layout lacks the control.
  pui::Label* message_ = nullptr;
  pui::Edit* account_ = nullptr;
  pui::Edit* password_box_ = nullptr;
  pui::Edit* verify_ = nullptr;
  pui::Button* login_ = nullptr;  // named "btn_login" or "btn_cancle"
  pui::Button* get_verify_ = nullptr;
  pui::CheckBox* save_info_ = nullptr;
  pui::CheckBox* auto_login_ = nullptr;
  pui::Control* verify_row_ = nullptr;

  std::wstring password_;
  std::wstring verify_code_;
  int countdown_ = 0;
};

}  // namespace orv::winclient::ui::view
