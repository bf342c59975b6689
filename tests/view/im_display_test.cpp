// The chat display on the recording page host: the page calls and their
// exact scripts, the message objects, the start address and the first load,
// the action links' strict grammar, drops, keys, copies and the clipboard
// rewrite, and events that arrive on another thread.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/file_uri.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messages.h"
#include "platform/ui/webview/recording_page_host.h"
#include "tests/platform/ui/ui_fixture.h"
#include "view/display_action_link.h"
#include "view/display_clipboard.h"
#include "view/im_display_ui.h"
#include "tests/view/im_display_window.h"

namespace orv::winclient::ui::view {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of ContentItem, apart from the test code below. Without it a failed comparison would show raw
// bytes. The inner PrintToString quotes and escapes the text, which keeps a lone "\r" apart from
// "\r\n" in a failure message.
void PrintTo(const ContentItem& i, std::ostream* os) {
  *os << (i.kind == ContentItem::kImage ? "image " : "text ") << ::testing::PrintToString(platform::WideToUtf8(i.text));
}
}  // namespace orv::winclient::ui::view

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
namespace webview = platform::ui::webview;
namespace fs = std::filesystem;
using orv::testing::DisplayWindow;
using pui::testing::ScaledMs;
const auto Parse = orv::testing::ParseJson;

// One notification, copied while it is being delivered. The user data is taken at that moment
// because the display keeps a single value that the next notification may replace.
struct Seen {
  std::string type;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  std::string user_data;
  DropFileList drops;
};

// The argument of "name(argument);".
Json::Value Argument(const std::string& script, const std::string& name) {
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  EXPECT_EQ(script.rfind(name + "(", 0), 0u) << script;
  EXPECT_EQ(script.substr(script.size() - 2), ");") << script;
  // Drops the name and "(" in front and ");" behind, which makes three characters besides the
  // name. For "f({});" this is substr(2, 2), giving "{}".
  return Parse(script.substr(name.size() + 1, script.size() - name.size() - 3));
}

// The items a paste would take: empty text runs (line ends around tags) left out.
std::vector<ContentItem> Content(std::vector<ContentItem> items) {
  // Only text items are dropped, and the rest keep their order. An image with an empty path stays
  // in the list, so a comparison still shows it.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [](const ContentItem& i) { return i.kind == ContentItem::kText && i.text.empty(); }),
              items.end());
  return items;
}

// Clipboard HTML whose header gives exactly this fragment.
std::string RawClipboardHtml(const std::string& fragment) {
  // This header is used only for its length. Each %08zu prints eight digits like the zeros here,
  // so the real header is just as long and the offsets come out right: it takes 59 bytes, so the
  // fragment "abc" gets start 59 and end 62. The finished header and its terminator need 60 of the
  // 64 bytes in the buffer.
  const std::string head = "Version:0.9\r\nStartFragment:00000000\r\nEndFragment:00000000\r\n";
  char numbers[64];
  snprintf(numbers, sizeof numbers, "Version:0.9\r\nStartFragment:%08zu\r\nEndFragment:%08zu\r\n", head.size(),
           head.size() + fragment.size());
  return numbers + fragment;
}

// jsoncpp keeps object members sorted by name, so expected key lists must be written in
// alphabetical order, whatever the order in which the code set them.
std::vector<std::string> Keys(const Json::Value& v) { return v.getMemberNames(); }

std::string HtmlOnClipboard() {
  // An empty result covers three cases: the clipboard did not open, it has no HTML format, or the
  // HTML is empty. Tests that need HTML therefore go on to parse the result.
  auto c = pui::OpenClipboard();
  auto bytes = c ? c->GetBytes(pui::RegisterFormat(kHtmlClipboardFormat)) : std::nullopt;
  return bytes ? *bytes : std::string();
}

// Drives one display from both sides. Calls on the display end up as entries in page->scripts,
// page->loads and page->shows, while the page's Inject calls go through the display to the
// window's on_notify, which fills seen. The clipboard is emptied in SetUp so that nothing copied
// by an earlier test can satisfy a later one.
struct DisplayTest : pui::testing::UiFixture {
  std::unique_ptr<DisplayWindow> window;
  CIMDisplayUI* display = nullptr;
  // Borrowed from the recording host's list and not owned here. It is the view of the display
  // inside window, so it must not be used once the window is destroyed.
  webview::RecordingPageView* page = nullptr;
  std::vector<Seen> seen;

  void SetUp() override {
    UiFixture::SetUp();
    ASSERT_TRUE(CefBrowserUI::Initialize());
    if (auto c = pui::OpenClipboard()) c->Empty();
  }
  void TearDown() override {
    // window is null if a test stopped before OpenDisplay made it. Otherwise it is destroyed
    // first, then the queue gets time to run dry, and only then are the views counted, so that a
    // view left behind is reported by the test that left it.
    if (window) window->DestroyWindow();
    window.reset();
    pui::Settle(ScaledMs(2000));
    EXPECT_EQ(webview::CurrentPageHost()->LiveViews(), 0u);
    UiFixture::TearDown();
  }
  // A window holding one display; `skin_folder` is where the layout goes.
  void OpenDisplay() {
    // The layout goes to the resource path in force now, so a test that wants another folder must
    // create it and set it before calling OpenDisplay. The stream is a temporary: it closes at the
    // end of this statement, and the file is complete before the window reads it.
    std::ofstream(fs::path(pui::GetResourcePath()) / "Display.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Window size=\"400,300\">"
           "<HorizontalLayout><IMDisplay name=\"im_msg_display\"/></HorizontalLayout></Window>";
    window = std::make_unique<DisplayWindow>("Display.xml", &log);
    window->on_notify = [this](pui::Notify& n) {
      // display stays null until the lookup further down, so what controls send while the window
      // is created and first shown is not recorded.
      if (n.sender != display) return;
      Seen s{n.type, n.wparam, n.lparam, display->GetUserData(), {}};
      // Only for this type is lparam the address of a list; for others it is a plain number. The
      // list is copied so that a test can read it after the handler has returned.
      if (n.type == "dis_drag_drop") s.drops = *reinterpret_cast<DropFileList*>(n.lparam);
      seen.push_back(s);
    };
    ASSERT_NE(window->Create(0, "TestView", pui::WindowStyle::kPopup), 0u) << ::testing::PrintToString(lines);
    window->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
    display = static_cast<CIMDisplayUI*>(window->GetPaintManager().FindControl("im_msg_display"));
    ASSERT_NE(display, nullptr);
    // With exactly one view, front() must belong to this display. A second one would make the page
    // pointer ambiguous, so the test stops here.
    ASSERT_EQ(webview::RecordingPageHost::Views().size(), 1u);
    page = webview::RecordingPageHost::Views().front();
  }
  // The types in order of arrival, so comparing with a list checks order and number at once.
  std::vector<std::string> Types() const {
    std::vector<std::string> t;
    for (const auto& s : seen) t.push_back(s.type);
    return t;
  }
};

// The sender name holds markup on purpose: the JSON must carry it unchanged, since showing it as
// plain text is the page's work.
std::shared_ptr<CTextMessage> Text(const std::wstring& id, MessageState state, bool mine = false) {
  auto m = std::make_shared<CTextMessage>();
  m->message_id = id;
  m->state = state;
  m->own_message = mine;
  m->sender_name = L"<b>x</b>";
  m->sender_head_image = L"/h/a.png";
  m->AppendText(L"hi http://x/a");
  return m;
}

TEST_F(DisplayTest, PageCallsWriteTheirScriptsExactly) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay());
  // Opening the display may already have run scripts. Clearing them makes the indexes below count
  // from the calls of this test.
  page->scripts.clear();
  EXPECT_TRUE(display->RemoveMessage(L"m1"));
  EXPECT_TRUE(display->ShowHistoryButton(true));
  EXPECT_TRUE(display->ShowHistoryButton(false));
  ASSERT_EQ(page->scripts.size(), 3u);
  // The argument is jsoncpp's styled text: three spaces of indent, " : " between key and value,
  // and a line end after the closing brace. Another writer would fail here even if the page read
  // the same object.
  EXPECT_EQ(page->scripts[0], "removeMessage({\n   \"msgid\" : \"m1\"\n}\n);");
  EXPECT_EQ(page->scripts[1], "showHisButton();");
  EXPECT_EQ(page->scripts[2], "hideHisButton();");

  page->scripts.clear();
  // The state arrives as a number: 3 becomes "success", while 4 has no text here. Such a call
  // still succeeds and sends an empty "msgstate".
  EXPECT_TRUE(display->UpdateMsgState(L"m1", 3));
  EXPECT_TRUE(display->UpdateMsgState(L"m1", 4));
  EXPECT_TRUE(display->UpdateImage(L"i", L"s", L"h"));
  ASSERT_EQ(page->scripts.size(), 3u);
  Json::Value state = Argument(page->scripts[0], "updateMsgState");
  EXPECT_EQ(state["msgid"].asString(), "m1");
  EXPECT_EQ(state["msgstate"].asString(), "success");
  EXPECT_EQ(Keys(state).size(), 2u);
  EXPECT_EQ(Argument(page->scripts[1], "updateMsgState")["msgstate"].asString(), "");
  EXPECT_EQ(Keys(Argument(page->scripts[2], "updateImage")), (std::vector<std::string>{"href", "imgid", "src"}));

  page->scripts.clear();
  // An empty list is refused before any script is written. A single message, as below, still
  // travels as an array.
  EXPECT_FALSE(display->AddHistoryMessages({}));
  EXPECT_TRUE(page->scripts.empty());
  EXPECT_TRUE(display->AddHistoryMessages({Text(L"m2", MessageState::kSuccess)}));
  ASSERT_EQ(page->scripts.size(), 1u);
  Json::Value history = Argument(page->scripts[0], "historyMessage");
  ASSERT_TRUE(history.isArray());
  EXPECT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["msgid"].asString(), "m2");

  // A card change: only flagged fields go, "cardid" from part 0.
  CSessionMessage change;
  change.marks.local_id = L"msg-7-0";
  // Parts are found by position and the last field says whether the part changed. All twelve carry
  // the text "t" but are flagged "false", so a display that ignored the flag would send extra
  // keys.
  for (int i = 0; i < 12; ++i) change.parts.push_back(CSessionMessagePart{7, i == 0 ? L"card-1" : L"", L"t", L"false"});
  page->scripts.clear();
  EXPECT_TRUE(display->ModifyCardInfo(change));
  Json::Value card = Argument(page->scripts.at(0), "modifyCardInfo");
  EXPECT_EQ(Keys(card), (std::vector<std::string>{"cardid", "msgid"}));
  EXPECT_EQ(card["cardid"].asString(), "card-1");
  EXPECT_EQ(card["msgid"].asString(), "msg-7-0");
  // Position 2 is the one sent as "describe". It is now the only flagged part, so just one key is
  // added to the two identifiers.
  change.parts[2] = CSessionMessagePart{7, L"", L"新的描述", L"true"};
  // A list shorter than twelve must work too: positions that are not there count as unchanged.
  change.parts.resize(5);
  EXPECT_TRUE(display->ModifyCardInfo(change));
  card = Argument(page->scripts.at(1), "modifyCardInfo");
  EXPECT_EQ(Keys(card), (std::vector<std::string>{"cardid", "describe", "msgid"}));
  EXPECT_EQ(card["describe"].asString(), "新的描述");

  // A message goes as one styled object.
  page->scripts.clear();
  EXPECT_TRUE(display->AddMessage(Text(L"m3", MessageState::kSending, true)));
  std::wstring styled;
  // The expected text is built with the display's own functions, so this checks the wrapping and
  // that the message is sent whole. What the keys hold is checked in the next test.
  ASSERT_TRUE(CIMDisplayUI::JsonToText(CIMDisplayUI::MessagesToJson(*Text(L"m3", MessageState::kSending, true)), styled));
  EXPECT_EQ(page->scripts.at(0), "sendMessage(" + platform::WideToUtf8(styled) + ");");
  EXPECT_FALSE(display->AddMessage(nullptr));
  // A bare base object is of no kind that can be shown and is refused just like null.
  EXPECT_FALSE(display->AddMessage(std::make_shared<CMessageBase>()));
}

TEST(DisplayMessageObjects, EachKindHasThePagesKeysAndStateTexts) {
  struct Case {
    const char* what;
    std::shared_ptr<CMessageBase> message;
    const char* msgtype;
    const char* msgstate;  // null: no "msgstate"
    bool content;
  };
  auto notice = [](MessageState s) {
    auto n = std::make_shared<CBlackBoardMessage>();
    n->message_id = L"n1";
    n->state = s;
    n->title = L"公告";
    return n;
  };
  // A system message has no sender for the page. The name and the own_message flag are set here to
  // prove that they are ignored: the object below has an empty name and "other" as its side.
  auto system = std::make_shared<CSystemMessage>();
  system->message_id = L"s1";
  system->sender_name = L"ignored";
  system->own_message = true;
  system->content = L"a joined";
  auto card = std::make_shared<CBrifMessage>();
  card->message_id = L"c1";
  card->own_message = true;
  card->card_id = L"card";
  // The arrays count from 0 and the page's keys from 1, so index 1 comes out as "btn2" and "cmd2".
  card->buttons[1] = L"打开";
  card->commands[1] = L"openfile?/x/a.txt";
  // The kinds do not share one table of state texts: a text message reports "info" and "cancel"
  // where a notice gives an empty string for the same states. System messages and cards have no
  // state key at all.
  const Case cases[] = {
      {"text sending", Text(L"m", MessageState::kSending), "1", "sending", true},
      {"text failed", Text(L"m", MessageState::kFailed), "1", "failed", true},
      {"text info", Text(L"m", MessageState::kInformational), "1", "info", true},
      {"text cancel", Text(L"m", MessageState::kCancelled), "1", "cancel", true},
      {"text none", Text(L"m", MessageState::kNone), "1", "", true},
      {"notice success", notice(MessageState::kSuccess), "5", "success", true},
      {"notice info", notice(MessageState::kInformational), "5", "", true},
      {"notice cancel", notice(MessageState::kCancelled), "5", "", true},
      {"system", system, "4", nullptr, true},
      {"card", card, "3", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json::Value o = CIMDisplayUI::MessagesToJson(*c.message);
    EXPECT_EQ(o["msgtype"].asString(), c.msgtype);
    // Asks for the key itself, because reading a missing member of a const jsoncpp value yields
    // null, and null as a string is "", the same as an empty state.
    EXPECT_EQ(o.isMember("msgstate"), c.msgstate != nullptr);
    if (c.msgstate) {
      EXPECT_EQ(o["msgstate"].asString(), c.msgstate);
    }
    EXPECT_EQ(o.isMember("content"), c.content);
    // Every value is sent as a string, numbers such as the message type included.
    for (const auto& key : o.getMemberNames()) EXPECT_TRUE(o[key].isString()) << key;
  }
  const Json::Value s = CIMDisplayUI::MessagesToJson(*system);
  EXPECT_EQ(s["msgid"].asString(), "");
  EXPECT_EQ(s["name"].asString(), "");
  EXPECT_EQ(s["avatar"].asString(), "");
  EXPECT_EQ(s["mtype"].asString(), "other");
  const Json::Value k = CIMDisplayUI::MessagesToJson(*card);
  EXPECT_EQ(k["mtype"].asString(), "me");
  EXPECT_EQ(k["btn2"].asString(), "打开");
  EXPECT_EQ(k["cmd2"].asString(), "openfile?/x/a.txt");
  // A card has a fixed set of keys, whether its fields are filled or not. Adding a key for the
  // page means changing this count.
  EXPECT_EQ(k.getMemberNames().size(), 18u);
  const Json::Value t = CIMDisplayUI::MessagesToJson(*Text(L"m", MessageState::kSuccess, true));
  EXPECT_EQ(t["name"].asString(), "<b>x</b>");
  EXPECT_EQ(t["mtype"].asString(), "me");
  EXPECT_EQ(t["avatar"].asString(), "/h/a.png");
}

TEST_F(DisplayTest, TheStartAddressIsTheCanonicalPageFileAndTheFirstLoadInitialisesOnce) {
  // The page lies in "module", beside the resource folder "skin" and not below it. The folder name
  // holds a space and non-ASCII letters, so an address that was not escaped would differ.
  const fs::path install = skin / "安装 目录";
  fs::create_directories(install / "skin");
  pui::SetResourcePath((install / "skin").string() + "/");
  ASSERT_NO_FATAL_FAILURE(OpenDisplay());
  const std::string want = PathToFileUriUtf8((install / "module" / "module-display.html").string());
  ASSERT_EQ(page->loads.size(), 1u);
  EXPECT_EQ(page->loads[0], want);
  // The way from "skin" up to its parent must be resolved and not left in the address as
  // "skin/..". This also requires that the fixture's own folder path does not contain the word.
  EXPECT_EQ(page->loads[0].find("skin"), std::string::npos);
  EXPECT_NE(page->loads[0].find("%20"), std::string::npos);

  page->shows.clear();
  page->InjectLoadEnd("about:blank");
  page->InjectLoadEnd("module-display.html");  // at the first character: not the page
  EXPECT_FALSE(display->IsPageReady());
  page->InjectLoadEnd(want);
  page->InjectLoadEnd(want);
  EXPECT_EQ(Types(), (std::vector<std::string>{"im_display_init"}));
  EXPECT_TRUE(display->IsPageReady());
  // The four load ends together cause two calls, a hide and then a show. Loading the page a second
  // time adds neither a call nor another init notification.
  EXPECT_EQ(page->shows, (std::vector<bool>{false, true}));
}

TEST_F(DisplayTest, ActionLinksFollowTheStrictGrammar) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay());
  display->SetUserData("before");
  struct Case {
    // The argument starts after the first "?" and later ones belong to it, so
    // "opennotify?cid=5?content=a?b" gives "cid=5?content=a?b". Escapes are decoded once:
    // "%2541%23" becomes "%41#", not "A#". An address that is escaped as a whole is recognised
    // too.
    const char* address;
    const char* notification;  // "" for nothing
    // 1 marks a repeated transfer. It is all that tells redownload from download, as both send
    // "dis_download_click".
    intptr_t lparam;
    // The user data after the link, which depends on the rows before it. A link that is not
    // reported leaves the old value, and so does "history", which is reported but has no argument.
    // Moving or removing a row can therefore change what later rows must expect.
    const char* user_data;
  };
  const Case cases[] = {
      {"orvim://orvim/:openfile?%2Fx%2Fa.txt", "dis_open_file_click", 0, "/x/a.txt"},
      {"orvim://orvim/:playvoice?x", "", 0, "/x/a.txt"},
      {"orvim://orvim/:opennotify?cid=5?content=a?b", "dis_open_notice_click", 0, "cid=5?content=a?b"},
      {"orvim://orvim/:history?", "dis_history_click", 0, "cid=5?content=a?b"},
      {"orvim://orvim/:openurl?http://x/orvim/:openfile?y", "dis_url_link_click", 0, "http://x/orvim/:openfile?y"},
      {"orvim://orvim/:openimage?%2Fx%2Fa%2541%23b.png", "dis_image_dbclick", 0, "/x/a%41#b.png"},
      {"orvim://orvim/:reupload?f1", "dis_upload_click", 1, "f1"},
      {"orvim://orvim/:redownload?f2", "dis_download_click", 1, "f2"},
      {"orvim://orvim/:download?f3", "dis_download_click", 0, "f3"},
      {"orvim://orvim/:openfolder?%2Fx", "dis_open_folder_click", 0, "/x"},
      {"orvim://orvim/:cancle_transfer?f4", "dis_cancle_transfer_click", 0, "f4"},
      {"orvim://orvim/:resendmsg?msg-1-2", "dis_resend_msg_click", 0, "msg-1-2"},
      {"orvim%3A%2F%2Forvim%2F%3Aopennotify%3Fcid%3D9", "dis_open_notice_click", 0, "cid=9"},
      // Not action links: a marker inside a web address, unknown or missing
      // commands, a missing "?", another scheme.
      {"http://x/orvim://orvim/:openfile?y", "", 0, "cid=9"},
      {"orvim://orvim/:unknown?x", "", 0, "cid=9"},
      {"orvim://orvim/:?x", "", 0, "cid=9"},
      {"orvim://orvim/:openfile", "", 0, "cid=9"},
      {"orvim://orvim/", "", 0, "cid=9"},
      {"", "", 0, "cid=9"},
      {"%", "", 0, "cid=9"},
      {"file:///x/a.png", "", 0, "cid=9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    seen.clear();
    page->InjectPopup(c.address);
    if (*c.notification) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].type, c.notification);
      EXPECT_EQ(seen[0].lparam, c.lparam);
      EXPECT_EQ(seen[0].wparam, 0u);
    } else {
      EXPECT_TRUE(seen.empty());
    }
    EXPECT_EQ(display->GetUserData(), c.user_data);
  }
}

TEST_F(DisplayTest, ADropReportNeedsADragAndUsesItUp) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay());
  // No drag has entered yet, so there is no list to report and the address alone does nothing.
  page->InjectPopup("cef3://event/:dragdrop");
  EXPECT_TRUE(seen.empty());
  const fs::path a = skin / "a", d = skin / "d";
  // Both paths must really exist, one as a file and one as a folder, for is_folder to be told from
  // the disk.
  std::ofstream(a) << "x";
  fs::create_directories(d);
  page->InjectDragEnter({a.string(), d.string()});
  // The word may stand anywhere after the prefix, not only right behind it.
  page->InjectPopup("cef3://event/:x-dragdrop");
  ASSERT_EQ(Types(), (std::vector<std::string>{"dis_drag_drop"}));
  ASSERT_EQ(seen[0].drops.size(), 2u);
  EXPECT_EQ(seen[0].drops[0].path, platform::Utf8ToWide(a.string()));
  EXPECT_FALSE(seen[0].drops[0].is_folder);
  EXPECT_EQ(seen[0].drops[1].path, platform::Utf8ToWide(d.string()));
  EXPECT_TRUE(seen[0].drops[1].is_folder);
  // The first report used up the list, so a second one without a new drag sends nothing.
  page->InjectPopup("cef3://event/:dragdrop");
  EXPECT_EQ(seen.size(), 1u);
  // "dragdrop" before the prefix's end is no drop report, and no action link.
  page->InjectDragEnter({a.string()});
  page->InjectPopup("cef3://dragdrop");
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(DisplayTest, KeysAreTakenFromThePageButCtrlAloneAndCtrlCCopies) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay());
  // The result tells whether the display took the key; false leaves it to the page.
  EXPECT_FALSE(page->InjectKeyDown(pui::VK_CONTROL, pui::kModControl));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(page->InjectKeyDown('A', pui::kModControl, 'a'));
  EXPECT_TRUE(page->InjectKeyDown(pui::VK_RETURN, 0, '\r'));
  ASSERT_EQ(Types(), (std::vector<std::string>{"im_display_keydown", "im_display_keydown"}));
  EXPECT_EQ(seen[0].wparam, static_cast<uintptr_t>('A'));
  EXPECT_EQ(seen[1].wparam, pui::VK_RETURN);

  // A key that types a character is followed by that character; with Ctrl or
  // Alt, or a control character, it is not.
  seen.clear();
  EXPECT_TRUE(page->InjectKeyDown('K', 0, 'k'));
  EXPECT_TRUE(page->InjectKeyDown('K', pui::kModAlt, 'k'));
  EXPECT_TRUE(page->InjectKeyDown(pui::VK_BACK, 0, 8));
  // The character is a Unicode value and is passed on whole, not cut to a byte, and it need not
  // match the key code.
  EXPECT_TRUE(page->InjectKeyDown('Z', 0, 0x4E2D));
  ASSERT_EQ(Types(), (std::vector<std::string>{"im_display_keydown", "im_display_char", "im_display_keydown",
                                               "im_display_keydown", "im_display_keydown", "im_display_char"}));
  EXPECT_EQ(seen[1].wparam, static_cast<uintptr_t>('k'));
  EXPECT_EQ(seen[5].wparam, static_cast<uintptr_t>(0x4E2D));

  seen.clear();
  page->selection_text = "a b";
  // The picture has an escaped address in src and a plain path in raw. The clipboard item below
  // must be the path.
  page->selection_html = "a<img src=\"file:///x/a%20b.png\" raw=\"/x/a b.png\">b";
  EXPECT_TRUE(page->InjectKeyDown('C', pui::kModControl));
  // Ctrl+C makes the display ask the page for its selection once, and the window gets no
  // notification of the key.
  EXPECT_EQ(page->copy_selection_count, 1);
  EXPECT_TRUE(seen.empty());
  auto c = pui::OpenClipboard();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetText().value_or(L""), L"a b");
  CHtmlFormater back;
  ASSERT_TRUE(back.ParseUtf8(c->GetBytes(pui::RegisterFormat(kHtmlClipboardFormat)).value_or("")));
  std::vector<ContentItem> items;
  ASSERT_TRUE(back.GetItems(items));
  // Only the first two items are fixed here; the text after the picture may add more.
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0], (ContentItem{ContentItem::kText, L"a"}));
  EXPECT_EQ(items[1], (ContentItem{ContentItem::kImage, L"/x/a b.png"}));
}

TEST_F(DisplayTest, ACopiedPictureIsHtmlOfItsFileAndTimer301RewritesWhatThePageCopied) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay());
  webview::PageCopy copy;
  copy.from_menu = true;
  copy.context.source = "file:///x/a%20b.png";
  page->InjectCopy(copy);
  const std::string html = HtmlOnClipboard();
  CHtmlFormater back;
  ASSERT_TRUE(back.ParseUtf8(html));
  std::wstring fragment;
  ASSERT_TRUE(back.GetFragment(fragment));
  EXPECT_NE(fragment.find(L"<IMG src=\"file:///x/a%20b.png\" >"), std::wstring::npos);
  std::vector<ContentItem> items;
  back.GetItems(items);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0], (ContentItem{ContentItem::kImage, L"/x/a b.png"}));
  // Timer 301 runs once, 500 ms after the copy, over what the clipboard holds then.
  const std::string page_html = FragmentClipboardHtml(L"a<img raw=\"/x/a b.png\">");
  {
    auto c = pui::OpenClipboard();
    ASSERT_TRUE(c);
    c->SetBytes(pui::RegisterFormat(kHtmlClipboardFormat), page_html);
  }
  // The clock moves only when the test says so, which makes the limit exact: nothing has changed
  // after 499 ms, and one more millisecond sets the timer off.
  pui::AdvanceClock(499);
  pui::Settle(ScaledMs(2000));
  EXPECT_EQ(HtmlOnClipboard(), page_html);
  pui::AdvanceClock(1);
  pui::Settle(ScaledMs(2000));
  EXPECT_NE(HtmlOnClipboard(), page_html);
  back = CHtmlFormater();
  ASSERT_TRUE(back.ParseUtf8(HtmlOnClipboard()));
  back.GetItems(items);
  EXPECT_EQ(Content(items), (std::vector<ContentItem>{{ContentItem::kText, L"a"}, {ContentItem::kImage, L"/x/a b.png"}}));

  // An openimage link gives its decoded argument.
  copy.context.source.clear();
  copy.context.link = "orvim://orvim/:openimage?%2Fx%2Fc%2523.png";
  page->InjectCopy(copy);
  back = CHtmlFormater();
  ASSERT_TRUE(back.ParseUtf8(HtmlOnClipboard()));
  back.GetItems(items);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0], (ContentItem{ContentItem::kImage, L"/x/c%23.png"}));

  // A web address adds nothing of its own; the timer turns the page's
  // selection (text, a line break, a picture by its raw file) into items.
  copy.context.link = "orvim://orvim/:openurl?http://x/";
  copy.selection_text = "ab";
  // Covers the walk's rules in one string: entities are decoded in text and in raw, a br becomes a
  // line break item, raw wins over src, and the line end in the source before "b" is dropped.
  copy.selection_html = "<span>a&amp;\xC2\xA0</span><br><IMG src=\"file:///t.png\" raw=\"/x/full &amp; b.png\">\r\nb";
  page->InjectCopy(copy);
  pui::AdvanceClock(500);
  pui::Settle(ScaledMs(2000));
  back = CHtmlFormater();
  ASSERT_TRUE(back.ParseUtf8(HtmlOnClipboard()));
  back.GetItems(items);
  const std::vector<ContentItem> want{{ContentItem::kText, L"a& "},
                                      {ContentItem::kText, L"\r\n"},
                                      {ContentItem::kImage, L"/x/full & b.png"},
                                      {ContentItem::kText, L"b"}};
  EXPECT_EQ(*PageClipboardItems(RawClipboardHtml(copy.selection_html)), want);
  // A paste reads the rewritten line break as the input box's "\r".
  std::vector<ContentItem> pasted = want;
  pasted[1].text = L"\r";
  EXPECT_EQ(Content(items), pasted);

  // Selected text copied through the menu goes beside as Unicode text.
  copy = webview::PageCopy();
  copy.from_menu = true;
  copy.context.selection = true;
  copy.selection_text = "选中的字";
  page->InjectCopy(copy);
  auto c = pui::OpenClipboard();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetText().value_or(L""), L"选中的字");
}

TEST(DisplayClipboardRewrite, OffsetsFromTheClipboardAreChecked) {
  const std::string good = FragmentClipboardHtml(L"x<br>y");
  // A well-formed header must be accepted first; otherwise the refusals below would also hold for
  // a function that refuses everything.
  ASSERT_TRUE(PageClipboardItems(good));
  // In order: offsets past the data, an end before its start, no end, a negative number, a letter
  // after the digits, a number too large for 64 bits, the two lines swapped, and no header at all.
  // Each must be refused by reading and by rewriting alike.
  const char* bad[] = {
      "StartFragment:999999\r\nEndFragment:1000000\r\n",
      "StartFragment:40\r\nEndFragment:20\r\n",
      "StartFragment:0\r\n",
      "StartFragment:-1\r\nEndFragment:5\r\n",
      "StartFragment:1x\r\nEndFragment:5\r\n",
      "StartFragment:99999999999999999999\r\nEndFragment:5\r\n",
      "EndFragment:5\r\nStartFragment:0\r\n",
      "",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(PageClipboardItems(text));
    EXPECT_FALSE(RewritePageClipboardHtml(text));
  }
  // An unclosed tag ends the walk; an IMG without raw adds nothing.
  auto items = PageClipboardItems(RawClipboardHtml("a<img src=\"x\">b<br"));
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<ContentItem>{{ContentItem::kText, L"a"}, {ContentItem::kText, L"b"}}));
}

TEST_F(DisplayTest, Timer301WithOffsetsBeyondTheDataLeavesTheClipboard) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay());
  // The numbers are well formed and in order, but the whole text is only 57 bytes long, so both
  // offsets point past its end.
  const std::string broken = "Version:0.9\r\nStartFragment:500\r\nEndFragment:600\r\n<b>x</b>";
  {
    auto c = pui::OpenClipboard();
    ASSERT_TRUE(c);
    c->SetBytes(pui::RegisterFormat(kHtmlClipboardFormat), broken);
  }
  // Called directly, with no copy or clock involved, so the unchanged bytes below are the result
  // of this one call.
  display->FixClipboardHtml();
  EXPECT_EQ(HtmlOnClipboard(), broken);
}

TEST_F(DisplayTest, EventsFromAnotherThreadReachTheDisplayOnTheUiThread) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay());
  const std::thread::id ui = std::this_thread::get_id();
  std::thread::id at;
  window->on_notify = [&](pui::Notify& n) {
    if (n.sender != display) return;
    at = std::this_thread::get_id();
    Seen s;
    s.type = n.type;
    seen.push_back(s);
  };
  std::thread other([&] { page->InjectPopup("orvim://orvim/:openfile?a"); });
  // The thread has ended before seen is read, so the list being empty proves that the event was
  // queued and not delivered from there. Only settling the queue on this thread brings it out.
  other.join();
  EXPECT_TRUE(seen.empty());
  pui::Settle(ScaledMs(2000));
  ASSERT_EQ(Types(), (std::vector<std::string>{"dis_open_file_click"}));
  EXPECT_EQ(at, ui);
}

TEST(CefBrowserUIAlone, ScriptsAndFocusBeforeThePageViewAreDropped) {
  CefBrowserUI browser;
  // There is no window and so no page view behind this object. Each call must return without
  // touching one, and the view must still be null afterwards.
  browser.ExecuteJavaScript(L"sendMessage({});");
  browser.SetFocus();
  browser.MoveTo(pui::Rect{0, 0, 10, 10});
  EXPECT_EQ(browser.HostedView(), nullptr);
  EXPECT_EQ(browser.GetStartupURL(), L"about:blank");
}

TEST(PageLoadErrors, ACancelledLoadShowsNothingAndOthersAnEscapedPage) {
  EXPECT_FALSE(webview::LoadErrorPage("file:///x", "stopped", -3, true));
  // The address and the error text both hold markup characters, so the escaping of each is
  // checked. The code is printed in brackets at the end.
  const auto page = webview::LoadErrorPage("file:///x/<b>\"a\"", "not found & gone", 404, false);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, "<html><body bgcolor=\"white\"><h2>Failed to load URL file:///x/&lt;b&gt;&quot;a&quot; with "
                   "error not found &amp; gone (404).</h2></body></html>");
}

}  // namespace
