// CSessionInfoWnd: renames a multi-person session (layout
// "SessionInfoWnd.xml", title "会话信息"). "redt_session_name" holds the
// current name as its user data; Escape hides the window. Events:
//   "btn_close"  the close button; no data
//   "btn_ok"     the OK button or Enter (the default key handling follows),
//                only when the text differs from the current name: the new
//                name (std::wstring*, valid during the call)
#pragma once

#include <string>

#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {

class CSessionInfoWnd : public CXMLWnd {
 public:
  CSessionInfoWnd();
  std::string GetWindowClassName() const override { return kViewWindowName; }

  // The name shown and the current name the edited text is compared with.
  void SetSessionName(const std::wstring& name);

 protected:
  void InitWindow() override;
  bool OnClick(pui::Notify& msg) override;
  int64_t ResponseDefaultKeyEvent(uint64_t key) override;

 private:
  void Commit();
};

}  // namespace orv::winclient::ui::view
