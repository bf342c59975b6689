// CChatWnd: the one-to-one chat window. Beside the chat pane its side pane
// shows the other person's card ("PerInfoLayout.xml", tab "名片", 188 wide);
// a click on the card's large head image fires "btn_large_headimg". The
// send-file button opens a menu: "发送文件" fires "btn_send_file" with 0,
// "发送离线文件" with 1. UI thread only.
#pragma once

#include <string>

#include "view/session_wnd.h"

namespace orv::winclient::ui::view {

class CChatWnd : public CSessionWnd {
 public:
  static constexpr const char* kPersonTab = "tab_person_info";
  static constexpr int kSidePaneWidth = 188;

  CChatWnd() : CSessionWnd(kChatWindowSingle) {}

  // The head image's status badge.
  void SetStatusImage(const std::wstring& image);
  // Text and tooltip of the person card's labels.
  void SetName(const std::wstring& text) { SetCard(lb_large_name_, text); }
  void SetPosition(const std::wstring& text) { SetCard(lb_position_, text); }
  void SetDepartment(const std::wstring& text) { SetCard(lb_department_, text); }
  void SetHomePhone(const std::wstring& text) { SetCard(lb_homephone_, text); }
  void SetTelephone(const std::wstring& text) { SetCard(lb_telephone_, text); }
  void SetShortPhone(const std::wstring& text) { SetCard(lb_shortphone_, text); }
  void SetExtPhone(const std::wstring& text) { SetCard(lb_extphone_, text); }
  void SetEmail(const std::wstring& text) { SetCard(lb_email_, text); }

 protected:
  void InitWindow() override;
  bool OnClick(platform::ui::Notify& msg) override;

 private:
  static void SetCard(platform::ui::Control* label, const std::wstring& text);

  platform::ui::Control* lb_large_name_ = nullptr;
  platform::ui::Control* lb_position_ = nullptr;
  platform::ui::Control* lb_department_ = nullptr;
  platform::ui::Control* lb_homephone_ = nullptr;
  platform::ui::Control* lb_telephone_ = nullptr;
  platform::ui::Control* lb_shortphone_ = nullptr;
  platform::ui::Control* lb_extphone_ = nullptr;
  platform::ui::Control* lb_email_ = nullptr;
};

}  // namespace orv::winclient::ui::view
