/*
 * Passes the launcher's calls on to the single COvUIMain, so a COvUI object holds no state and
 * assigning one changes nothing.
 */
#include "control/ov_ui.h"

#include "control/ov_ui_backends.h"
#include "control/ov_ui_main.h"

namespace orv::winclient::ui::ctrl {

COvUI::COvUI() = default;
COvUI::~COvUI() = default;
COvUI& COvUI::operator=(const COvUI&) { return *this; }

void COvUI::SetResource(const std::wstring& name, unsigned id) { COvUIMain::GetInstance().SetResource(name, id); }

void COvUI::Init(void*, const std::string& command_line) {
  // Comes before InitSkinResource, which selects the backend and can only find those registered by
  // then.
  RegisterClientBackends();
  COvUIMain& app = COvUIMain::GetInstance();
  app.InitSkinResource();
  app.PreInit(command_line);
}

int COvUI::Run() { return COvUIMain::GetInstance().Run(); }

void COvUI::UnInit() { COvUIMain::GetInstance().UnInitSkinResource(); }

std::string COvUI::StartFailure() const { return COvUIMain::GetInstance().StartFailure(); }

}  // namespace orv::winclient::ui::ctrl
