// The session windows on the headless backend with the skin's own layouts
// and the recording page host: what each kind shows, close and Escape,
// the function bar and member menus, the transfer tab, drops and pasted
// file lists, focus on activation, typing and the wheel, and the setters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/icons.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/service_log.h"
#include "tests/platform/ui/ui_fixture.h"
#include "view/cef_browser_ui.h"
#include "view/chat_wnd.h"
#include "view/file_transfer_list_ui.h"
#include "view/im_chat_layout_ui.h"
#include "view/im_group_list_ui.h"
#include "view/im_head_image_ui.h"
#include "view/im_rich_edit.h"
#include "view/im_tab_layout_ui.h"
#include "view/multi_chat_wnd.h"
#include "view/notify_wnd.h"

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
namespace fs = std::filesystem;
using pui::testing::ScaledMs;

// What reached the controller, with copies of the data it could read.
struct Fired {
  std::wstring name;
  intptr_t value = 0;    // data carried in the pointer
  std::wstring text;     // std::wstring* data
  int64_t uid = 0;       // int64_t* data, or the identity's id
  int identity_type = 0;
  std::vector<std::pair<std::wstring, bool>> files;
};

// Each test opens a window with Open, acts on it through Click or messages, and then checks what
// Record stored in fired. Control, Click and Input work on the window opened last, since Open
// replaces view.
struct SessionWndTest : pui::testing::UiFixture {
  CSessionWnd* view = nullptr;
  std::vector<Fired> fired;
  std::vector<int> answers;  // the controller's answers to "btn_close", in turn
  fs::path tmp;

  void SetUp() override {
    UiFixture::SetUp();
    pui::SetResourcePath(std::string(ORV_BINARY_DIR) + "/skin");
    ASSERT_TRUE(CefBrowserUI::Initialize());
    // The clipboard and the queued box answers outlive a single test, so both are emptied before
    // the window exists.
    if (auto c = pui::OpenClipboard()) c->Empty();
    pui::ClearBoxAnswers();
    tmp = skin;  // the fixture's own folder, removed at the end
  }
  void TearDown() override {
    if (view && view->GetHWND()) {
      // The callback goes first, so that events sent while the window is destroyed no longer reach
      // Record. Windows a test destroyed itself are passed over by the handle check.
      view->SetEventCallback(nullptr);
      view->DestroyWindow();
    }
    // Pending work is run while the skin's layouts are still the resource path; only then does the
    // path go back to the fixture's folder.
    pui::Settle(ScaledMs(2000));
    pui::SetResourcePath(skin.string());
    UiFixture::TearDown();
  }

  // Creates a window of the given kind, connects it to Record and shows it. The callback can be
  // set only after CreateView has returned, so whatever the window sends must wait for the message
  // loop, which Settle runs, to be heard.
  template <typename T>
  T* Open() {
    auto* v = new T;
    view = v;
    EXPECT_NE(v->CreateView(), 0u) << ::testing::PrintToString(lines);
    v->SetEventCallback([this](COvUIEvent& e) { return Record(e); });
    v->ShowWindow(pui::ShowCommand::kShow);
    EXPECT_TRUE(pui::Settle(ScaledMs(2000)));
    return v;
  }
  // Stores one event and gives the controller's answer. What e.data points to depends on the
  // event's name, so each name needs the cast that matches its sender; a new event with data needs
  // a branch here, or its data goes unrecorded.
  int Record(COvUIEvent& e) {
    Fired f;
    f.name = e.name;
    const std::wstring& n = f.name;
    // These two carry a number in the pointer itself. It must not be dereferenced.
    if (n == L"window_active" || n == L"btn_send_file") f.value = reinterpret_cast<intptr_t>(e.data);
    else if (n == L"btn_setting" || n == L"tablayout_close" || n.rfind(L"file_opt_", 0) == 0)
      f.text = *static_cast<std::wstring*>(e.data);
    else if (n == L"btn_look_info" || n == L"btn_remove_user") f.uid = *static_cast<int64_t*>(e.data);
    else if (n == L"dbclk_group_list_item") {
      f.uid = static_cast<SessionIdentity*>(e.data)->GetId();
      f.identity_type = static_cast<SessionIdentity*>(e.data)->GetType();
    } else if (n == L"files_drag_drop") {
      for (const DropFileEntry& d : *static_cast<DropFileList*>(e.data)) f.files.push_back({d.path, d.is_folder});
    }
    fired.push_back(f);
    // Only "btn_close" takes a scripted answer, the first one left. Without one the result is 0,
    // which accepts the close, so a test that wants the window kept has to queue a 1.
    if (n == L"btn_close" && !answers.empty()) {
      const int a = answers.front();
      answers.erase(answers.begin());
      return a;
    }
    return 0;
  }
  // The events that come from merely showing and activating a window are left out, so tests can
  // compare the whole list with what their own action caused.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    for (const Fired& f : fired)
      if (f.name != L"window_active" && f.name != L"window_init") names.push_back(f.name);
    return names;
  }
  // Searches from the end, so the newest event of that name wins. The pointer leads into fired and
  // holds only until the next event is stored or the list is cleared.
  const Fired* Last(const std::wstring& name) const {
    for (auto it = fired.rbegin(); it != fired.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }
  pui::Control* Control(const std::string& name) { return view->GetPaintManager().FindControl(name); }
  // Clicks a control by name and runs what the click posted. The assertion leaves only this
  // helper, so after a missing control the calling test goes on.
  void Click(const std::string& name) {
    pui::Control* c = Control(name);
    ASSERT_NE(c, nullptr) << name;
    view->GetPaintManager().Click(c);
    pui::Settle(ScaledMs(2000));
  }
  CIMRichEditUI* Input() { return view->GetChatLayout()->GetInput(); }
  // The open popup's item texts.
  static std::vector<std::wstring> MenuTexts() {
    // With no popup open the result is an empty list.
    std::vector<std::wstring> t;
    if (const pui::OpenMenu* m = pui::CurrentPopupMenu())
      for (const pui::MenuItem& i : m->items) t.push_back(i.text);
    return t;
  }
  // A transfer row that needs just an id. The operation chooses between adding or updating and
  // removing, and links sets how many copies of the same link the row gets.
  static FileTransferListItem Row(const std::wstring& id, int operation = FILE_LIST_ADD_OR_UPDATE,
                                  size_t links = 1) {
    FileTransferListItem r;
    r.task_id = id;
    r.icon = L"file_icon_common.png";
    r.direction_icon = L"file_recv.png";
    r.title = L"a.txt (1KB)";
    r.status = L"等待接收";
    r.progress = 0.5;
    for (size_t i = 0; i < links; ++i) r.buttons.push_back({L"接收", L"recvfile"});
    r.operation = operation;
    return r;
  }
};

TEST_F(SessionWndTest, EachKindShowsItsOwnPanes) {
  // The three kinds are opened one after the other in one test. Each is disconnected and destroyed
  // before the next Open, because Control then looks in the new window.
  CChatWnd* chat = Open<CChatWnd>();
  EXPECT_EQ(chat->GetHeadImage()->GetSize(), 42);
  EXPECT_EQ(chat->GetChatLayout()->GetWindowKind(), 1);
  EXPECT_EQ(chat->GetTabLayout()->GetTabCount(), 1);
  EXPECT_EQ(chat->GetTabLayout()->GetFixedWidth(), 188);
  auto* card_tab = dynamic_cast<CIMTabElementUI*>(Control(CChatWnd::kPersonTab));
  ASSERT_NE(card_tab, nullptr);
  EXPECT_EQ(card_tab->GetTitle()->GetText(), "名片");
  EXPECT_FALSE(card_tab->GetCloseButton()->IsVisible());
  EXPECT_NE(Control("lb_large_name"), nullptr);
  // After Create returned, so the controller installed in between hears it.
  EXPECT_EQ(std::count_if(fired.begin(), fired.end(), [](const Fired& f) { return f.name == L"window_init"; }), 1);
  EXPECT_TRUE(chat->IsInitialised());
  EXPECT_EQ(chat->GetWindowText(), L"");
  EXPECT_EQ(chat->GetBigIcon(), 101);
  chat->SetEventCallback(nullptr);
  chat->DestroyWindow();

  CMultiChatWnd* multi = Open<CMultiChatWnd>();
  EXPECT_EQ(multi->GetChatLayout()->GetWindowKind(), 2);
  EXPECT_TRUE(Control("btn_exit_session")->IsVisible());
  EXPECT_TRUE(Control("btn_setting")->IsVisible());
  auto* members = dynamic_cast<CIMGroupListUI*>(Control(CMultiChatWnd::kMemberList));
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(members->GetBkColor(), 0xFFF2F2F2u);
  auto* member_tab = dynamic_cast<CIMTabElementUI*>(Control(CMultiChatWnd::kMemberTab));
  ASSERT_NE(member_tab, nullptr);
  EXPECT_EQ(member_tab->GetTitle()->GetText(), "成员");
  multi->SetEventCallback(nullptr);
  multi->DestroyWindow();

  CNotifyWnd* notice = Open<CNotifyWnd>();
  EXPECT_EQ(notice->GetChatLayout()->GetWindowKind(), 3);
  // A notice window uses the same layout names but hides the function bar, the tabs, the middle
  // and the bottom, which leaves the message display.
  for (const char* hidden : {"hl_funbar", "im_tab_layout", "vl_middle", "hl_bottom"})
    EXPECT_FALSE(Control(hidden)->IsVisible()) << hidden;
  EXPECT_TRUE(Control("im_msg_display")->IsVisible());
}

// An answer of 1 keeps the window open and it asks again at the next click; 0 hides it. After one
// accepted close the window no longer asks: the fourth step hides it with no event, and its queued
// answer stays unused.
TEST_F(SessionWndTest, CloseAsksTheControllerUntilAcceptedAndMaximiseSwapsTheButtons) {
  Open<CChatWnd>();
  struct Step {
    int answer;
    bool asks;
    bool shown_after;
  } steps[] = {{1, true, true}, {1, true, true}, {0, true, false}, {0, false, false}};
  for (const Step& s : steps) {
    fired.clear();
    // Assigning instead of appending drops an answer that an earlier step did not use.
    answers = {s.answer};
    if (!view->IsVisible()) view->ShowWindow(pui::ShowCommand::kShow);
    Click("btn_close");
    EXPECT_EQ(Names(), s.asks ? std::vector<std::wstring>{L"btn_close"} : std::vector<std::wstring>{});
    EXPECT_EQ(view->IsVisible(), s.shown_after);
    // Closing only hides the window. The handle stays valid, which is what lets the next step show
    // the same window again.
    ASSERT_NE(view->GetHWND(), 0u);
  }
  // The last step left the window hidden, so it is shown again before its size buttons are tried.
  view->ShowWindow(pui::ShowCommand::kShow);
  Click("btn_max");
  EXPECT_TRUE(view->IsZoomed());
  EXPECT_FALSE(Control("btn_max")->IsVisible());
  EXPECT_TRUE(Control("btn_restore")->IsVisible());
  Click("btn_restore");
  EXPECT_FALSE(view->IsZoomed());
  EXPECT_TRUE(Control("btn_max")->IsVisible());
  EXPECT_FALSE(Control("btn_restore")->IsVisible());
}

// With an empty input box Escape closes at once. With text in it a box asks first, and only OK
// goes on to "btn_close"; Cancel leaves the window open and the controller hears nothing.
TEST_F(SessionWndTest, EscapeAsksOnlyWhenSomethingIsTyped) {
  struct Case {
    const wchar_t* typed;
    bool box;
    pui::BoxAnswer answer;
    bool closes;
  } cases[] = {
      {L"", false, pui::BoxAnswer::kOk, true},
      {L"hello", true, pui::BoxAnswer::kCancel, false},
      {L"hello", true, pui::BoxAnswer::kOk, true},
  };
  for (const Case& c : cases) {
    // Each case needs a new window, since one whose close was accepted would not send "btn_close"
    // again.
    Open<CChatWnd>();
    fired.clear();
    // Cleared for each case, so that the boxes counted below belong to this key press.
    pui::ClearServiceUses();
    if (*c.typed) Input()->InsertText(c.typed);
    // The answer has to be queued before the key is sent, since the box is answered while the
    // message is being handled. The text given here is the one expected in the box.
    if (c.box) pui::QueueBoxAnswer(c.answer, L"您按下ESC键，确认关闭聊天窗口吗？");
    view->SendMessage(pui::WM_KEYDOWN, pui::VK_ESCAPE, 0);
    pui::Settle(ScaledMs(2000));
    const auto boxes = pui::ServiceUses("box");
    EXPECT_EQ(boxes.empty(), !c.box) << platform::WideToUtf8(c.typed);
    if (c.box) {
      EXPECT_EQ(boxes.front()["caption"].asString(), "关闭提示");
      EXPECT_EQ(boxes.front()["buttons"].asString(), "OKCancel");
      EXPECT_EQ(boxes.front()["icon"].asString(), "information");
    }
    EXPECT_EQ(Names(), c.closes ? std::vector<std::wstring>{L"btn_close"} : std::vector<std::wstring>{});
    EXPECT_EQ(view->IsVisible(), !c.closes);
    EXPECT_EQ(pui::UnexpectedBoxes(), 0);
    view->SetEventCallback(nullptr);
    view->DestroyWindow();
    // The window is already destroyed, so TearDown must find no view to close.
    view = nullptr;
    pui::Settle(ScaledMs(2000));
  }
}

TEST_F(SessionWndTest, SendFileOpensTheMenuOnlyInOneToOneChats) {
  Open<CChatWnd>();
  // A control's position is relative to its window, while the menu opens at a screen position. The
  // window's corner is therefore added below, with 5 pixels to the right and 1 below the button.
  const pui::Rect w = view->GetWindowRect(), b = Control("btn_send_file")->GetPos();
  struct Choice {
    const wchar_t* text;
    intptr_t offline;
  } choices[] = {{L"发送文件", 0}, {L"发送离线文件", 1}};
  for (const Choice& c : choices) {
    fired.clear();
    Click("btn_send_file");
    const pui::OpenMenu* menu = pui::CurrentPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->at.x, w.left + b.left + 5);
    EXPECT_EQ(menu->at.y, w.top + b.bottom + 1);
    EXPECT_EQ(MenuTexts(), (std::vector<std::wstring>{L"发送文件", L"发送离线文件"}));
    // Opening the menu tells the controller nothing; the event comes with the choice, with 0 for a
    // direct and 1 for an offline transfer.
    EXPECT_TRUE(Names().empty());
    ASSERT_TRUE(pui::ChoosePopupMenuItem(c.text));
    pui::Settle(ScaledMs(2000));
    ASSERT_EQ(Names(), std::vector<std::wstring>{L"btn_send_file"});
    EXPECT_EQ(fired.back().value, c.offline);
  }
  view->SetEventCallback(nullptr);
  view->DestroyWindow();

  Open<CMultiChatWnd>();
  fired.clear();
  // The popup of the first half may still be recorded as the current one. Comparing its serial
  // shows whether the click opened another.
  const uint64_t before = pui::CurrentPopupMenu() ? pui::CurrentPopupMenu()->serial : 0;
  Click("btn_send_file");
  EXPECT_TRUE(!pui::CurrentPopupMenu() || pui::CurrentPopupMenu()->serial == before);
  ASSERT_EQ(Names(), std::vector<std::wstring>{L"btn_send_file"});
  // A group chat has no menu to choose from and sends 1 at once, the same value as the offline
  // choice.
  EXPECT_EQ(fired.back().value, 1);

  fired.clear();
  view->SetTitle(L"项目组");
  Click("btn_setting");
  Click("btn_invite");
  Click("btn_exit_session");
  EXPECT_EQ(Names(), (std::vector<std::wstring>{L"btn_setting", L"btn_invite", L"btn_exit_session"}));
  // The settings event carries the window's title, so SetTitle has to come before the click.
  EXPECT_EQ(fired.front().text, L"项目组");
}

TEST_F(SessionWndTest, MemberMenusFollowTheRowAndTheRightToRemove) {
  auto* multi = Open<CMultiChatWnd>();
  std::vector<UserInfoItem> members(3);
  members[0].uid = 7, members[0].name = L"我";
  // This id does not fit in 32 bits. It checks that the row's key and the event's data keep all 64
  // bits on the way.
  members[1].uid = 9000000000LL, members[1].name = L"李四";
  members[2].uid = 12, members[2].name = L"王五";
  multi->SetMemberList(members);
  multi->SetSelfUserId(7);
  CIMGroupListUI* list = multi->GetMemberList();
  ASSERT_EQ(list->GetCount(), 3);
  // The second list replaces the first, so uid 12 disappears. Row pointers from before are of no
  // use afterwards, and the rows are looked up by key from here on.
  multi->SetMemberList({members[0], members[1]});  // every row anew
  ASSERT_EQ(list->GetCount(), 2);
  ASSERT_NE(list->FindItem(L"9000000000"), nullptr);
  pui::Settle(ScaledMs(2000));

  struct Case {
    const wchar_t* key;
    bool may_remove;
    std::vector<std::wstring> items;
    const wchar_t* choice;
    const wchar_t* event;
  } cases[] = {
      {L"7", true, {L"查看资料", L"退出本会话"}, L"退出本会话", L"btn_exit_session"},
      {L"9000000000", true, {L"发送消息", L"查看资料", L"移出本会话"}, L"移出本会话", L"btn_remove_user"},
      {L"9000000000", false, {L"发送消息", L"查看资料"}, L"查看资料", L"btn_look_info"},
      {L"9000000000", false, {L"发送消息", L"查看资料"}, L"发送消息", L"dbclk_group_list_item"},
  };
  // The user's own row, uid 7, offers leaving the session. Another member's row offers a message
  // and the profile, and removal only with the right to remove. The right is set before the menu
  // opens, because it decides the entries.
  for (const Case& c : cases) {
    fired.clear();
    multi->SetMayRemoveMembers(c.may_remove);
    CIMGroupListElementUI* row = list->FindItem(c.key);
    ASSERT_NE(row, nullptr);
    view->GetPaintManager().SendNotify(row, "itemrclick");
    pui::Settle(ScaledMs(2000));
    EXPECT_EQ(MenuTexts(), c.items) << platform::WideToUtf8(c.key);
    ASSERT_TRUE(pui::ChoosePopupMenuItem(c.choice));
    pui::Settle(ScaledMs(2000));
    ASSERT_EQ(Names(), std::vector<std::wstring>{c.event});
    // Leaving concerns the whole session and Record reads no id for it, so only the other events
    // are checked for the member.
    if (std::wstring(c.event) != L"btn_exit_session") {
      EXPECT_EQ(fired.back().uid, 9000000000LL);
    }
  }
  EXPECT_EQ(fired.back().identity_type, SESSION_TYPE_TWO_PERSON);

  fired.clear();
  // Activating a row sends the same event as the menu's message entry. The user's own row is not
  // filtered out here, so the controller does hear of uid 7.
  view->GetPaintManager().SendNotify(list->FindItem(L"7"), "itemactivate");
  ASSERT_EQ(Names(), std::vector<std::wstring>{L"dbclk_group_list_item"});
  EXPECT_EQ(fired.back().uid, 7);
  EXPECT_EQ(fired.back().identity_type, SESSION_TYPE_TWO_PERSON);
}

TEST_F(SessionWndTest, TheTransferTabComesWithTheFirstRowAndGoesWithTheLast) {
  Open<CChatWnd>();
  CIMTabLayoutUI* tabs = view->GetTabLayout();
  // Removing an unknown row from a list that does not exist yet must not create the tab just to
  // leave it empty.
  view->UpdateFileTransferList({Row(L"t1", FILE_LIST_REMOVE)}, false);
  EXPECT_EQ(tabs->GetFileTransferList(), nullptr);  // nothing to show: no tab

  view->UpdateFileTransferList({Row(L"t1"), Row(L"t2", FILE_LIST_ADD_OR_UPDATE, 4)}, false);
  auto* list = dynamic_cast<CFileTransferListUI*>(tabs->GetFileTransferList());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetFixedWidth(), 250);
  EXPECT_EQ(list->GetCount(), 2);
  auto* tab = dynamic_cast<CIMTabElementUI*>(Control(CIMTabLayoutUI::kFileTransferTab));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetTitle()->GetText(), "文件传输");
  EXPECT_TRUE(tab->GetCloseButton()->IsVisible());
  // The person card and the transfer tab.
  EXPECT_EQ(tabs->GetTabCount(), 2);
  for (int i = 0; i < CFileTransferListElementUI::kLinks; ++i)
    EXPECT_FALSE(list->FindRow(L"t2")->GetLink(i)->IsVisible()) << i;  // four links: none shown
  EXPECT_TRUE(list->FindRow(L"t1")->GetLink(0)->IsVisible());

  // A row's link reaches the controller as "file_opt_" + its command.
  fired.clear();
  list->FindRow(L"t1")->OnLinkReleased(list->FindRow(L"t1")->GetLink(0));
  pui::Settle(ScaledMs(2000));
  ASSERT_EQ(Names(), std::vector<std::wstring>{L"file_opt_recvfile"});
  EXPECT_EQ(fired.back().text, L"t1");

  // Closing the tab is the controller's to decide.
  fired.clear();
  // The event is passed on with the tab's name, but the tab does not close by itself: it is still
  // there further down, until its last row goes.
  tabs->OnTabEvent(CIMTabElementUI::kCloseEvent, tab);
  pui::Settle(ScaledMs(2000));
  ASSERT_EQ(Names(), std::vector<std::wstring>{L"tablayout_close"});
  EXPECT_EQ(fired.back().text, L"tab_file_transfer");

  // With t1 gone t2 still holds the tab open; removing t2 takes the tab away and leaves the card
  // alone.
  view->UpdateFileTransferList({Row(L"t1", FILE_LIST_REMOVE)}, false);
  EXPECT_NE(tabs->GetFileTransferList(), nullptr);
  view->UpdateFileTransferList({Row(L"t2", FILE_LIST_REMOVE)}, false);
  EXPECT_EQ(tabs->GetFileTransferList(), nullptr);
  EXPECT_EQ(tabs->GetTabCount(), 1);

  // A reset starts from an empty list.
  view->UpdateFileTransferList({Row(L"a"), Row(L"b")}, false);
  view->UpdateFileTransferList({Row(L"c")}, true);
  // Fetched anew, because the earlier list went away with its tab and the old pointer must not be
  // used.
  list = dynamic_cast<CFileTransferListUI*>(tabs->GetFileTransferList());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_NE(list->FindRow(L"c"), nullptr);
}

TEST_F(SessionWndTest, DroppedAndPastedFilesReachTheControllerWithFolderFlags) {
  Open<CChatWnd>();
  // The two paths look alike, and nothing in their names tells a file from a folder. Both must
  // exist on disk for the folder flag to come out right.
  const std::string a = (tmp / "a").string(), d = (tmp / "d").string();
  std::ofstream(a) << "x";
  fs::create_directories(d);
  const pui::Rect w = view->GetWindowRect();
  // A screen point over the title bar, away from the message display.
  const pui::Point over_title{w.left + 200, w.top + 30};
  EXPECT_EQ(pui::DeliverDrag(view->GetHWND(), pui::DragPhase::kEnter, {a, d}, over_title, 0),
            pui::DropEffect::kCopy);
  EXPECT_EQ(pui::DeliverDrag(view->GetHWND(), pui::DragPhase::kDrop, {a, d}, over_title, 0),
            pui::DropEffect::kCopy);
  pui::Settle(ScaledMs(2000));
  // Entering the window with the files must fire nothing; a single event, from the drop, carries
  // both paths in their order.
  ASSERT_EQ(Names(), std::vector<std::wstring>{L"files_drag_drop"});
  const std::vector<std::pair<std::wstring, bool>> expected{{platform::Utf8ToWide(a), false},
                                                            {platform::Utf8ToWide(d), true}};
  EXPECT_EQ(fired.back().files, expected);

  // A file list pasted into the input box counts as dropped.
  fired.clear();
  // The clipboard object is released at the end of this block, before Paste runs.
  if (auto c = pui::OpenClipboard()) {
    c->Empty();
    c->SetFileList({a, d});
  }
  view->GetPaintManager().SetFocus(Input());
  // Paste reports success although no text goes in: the files are handed to the controller and the
  // input box stays empty.
  ASSERT_TRUE(Input()->Paste());
  pui::Settle(ScaledMs(2000));
  ASSERT_EQ(Names(), std::vector<std::wstring>{L"files_drag_drop"});
  EXPECT_EQ(fired.back().files, expected);
  EXPECT_TRUE(Input()->IsEmpty());

  // An empty list fires nothing.
  fired.clear();
  view->DragDropHandle({});
  EXPECT_TRUE(Names().empty());
}

TEST_F(SessionWndTest, ActivationTypingAndTheWheelMoveTheFocus) {
  Open<CChatWnd>();
  pui::PaintManager& pm = view->GetPaintManager();
  view->Activate();
  pui::Settle(ScaledMs(2000));
  fired.clear();
  // Starts with no focus, so that the input box can have it later only through the activation.
  pm.SetFocus(nullptr);

  // Deactivation clears the focus; activation gives it to the input box a tick later.
  pui::Window::DeactivateApplication();
  pui::Settle(ScaledMs(2000));
  ASSERT_NE(Last(L"window_active"), nullptr);
  // The event's value is 0 when the window loses activation and 1 when it gains it.
  EXPECT_EQ(Last(L"window_active")->value, 0);
  view->Activate();
  pui::Settle(ScaledMs(2000));
  EXPECT_EQ(Last(L"window_active")->value, 1);
  // The focus comes from a timer, so the test clock has to pass the delay; 10 ms more keeps clear
  // of the edge.
  pui::AdvanceClock(kActiveFocusDelayMs + 10);
  EXPECT_EQ(pm.GetFocus(), Input());

  // A letter typed while the page has the focus lands in the input box.
  CIMDisplayUI* display = view->GetChatLayout()->GetDisplay();
  pm.SetFocus(display);
  // The key press arrives as two messages, as from a keyboard. The letter must not be lost when
  // the focus moves, so both the focus and the text are checked.
  view->SendMessage(pui::WM_KEYDOWN, 'K', 0);
  view->SendMessage(pui::WM_CHAR, 'k', 0);
  EXPECT_EQ(pm.GetFocus(), Input());
  EXPECT_EQ(Input()->GetWText(), L"k");

  // The wheel over the history lends it the focus until 500 ms pass without one.
  const pui::Rect w = view->GetWindowRect(), d = display->GetPos();
  // The wheel message carries a screen position, so the window's corner is added to that of the
  // display. The extra 10 pixels put the point inside it.
  const int64_t at = pui::MakeLParam(w.left + d.left + 10, w.top + d.top + 10);
  view->SendMessage(pui::WM_MOUSEWHEEL, 0, at);
  EXPECT_EQ(pm.GetFocus(), display);
  // The second wheel, at 300 ms, starts the wait again. At 700 ms only 400 have passed since then
  // and the display keeps the focus; at 900 ms it is 600, more than 500, and the input box has it
  // back.
  pui::AdvanceClock(300);
  view->SendMessage(pui::WM_MOUSEWHEEL, 0, at);
  pui::AdvanceClock(400);
  EXPECT_EQ(pm.GetFocus(), display);
  pui::AdvanceClock(200);
  EXPECT_EQ(pm.GetFocus(), Input());

  // Outside the history the wheel leaves the focus alone.
  view->SendMessage(pui::WM_MOUSEWHEEL, 0, pui::MakeLParam(w.left + 5, w.top + 5));
  EXPECT_EQ(pm.GetFocus(), Input());
}

TEST_F(SessionWndTest, WindowMessagesAndSetters) {
  CChatWnd* chat = Open<CChatWnd>();
  // The restored size and when it changed.
  const uint64_t first = chat->GetRestoredSizeTime();
  // The clock moves first, so that a time stamp wrongly renewed by a plain move would differ from
  // the old one.
  pui::AdvanceClock(50);
  chat->MoveWindow(30, 30, chat->GetRestoredSize().cx, chat->GetRestoredSize().cy);  // no change of size
  EXPECT_EQ(chat->GetRestoredSizeTime(), first);
  chat->MoveWindow(10, 10, 800, 600);
  pui::Settle(ScaledMs(2000));
  EXPECT_EQ(chat->GetRestoredSize().cx, 800);
  EXPECT_EQ(chat->GetRestoredSize().cy, 600);
  // The test clock does not move by itself, so the stamp of the resize can be compared exactly.
  EXPECT_EQ(chat->GetRestoredSizeTime(), pui::ClockNow());

  // Alt+F4 asks as the close button does.
  fired.clear();
  // The 1 refuses the close. The window must stay visible, and the message result 0 shows that the
  // key was handled.
  answers = {1};
  EXPECT_EQ(chat->SendMessage(pui::WM_SYSKEYDOWN, pui::VK_F4, 0), 0);
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"btn_close"});
  EXPECT_TRUE(chat->IsVisible());

  // The capture's report pastes it into the input box.
  if (auto c = pui::OpenClipboard()) {
    c->Empty();
    c->SetText(L"捕获");
  }
  chat->SendMessage(kScreenshotDoneMessage, 0, 1);
  EXPECT_EQ(Input()->GetWText(), L"捕获");

  chat->SetDescribe(L"在线");
  EXPECT_EQ(Control("lb_describe")->GetText(), "在线");
  EXPECT_EQ(Control("lb_describe")->GetToolTip(), "在线");
  // The mode is kept by the input box, and the send button's tooltip has to follow it: 1 means
  // Enter sends, 0 means Ctrl+Enter.
  chat->SetSendMode(1);
  EXPECT_EQ(Input()->GetSendMode(), 1);
  EXPECT_EQ(Control("btn_sendmsg")->GetToolTip(), platform::WideToUtf8(kTipEnterSends));
  chat->SetSendMode(0);
  EXPECT_EQ(Control("btn_sendmsg")->GetToolTip(), platform::WideToUtf8(kTipCtrlEnterSends));
  chat->SetEmail(L"li@example.com");
  EXPECT_EQ(Control("lb_email")->GetText(), "li@example.com");
  EXPECT_EQ(Control("lb_email")->GetToolTip(), "li@example.com");
  chat->SetStatusImage(L"status_online.png");
  EXPECT_TRUE(chat->GetHeadImage()->GetBadge()->IsVisible());

  // An icon that does not load falls back to icon 101; a good one is taken at 32.
  chat->SetWindowIcon(platform::Utf8ToWide((tmp / "missing.ico").string()));
  auto icon = pui::GetWindowIcon(chat->GetHWND(), true);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->path, pui::IconResourcePath(101));
  EXPECT_EQ(icon->size, 32u);
  // The path of icon 101 serves as a file that is known to load.
  const std::string good = pui::IconResourcePath(101);
  chat->SetWindowIcon(platform::Utf8ToWide(good));
  EXPECT_EQ(pui::GetWindowIcon(chat->GetHWND(), false)->size, 32u);

  fired.clear();
  // The large head image has no handling of its own in the window; the click reaches the
  // controller under the button's name.
  Click("btn_large_headimg");
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"btn_large_headimg"});
}

}  // namespace
