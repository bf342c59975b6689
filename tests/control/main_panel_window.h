// The main panel's controller with a real window under Xvfb and openbox,
// the process's facade signed in at the chat-server fixture (once per test
// program: the panel becomes the program's one run-on-UI window).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/ov_main_wnd.h"
#include "control/ov_org_tree_manager.h"
#include "facade/recent_session_list.h"
#include "facade/ui_thread_values.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "tests/control/main_panel_fixture.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "view/main_wnd.h"
#include "view/skin_resource.h"

namespace main_panel_test {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using orv::winclient::ui::ctrl::COvMainWnd;
using orv::winclient::ui::ctrl::COvOrgTreeManager;
using orv::winclient::ui::view::CMainWnd;

// Gives each test a live panel on a real display: window manager and skin come first, then the
// controller and its window, and last the listeners that feed it recent sessions and organization
// changes. Teardown takes the listeners off before the panel goes. Tests reach the view through
// the panel's window handle, and can take a screenshot that waits for given texts.
struct MainPanelWindow : pui::testing::GtkFixture {
  static void SetUpTestSuite() { main_panel_test::SignIn(); }

  COvMainWnd* panel = nullptr;

  void SetUp() override {
    // Set before the base fixture runs so that GTK picks its built-in simple input method; the 1
    // overwrites a value inherited from the environment.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    GtkFixture::SetUp();
    std::string error;
    ASSERT_TRUE(display->StartWindowManager(&error)) << error;
    fs::copy(std::string(ORV_BINARY_DIR) + "/skin", skin, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    orv::winclient::ui::view::InitSkinResourceAt(skin.string());
    panel = new COvMainWnd();
    ASSERT_TRUE(panel->Create());
    ASSERT_TRUE(RecordMainWindow(panel->GetHWND()));
    CRecentSessionList::GetInstance().AddListener(panel, &COvMainWnd::OnRecentSessionsChanged);
    COvOrgTreeManager::GetInstance().AddListener(panel, &COvMainWnd::OrganizationListener);
  }
  void TearDown() override {
    // Both lists are singletons that outlive the test, so they must drop the panel's pointer
    // before the delete below.
    CRecentSessionList::GetInstance().RemoveAllListeners();
    COvOrgTreeManager::GetInstance().RemoveAllListeners();
    delete panel;
    pui::Settle(pui::testing::ScaledMs(2000));
    GtkFixture::TearDown();
  }
  CMainWnd* View() { return dynamic_cast<CMainWnd*>(pui::Window::FromHandle(panel->GetHWND())); }
  template <class T>
  T* Find(const char* name) {
    // Null stands for a missing view, an unknown name and a control of another type alike.
    return View() ? dynamic_cast<T*>(View()->Find(name)) : nullptr;
  }
  // A whole frame's screenshot once every wanted text is drawn.
  std::string ShotWith(const std::vector<std::string>& wanted, const std::string& name) {
    std::string path;
    for (int attempt = 0; attempt < 8; ++attempt) {
      View()->GetPaintManager().GetRoot()->NeedUpdate();
      pui::CurrentBackend().Invalidate(panel->GetHWND());
      path = Shot(*View(), name);
      const auto frame = pui::gtk::LastFrameTexts(panel->GetHWND());
      bool all = true;
      for (const std::string& w : wanted) {
        bool found = false;
        for (const auto& t : frame) found = found || t.text == w;
        all = all && found;
      }
      // Texts must match whole, not in part. After eight tries the last path is returned even if a
      // text is still absent.
      if (all) break;
    }
    return path;
  }
};

}  // namespace main_panel_test
