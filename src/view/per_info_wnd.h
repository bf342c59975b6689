// CPerInfoWnd: a person's and their company's information (layout
// "PerInfoWnd.xml", title "资料"), tab "tl_info" page 0 the person, page 1
// the company. Opened for the signed-in user it lets the user edit the
// signature ("btn_edit_user_info", user data "edit" or "save"). Events:
//   "opt_person_info", "opt_enterprise_info"  the page changed to that tab; no data
//   "btn_user_headicon"  the head button; no data
//   "edit_user_info"     edit mode entered; no data
//   "save_user_info"     edit mode left by the button or Enter: the
//                        signature typed (new std::wstring, the receiver deletes it)
//   "btn_close"          SC_CLOSE (close button, Escape); the controller's 1
//                        keeps the window shown, else it hides (CXMLWnd)
#pragma once

#include <cstdint>
#include <string>

#include "view/xml_wnd.h"

namespace platform::ui {
class RichEdit;
}

namespace orv::winclient::ui::view {

class CPerInfoWnd : public CXMLWnd {
 public:
  // What an empty signature shows while it can be edited.
  static constexpr const wchar_t* kSignatureHint = L"编辑个性签名";

  CPerInfoWnd();
  std::string GetWindowClassName() const override { return kViewWindowName; }

  // The signature stored (the rich edit's user data) and shown: an empty
  // one shows the hint while the edit button is visible.
  void SetSignature(const std::wstring& text);
  std::wstring GetSignature();
  // Mode 1 (the user's own information): the edit button shows and the
  // head button's tooltip is "点击修改头像"; otherwise hidden, "点击查看头像".
  void SetEditable(int mode);
  bool IsEditMode();

  void SetHeadImage(const std::wstring& image);
  // One of the person's "edt_user_..." or the company's "edt_com_..." texts;
  // false for any other name.
  bool SetFieldText(const std::string& name, const std::wstring& text);
  void SetUserId(int64_t id) { user_id_ = id; }
  int64_t GetUserId() const { return user_id_; }

 protected:
  void InitWindow() override;
  bool OnClick(pui::Notify& msg) override;
  int64_t ResponseDefaultKeyEvent(uint64_t key) override;

 private:
  void EnterEditMode();
  void SaveAndLeaveEditMode();

  int64_t user_id_ = 0;
};

}  // namespace orv::winclient::ui::view
