/*
 * Fills the one-to-one chat window's side pane with a person card and keeps the card's labels up
 * to date. InitWindow adds the card tab before it looks up the labels, so that labels arriving
 * with the card can be found. Until then the label pointers are null and the card setters, which
 * all go through SetCard, do nothing.
 */
#include "view/chat_wnd.h"

#include "platform/codepage/utf8.h"
#include "platform/ui/builder.h"
#include "view/im_head_image_ui.h"
#include "view/im_tab_layout_ui.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

void CChatWnd::InitWindow() {
  CSessionWnd::InitWindow();
  if (tab_layout_) {
    tab_layout_->SetFixedWidth(kSidePaneWidth);
    tab_layout_->SetMinWidth(kSidePaneWidth);
    pui::PaintManager& pm = GetPaintManager();
    if (pui::Control* card = pui::Builder(pm.GetResourcePath()).Create("PerInfoLayout.xml", &pm))
      tab_layout_->AddTab(kPersonTab, L"名片", card, false);
  }
  lb_large_name_ = Find("lb_large_name");
  lb_position_ = Find("lb_position");
  lb_department_ = Find("lb_department");
  lb_homephone_ = Find("lb_homephone");
  lb_telephone_ = Find("lb_telephone");
  lb_shortphone_ = Find("lb_shortphone");
  lb_extphone_ = Find("lb_extphone");
  lb_email_ = Find("lb_email");
}

void CChatWnd::SetStatusImage(const std::wstring& image) {
  if (head_image_) head_image_->SetStatusImage(image);
}

void CChatWnd::SetCard(pui::Control* label, const std::wstring& text) {
  if (!label) return;
  std::string utf8 = platform::WideToUtf8(text);
  // The tooltip is set first because SetText takes the string by move; in the other order the
  // tooltip would get a moved-from string.
  label->SetToolTip(utf8);
  label->SetText(std::move(utf8));
}

bool CChatWnd::OnClick(pui::Notify& msg) {
  if (msg.sender && msg.sender->GetName() == "btn_large_headimg") {
    FireEvent(L"btn_large_headimg");
    return true;
  }
  return CSessionWnd::OnClick(msg);
}

}  // namespace orv::winclient::ui::view
