// The main panel on the headless backend: search, menus, tray, keys, the
// docking effect and hand-overs, against a recording controller.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "platform/ui/containers.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/hotkey.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/tray.h"
#include "platform/uithread/headless_windows.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/view/main_wnd_window.h"
#include "tests/view/org_items.h"
#include "view/im_head_image_ui.h"
#include "view/im_list_ui.h"
#include "view/im_tree_ui.h"

namespace {

using namespace orv::winclient::ui::view;
using orv::testing::MainWndController;
using orv::testing::Session;
namespace pui = platform::ui;
using pui::testing::ScaledMs;

// The skin comes from the build directory and is used in place; SetUp points the resource path at
// it before the view is made.
const std::string kSkin = std::string(ORV_BINARY_DIR) + "/skin";

// Each test drives a real CMainWnd through messages, injected pointer input and named controls,
// then reads what MainWndController recorded. The screen, cursor and clock belong to the headless
// backend, so tests set them instead of waiting for a user or for real timers.
struct MainWndTest : pui::testing::UiFixture {
  CMainWnd* wnd = nullptr;
  platform::WindowHandle handle = 0;
  MainWndController controller;

  void SetUp() override {
    UiFixture::SetUp();
    pui::SetResourcePath(kSkin);
    // The work area equals the whole screen, so the docking effect finds no task bar and falls
    // back to 40 px. The docked bottom of 1040 expected below rests on this.
    platform::DefaultHeadlessWindows().SetScreenSize(1920, 1080);
    platform::DefaultHeadlessWindows().SetWorkArea(platform::Rect{0, 0, 1920, 1080});
    // The cursor starts in the middle of the screen, outside the panel and far from the edges, so
    // no docking or hover is under way before a test asks for it.
    platform::DefaultHeadlessWindows().SetCursorPos(960, 540);
    wnd = new CMainWnd;
    handle = wnd->CreateView();
    ASSERT_NE(handle, 0u);
    controller.Attach(wnd);
    // Several tests count on this place and size: the head image test adds 100 to client
    // coordinates, and the docking test expects the height 600 and the restore range 100 to 700.
    wnd->MoveWindow(100, 100, 300, 600);
    wnd->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  }
  void TearDown() override {
    // The handle is looked up first because wnd may already be gone or, after a failed SetUp,
    // never created. wnd must not be touched after this call.
    if (pui::Window::FromHandle(handle)) wnd->DestroyWindow();  // the view deletes itself
    pui::Settle(ScaledMs(2000));
    // Queued box answers live outside the window, so one left over here could answer a box of a
    // later test.
    pui::ClearBoxAnswers();
    UiFixture::TearDown();
  }
  template <typename T = pui::Control>
  T* Get(const std::string& name) {
    return wnd->Find<T>(name);
  }
  pui::PaintManager& Pm() { return wnd->GetPaintManager(); }
  void Click(const std::string& name) {
    // A fatal assertion in a helper returns from the helper only; the calling test goes on and
    // must check the effect of the click itself.
    ASSERT_TRUE(Pm().Click(Get(name))) << name;
    pui::Settle(ScaledMs(2000));
  }
  // The shown texts of the open popup menu.
  std::vector<std::wstring> MenuTexts() {
    // Without an open menu the list stays empty, so a comparison with the wanted texts fails
    // instead of reading a null menu.
    std::vector<std::wstring> t;
    if (const pui::OpenMenu* m = pui::CurrentPopupMenu())
      for (const auto& i : m->items) t.push_back(i.text);
    return t;
  }
  // The index counts from 0 in the order of MenuTexts(). The Settle afterwards lets the chosen
  // command reach the controller before the test looks at it.
  void Choose(int index) {
    ASSERT_TRUE(pui::FinishPopupMenu(index));
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  }
  // Moves the backend clock by ms and then lets the due timers run. The 2000 is the limit for
  // settling, not part of the time that passes for the panel.
  void Tick(uint64_t ms) {
    pui::AdvanceClock(ms);
    pui::Settle(ScaledMs(2000));
  }
  void Cursor(int x, int y) { platform::DefaultHeadlessWindows().SetCursorPos(x, y); }
  // The centre of a control in screen coordinates.
  pui::Point ScreenCentre(const pui::Control* c) {
    const pui::Rect& r = c->GetPos();
    const pui::Rect w = wnd->GetWindowRect();
    return {w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2};
  }
  // Three kinds of row by key prefix: 1_ a person, 2_ a group, 3_ a notice. Only the group is
  // stuck, by its last argument; the right-press test needs both a stuck and a free row.
  void FillSessions() {
    Get<CIMListUI>("imlist_session")
        ->UpdateItems({Session(L"1_1002", L"张三", 300, 2), Session(L"2_3001", L"项目群", 200, 0, 1),
                       Session(L"3_77", L"公告", 100)},
                      true);
    pui::Settle(ScaledMs(2000));
    // Tests inject pointer input at the rows' GetPos(), which has to be laid out by then.
    Pm().UpdateLayoutIfNeeded();
  }
};

TEST_F(MainWndTest, SearchResultsShowTheGreyLabelOrSelectTheFirstRow) {
  auto* list = Get<CIMListUI>("imlist_search");
  ASSERT_NE(list, nullptr);
  // An empty result still gives one row, the label. Code that counts the rows of this list must
  // not take that one for a hit.
  wnd->SetSearchResult({}, true);
  ASSERT_EQ(list->GetCount(), 1);
  // The cast tells the label from a session row, which the count alone would not.
  auto* label = dynamic_cast<pui::Label*>(list->GetItemAt(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetText(), "无本地搜索结果...");
  EXPECT_EQ(label->GetFixedHeight(), 30);
  EXPECT_EQ(label->GetFont(), 2);
  EXPECT_EQ(label->GetTextColor(), 0xFA7F7F7Fu);

  wnd->SetSearchResult({Session(L"1_1002", L"张三", 300), Session(L"1_1003", L"李四", 200)}, true);
  EXPECT_EQ(list->GetCount(), 2);  // the label went with the clear
  EXPECT_EQ(list->GetCurSel(), 0);
  // Index 0 for the first session shows that the label no longer takes up a place in front of the
  // results.
  EXPECT_EQ(list->FindItem(L"1_1002")->GetIndex(), 0);
}

// No entry does nothing, a single entry fires at once with its own id, and several open a menu
// first. In the last case item 2 of 甲, 乙, 丙 is the third one, so the event carries 13.
TEST_F(MainWndTest, OAButtonByNumberOfEntries) {
  struct Case {
    std::vector<CMainWnd::OAEntry> entries;
    int choose;  // menu item to choose, -1: no menu expected
    int fired;   // events "btn_oa_system"
    int32_t id;
  } cases[] = {
      {{}, -1, 0, 0},
      {{{7, L"办公一"}}, -1, 1, 7},
      {{{11, L"甲"}, {12, L"乙"}, {13, L"丙"}}, 2, 1, 13},
  };
  auto* button = Get("btn_oa_system");
  ASSERT_NE(button, nullptr);
  for (const Case& c : cases) {
    // Counts are per case; without the clear the event of the one-entry case would be counted
    // again in the menu case.
    controller.events.clear();
    wnd->SetOAList(c.entries);
    Click("btn_oa_system");
    if (c.choose >= 0) {
      const pui::OpenMenu* m = pui::CurrentPopupMenu();
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(MenuTexts(), (std::vector<std::wstring>{L"甲", L"乙", L"丙"}));
      // Control positions are relative to the window, menu positions to the screen, so the
      // window's origin is added. The menu's anchor lies 70 px above the top of the button.
      const pui::Rect w = wnd->GetWindowRect();
      EXPECT_EQ(m->at.x, w.left + button->GetPos().left);
      EXPECT_EQ(m->at.y, w.top + button->GetPos().top - 70);
      Choose(c.choose);
    } else {
      EXPECT_EQ(pui::CurrentPopupMenu(), nullptr) << c.entries.size();
    }
    EXPECT_EQ(controller.Count(L"btn_oa_system"), c.fired) << c.entries.size();
    // The case with no entries has no recorded event to read a value from.
    if (c.fired) {
      EXPECT_EQ(controller.Last(L"btn_oa_system")->value, c.id);
    }
  }
}

TEST_F(MainWndTest, TrayMenuBySignedInState) {
  struct Case {
    int64_t signed_in;
    std::vector<std::wstring> texts;
  } cases[] = {
      {0, {L"打开主面板", L"关于", L"退出"}},
      {1, {L"打开主面板", L"切换帐号", L"设置", L"检查更新", L"关于", L"退出"}},
  };
  for (const Case& c : cases) {
    // The flag picks the menu: 0 gives three items, 1 adds switching the account, the settings and
    // the update check.
    wnd->SetLoginInfo(c.signed_in, 1001);
    Cursor(1800, 1060);
    wnd->SendMessage(CMainWnd::kTrayMessage, 1, pui::WM_RBUTTONDOWN);
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
    ASSERT_NE(pui::CurrentPopupMenu(), nullptr);
    EXPECT_EQ(MenuTexts(), c.texts);
    EXPECT_EQ(pui::CurrentPopupMenu()->at.x, 1800);
    // Quit is last in both menus, index 2 of three or 5 of six, so the index is taken from the
    // number of texts.
    Choose(static_cast<int>(c.texts.size()) - 1);  // 退出
    ASSERT_NE(controller.Last(L"btn_quit_app"), nullptr);
    EXPECT_EQ(controller.Last(L"btn_quit_app")->value, c.signed_in);
  }
  // Switching the account clears the signed-in flag first.
  wnd->SendMessage(CMainWnd::kTrayMessage, 1, pui::WM_RBUTTONDOWN);
  pui::Settle(ScaledMs(2000));
  // The loop ended with the signed-in case, so index 1 is 切换帐号. In the signed-out menu the same
  // index would be 关于.
  Choose(1);
  EXPECT_NE(controller.Last(L"btn_logout"), nullptr);
  EXPECT_EQ(wnd->GetLoginRecord().signed_in, 0);
}

TEST_F(MainWndTest, RightPressSelectsTheRowAndItsMenuActsOnIt) {
  FillSessions();
  auto* list = Get<CIMListUI>("imlist_session");
  list->SelectItem(0);
  CIMListElementUI* group = list->FindItem(L"2_3001");
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(group->IsStuck());
  const pui::Rect& r = group->GetPos();
  // The last argument makes this a right press. The row's rectangle is relative to the window, as
  // the injection expects.
  Pm().InjectButtonDown((r.left + r.right) / 2, (r.top + r.bottom) / 2, true);
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_TRUE(group->IsSelected());
  EXPECT_EQ(list->GetCurSel(), group->GetIndex());
  EXPECT_EQ(MenuTexts(), (std::vector<std::wstring>{L"发送群消息", L"取消会话置顶", L"从会话列表移除"}));
  // The event carries the key of the row that was pressed, so the controller needs no look at the
  // selection.
  Choose(1);
  ASSERT_NE(controller.Last(L"unstick_top"), nullptr);
  EXPECT_EQ(controller.Last(L"unstick_top")->text, L"2_3001");

  // A two-person row that is not stuck.
  CIMListElementUI* person = list->FindItem(L"1_1002");
  const pui::Rect& p = person->GetPos();
  Pm().InjectButtonDown((p.left + p.right) / 2, (p.top + p.bottom) / 2, true);
  pui::Settle(ScaledMs(2000));
  EXPECT_EQ(MenuTexts(), (std::vector<std::wstring>{L"发送即时消息", L"会话置顶", L"从会话列表移除"}));
  // The first menu item sends the same event as activating the row, so both ways of opening a chat
  // reach the controller alike.
  Choose(0);
  EXPECT_EQ(controller.Last(L"dbclk_session_item")->text, L"1_1002");
}

TEST_F(MainWndTest, TrayHoverShowsThePreviewAndHidesItWhenTheCursorLeaves) {
  Cursor(1800, 1060);
  wnd->SendMessage(CMainWnd::kTrayMessage, 1, pui::WM_MOUSEMOVE);
  // The preview is not asked for on the first mouse move but when the show timer is due; value 1
  // asks to show it, 0 to hide it.
  Tick(CMainWnd::kTrayShowMs);
  ASSERT_EQ(controller.Count(L"show_msg_preview_wnd"), 1);
  EXPECT_EQ(controller.Last(L"show_msg_preview_wnd")->value, 1);
  // Together with the tick before, one whole leave period has passed since the hover. The leave
  // check has come due, yet the cursor has not left the icon and no second event may follow.
  Tick(CMainWnd::kTrayLeaveMs - CMainWnd::kTrayShowMs);  // 293 with the cursor still there
  EXPECT_EQ(controller.Count(L"show_msg_preview_wnd"), 1);
  // The cursor is moved without any message to the panel: leaving the icon is found out by the
  // timer comparing positions, at the latest one leave period later.
  Cursor(900, 500);
  Tick(CMainWnd::kTrayLeaveMs);
  ASSERT_EQ(controller.Count(L"show_msg_preview_wnd"), 2);
  EXPECT_EQ(controller.Last(L"show_msg_preview_wnd")->value, 0);
  Tick(2000);  // both timers stopped
  EXPECT_EQ(controller.Count(L"show_msg_preview_wnd"), 2);

  // Presses: the left one tells the controller, the double one shows the panel.
  wnd->SetLoginInfo(1, 1001);
  // Hidden first, so that IsVisible() after the double press proves that the press showed the
  // panel.
  wnd->HideMainWindow();
  wnd->SendMessage(CMainWnd::kTrayMessage, 1, pui::WM_LBUTTONDOWN);
  EXPECT_EQ(controller.Last(L"lclk_tray_icon")->value, 1);
  wnd->SendMessage(CMainWnd::kTrayMessage, 1, pui::WM_LBUTTONDBLCLK);
  EXPECT_TRUE(wnd->IsVisible());
  EXPECT_NE(controller.Last(L"btn_show"), nullptr);
}

TEST_F(MainWndTest, ClientMessagesSignatureTaskbarAndHotKey) {
  // The controller answers 5, yet the message returns 0: the controller's answer does not become
  // the result of the window message.
  controller.answer = 5;
  EXPECT_EQ(wnd->SendMessage(CMainWnd::kOpenMainMessage, 0, 0), 0);
  EXPECT_EQ(controller.Last(L"btn_open_main_wnd")->value, 0);

  auto* signature = Get<pui::Edit>("edt_user_signature");
  // An empty signature shows a placeholder with a tooltip of its own. A real one is shown as it
  // is, put after a prefix in the tooltip, and kept bare in the user data.
  wnd->SetSignature(L"");
  EXPECT_EQ(signature->GetText(), "编辑个性签名");
  EXPECT_EQ(signature->GetToolTip(), "点击编辑个性签名");
  wnd->SetSignature(L"abc");
  EXPECT_EQ(signature->GetText(), "abc");
  EXPECT_EQ(signature->GetToolTip(), "个性签名：abc");
  EXPECT_EQ(signature->GetUserData(), "abc");

  wnd->SetLoginInfo(1, 1001);
  // The shell broadcasts this message when it creates the task bar anew, which loses the tray
  // icons. The panel passes it on with the user id as text.
  wnd->SendMessage(pui::TaskbarCreatedMessage(), 0, 0);
  ASSERT_NE(controller.Last(L"taskbar_created"), nullptr);
  EXPECT_EQ(controller.Last(L"taskbar_created")->text, L"1001");

  ASSERT_TRUE(pui::DeliverHotKey(pui::MOD_CONTROL | pui::MOD_ALT, 'W'));
  pui::Settle(ScaledMs(2000));
  EXPECT_EQ(controller.Count(L"btn_screen_shot"), 1);
  wnd->SetLoginInfo(0, 0);
  // The hot key is still delivered after signing out, so it stays registered; it is the handler
  // that drops it, and the count remains 1.
  ASSERT_TRUE(pui::DeliverHotKey(pui::MOD_CONTROL | pui::MOD_ALT, 'W'));
  pui::Settle(ScaledMs(2000));
  EXPECT_EQ(controller.Count(L"btn_screen_shot"), 1);

  // Alt+F4 hides the panel; it stays alive.
  wnd->SendMessage(pui::WM_SYSKEYDOWN, pui::VK_F4, 0);
  pui::Settle(ScaledMs(2000));
  EXPECT_FALSE(wnd->IsVisible());
  EXPECT_NE(pui::Window::FromHandle(handle), nullptr);
  EXPECT_NE(controller.Last(L"btn_hide"), nullptr);
}

TEST_F(MainWndTest, SignatureEditedInPlaceIsReportedOnceWhenLeft) {
  auto* signature = Get<pui::Edit>("edt_user_signature");
  wnd->SetSignature(L"");
  // Focus starts the editing: the placeholder is emptied and the text colour changes. Were the
  // placeholder left in, the typed letters would be joined to it and reported as the signature.
  Pm().SetFocus(signature);
  EXPECT_EQ(signature->GetTextColor(), 0xFA000000u);
  EXPECT_EQ(signature->GetText(), "");  // the placeholder went
  wnd->SendMessage(pui::WM_CHAR, 'h', 0);
  wnd->SendMessage(pui::WM_CHAR, 'i', 0);
  wnd->SendMessage(pui::WM_KEYDOWN, pui::VK_RETURN, 0);  // Enter leaves the edit
  // The report comes from leaving the edit, and Enter is one way to leave it. Exactly one event
  // may come of it.
  ASSERT_EQ(controller.Count(L"modify_signature"), 1);
  EXPECT_EQ(controller.Last(L"modify_signature")->text, L"hi");
  EXPECT_EQ(signature->GetTextColor(), 0xFFFFFFFAu);

  // Entered and left empty: the placeholder comes back and is no signature.
  wnd->SetSignature(L"");
  Pm().SetFocus(signature);
  // Leaves the edit by moving the focus, without Enter. The count below is still the 1 from the
  // first half, so no event was sent.
  Pm().SetFocus(Get("btn_setting"));
  EXPECT_EQ(signature->GetText(), "编辑个性签名");
  EXPECT_EQ(controller.Count(L"modify_signature"), 1);
}

TEST_F(MainWndTest, TypingAnywhereSearchesAndOneselfIsNotOpened) {
  FillSessions();
  auto* search = Get<pui::Edit>("edt_search");
  // The hint is both the shown text and the user data of the edit. The copy in the user data is
  // what the text is set back to after a search.
  const std::string hint = search->GetText();
  EXPECT_EQ(search->GetUserData(), hint);
  // The focus starts on a session row, so the letter arrives while another control has the
  // keyboard.
  Pm().SetFocus(Get<CIMListUI>("imlist_session")->GetItemAt(0));
  // One key press is two messages, the virtual key 'Z' and then the character 'z'. Together they
  // must leave the focus in the search box and exactly "z" in it, with the hint gone and the
  // letter neither lost nor doubled.
  wnd->SendMessage(pui::WM_KEYDOWN, 'Z', 0);
  wnd->SendMessage(pui::WM_CHAR, 'z', 0);
  EXPECT_EQ(Pm().GetFocus(), search);
  EXPECT_EQ(search->GetText(), "z");
  EXPECT_TRUE(wnd->IsSearchMode());
  EXPECT_TRUE(Get("btn_clear_search")->IsOwnVisible());
  EXPECT_FALSE(Get("vlay_main")->IsOwnVisible());
  ASSERT_NE(controller.Last(L"search_item"), nullptr);
  EXPECT_EQ(controller.Last(L"search_item")->text, L"z");

  // The results: oneself opens nothing, another person opens and leaves the search.
  wnd->SetLoginInfo(1, 1001);
  wnd->SetSearchResult({Session(L"1_1001", L"我", 300), Session(L"1_1002", L"张三", 200)}, true);
  auto* results = Get<CIMListUI>("imlist_search");
  results->FindItem(L"1_1001")->Activate();
  EXPECT_EQ(controller.Count(L"dbclk_session_item"), 0);
  EXPECT_TRUE(wnd->IsSearchMode());
  results->FindItem(L"1_1002")->Activate();
  // Opening a person also ends the search, so the list and the hint are checked afterwards;
  // activating oneself left the search as it was.
  EXPECT_EQ(controller.Last(L"dbclk_session_item")->text, L"1_1002");
  EXPECT_FALSE(wnd->IsSearchMode());
  EXPECT_EQ(search->GetText(), hint);

  // A session row and a person of the tree.
  Get<CIMListUI>("imlist_session")->FindItem(L"3_77")->Activate();
  EXPECT_EQ(controller.Last(L"dbclk_session_item")->text, L"3_77");
  // Page 2 holds the organization tree, the same page that opt_organization selects.
  Get<pui::TabLayout>("tblay_main")->SelectItem(2);
  pui::Settle(ScaledMs(2000));
  auto* tree = Get<CIMTreeUI>("imtree_organization");
  EXPECT_EQ(tree->GetNodeFont(), 4);
  tree->UpdateNodes({orv::testing::OrgNode(L"c1", ORG_NODE_COMPANY, L"公司", L"", 1),
                     orv::testing::OrgNode(L"c1/p1", ORG_NODE_PERSON, L"王五", L"c1")},
                    true);
  // A company row opens nothing; only the person below it sends dbclk_org_item, with the key of
  // its node.
  tree->FindNode(L"c1")->GetRow()->Activate();
  EXPECT_EQ(controller.Count(L"dbclk_org_item"), 0);
  tree->FindNode(L"c1/p1")->GetRow()->Activate();
  EXPECT_EQ(controller.Last(L"dbclk_org_item")->text, L"c1/p1");
}

TEST_F(MainWndTest, EscapeInTheSearchLeavesItAndTheWindowStays) {
  auto* search = Get<pui::Edit>("edt_search");
  const std::string hint = search->GetUserData();
  Pm().SetFocus(search);
  wnd->SendMessage(pui::WM_CHAR, 'a', 0);
  ASSERT_TRUE(wnd->IsSearchMode());
  // Escape ends the search and drops the focus altogether, so the next typed letter has to find
  // its way to the search box again. It must not hide or close the panel.
  wnd->SendMessage(pui::WM_KEYDOWN, pui::VK_ESCAPE, 0);
  pui::Settle(ScaledMs(2000));
  EXPECT_FALSE(wnd->IsSearchMode());
  EXPECT_EQ(search->GetText(), hint);
  EXPECT_EQ(Pm().GetFocus(), nullptr);
  EXPECT_TRUE(wnd->IsVisible());
  // The same letter again is a new search (the last search was cleared).
  Pm().SetFocus(search);
  wnd->SendMessage(pui::WM_CHAR, 'a', 0);
  EXPECT_EQ(controller.Count(L"search_item"), 2);
  // Emptied by hand: search mode ends.
  wnd->SendMessage(pui::WM_KEYDOWN, pui::VK_BACK, 0);
  wnd->SendMessage(pui::WM_CHAR, pui::VK_BACK, 0);
  // The text stays empty here, unlike after Escape, which put the hint back.
  EXPECT_EQ(search->GetText(), "");
  EXPECT_FALSE(wnd->IsSearchMode());
}

TEST_F(MainWndTest, ClicksFirePagesAndClearTheSearch) {
  Click("opt_organization");
  EXPECT_EQ(Get<pui::TabLayout>("tblay_main")->GetCurSel(), 2);
  Get("hl_shortcuts")->SetVisible(true);  // the layout keeps the shortcuts hidden
  pui::Settle(ScaledMs(2000));
  Click("btn_session");
  EXPECT_EQ(Get<pui::TabLayout>("tblay_main")->GetCurSel(), 0);
  EXPECT_TRUE(Get<pui::Option>("opt_session")->IsSelected());
  Click("btn_setting");
  Click("btn_create_group");
  Click("btn_quit_app");
  // The whole list is compared: the two clicks that changed the page before are handled inside the
  // panel and send the controller nothing.
  EXPECT_EQ(controller.Names(), (std::vector<std::wstring>{L"btn_setting", L"btn_create_group", L"btn_quit_app"}));
  // From this button the event has no data, while the tray menu sends the signed-in flag with the
  // same name. A handler must cope with both.
  EXPECT_TRUE(controller.Last(L"btn_quit_app")->null_data);
  auto* search = Get<pui::Edit>("edt_search");
  Pm().SetFocus(search);
  wnd->SendMessage(pui::WM_CHAR, 'q', 0);
  // The empty result puts the label row into the list, so a count of 0 after the click shows that
  // the list was really cleared.
  wnd->SetSearchResult({}, true);
  Click("btn_clear_search");
  EXPECT_FALSE(wnd->IsSearchMode());
  EXPECT_EQ(Get<CIMListUI>("imlist_search")->GetCount(), 0);
  EXPECT_EQ(search->GetText(), search->GetUserData());
  Click("btn_close");
  EXPECT_FALSE(wnd->IsVisible());
  EXPECT_EQ(controller.Names().back(), L"btn_hide");
}

TEST_F(MainWndTest, HeadImageHoverReportsThePersonAndItsPlace) {
  FillSessions();
  CIMHeadImageUI* head = Get<CIMListUI>("imlist_session")->FindItem(L"1_1002")->GetHeadImage();
  const pui::Rect& r = head->GetPos();
  Pm().InjectMouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  pui::Settle(ScaledMs(2000));
  const orv::testing::SeenEvent* e = controller.Last(L"show_mini_perinfo_wnd");
  ASSERT_NE(e, nullptr);
  // The place is in screen coordinates: the window stands at 100,100, so a head at 10,20 in the
  // panel would be reported as 110,120. The part before the @ is the session key.
  EXPECT_EQ(e->text, L"1_1002@" + std::to_wstring(100 + r.left) + L"," + std::to_wstring(100 + r.top) + L"+");
  Pm().InjectMouseMove(5, 5);
  pui::Settle(ScaledMs(2000));
  // Leaving the head sends the same event without data, so the handler has to test for null before
  // it reads a person.
  EXPECT_TRUE(controller.Last(L"show_mini_perinfo_wnd")->null_data);
}

// ---- docking

TEST(AutoHideTaskBar, HeightFromTheWorkArea) {
  const pui::Rect screen{0, 0, 1920, 1080};
  EXPECT_EQ(CAutoHideWndEffect::TaskBarHeight(screen, {0, 0, 1920, 1080}), 40);  // no panel
  // The height is what the work area leaves free at the bottom of the screen: 1080 - 1050 = 30.
  EXPECT_EQ(CAutoHideWndEffect::TaskBarHeight(screen, {0, 0, 1920, 1050}), 30);
  // The 28 px at the top do not count. The bottom gap is 0, which gives the default of 40 as with
  // no panel at all.
  EXPECT_EQ(CAutoHideWndEffect::TaskBarHeight(screen, {0, 28, 1920, 1080}), 40);  // a panel at the top
  EXPECT_EQ(CAutoHideWndEffect::TaskBarHeight(screen, {0, 0, 1920, 1000}), 80);
}

TEST_F(MainWndTest, DraggedAgainstAnEdgeItDocksAndAFreeMoveGivesItsHeightBack) {
  pui::Rect r = wnd->GetWindowRect();
  ASSERT_EQ(r.Height(), 600);
  // Plays one step of a drag: the handler of WM_MOVING changes the proposed rectangle in place
  // through the pointer, and the window is then moved to the result, as the window system would do
  // it.
  auto moving = [&](int cx, int cy, pui::Rect proposed) {
    Cursor(cx, cy);
    wnd->SendMessage(pui::WM_MOVING, 0, reinterpret_cast<int64_t>(&proposed));
    wnd->MoveWindow(proposed.left, proposed.top, proposed.Width(), proposed.Height());
    return proposed;
  };
  // The cursor at x 0 docks the panel, although the proposed left is 20. It keeps its width of 300
  // and is stretched from -1 to the task bar, 1080 - 40 = 1040.
  r = moving(0, 500, {20, 300, 320, 900});
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.top, -1);
  EXPECT_EQ(r.bottom, 1040);
  EXPECT_EQ(wnd->GetEffect().GetEdge(), CAutoHideWndEffect::kLeft);
  // The place remembered is the one before the drag, 100 to 700, not the proposed 300 to 900. Its
  // height is what a free move gives back.
  const pui::Rect restore = wnd->GetEffect().GetRestoreRect();
  EXPECT_EQ(restore.top, 100);
  EXPECT_EQ(restore.bottom, 700);

  // The proposal still has the docked height, 1341 - 300 = 1041. With the cursor away from the
  // edges it is cut back to 700 - 100 = 600.
  r = moving(600, 500, {400, 300, 700, 1341});  // free again
  EXPECT_EQ(r.Height(), 600);
  EXPECT_EQ(wnd->GetEffect().GetEdge(), CAutoHideWndEffect::kNone);

  // The proposed right side, 1800, is 120 px short of the screen's edge; it is the cursor at 1919
  // that decides.
  r = moving(1919, 500, {1500, 100, 1800, 700});
  EXPECT_EQ(r.right, 1920);
  EXPECT_EQ(wnd->GetEffect().GetEdge(), CAutoHideWndEffect::kRight);

  // The cursor at 1030 is past the line at 1020, and the top is put on that line although 950 was
  // proposed.
  r = moving(600, 1030, {400, 950, 700, 1550});  // below the line above the task bar
  EXPECT_EQ(r.top, 1080 - 40 - 20);

  // At the top edge only the position changes: the height stays 600, so the panel spans -1 to 599
  // instead of being stretched as at the sides.
  r = moving(600, 0, {400, -20, 700, 580});
  EXPECT_EQ(r.top, -1);
  EXPECT_EQ(r.bottom, 599);
  EXPECT_EQ(wnd->GetEffect().GetEdge(), CAutoHideWndEffect::kTop);
}

TEST_F(MainWndTest, DockedAtTheTopItSlidesOutAndBackIn) {
  Cursor(600, 0);
  pui::Rect r{400, -20, 700, 580};
  wnd->SendMessage(pui::WM_MOVING, 0, reinterpret_cast<int64_t>(&r));
  wnd->MoveWindow(r.left, r.top, r.Width(), r.Height());
  ASSERT_EQ(wnd->GetEffect().GetEdge(), CAutoHideWndEffect::kTop);
  // A hit test over the docked panel arms the hide check; the timer then looks at the cursor
  // itself.
  wnd->SendMessage(pui::WM_NCHITTEST, 0, pui::MakeLParam(600, 10));
  EXPECT_TRUE(wnd->GetEffect().IsHideCheckArmed());

  Cursor(600, 600 + 10);  // 10 px below the panel: outside
  Tick(CAutoHideWndEffect::kHideCheckMs);
  EXPECT_TRUE(wnd->GetEffect().IsSlidingOut());
  std::vector<int> tops;
  // The top has to go from -1 to -599. At 60 px a step that is ten steps, the last one cut short,
  // so 20 leave room and a slide that never ends fails below instead of hanging.
  for (int i = 0; i < 20 && !wnd->GetEffect().IsSlideFinished(); ++i) {
    Tick(CAutoHideWndEffect::kSlideMs);
    tops.push_back(wnd->GetWindowRect().top);
  }
  ASSERT_TRUE(wnd->GetEffect().IsSlideFinished());
  // One pixel row stays on the screen, the strip by which the panel is called back; topmost keeps
  // it above other windows.
  EXPECT_EQ(wnd->GetWindowRect().bottom, 1);
  ASSERT_GE(tops.size(), 2u);
  EXPECT_EQ(tops[0], -1 - 60);  // a tenth of 600 per step
  EXPECT_EQ(tops[1], -1 - 120);
  EXPECT_TRUE(wnd->GetStyle() & pui::WindowStyle::kTopmost);
  EXPECT_EQ(wnd->GetEffect().GetRestoreRect().top, 1);  // as if shown

  Cursor(600, 0);  // on the strip
  wnd->SendMessage(pui::WM_NCHITTEST, 0, pui::MakeLParam(600, 0));
  // The finished state of the slide out must have been reset by the hit test. Otherwise this loop
  // would not run at all and the top would still be off the screen.
  for (int i = 0; i < 20 && !wnd->GetEffect().IsSlideFinished(); ++i) Tick(CAutoHideWndEffect::kSlideMs);
  EXPECT_EQ(wnd->GetWindowRect().top, -1);
  EXPECT_FALSE(wnd->GetEffect().IsSlidingOut());

  // Hidden and shown again: the edge comes back and the panel stays docked.
  wnd->ShowWindow(pui::ShowCommand::kHide);
  EXPECT_EQ(wnd->GetEffect().GetEdge(), CAutoHideWndEffect::kNone);
  wnd->ShowWindow(pui::ShowCommand::kShow);
  EXPECT_EQ(wnd->GetEffect().GetEdge(), CAutoHideWndEffect::kTop);
  EXPECT_TRUE(wnd->GetEffect().IsHideCheckArmed());
}

// ---- hand-overs

TEST_F(MainWndTest, WorkersHandOverRunsWhileABoxOfThePanelIsOpen) {
  // The hand-over goes through the main window recorded for the process. If that is another
  // window, this panel's box would not be what is tested.
  if (!RecordMainWindow(handle)) GTEST_SKIP() << "another main window was recorded in this process";
  std::atomic<bool> ran_in_box{false};
  std::atomic<int> result{-1};
  // No answer is queued when the box opens, so it has to wait for one; the limit ends the test if
  // the hand-over never runs.
  pui::SetBoxAnswerWait(ScaledMs(10000));
  std::thread worker([&] {
    CUIRunableObject handover;
    result = handover.RunOnUIThread([&] {
      // Runs on the UI thread, which is inside MessageBox by then and handles messages only in the
      // box's own loop. The disabled panel is the proof that the box was open.
      ran_in_box = !wnd->IsEnabled();  // the box holds its owner
      // The answer is what lets MessageBox below return, so the box can end with kOk only if the
      // hand-over ran.
      pui::QueueBoxAnswer(pui::BoxAnswer::kOk);
    });
  });
  EXPECT_EQ(pui::MessageBox(handle, L"等待", L"", pui::BoxIcon::kInformation, pui::BoxButtons::kOkCancel),
            pui::BoxAnswer::kOk);
  // Joined only after the box is over: a UI thread waiting here earlier could not run the function
  // the worker hands over.
  worker.join();
  // The wait is a setting of the backend, not of this window, so it is put back for the tests that
  // follow.
  pui::SetBoxAnswerWait(0);
  EXPECT_TRUE(ran_in_box);
  EXPECT_EQ(result, 1);
}

}  // namespace
