// The chat pane on the headless backend and the recording page host: its
// layout, composing a message within the limits, the page's events, the
// tool-bar clicks and menus, the image chooser and the emotion picker.
#include "view/im_chat_layout_ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "platform/image/image.h"
#include "platform/ui/automation.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/messages.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/service_log.h"
#include "platform/ui/webview/recording_page_host.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/view/chat_pane_window.h"
#include "view/cef_browser_ui.h"
#include "view/custom_controls.h"
#include "view/emotion_wnd.h"
#include "view/im_display_ui.h"
#include "view/im_rich_edit.h"
#include "view/skin_resource.h"
#include "view/xml_wnd.h"

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
namespace webview = platform::ui::webview;
namespace fs = std::filesystem;
using orv::testing::PaneWindow;
using pui::testing::ScaledMs;

// What reached the controller: the event, its data read during the call.
struct Event {
  std::string name;
  std::wstring text;              // a page argument
  intptr_t value = 0;             // a small integer or a handle
  // Shared so that an Event can be copied into the vector while the message taken from the
  // controller's data is still freed once, with the last copy.
  std::shared_ptr<CSessionMessage> message;  // "btn_sendmsg", taken over
  DropFileList drops;
};

// Holds one pane window per test, with its corner at (100, 100) on a 1280 by 760 work area. Tests
// add 100 to a control's position to get screen coordinates, so moving the window in SetUp means
// changing those sums too.
struct ChatPaneTest : pui::testing::UiFixture {
  PaneWindow* window = nullptr;
  CIMChatLayoutUI* pane = nullptr;
  webview::RecordingPageView* page = nullptr;
  std::vector<Event> events;
  std::map<std::string, int> answers;  // the controller's answer per event

  // A failed ASSERT here returns at once and the test body is skipped, but TearDown still runs, so
  // the pointers it uses must have their null defaults until they are set.
  void SetUp() override {
    UiFixture::SetUp();
    InitSkinResourceAt(skin.string());
    ASSERT_TRUE(CefBrowserUI::Initialize());
    for (const char* f : {"ChatLayout.xml", "EmotionWnd.xml", "Fonts.xml"})
      fs::copy_file(fs::path(ORV_SOURCE_DIR) / "skin" / f, skin / f, fs::copy_options::overwrite_existing);
    Write("Pane.xml", PaneWindow::Layout("600,500"));
    // The clipboard, the queued answers and the service log outlive a single test. Without these
    // clears an earlier test's leftovers would show up here: the edit menu test, for one, expects
    // paste to be disabled by an empty clipboard.
    if (auto c = pui::OpenClipboard()) c->Empty();
    pui::ClearBoxAnswers();
    pui::ClearFileAnswers();
    pui::ClearServiceUses();
    DefaultHeadlessWindows().SetWorkArea(platform::Rect{0, 0, 1280, 760});
    window = new PaneWindow;
    // Set before Create, so that events raised while the window and its pane are being built are
    // recorded as well.
    window->SetEventCallback([this](COvUIEvent& e) { return Record(e); });
    ASSERT_NE(window->Create(0, "SessionWnd", pui::WindowStyle::kPopup, pui::Rect{100, 100, 100, 100}), 0u)
        << ::testing::PrintToString(lines);
    window->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
    pui::Control* c = window->GetPaintManager().FindControl("im_chat_layout");
    ASSERT_NE(c, nullptr);
    pane = static_cast<CIMChatLayoutUI*>(c->GetInterface("IMChatLayout"));
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->GetInput(), nullptr);
    pane->GetInput()->SetInputFolder(platform::Utf8ToWide((skin / "temp" / "input").string()));
    // Exactly one view must be live, or front() could be a page other than this pane's. TearDown
    // checks that no view is left for the next test.
    ASSERT_EQ(webview::RecordingPageHost::Views().size(), 1u);
    page = webview::RecordingPageHost::Views().front();
  }
  void TearDown() override {
    // A menu left open by a failed test is ended before the window under it is destroyed.
    if (pui::CurrentPopupMenu()) pui::FinishPopupMenu(-1);
    if (window && pui::Window::FromHandle(window->GetHWND())) window->DestroyWindow();
    // Lets work queued by the destruction finish before the live views are counted; counting at
    // once could still find the page's view.
    pui::Settle(ScaledMs(2000));
    EXPECT_EQ(webview::CurrentPageHost()->LiveViews(), 0u);
    UiFixture::TearDown();
  }
  static platform::HeadlessWindows& DefaultHeadlessWindows() { return pui::DefaultHeadlessBackend().windows(); }

  // The type behind e.data depends on the event's name, so the branches must match what the pane
  // sends. Strings and drop lists are copied because they are read during the call, while a
  // message is owned from here on. A name without its own branch keeps the raw pointer as a
  // number.
  int Record(COvUIEvent& e) {
    Event r;
    r.name = platform::WideToUtf8(e.name);
    if (r.name == "btn_sendmsg") r.message.reset(static_cast<CSessionMessage*>(e.data));
    else if (r.name.rfind("display_", 0) == 0 || r.name == "disimage_dbclick")
      r.text = *static_cast<std::wstring*>(e.data);
    else if (r.name == "files_drag_drop") r.drops = *static_cast<DropFileList*>(e.data);
    else r.value = reinterpret_cast<intptr_t>(e.data);
    events.push_back(r);
    // An event without an entry is answered 0, which the pane takes as a refusal in the menu
    // tests; a test that wants agreement must set its answer before it triggers the event.
    auto a = answers.find(r.name);
    return a == answers.end() ? 0 : a->second;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const Event& e : events) n.push_back(e.name);
    return n;
  }
  CIMRichEditUI* Input() const { return pane->GetInput(); }
  pui::Control* Find(const std::string& name) { return window->GetPaintManager().FindControl(name); }
  // Settling after the click lets queued work run, so callers can check events, boxes and menus
  // straight away. The ASSERTs leave this helper alone, not the calling test, which goes on after
  // a failure.
  void Click(const std::string& name) {
    std::string error;
    ASSERT_TRUE(pui::automation::Click(*window, Find(name), &error)) << name << " " << error << " "
                                                                     << pui::automation::DumpText(*window);
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  }
  // The boxes shown since the start, as their texts.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    // The log is narrowed to its "open" entries in order. ClearServiceUses empties it, so after
    // such a call the list starts again.
    for (const Json::Value& b : pui::ServiceUses("box"))
      if (b["what"].asString() == "open") texts.push_back(b["text"].asString());
    return texts;
  }
  std::wstring Picture(const std::string& name, unsigned w, unsigned h) {
    // Four bytes per pixel, all with the same value: a 10 by 10 picture takes 400 bytes with rows
    // of 40. The parent folder is created below, so a name such as "emotion/01.png" works in a
    // fresh skin folder.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0x90);
    platform::Image img;
    EXPECT_TRUE(img.LoadPixels(px.data(), w, h, w * 4));
    fs::create_directories((skin / name).parent_path());
    EXPECT_TRUE(img.Save((skin / name).string(), platform::kImagePng));
    return platform::Utf8ToWide((skin / name).string());
  }
};

TEST_F(ChatPaneTest, ThePaneBuildsItsLayoutAndItsFactoryMakesTheInputAndTheDisplay) {
  EXPECT_EQ(pane->GetClass(), "IMChatLayoutUI");
  ASSERT_NE(pane->GetDisplay(), nullptr);
  ASSERT_NE(pane->GetSendButton(), nullptr);
  EXPECT_EQ(pane->GetSendButton()->GetName(), "btn_sendmsg");
  EXPECT_EQ(Input()->GetLimitText(), kInputBoxLimit);
  // Both spellings must give the same control. The interface asked for is chosen with ClassIs, so
  // "imrichedit" has to match "IMRichEdit" there as well, or the edit would be asked for the
  // display's interface.
  for (const char* cls : {"IMRichEdit", "imrichedit", "IMDisplay", "imdisplay"}) {
    std::unique_ptr<pui::Control> c(CIMChatLayoutUI::CreateControl(cls));
    ASSERT_NE(c, nullptr) << cls;
    EXPECT_NE(c->GetInterface(CXMLWnd::ClassIs(cls, "IMRichEdit") ? "IMRichEdit" : "IMDisplay"), nullptr);
  }
  // A class the pane does not know yields null instead of a default control.
  EXPECT_EQ(CIMChatLayoutUI::CreateControl("IMList"), nullptr);
  std::unique_ptr<pui::Control> shared(CreateCustomControl("IMDisplay", {"IMDisplay"}));
  EXPECT_NE(shared, nullptr);
}

// The input's text and pictures, the limits and the boxes, and what the
// controller gets for an accepted message.
TEST_F(ChatPaneTest, SendComposesWithinTheLimitsOrExplainsWhy) {
  // These four values are not typed by the user; they are expected back in the accepted message as
  // its id, two_person, avatar and name.
  pane->SetSessionId(1002);
  pane->SetWindowKind(kChatWindowSingle);
  pane->SetSelfAvatar(L"/h/me.png");
  pane->SetSelfName(L"我");
  const std::wstring p = Picture("p.png", 10, 10);
  const std::wstring too_long = L"您输入的内容长度超过了限制！ 当前长度：";
  // The first row sits on both limits, 5000 characters and 20 pictures; one more of either is
  // refused. The box reports the text length even when the pictures are at fault, hence "10" for
  // 21 pictures. Nothing at all or a single space is dropped silently, while a longer run of
  // blanks is explained in a box.
  struct Case {
    const char* what;
    std::wstring text;
    int pictures;
    std::string box;  // "" none
    bool sent;
  } cases[] = {
      {"5000 + 20 pictures", std::wstring(5000, L'x'), 20, "", true},
      {"5001", std::wstring(5001, L'x'), 0, platform::WideToUtf8(too_long) + "5001 字符", false},
      {"21 pictures", std::wstring(10, L'x'), 21, platform::WideToUtf8(too_long) + "10 字符", false},
      {"empty", L"", 0, "", false},
      {"one space", L" ", 0, "", false},
      {"blanks", L"  \r\r ", 0, "您发送了无效的聊天内容！", false},
      {"text", L"hi\rthere", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    pui::ClearServiceUses();
    // Sending does not empty the input, so the previous row's text and pictures would otherwise be
    // added to this row's counts.
    Input()->Clear();
    Input()->InsertText(c.text);
    for (int i = 0; i < c.pictures; ++i) ASSERT_TRUE(Input()->InsertImage(p));
    Click("btn_sendmsg");
    EXPECT_EQ(Boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    if (!c.box.empty()) {
      const Json::Value box = pui::ServiceUses("box")[0];
      EXPECT_EQ(box["caption"].asString(), "提示");
      EXPECT_EQ(box["icon"].asString(), "information");
    }
    // Must stay an ASSERT: the checks below read events[0], which does not exist when nothing was
    // sent.
    ASSERT_EQ(events.size(), c.sent ? 1u : 0u);
    // Pending follows the latest attempt: the first row leaves it true, and the refused row after
    // it must find it false again.
    EXPECT_EQ(pane->IsMessagePending(), c.sent);
    if (!c.sent) continue;
    const CSessionMessage& m = *events[0].message;
    EXPECT_EQ(events[0].name, "btn_sendmsg");
    EXPECT_EQ(m.kind, 1);
    EXPECT_EQ(m.from_me, 1);
    EXPECT_EQ(m.two_person, 1);
    EXPECT_EQ(m.id, 1002);
    EXPECT_EQ(m.avatar, L"/h/me.png");
    EXPECT_EQ(m.name, L"我");
    ASSERT_FALSE(m.parts.empty());
    EXPECT_EQ(m.parts[0].kind, 1);
    // Two rows are accepted, so one without pictures is "hi\rthere". The input box separates lines
    // with \r and the message carries \n.
    if (c.pictures == 0) {
      EXPECT_EQ(m.parts[0].text, L"hi\nthere");
    } else {
      EXPECT_EQ(m.parts.size(), 21u);  // the text, then every picture
    }
  }
  // The input is cleared only when the messages come back.
  EXPECT_FALSE(Input()->IsEmpty());
  // An empty list is enough to count as the answer to the send: it clears the input and ends the
  // pending state.
  pane->AppendMessages({});
  EXPECT_TRUE(Input()->IsEmpty());
  EXPECT_FALSE(pane->IsMessagePending());
}

// The page's links become the controller's events with a copy of their
// argument; the first load is told once and gives the input the focus.
TEST_F(ChatPaneTest, PageEventsReachTheControllerAsTheirEvents) {
  page->InjectLoadEnd(DisplayPagePath());
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_EQ(Names(), std::vector<std::string>{"im_display_init"});
  EXPECT_TRUE(Logged("CIMChatLayoutUI::OnIMDisplayInit() msg.stype = DUI_MSGTYPE_IMDISPLAY_INITE"));
  EXPECT_EQ(window->GetPaintManager().GetFocus(), Input());

  struct Case {
    const char* link;
    const char* event;
    const wchar_t* argument;
  } cases[] = {
      {"orvim://orvim/:openfile?/tmp/a b.txt", "display_openfile_click", L"/tmp/a b.txt"},
      {"orvim://orvim/:openfolder?/tmp/d", "display_openfolder_click", L"/tmp/d"},
      {"orvim://orvim/:openimage?/tmp/p.png", "disimage_dbclick", L"/tmp/p.png"},
      {"orvim://orvim/:download?m1?uid:5", "display_download_click", L"m1?uid:5"},
      {"orvim://orvim/:redownload?m2", "display_redownload_click", L"m2"},
      {"orvim://orvim/:reupload?m3", "display_reupload_click", L"m3"},
      {"orvim://orvim/:cancle_transfer?x?taskid:7", "display_cancle_transfer_click", L"x?taskid:7"},
      {"orvim://orvim/:openurl?http://x/a", "display_url_link_click", L"http://x/a"},
      {"orvim://orvim/:opennotify?cid=1?content=u", "display_open_notice_click", L"cid=1?content=u"},
      {"orvim://orvim/:resendmsg?msg-1-2", "display_resend_msg_click", L"msg-1-2"},
      {"orvim://orvim/:history?", "btn_dishistory", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    events.clear();
    page->InjectPopup(c.link);
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
    ASSERT_EQ(Names(), std::vector<std::string>{c.event});
    EXPECT_EQ(events[0].text, c.argument);
  }

  events.clear();
  page->InjectLoadEnd(DisplayPagePath());  // a reload is not a first load
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_TRUE(events.empty());
}

// A key typed while the page has the focus reaches the window's own key
// handling; files dropped on the page reach the controller in order.
TEST_F(ChatPaneTest, PageKeysGoToTheWindowAndPageDropsToTheController) {
  std::vector<std::pair<uint32_t, uint64_t>> keys;
  // The hook notes the key messages and passes every message on through next; without that call
  // the window would stop handling its messages.
  window->AddProcedureHook([&keys](platform::WindowMessage& m, const pui::ProcedureNext& next) {
    if (m.code == pui::WM_KEYDOWN || m.code == pui::WM_CHAR) keys.emplace_back(m.code, m.wparam);
    return next(m);
  });
  // One injected key must arrive as two messages in this order, the key code 'K' first and then
  // the character 'k', as a key typed into the window itself would.
  EXPECT_TRUE(page->InjectKeyDown('K', 0, 'k'));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  const std::vector<std::pair<uint32_t, uint64_t>> key_then_char{{pui::WM_KEYDOWN, 'K'}, {pui::WM_CHAR, 'k'}};
  EXPECT_EQ(keys, key_then_char);

  const fs::path file = skin / "a", folder = skin / "d";
  // The stream is a temporary that closes at the end of the statement, so the file exists before
  // the drop. The drag carries plain paths, so the file and the folder must be on disk to be told
  // apart.
  std::ofstream(file) << "a";
  fs::create_directories(folder);
  // The drag must come first: it supplies the paths, while the link that follows names the drop
  // and carries none.
  page->InjectDragEnter({file.string(), folder.string()});
  page->InjectPopup("cef3://event/:dragdrop");
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  ASSERT_EQ(Names(), std::vector<std::string>{"files_drag_drop"});
  ASSERT_EQ(events[0].drops.size(), 2u);
  EXPECT_EQ(events[0].drops[0].path, platform::Utf8ToWide(file.string()));
  EXPECT_FALSE(events[0].drops[0].is_folder);
  EXPECT_EQ(events[0].drops[1].path, platform::Utf8ToWide(folder.string()));
  EXPECT_TRUE(events[0].drops[1].is_folder);
}

// The activation timer's first tick gives the input box the focus once.
TEST_F(ChatPaneTest, TheFocusTimerFocusesTheInputOnce) {
  // With the focus taken away first, finding it on the input afterwards proves that the timer put
  // it there.
  window->GetPaintManager().SetFocus(nullptr);
  ASSERT_TRUE(window->GetPaintManager().SetTimer(pane, kFocusInputTimer, 100));
  pui::AdvanceClock(100);
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_EQ(window->GetPaintManager().GetFocus(), Input());
  window->GetPaintManager().SetFocus(nullptr);
  // Three more periods of 100 ms pass, enough for a timer still running to take the focus back.
  pui::AdvanceClock(300);
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_EQ(window->GetPaintManager().GetFocus(), nullptr);  // stopped after its first tick
}

TEST_F(ChatPaneTest, MessagesGoToThePageAndAHistoryOfNothingMakesNoCall) {
  CSessionMessage text;
  text.marks.local_id = L"msg-1-0";
  text.parts.push_back({1, L"", L"hi", L""});
  CSessionMessage empty;  // converts to nothing
  // Drops the scripts run so far, so that the count of two below covers this test's calls alone.
  page->scripts.clear();
  EXPECT_TRUE(pane->AddMessage(text));
  EXPECT_FALSE(pane->AddMessage(empty));
  EXPECT_FALSE(pane->AddMessages({empty, empty}, true));
  // The empty message is skipped and the two others share one call. With the single message above
  // that makes two scripts; the calls that returned false added none.
  EXPECT_TRUE(pane->AddMessages({empty, text, text}, true));
  ASSERT_EQ(page->scripts.size(), 2u);
  EXPECT_EQ(page->scripts[0].rfind("sendMessage(", 0), 0u);
  EXPECT_EQ(page->scripts[1].rfind("historyMessage(", 0), 0u);
  SessionMessageMarks marks;
  marks.local_id = L"msg-1-0";
  marks.status = 2;
  EXPECT_TRUE(pane->UpdateMsgState(marks));
  EXPECT_TRUE(pane->ShowHistoryButton(false));
  EXPECT_EQ(page->scripts.back(), "hideHisButton();");
}

// The send-mode menu shows the current mode checked and asks the controller
// before it changes anything.
TEST_F(ChatPaneTest, TheSendModeMenuAsksTheControllerAndSetsTheTooltip) {
  pane->SetSendMode(1);
  Click("btn_sendmode");
  const pui::OpenMenu* open = pui::CurrentPopupMenu();
  ASSERT_NE(open, nullptr);
  const pui::Rect b = Find("btn_sendmode")->GetPos();
  // The menu opens at the button's left edge, 5 pixels below its bottom, in screen coordinates.
  EXPECT_EQ(open->at.x, 100 + b.left);
  EXPECT_EQ(open->at.y, 100 + b.bottom + 5);
  ASSERT_EQ(open->items.size(), 2u);
  EXPECT_TRUE(open->items[0].checked);
  EXPECT_FALSE(open->items[1].checked);
  ASSERT_TRUE(pui::ChoosePopupMenuItem(L"按Enter键发送消息"));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_TRUE(events.empty());  // already in that mode

  // Starting from mode 0 makes the same menu item a real change, so this time the controller is
  // asked. The event's value is the mode wanted, 1 for Enter and 0 for Ctrl+Enter.
  pane->SetSendMode(0);
  Click("btn_sendmode");
  answers["sendmsg_enter"] = 1;
  ASSERT_TRUE(pui::ChoosePopupMenuItem(L"按Enter键发送消息"));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  ASSERT_EQ(Names(), std::vector<std::string>{"sendmsg_enter"});
  EXPECT_EQ(events[0].value, 1);
  EXPECT_EQ(pane->GetSendMode(), 1);
  EXPECT_EQ(pane->GetSendButton()->GetToolTip(), "按Enter键发送消息，按Ctrl+Enter键换行");

  // Refused: nothing changes.
  events.clear();
  answers["sendmsg_enter"] = 0;
  Click("btn_sendmode");
  ASSERT_TRUE(pui::ChoosePopupMenuItem(L"按Ctrl+Enter键发送消息"));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  ASSERT_EQ(Names(), std::vector<std::string>{"sendmsg_enter"});
  EXPECT_EQ(events[0].value, 0);
  EXPECT_EQ(pane->GetSendMode(), 1);
}

// The edit menu: cut and copy need a selection, paste a clipboard with
// something on it; its commands act on the input box.
TEST_F(ChatPaneTest, TheEditMenuFollowsTheSelectionAndTheClipboard) {
  Input()->InsertText(L"abc");
  // Puts the caret at the start with nothing selected, which is what disables cut and copy below.
  Input()->SetSel(0, 0);
  ASSERT_TRUE(pui::automation::RightClick(*window, Input()));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  const pui::OpenMenu* open = pui::CurrentPopupMenu();
  ASSERT_NE(open, nullptr);
  std::vector<std::string> names;
  // A trailing " -" marks a disabled item, so one comparison covers the texts, their order and
  // their state.
  for (const auto& i : open->items) names.push_back(platform::WideToUtf8(i.text) + (i.disabled ? " -" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"撤销(&R)", "剪切(&T) -", "复制(&C) -", "粘贴(&P) -", "全部选择(&A)"}));
  ASSERT_TRUE(pui::ChoosePopupMenuItem(L"全部选择(A)") || pui::ChoosePopupMenuItem(L"全部选择"));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_EQ(Input()->SelEnd() - Input()->SelStart(), 3);

  ASSERT_TRUE(pui::automation::RightClick(*window, Input()));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  // The earlier menu ended with the choice, so the pointer has to be fetched again before its
  // items are read.
  open = pui::CurrentPopupMenu();
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(open->items[1].disabled);
  EXPECT_FALSE(open->items[2].disabled);
  ASSERT_TRUE(pui::FinishPopupMenu(2));  // copy
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  auto clip = pui::OpenClipboard();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->GetText().value_or(L""), L"abc");
  // A copy offers HTML next to the plain text.
  EXPECT_TRUE(clip->GetBytes(pui::RegisterFormat("HTML Format")).has_value());
}

// The screenshot button: its right-most 18 px open the menu, the rest
// captures; the menu's capture waits for the menu to go.
TEST_F(ChatPaneTest, TheScreenshotButtonCapturesOrOpensItsMenu) {
  pui::Control* button = Find("btn_screen_shot");
  const pui::Rect b = button->GetPos();
  // The cursor is set in screen coordinates and the messages carry window coordinates, 100 apart.
  // Both name the same point, so the result does not depend on which of them the pane reads.
  auto press = [&](int x) {
    const int y = (b.top + b.bottom) / 2;
    DefaultHeadlessWindows().SetCursorPos(100 + x, 100 + y);
    window->Dispatch(pui::WM_LBUTTONDOWN, pui::VK_LBUTTON, pui::MakeLParam(x, y));
    window->Dispatch(pui::WM_LBUTTONUP, 0, pui::MakeLParam(x, y));
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  };
  // The two presses sit on either side of the strip's edge. With a right edge of 200 and a strip
  // of 18, x = 181 captures and x = 182 opens the menu.
  press(b.right - kScreenshotMenuStrip - 1);
  ASSERT_EQ(Names(), std::vector<std::string>{"btn_screen_shot"});
  EXPECT_EQ(static_cast<platform::WindowHandle>(events[0].value), window->GetHWND());
  EXPECT_EQ(pui::CurrentPopupMenu(), nullptr);

  events.clear();
  press(b.right - kScreenshotMenuStrip);
  EXPECT_TRUE(events.empty());
  const pui::OpenMenu* open = pui::CurrentPopupMenu();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->at.x, 100 + b.left + 3);
  EXPECT_EQ(open->at.y, 100 + b.bottom + 5);
  ASSERT_EQ(open->items.size(), 2u);
  EXPECT_FALSE(open->items[1].checked);

  // Hiding the window for captures, agreed by the controller.
  answers["hidewnd_shot"] = 1;
  ASSERT_TRUE(pui::ChoosePopupMenuItem(L"截图时隐藏当前窗口"));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  ASSERT_EQ(Names(), std::vector<std::string>{"hidewnd_shot"});
  EXPECT_EQ(events[0].value, 1);
  EXPECT_TRUE(pane->HideWindowOnScreenshot());

  events.clear();
  press(b.right - 1);
  ASSERT_TRUE(pui::ChoosePopupMenuItem(L"屏幕截图Ctrl+Alt+W"));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_TRUE(events.empty());  // not before the 400 ms
  pui::AdvanceClock(kScreenshotDelayMs);
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_EQ(Names(), std::vector<std::string>{"btn_screen_shot"});
  EXPECT_TRUE(window->IsIconic());  // hidden for the capture

  // The capture reports back: the window returns and the picture is pasted.
  pui::ClipboardImage image;
  image.width = image.height = 8;
  image.rgba.assign(8 * 8 * 4, 0x7F);
  {
    // The block lets go of the clipboard before the pane is told of the capture and reads the
    // picture from it.
    auto clip = pui::OpenClipboard();
    ASSERT_NE(clip, nullptr);
    clip->Empty();
    clip->SetImage(image);
  }
  pane->OnScreenshotDone(true);
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_FALSE(window->IsIconic());
  EXPECT_EQ(Input()->ObjectCount(), 1);
  EXPECT_EQ(window->GetPaintManager().GetFocus(), Input());
}

// The image chooser: a file over 10 MiB is refused before it is read, one
// that does not load is reported, and the folder is kept for next time.
TEST_F(ChatPaneTest, TheImageChooserRefusesLargeFilesAndRemembersTheFolder) {
  const fs::path big = skin / "pics" / "big.png";
  fs::create_directories(big.parent_path());
  // One byte over the limit. The content is no picture either, so the box about the size, not the
  // one about loading, shows that the size is checked first.
  std::ofstream(big) << std::string(kImageChooserMaxBytes + 1, 'x');
  // The answer must be queued before the click, since the chooser takes it while the click is
  // handled.
  pui::QueueFileAnswer(platform::Utf8ToWide(big.string()));
  Click("btn_insert_image");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"您选择的图片大小超过10M限制！"});
  EXPECT_EQ(Input()->ObjectCount(), 0);
  const auto dialogs = pui::ServiceUses("file");
  ASSERT_FALSE(dialogs.empty());
  EXPECT_NE(dialogs[0].toStyledString().find("*.jpeg"), std::string::npos);
  // The folder is remembered although the file chosen from it was refused.
  EXPECT_EQ(CIMChatLayoutUI::ChooserFolder(), platform::Utf8ToWide(big.parent_path().string()));

  pui::ClearServiceUses();
  const fs::path broken = skin / "pics" / "broken.png";
  std::ofstream(broken) << "no picture";
  pui::QueueFileAnswer(platform::Utf8ToWide(broken.string()));
  Click("btn_insert_image");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"载入图像文件失败！"});

  pui::ClearServiceUses();
  pui::QueueFileAnswer(Picture("pics/ok.png", 20, 20));
  Click("btn_insert_image");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Input()->ObjectCount(), 1);
  EXPECT_EQ(window->GetPaintManager().GetFocus(), Input());
}

// The picker: bottom-left at the button's point, inside the work area; a
// click inserts the emotion under the key the emotion table knows it by;
// Escape and a press outside close it, and the input box has the focus.
TEST_F(ChatPaneTest, TheEmotionPickerInsertsTheTableKeyAndClosesOnEscapeOrAPressOutside) {
  // SetUp copies three layout files and no pictures, so the emotion to be inserted has to be made
  // before the picker opens.
  Picture("emotion/01.png", 24, 24);
  Click("btn_insert_emotion");
  auto picker = [] {
    for (pui::Window* w : pui::Window::AllWindows())
      if (w->GetWindowClassName() == "CEmotionWnd") return w;
    // The cast gives both returns the same type, which the lambda's return type deduction
    // requires.
    return static_cast<pui::Window*>(nullptr);
  };
  pui::Window* w = picker();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetWindowName(), "CEmotionWnd");
  const uint32_t style = w->GetStyle();
  EXPECT_NE(style & pui::WindowStyle::kTopmost, 0u);
  EXPECT_NE(style & pui::WindowStyle::kTool, 0u);
  EXPECT_TRUE(w->IsVisible());
  EXPECT_NE(pui::Window::GetActiveWindow(), w->GetHWND());
  const pui::Rect b = Find("btn_insert_emotion")->GetPos();
  // The picker's bottom-left corner lies 5 pixels right of the button's left edge and 3 above its
  // top, so it opens upwards and leaves the button uncovered.
  EXPECT_EQ(w->GetWindowRect().left, 100 + b.left + 5);
  EXPECT_EQ(w->GetWindowRect().bottom, 100 + b.top - 3);

  auto* emotions = static_cast<pui::SkinWindow*>(w);
  pui::Control* first = emotions->GetPaintManager().FindControl("emotion_01");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(pui::automation::Click(*w, first));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  RichEditContent content;
  ASSERT_TRUE(Input()->GetContent(content, false));
  ASSERT_EQ(content.objects.size(), 1u);
  EXPECT_EQ(platform::WideToUtf8(content.objects[0].path), SkinPath("emotion/01.png"));

  // The key goes to the same window as the click, so this also relies on the picker staying open
  // after an emotion is inserted.
  ASSERT_TRUE(pui::automation::Key(*w, pui::VK_ESCAPE, 0));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_EQ(picker(), nullptr);
  EXPECT_EQ(window->GetPaintManager().GetFocus(), Input());

  Click("btn_insert_emotion");
  w = picker();
  ASSERT_NE(w, nullptr);
  // A negative x in the picker's own coordinates is a point left of it. The picker itself receives
  // the outside press and closes on it.
  w->Dispatch(pui::WM_LBUTTONDOWN, pui::VK_LBUTTON, pui::MakeLParam(-5, 10));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_EQ(picker(), nullptr);
}

TEST(EmotionPickerPlace, ThePickerStaysInsideTheWorkArea) {
  const pui::Rect work{0, 0, 1280, 760};
  const pui::Size size{272, 140};
  // The point is where the bottom-left corner should go, so (100, 500) gives a top of 500 - 140 =
  // 360. At x = 1200 the right edge would be 1472, so left becomes 1280 - 272 = 1008; at y = 60
  // the top would be -80, so it becomes 0 and the bottom 140.
  struct Case {
    int x, y;
    pui::Rect want;
  } cases[] = {
      {100, 500, {100, 360, 372, 500}},       // bottom-left at the point
      {1280, 760, {1008, 620, 1280, 760}},    // the bottom-right corner
      {1200, 60, {1008, 0, 1280, 140}},       // above the top: moved down
      {-40, 300, {0, 160, 272, 300}},
  };
  for (const Case& c : cases) {
    const pui::Rect r = CEmotionWnd::PlaceAt(c.x, c.y, size, work);
    // Comparing vectors prints all four edges when a case fails.
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
              std::vector<int>({c.want.left, c.want.top, c.want.right, c.want.bottom}))
        << c.x << "," << c.y;
  }
  // Larger than the work area: its top-left edge.
  const pui::Rect r = CEmotionWnd::PlaceAt(50, 50, pui::Size{2000, 1000}, work);
  // Fitting the right and bottom edges alone would give 1280 - 2000 = -720 and 760 - 1000 = -240.
  // The left and top limits must win over them, so that the picker's start stays visible.
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
}

}  // namespace
