#include "view/mini_per_info_wnd.h"

#include "view/custom_controls.h"
#include "view/im_head_image_ui.h"
#include "view/view_fields.h"

namespace orv::winclient::ui::view {

CMiniPerInfoWnd::CMiniPerInfoWnd() : CXMLWnd("MiniPerInfoWnd.xml") { SetEscapeMode(EscapeMode::kHide); }

void CMiniPerInfoWnd::InitWindow() {
  InitViewWindow(L"资料");
  // 62 pixels puts the badge at (42, 42).
  if (CIMHeadImageUI* head = GetHeadImage()) head->SetSize(kHeadSize);
  GetPaintManager().SetNextTabControl(false);
}

pui::Control* CMiniPerInfoWnd::CreateControl(const std::string& class_name) {
  return CreateCustomControl(class_name, {"IMHeadImage"});
}

CIMHeadImageUI* CMiniPerInfoWnd::GetHeadImage() { return Find<CIMHeadImageUI>("im_headimage"); }

void CMiniPerInfoWnd::SetHeadImage(const std::wstring& image) {
  if (CIMHeadImageUI* head = GetHeadImage()) head->SetHeadImage(image);
}

bool CMiniPerInfoWnd::SetFieldText(const std::string& name, const std::wstring& text) {
  if (view::SetFieldText(*this, {"lb_name", "redt_describe"}, name, text, true)) return true;
  return view::SetFieldText(*this,
                            {"edt_position", "edt_department", "edt_homephone", "edt_telephone", "edt_extphone",
                             "edt_email"},
                            name, text);
}

void CMiniPerInfoWnd::StartHideTimer() {
  if (CIMHeadImageUI* head = GetHeadImage()) GetPaintManager().SetTimer(head, kHideTimer, kHideTimerMs);
}

void CMiniPerInfoWnd::StopHideTimer() {
  if (CIMHeadImageUI* head = GetHeadImage()) GetPaintManager().KillTimer(head, kHideTimer);
}

void CMiniPerInfoWnd::Notify(pui::Notify& msg) {
  if (HoverTimerEnds(*this, msg, kHideTimer)) {
    FireEvent(L"btn_close");
    return;
  }
  CXMLWnd::Notify(msg);
}

bool CMiniPerInfoWnd::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  if (name == "btn_min") {
    Minimize();
    return true;
  }
  if (name == "btn_close") return true;  // only the controller or the timer closes the card
  if (name == "btn_lookup_detail") FireEvent(L"btn_lookup_detail");
  return CXMLWnd::OnClick(msg);
}

}  // namespace orv::winclient::ui::view
