// The seven small windows on the skin's own layouts: their titles and custom
// controls, the events and data their controllers get, the close rules, the
// hide timers and the sizes they take.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/automation.h"
#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "platform/ui/rich_edit.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/view/unread_sessions.h"
#include "view/about_wnd.h"
#include "view/im_head_image_ui.h"
#include "view/im_list_ui.h"
#include "view/message_preview_wnd.h"
#include "view/mini_per_info_wnd.h"
#include "view/per_info_wnd.h"
#include "view/session_info_wnd.h"
#include "view/setting_wnd.h"
#include "view/skin_resource.h"
#include "view/update_wnd.h"

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
namespace automation = platform::ui::automation;
using pui::testing::ScaledMs;
using pui::testing::UiFixture;

// What a controller of these views sees: every event as "name" or
// "name:data" in the form the view hands it over; texts handed over as new
// are freed here, as the controllers do.
std::wstring Describe(const COvUIEvent& e) {
  // Past this line data is non-null, so the branches below dereference it without asking again.
  if (!e.data) return e.name;
  const std::wstring& n = e.name;
  if (n == L"chk_change") {
    // The event's name alone says which type data points to. An event with another payload needs
    // its own branch above the last line, which would otherwise read it as a wide string.
    const auto* change = static_cast<const CSettingWnd::CheckChange*>(e.data);
    return n + L":" + change->first + L"=" + change->second;
  }
  // The identity is only borrowed for the length of the callback, so it is turned into text here
  // and not freed.
  if (n == L"clk_session_item") return n + L":" + static_cast<const SessionIdentity*>(e.data)->GetText();
  if (n == L"save_user_info") {
    // This payload belongs to the receiver: the unique_ptr frees it on return. Calling Describe
    // twice for the same event would free it twice, and a callback that skips Describe would leak
    // it.
    std::unique_ptr<std::wstring> taken(static_cast<std::wstring*>(e.data));
    return n + L":" + *taken;
  }
  // What is left is a string lent by the view; it is copied into the result and stays the view's.
  return n + L":" + *static_cast<const std::wstring*>(e.data);
}

// A test runs Open, then Click or Press, then Close. The callback that Open installs writes to
// events and reads answer, so both are shared by each view a test opens, and the callback must be
// gone before the fixture is.
struct SmallViews : UiFixture {
  std::vector<std::wstring> events;
  // It is read when an event arrives, so a test sets it before the gesture, and it stays in force
  // until it is set again. For the windows that ask before closing, 0 lets them hide and 1 keeps
  // them open.
  int answer = 0;  // the controller's answer to every event

  void SetUp() override {
    UiFixture::SetUp();
    InitSkinResourceAt(std::string(ORV_BINARY_DIR) + "/skin");
  }
  // The caller gets a raw pointer and must hand it to Close; the fixture keeps no list of open
  // views.
  template <typename V>
  V* Open() {
    auto* v = new V;
    EXPECT_NE(v->CreateView(), 0u);
    // Installed only after CreateView, so nothing fired during creation is recorded.
    v->SetEventCallback([this](COvUIEvent& e) {
      events.push_back(Describe(e));
      return answer;
    });
    // The last two arguments are a width and a height, not a right and bottom edge. Tests that
    // compare sizes or put the pointer beside the window start from this place, (100, 100).
    v->MoveWindow(100, 100, v->GetLayoutAttributes().size.cx, v->GetLayoutAttributes().size.cy);
    v->ShowWindow(pui::ShowCommand::kShow);
    EXPECT_TRUE(pui::Settle(ScaledMs(2000)));
    return v;
  }
  static void Close(CXMLWnd* v) {
    // The callback goes first, so whatever the window fires while it is being destroyed can't
    // reach events or use this fixture.
    v->SetEventCallback(nullptr);
    v->DestroyWindow();
    // Lets the destruction run to its end before the next view opens. The view deletes itself, so
    // v must not be used after Close.
    pui::Settle(ScaledMs(2000));
  }
  // A user's click on the named control; the events it fired.
  std::vector<std::wstring> Click(CXMLWnd* v, const std::string& name) {
    // Drops what earlier gestures left, so the result holds this click's events alone. Events a
    // test still needs must be checked before the call.
    events.clear();
    std::string error;
    EXPECT_TRUE(automation::Click(*v, v->Find(name), &error)) << name << ": " << error;
    // The loop runs before the events are copied out, so those that arrive through it are in the
    // result too.
    pui::Settle(ScaledMs(2000));
    return events;
  }
  // The key is sent to the window and not to a named control, so the focus matters: a test that
  // wants Enter to reach an edit types into that edit first.
  std::vector<std::wstring> Press(CXMLWnd* v, uint32_t key) {
    events.clear();
    std::string error;
    EXPECT_TRUE(automation::Key(*v, key, 0, &error)) << error;
    pui::Settle(ScaledMs(2000));
    return events;
  }
  // These are screen coordinates, as in GetWindowRect, so a test can place the pointer on or off a
  // window by its edges.
  static void PointAt(int x, int y) { pui::DefaultHeadlessBackend().windows().SetCursorPos(x, y); }
};

using Events = std::vector<std::wstring>;

TEST_F(SmallViews, EachTakesItsTitleIconAndCustomControls) {
  // The view's type is a template argument and can't be kept as data, so each row wraps its Open
  // call. The window is made only when the loop reaches the row, and one is closed before the next
  // opens.
  struct Case {
    std::function<CXMLWnd*()> open;
    std::wstring title;
  };
  const Case cases[] = {
      {[this] { return Open<CAboutWnd>(); }, L"关于"},
      {[this] { return Open<CMessagePreviewWnd>(); }, L"消息"},
      {[this] { return Open<CMiniPerInfoWnd>(); }, L"资料"},
      {[this] { return Open<CPerInfoWnd>(); }, L"资料"},
      {[this] { return Open<CSessionInfoWnd>(); }, L"会话信息"},
      {[this] { return Open<CSettingWnd>(); }, L"设置"},
      {[this] { return Open<CUpdateWnd>(); }, L"更新"},
  };
  for (const Case& c : cases) {
    CXMLWnd* v = c.open();
    SCOPED_TRACE(v->GetSkinFile());
    EXPECT_EQ(v->GetWindowClassName(), kViewWindowName);
    EXPECT_EQ(v->GetWindowText(), c.title);
    EXPECT_EQ(v->GetBigIcon(), kViewIconResource);
    // A layout that lacks something the view looks for shows up only in the log; the lines are
    // printed so a failure names it.
    EXPECT_FALSE(Logged("is missing")) << ::testing::PrintToString(lines);
    Close(v);
  }

  // The factories: the preview's list and the card's head image are real.
  auto* preview = Open<CMessagePreviewWnd>();
  EXPECT_NE(preview->GetList(), nullptr);
  Close(preview);
  auto* card = Open<CMiniPerInfoWnd>();
  ASSERT_NE(card->GetHeadImage(), nullptr);
  EXPECT_EQ(card->GetHeadImage()->GetSize(), 62);
  const pui::Rect badge = card->GetHeadImage()->GetBadge()->GetFloatPos();
  EXPECT_EQ(badge.left, 42);
  EXPECT_EQ(badge.top, 42);
  // The focus went once backwards in tab order: to the last control that takes it.
  EXPECT_NE(card->GetPaintManager().GetFocus(), nullptr);
  Close(card);
  // The update window starts without focus.
  auto* update = Open<CUpdateWnd>();
  EXPECT_EQ(update->GetPaintManager().GetFocus(), nullptr);
  Close(update);
}

TEST_F(SmallViews, AboutHandsOverTheButtonsTextOrLinkAndAsksBeforeClosing) {
  auto* v = Open<CAboutWnd>();
  // The button gets both a text and user data to tell which one is handed over: the event carries
  // "w", not "u". The service button below hands over its user data instead.
  v->Find("btn_website")->SetText("w");
  v->Find("btn_website")->SetUserData("u");
  v->Find("btn_qq_service")->SetUserData("q");
  EXPECT_EQ(Click(v, "btn_website"), Events{L"btn_website:w"});
  EXPECT_EQ(Click(v, "btn_qq_service"), Events{L"btn_qq_service:q"});
  v->SetVersion(L"版本 1.2");
  // The view's setters take wide strings while the controls return UTF-8, hence the two literal
  // kinds here and further down.
  EXPECT_EQ(v->Find("lb_app_version")->GetText(), "版本 1.2");

  answer = 1;  // the controller keeps the window
  EXPECT_EQ(Press(v, pui::VK_ESCAPE), Events{L"btn_close"});
  EXPECT_TRUE(v->IsVisible());
  answer = 0;
  EXPECT_EQ(Click(v, "btn_close"), Events{L"btn_close"});
  EXPECT_FALSE(v->IsVisible());
  // Closed is not destroyed: the view can still be asked, and Close below is what ends it.
  EXPECT_TRUE(v->IsClosed());
  Close(v);
}

using orv::testing::UnreadSessions;

TEST_F(SmallViews, PreviewGrowsToEightRowsKeepingItsBottomAndClosesWhenEmpty) {
  auto* v = Open<CMessagePreviewWnd>();
  // The number applied last is the process's: two updates make it known.
  v->UpdateList(UnreadSessions(3), true);
  // The window resizes only when the number of rows changes, and an earlier test may have left any
  // number behind. Going from 3 to 2 is a change in any case; a single update to 2 would do
  // nothing if 2 had been left.
  v->UpdateList(UnreadSessions(2), true);
  ASSERT_EQ(CMessagePreviewWnd::LastAppliedRows(), 2);
  const pui::Rect before = v->GetWindowRect();
  // Each row takes 58 and the rest of the window 57, so two rows make 116 + 57 = 173.
  EXPECT_EQ(before.Height(), 2 * 58 + 57);

  // The steps build on each other and must stay in this order: 12 sessions cause no resize only
  // because 9 had already applied eight rows, and the empty list keeps 115 because one row came
  // before it.
  struct Step {
    int sessions;
    int height;
    Events fired;
  } steps[] = {
      {9, 8 * 58 + 57, {}},   // 521: at most eight rows
      {12, 8 * 58 + 57, {}},  // still eight: no resize
      {1, 58 + 57, {}},
      {0, 58 + 57, {L"btn_close"}},  // empty: closes, keeps its size
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.sessions);
    events.clear();
    v->UpdateList(UnreadSessions(s.sessions), true);
    const pui::Rect r = v->GetWindowRect();
    EXPECT_EQ(r.Height(), s.height);
    // The popup grows upwards: from 173 to 521 its top moves up by 348 while the bottom stays.
    EXPECT_EQ(r.bottom, before.bottom);
    EXPECT_EQ(r.left, before.left);
    EXPECT_EQ(r.Width(), before.Width());
    // The limit of eight is on the height alone; with 12 sessions the list still holds 12 items.
    EXPECT_EQ(v->GetList()->ItemCount(), static_cast<size_t>(s.sessions));
    EXPECT_EQ(events, s.fired);
  }
  Close(v);
}

TEST_F(SmallViews, PreviewButtonsRowsAndEscape) {
  auto* v = Open<CMessagePreviewWnd>();
  v->UpdateList(UnreadSessions(3), true);
  pui::Settle(ScaledMs(2000));
  EXPECT_EQ(Click(v, "btn_lookup_all"), Events{L"btn_lookup_all"});
  EXPECT_EQ(Click(v, "btn_ignore_all"), Events{L"btn_ignore_all"});
  EXPECT_EQ(Click(v, "btn_close"), Events{L"btn_close"});
  // A row is found by its session and not by a control name, so this click can't go through the
  // helper and has to clear and settle by itself.
  events.clear();
  std::string error;
  ASSERT_TRUE(automation::Click(*v, v->GetList()->FindItem(SessionIdentity::MakeText(2, 1)), &error)) << error;
  pui::Settle(ScaledMs(2000));
  // The identity's text puts the second argument of MakeText first, so (2, 1) reads "1_2".
  EXPECT_EQ(events, Events{L"clk_session_item:1_2"});
  EXPECT_EQ(Press(v, pui::VK_ESCAPE), Events{L"btn_close"});
  EXPECT_TRUE(v->IsVisible());  // hiding is the controller's
  v->SetTitle(L"张三");
  EXPECT_EQ(v->Find("lb_title")->GetText(), "张三");
  Close(v);
}

TEST_F(SmallViews, PreviewGoesBesideTheTaskBarNextToThePointer) {
  auto* v = Open<CMessagePreviewWnd>();
  // Along a bottom or top bar the popup is centred on the pointer: 500 - 300 / 2 = 350, and 501
  // gives 351. Centring on x 0 would give -150; instead it goes 100 from the right edge, at 1520.
  // Beside a left or right bar the top is 1080 - 200 - 100 = 780, not 800 as centring on y 900
  // would give. The gap to the bar is 2.
  struct Case {
    std::optional<pui::Rect> bar;
    pui::Point cursor;
    pui::Point expected;  // top-left of a 300 x 200 popup
  } cases[] = {
      {pui::Rect{0, 1040, 1920, 1080}, {500, 1060}, {350, 1040 - 200 - 2}},  // bottom
      {pui::Rect{0, 1040, 1920, 1080}, {0, 1060}, {1920 - 300 - 100, 838}},  // pointer at x 0
      {pui::Rect{0, 0, 1920, 40}, {501, 20}, {351, 42}},                       // top
      {pui::Rect{1880, 0, 1920, 1080}, {1900, 900}, {1880 - 300 - 2, 1080 - 200 - 100}},  // right
      {pui::Rect{0, 0, 40, 1080}, {20, 900}, {42, 780}},                                  // left
      {std::nullopt, {20, 900}, {10, 20}},                                                // no bar: stays
  };
  for (const Case& c : cases) {
    // Each case starts from the same place, so none depends on the one before, and without a bar
    // an untouched window reads (10, 20).
    v->MoveWindow(10, 20, 300, 200);
    PointAt(c.cursor.x, c.cursor.y);
    v->MoveNearTray(c.bar);
    const pui::Rect r = v->GetWindowRect();
    EXPECT_EQ(r.left, c.expected.x) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(r.top, c.expected.y) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(r.Width(), 300);
    EXPECT_EQ(r.Height(), 200);
  }
  Close(v);
}

TEST_F(SmallViews, HideTimersFireCloseOnceThePointerHasLeft) {
  // The casts in start hold because it is given only the window that open of the same row made.
  struct Case {
    std::function<CXMLWnd*()> open;
    std::function<void(CXMLWnd*)> start;
    uint64_t period;
  } cases[] = {
      {[this] { return Open<CMessagePreviewWnd>(); },
       [](CXMLWnd* v) { static_cast<CMessagePreviewWnd*>(v)->StartAutoHide(); }, CMessagePreviewWnd::kAutoHideMs},
      {[this] { return Open<CMiniPerInfoWnd>(); },
       [](CXMLWnd* v) { static_cast<CMiniPerInfoWnd*>(v)->StartHideTimer(); }, CMiniPerInfoWnd::kHideTimerMs},
  };
  for (const Case& c : cases) {
    CXMLWnd* v = c.open();
    SCOPED_TRACE(v->GetSkinFile());
    const pui::Rect r = v->GetWindowRect();
    // The pointer must be on the window before the timer starts, or the first tick would already
    // close it.
    PointAt(r.left + 5, r.top + 5);
    events.clear();
    c.start(v);
    pui::AdvanceClock(c.period * 3);
    EXPECT_TRUE(events.empty());  // the pointer rests on the window
    PointAt(r.right + 50, r.bottom + 50);
    // Three periods, though the first tick already fires: the other two would add further events
    // if the timer went on.
    pui::AdvanceClock(c.period * 3);
    EXPECT_EQ(events, Events{L"btn_close"});  // once: the timer stopped
    Close(v);
  }
  // The card's timer also stops on the controller's word.
  auto* card = Open<CMiniPerInfoWnd>();
  // (0, 0) lies outside a window at (100, 100), so a timer still running would fire; the empty
  // list shows that it was stopped and not just held off by the pointer.
  PointAt(0, 0);
  events.clear();
  card->StartHideTimer();
  card->StopHideTimer();
  pui::AdvanceClock(CMiniPerInfoWnd::kHideTimerMs * 3);
  EXPECT_TRUE(events.empty());
  Close(card);
}

TEST_F(SmallViews, TheCardIgnoresItsCloseButtonAndHidesOnEscape) {
  auto* v = Open<CMiniPerInfoWnd>();
  // Its close and minimise buttons are hidden in the layout: shown for the test.
  v->Find("btn_close")->SetVisible(true);
  // Being visible is not enough for a click: the width gives the pointer an area to hit.
  v->Find("btn_close")->SetFixedWidth(20);
  pui::Settle(ScaledMs(2000));
  // The empty list matters as much as the visible window: the controller is not even asked.
  EXPECT_EQ(Click(v, "btn_close"), Events{});
  EXPECT_TRUE(v->IsVisible());
  EXPECT_EQ(Click(v, "btn_lookup_detail"), Events{L"btn_lookup_detail"});
  EXPECT_TRUE(v->IsVisible());

  // A label takes the text as its tooltip too, while an edit such as edt_email does not. A button
  // is no field: the call returns false and its caption stays.
  EXPECT_TRUE(v->SetFieldText("lb_name", L"李四"));
  EXPECT_EQ(v->Find("lb_name")->GetToolTip(), "李四");
  EXPECT_TRUE(v->SetFieldText("edt_email", L"l@example.com"));
  EXPECT_EQ(v->Find("edt_email")->GetToolTip(), "");
  EXPECT_FALSE(v->SetFieldText("btn_lookup_detail", L"x"));
  EXPECT_EQ(v->Find("btn_lookup_detail")->GetText(), "详细资料");

  // Unlike the windows that ask first, the card hides on Escape without telling its controller.
  EXPECT_EQ(Press(v, pui::VK_ESCAPE), Events{});
  EXPECT_FALSE(v->IsVisible());
  Close(v);
}

TEST_F(SmallViews, PersonInfoEditsAndSavesTheSignature) {
  auto* v = Open<CPerInfoWnd>();
  auto* button = v->Find("btn_edit_user_info");
  auto* signature = v->Find<pui::RichEdit>("redt_user_signature");
  // Mode 1 is needed here: it shows the edit button, and in modes 0 and 2 an empty signature shows
  // no hint.
  v->SetEditable(1);
  v->SetSignature(L"");
  EXPECT_EQ(signature->GetWText(), CPerInfoWnd::kSignatureHint);

  // One walk through the states, each step starting where the last ended: edit, save a text, edit
  // again, save an empty text, then Enter while read-only. That last Enter does nothing, so Enter
  // saves only while editing.
  struct Step {
    std::function<Events()> act;
    Events fired;
    const char* button_text;
    bool read_only;
    std::wstring shown;
  } steps[] = {
      {[&] { return Click(v, "btn_edit_user_info"); }, {L"edit_user_info"}, "保 存", false, L""},  // hint cleared
      {[&] {
         automation::Type(*v, signature, "你好");
         return Click(v, "btn_edit_user_info");
       },
       {L"save_user_info:你好"}, "编 辑", true, L"你好"},
      {[&] { return Click(v, "btn_edit_user_info"); }, {L"edit_user_info"}, "保 存", false, L"你好"},
      {[&] {
         signature->Clear();
         return Press(v, pui::VK_RETURN);  // Enter saves too
       },
       {L"save_user_info:"}, "编 辑", true, CPerInfoWnd::kSignatureHint},
      {[&] { return Press(v, pui::VK_RETURN); }, {}, "编 辑", true, CPerInfoWnd::kSignatureHint},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(s.act(), s.fired);
    EXPECT_EQ(button->GetText(), s.button_text);
    EXPECT_EQ(signature->IsReadOnly(), s.read_only);
    EXPECT_EQ(signature->GetWText(), s.shown);
    // The signature has the focus exactly while it can be edited: starting an edit gives it the
    // focus and saving takes it away.
    EXPECT_EQ(v->GetPaintManager().GetFocus() == signature, !s.read_only);
  }
  // The hint is only shown, never the value: the edit displays it while the signature is still
  // empty.
  EXPECT_EQ(v->GetSignature(), L"");

  // Without a controller nothing is handed over (nobody would free it).
  v->SetEventCallback(nullptr);
  // The first click starts editing and the second saves. The button's text afterwards shows that
  // the save ran to its end with no one to receive the signature.
  Click(v, "btn_edit_user_info");
  Click(v, "btn_edit_user_info");
  EXPECT_EQ(button->GetText(), "编 辑");
  Close(v);
}

TEST_F(SmallViews, PersonInfoEditableModesPagesAndClose) {
  auto* v = Open<CPerInfoWnd>();
  struct Case {
    int mode;
    bool button_shown;
    const char* tooltip;
    std::wstring empty_signature_shows;
  } cases[] = {
      {1, true, "点击修改头像", CPerInfoWnd::kSignatureHint},
      {0, false, "点击查看头像", L""},
      {2, false, "点击查看头像", L""},
  };
  for (const Case& c : cases) {
    v->SetEditable(c.mode);
    EXPECT_EQ(v->Find("btn_edit_user_info")->IsOwnVisible(), c.button_shown) << c.mode;
    EXPECT_EQ(v->Find("btn_user_headicon")->GetToolTip(), c.tooltip) << c.mode;
    // Set anew after each mode, so the text shown is the one for the mode now in force.
    v->SetSignature(L"");
    EXPECT_EQ(v->Find<pui::RichEdit>("redt_user_signature")->GetWText(), c.empty_signature_shows);
  }
  v->SetSignature(L"签名");
  EXPECT_EQ(v->Find<pui::RichEdit>("redt_user_signature")->GetWText(), L"签名");
  EXPECT_EQ(v->GetSignature(), L"签名");
  EXPECT_TRUE(v->SetFieldText("edt_com_website", L"https://example.com"));
  // tl_info is the tab layout and no text field, so the call is refused.
  EXPECT_FALSE(v->SetFieldText("tl_info", L"x"));

  auto* pages = v->Find<pui::TabLayout>("tl_info");
  EXPECT_EQ(Click(v, "btn_user_headicon"), Events{L"btn_user_headicon"});
  EXPECT_EQ(Click(v, "opt_person_info"), Events{});  // already on page 0
  EXPECT_EQ(Click(v, "opt_enterprise_info"), Events{L"opt_enterprise_info"});
  // The switch is done by the view itself; the event only tells the controller about it. A click
  // on the page already shown fires nothing.
  EXPECT_EQ(pages->GetCurSel(), 1);
  EXPECT_EQ(v->GetPaintManager().GetFocus(), nullptr);
  EXPECT_EQ(Click(v, "opt_enterprise_info"), Events{});
  EXPECT_EQ(Click(v, "opt_person_info"), Events{L"opt_person_info"});
  EXPECT_EQ(pages->GetCurSel(), 0);

  answer = 1;
  EXPECT_EQ(Click(v, "btn_close"), Events{L"btn_close"});
  EXPECT_TRUE(v->IsVisible());
  answer = 0;
  EXPECT_EQ(Press(v, pui::VK_ESCAPE), Events{L"btn_close"});
  EXPECT_FALSE(v->IsVisible());
  Close(v);
}

TEST_F(SmallViews, RenameCommitsOnlyAChangedName) {
  auto* v = Open<CSessionInfoWnd>();
  auto* edit = v->Find<pui::RichEdit>("redt_session_name");
  v->SetSessionName(L"项目组");
  EXPECT_EQ(edit->GetWText(), L"项目组");
  // The name is also kept as user data beside the editable text. That is how the original stays
  // known while the user types, and OK with the same text fires nothing.
  EXPECT_EQ(edit->GetUserData(), "项目组");

  EXPECT_EQ(Click(v, "btn_ok"), Events{});  // unchanged
  edit->SetWText(L"New");
  EXPECT_EQ(Click(v, "btn_ok"), Events{L"btn_ok:New"});
  // Enter while the user types the name: a commit, then the edit's own handling.
  edit->Clear();
  automation::Type(*v, edit, "Next");
  EXPECT_EQ(Press(v, pui::VK_RETURN), Events{L"btn_ok:Next"});
  // Only the number of events is checked: the first Enter also went on to the edit, so its text
  // need not be "Next" any more.
  EXPECT_EQ(Press(v, pui::VK_RETURN).size(), 1u);
  EXPECT_EQ(Click(v, "btn_close"), Events{L"btn_close"});
  // The answer is 0 and the window still stays, so the close button leaves hiding to the
  // controller, while Escape below hides it without an event.
  EXPECT_TRUE(v->IsVisible());
  EXPECT_EQ(Press(v, pui::VK_ESCAPE), Events{});
  EXPECT_FALSE(v->IsVisible());
  Close(v);
}

TEST_F(SmallViews, SettingsHandOverEachBoxAndTakeTheControllersVeto) {
  auto* v = Open<CSettingWnd>();
  auto* box = v->Find<pui::CheckBox>("chk_auto_run");
  // The event carries the state the user asked for. The refusal in the first step unchecks the box
  // again, which is why the second click asks for TRUE once more; the accepted one then makes the
  // third ask for FALSE.
  struct Step {
    int answer;
    Events fired;
    bool checked_after;
  } steps[] = {
      {1, {L"chk_change:chk_auto_run=TRUE"}, false},  // refused: unchecked again
      {0, {L"chk_change:chk_auto_run=TRUE"}, true},
      {0, {L"chk_change:chk_auto_run=FALSE"}, false},
  };
  for (const Step& s : steps) {
    answer = s.answer;
    EXPECT_EQ(Click(v, "chk_auto_run"), s.fired);
    EXPECT_EQ(box->GetCheck(), s.checked_after);
  }
  answer = 0;
  // Cleared so that the check after the options proves that setting a box from code fires no
  // chk_change.
  events.clear();

  // The rows with TRUE also check the box again, so that "true" and "FALSE" each have a checked
  // box to uncheck.
  struct Option {
    const wchar_t* name;
    const wchar_t* value;
    bool checked;
  } options[] = {
      {L"chk_ask_quit", L"TRUE", true},
      {L"chk_ask_quit", L"true", false},  // exactly "TRUE"
      {L"chk_ask_quit", L"TRUE", true},
      {L"chk_ask_quit", L"FALSE", false},
  };
  for (const Option& o : options) {
    v->SetOption(o.name, o.value);
    EXPECT_EQ(v->Find<pui::CheckBox>("chk_ask_quit")->GetCheck(), o.checked) << o.value;
  }
  v->SetOption(L"opt_x", L"TRUE");  // not a check box name: ignored
  v->SetOption(L"chk_unknown", L"TRUE");
  EXPECT_TRUE(events.empty());

  answer = 1;
  EXPECT_EQ(Press(v, pui::VK_ESCAPE), Events{L"btn_close"});
  EXPECT_TRUE(v->IsVisible());
  answer = 0;
  EXPECT_EQ(Click(v, "btn_close"), Events{L"btn_close"});
  EXPECT_FALSE(v->IsVisible());
  Close(v);
}

TEST_F(SmallViews, UpdatePagesSizesAndTheActionButton) {
  auto* v = Open<CUpdateWnd>();
  const pui::Size layout = v->GetLayoutAttributes().size;
  // Starts 30 wider than the layout, so the first step shows that a page change sets the width
  // back and keeps the top-left corner.
  v->MoveWindow(120, 80, layout.cx + 30, layout.cy);
  auto* pages = v->Find<pui::TabLayout>("tl_show");
  // Page 1 is 135 higher than the layout, page 0 has its plain height. The progress starts
  // visible, page 0 hides it and page 1 does not bring it back, so the same page 1 gives true
  // first and false later.
  struct Step {
    int page;
    int selected;
    pui::Rect rect;
    bool progress_shown;
  } steps[] = {
      {1, 1, {120, 80, 120 + layout.cx, 80 + layout.cy + 135}, true},
      {0, 0, {120, 80, 120 + layout.cx, 80 + layout.cy}, false},
      {1, 1, {120, 80, 120 + layout.cx, 80 + layout.cy + 135}, false},  // page 1 leaves the progress
      {7, 1, {120, 80, 120 + layout.cx, 80 + layout.cy + 135}, false},  // no such page: nothing
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.page);
    v->ShowPage(s.page);
    EXPECT_EQ(pages->GetCurSel(), s.selected);
    EXPECT_EQ(v->GetWindowRect(), s.rect);
    EXPECT_EQ(v->Find("vl_progress")->IsOwnVisible(), s.progress_shown);
    // Page 0 holds the check's text, page 1 the new version and its notes.
    EXPECT_EQ(v->Find("rcedt_describe")->IsVisible(), s.selected == 1);
    EXPECT_EQ(v->Find("lb_default_info")->IsVisible(), s.selected == 0);
  }
  v->ShowProgress(1);
  EXPECT_TRUE(v->Find("vl_progress")->IsOwnVisible());
  // Values above the range are cut: 140 becomes 100.
  v->SetProgress(140);
  EXPECT_EQ(v->Find<pui::Progress>("prgs_update")->GetValue(), 100);
  EXPECT_TRUE(v->SetFieldText("lb_new_version", L"2.0"));
  EXPECT_EQ(v->Find("lb_new_version")->GetText(), "2.0");

  // An empty text hides the button and the next text shows it again. The event carries that text,
  // so the controller can tell which action was offered.
  v->SetOperateText(L"");
  EXPECT_FALSE(v->Find("btn_operate")->IsOwnVisible());
  v->SetOperateText(L"立即安装");
  pui::Settle(ScaledMs(2000));
  EXPECT_EQ(Click(v, "btn_operate"), Events{L"btn_operate:立即安装"});
  EXPECT_EQ(Click(v, "btn_close"), Events{L"btn_close"});
  EXPECT_EQ(Press(v, pui::VK_ESCAPE), Events{L"btn_close"});
  EXPECT_TRUE(v->IsVisible());  // closing is the controller's
  Close(v);
}

}  // namespace
