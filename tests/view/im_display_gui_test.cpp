// The chat display in a real WebKit view under Xvfb, with our page from the
// build tree and no network: one window, one page for the whole table (each
// page view starts WebKit's processes). Input is real (XTest), files are
// dragged from a second X client, the page is read through scripts, and no
// helper process outlives the test.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/webview/webkit_page_host.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/platform/ui/gtk_peer_process.h"
#include "tests/support/screenshot_check.h"
#include "view/display_clipboard.h"
#include "view/im_display_ui.h"
#include "tests/view/im_display_window.h"
#include "common/file_uri.h"

// Last: Xlib's macros would meet gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
namespace webview = platform::ui::webview;
namespace fs = std::filesystem;
using orv::testing::DisplayWindow;
using pui::testing::ScaledMs;
const auto Parse = orv::testing::ParseJson;

struct Seen {
  std::string type;
  uintptr_t wparam = 0;
  std::string user_data;
};

struct DisplayGuiTest : pui::testing::GtkFixture {
  fs::path install;
  std::unique_ptr<DisplayWindow> window;
  CIMDisplayUI* im = nullptr;
  std::vector<Seen> seen;
  std::vector<std::vector<DropFileEntry>> drops;  // the lists of "dis_drag_drop"
  Display* x = nullptr;

  void SetUp() override {
    GtkFixture::SetUp();
    webview::webkit::Register();
    ASSERT_TRUE(CefBrowserUI::Initialize());
    // An install folder whose name needs escaping in a file address.
    install = fs::path(display_folder()) / "安装 目录";
    fs::create_directories(install / "skin");
    fs::copy(std::string(ORV_BINARY_DIR) + "/module", install / "module",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    pui::SetResourcePath((install / "skin").string() + "/");
    x = XOpenDisplay(this->display->display().c_str());
    ASSERT_NE(x, nullptr);
  }
  void TearDown() override {
    if (window) window->DestroyWindow();
    window.reset();
    // The last view takes WebKit's processes with it.
    EXPECT_TRUE(WaitFor([] { return webview::CurrentPageHost()->LiveViews() == 0; }, 10000));
    EXPECT_TRUE(WaitFor([] { return webview::webkit::HelperProcessCount() == 0; }, 30000))
        << webview::webkit::HelperProcessCount() << " helper processes left";
    if (x) XCloseDisplay(x);
    GtkFixture::TearDown();
  }
  std::string display_folder() const { return this->display->folder(); }

  void OpenDisplay() {
    std::ofstream(install / "skin" / "Display.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Window size=\"600,480\">"
           "<VerticalLayout><HorizontalLayout height=\"40\" bkcolor=\"#FF336699\"/>"
           "<IMDisplay name=\"im_msg_display\"/></VerticalLayout></Window>";
    window = std::make_unique<DisplayWindow>("Display.xml", &log);
    window->on_notify = [this](pui::Notify& n) {
      if (im && n.sender == im) seen.push_back(Seen{n.type, n.wparam, im->GetUserData()});
      if (im && n.sender == im && n.type == "dis_drag_drop" && n.lparam)
        drops.push_back(*reinterpret_cast<const DropFileList*>(n.lparam));
    };
    ASSERT_NE(window->Create(0, "TestView", pui::WindowStyle::kPopup, pui::Rect{50, 50, 50, 50}), 0u);
    im = static_cast<CIMDisplayUI*>(window->GetPaintManager().FindControl("im_msg_display"));
    ASSERT_NE(im, nullptr);
    window->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(window->GetHWND())); }, 30000));
  }
  size_t Count(const std::string& type) const {
    size_t n = 0;
    for (const auto& s : seen) n += s.type == type;
    return n;
  }
  const Seen* Last(const std::string& type) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->type == type) return &*it;
    return nullptr;
  }
  // The script's value as JSON, read back from the page.
  Json::Value Eval(const std::string& script) {
    bool done = false;
    std::string json;
    im->GetBrowser()->HostedView()->Evaluate(script, [&](const std::string& j) {
      json = j;
      done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done; }, 20000)) << script;
    return json.empty() ? Json::Value() : Parse(json);
  }
  // Screen point of the centre of the first element the selector finds.
  bool CentreOf(const std::string& selector, int* sx, int* sy) {
    const Json::Value r = Eval("(function(){var e=document.querySelector('" + selector +
                               "');if(!e)return null;e.scrollIntoView({block:'center'});var r=e.getBoundingClientRect();"
                               "return {x:Math.round(r.left+r.width/2),y:Math.round(r.top+r.height/2)};})()");
    if (!r.isObject()) return false;
    const pui::Rect win = XRect(*window);
    *sx = win.left + im->GetPos().left + r["x"].asInt();
    *sy = win.top + im->GetPos().top + r["y"].asInt();
    return true;
  }
  void CtrlKey(const char* name) { Key(name, true); }
  void Key(const char* name, bool ctrl_held = false) {
    const KeyCode ctrl = XKeysymToKeycode(x, XStringToKeysym("Control_L"));
    const KeyCode key = XKeysymToKeycode(x, XStringToKeysym(name));
    if (ctrl_held) XTestFakeKeyEvent(x, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(x, key, True, CurrentTime);
    XTestFakeKeyEvent(x, key, False, CurrentTime);
    if (ctrl_held) XTestFakeKeyEvent(x, ctrl, False, CurrentTime);
    XSync(x, False);
  }
  // Lets the page's events arrive after an action (what did not come by then never does).
  void Drain(int ms = 1500) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(ms));
    WaitFor([&] { return std::chrono::steady_clock::now() >= until; }, ms * 2);
  }
};

std::shared_ptr<CTextMessage> TextMessage(const std::wstring& id, const std::wstring& sender) {
  auto m = std::make_shared<CTextMessage>();
  m->message_id = id;
  m->sender_name = sender;
  m->state = MessageState::kSuccess;
  return m;
}

void WritePng(const fs::path& path) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 60, 40);
  gdk_pixbuf_fill(p, 0xd02020ff);
  ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(p);
}

TEST_F(DisplayGuiTest, OurPageShowsTheMessagesAndReportsWhatTheUserDoes) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay());
  ASSERT_TRUE(WaitFor([&] { return Count(DUI_MSGTYPE_IMDISPLAY_INITE) > 0; }, 60000)) << "the page never loaded";
  Drain(500);
  EXPECT_EQ(Count(DUI_MSGTYPE_IMDISPLAY_INITE), 1u);
  EXPECT_GT(webview::webkit::HelperProcessCount(), 0u);  // what the end of the test must see go

  // ---- every kind through sendMessage; names are text, content is HTML
  const fs::path picture = fs::path(display_folder()) / "a b.png";
  WritePng(picture);
  auto text = TextMessage(L"m1", L"<b>x</b>");
  text->AppendText(L"see http://example.invalid/a ok");
  auto pic = TextMessage(L"m2", L"y");
  pic->own_message = true;
  pic->AppendImage(platform::Utf8ToWide(picture.string()), platform::Utf8ToWide(picture.string()), L"img-1");
  auto card = std::make_shared<CBrifMessage>();
  card->message_id = L"c1";
  card->card_id = L"card-1";
  card->title = L"a b.txt";
  card->buttons[0] = L"打开";
  card->commands[0] = L"openfile?/x/a b.txt";
  auto system = std::make_shared<CSystemMessage>();
  system->content = L"张三 joined";
  auto notice = std::make_shared<CBlackBoardMessage>();
  notice->message_id = L"n1";
  notice->title = L"公告";
  notice->content = L"summary";
  notice->link_title = L"more_desc";
  notice->link_url = L"opennotify%3Fcid%3D5%3Fcontent%3Da";
  for (DisplayMessagePtr m : std::vector<DisplayMessagePtr>{text, pic, card, system, notice})
    ASSERT_TRUE(im->AddMessage(m));
  Json::Value dom = Eval(
      "Array.from(document.querySelectorAll('#messages > .msg')).map(function(e){var n=e.querySelector('.name');"
      "return {id:e.getAttribute('data-msgid'),type:e.getAttribute('data-msgtype'),name:n?n.textContent:'',"
      "bold:e.querySelectorAll('.name b').length,links:e.querySelectorAll('a.url_link').length};})");
  ASSERT_TRUE(dom.isArray()) << dom.toStyledString();
  ASSERT_EQ(dom.size(), 5u) << dom.toStyledString();
  EXPECT_EQ(dom[0]["id"].asString(), "m1");
  EXPECT_EQ(dom[0]["name"].asString(), "<b>x</b>");
  EXPECT_EQ(dom[0]["bold"].asInt(), 0);
  EXPECT_EQ(dom[0]["links"].asInt(), 1);
  EXPECT_EQ(dom[2]["type"].asString(), "3");
  EXPECT_EQ(dom[3]["type"].asString(), "4");
  EXPECT_EQ(dom[4]["type"].asString(), "5");
  // The same msgid again replaces its element.
  ASSERT_TRUE(im->AddMessage(text));
  EXPECT_EQ(Eval("document.querySelectorAll('[data-msgid=\"m1\"]').length").asInt(), 1);

  // ---- the page shows ink inside the display's rectangle, once WebKit has
  // drawn the changed page (in its own time: the page's elements are there
  // before the frame that shows them)
  {
    std::string shot;
    int ink = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(20000));
    for (;;) {
      shot = Shot(*window, "im_display_messages");
      orv::testing::ScreenshotCheck check(shot);
      ASSERT_TRUE(check.loaded());
      ink = check.InkCount(im->GetPos(), 0xF7F9FB);
      if (ink > 200 || std::chrono::steady_clock::now() >= until) break;
      Drain(100);
    }
    EXPECT_GT(ink, 200) << shot;
  }

  // ---- the other page functions act on the page
  ASSERT_TRUE(im->UpdateMsgState(L"m2", 2));
  EXPECT_EQ(Eval("document.querySelector('[data-msgid=\"m2\"] .state').getAttribute('data-state')").asString(), "failed");
  ASSERT_TRUE(im->UpdateImage(L"img-1", L"file:///x/new.png", L"/x/full.png"));
  EXPECT_EQ(Eval("document.querySelector('img[img-id=\"img-1\"]').getAttribute('raw')").asString(), "/x/full.png");
  ASSERT_TRUE(im->ModifyCardInfo([] {
    CSessionMessage c;
    c.marks.local_id = L"c1";
    for (int i = 0; i < 12; ++i) c.parts.push_back(CSessionMessagePart{7, i ? L"" : L"card-1", L"", L"false"});
    c.parts[0] = CSessionMessagePart{7, L"card-1", L"b.txt", L"true"};
    return c;
  }()));
  EXPECT_EQ(Eval("document.querySelector('[data-msgid=\"c1\"] .title').textContent").asString(), "b.txt");
  ASSERT_TRUE(im->AddHistoryMessages({TextMessage(L"h1", L"a"), TextMessage(L"h2", L"b")}));
  Json::Value order = Eval("Array.from(document.querySelectorAll('#messages > .msg')).slice(0,3).map(function(e){return e.getAttribute('data-msgid');})");
  EXPECT_EQ(order.toStyledString(), Parse("[\"h1\",\"h2\",\"m2\"]").toStyledString());
  ASSERT_TRUE(im->RemoveMessage(L"h2"));
  EXPECT_EQ(Eval("document.querySelectorAll('[data-msgid=\"h2\"]').length").asInt(), 0);
  ASSERT_TRUE(im->ShowHistoryButton(true));
  EXPECT_EQ(Eval("document.getElementById('his-btn').classList.contains('hidden')").asBool(), false);

  // ---- clicks: a linked address once, a card button, the history button
  int sx = 0, sy = 0;
  ASSERT_TRUE(CentreOf("a.url_link", &sx, &sy));
  seen.clear();
  input->Click(sx, sy);
  ASSERT_TRUE(WaitFor([&] { return Count("dis_url_link_click") > 0; }, 20000));
  Drain();
  EXPECT_EQ(Count("dis_url_link_click"), 1u);
  EXPECT_EQ(Last("dis_url_link_click")->user_data, "http://example.invalid/a");
  ASSERT_TRUE(CentreOf("[data-msgid=\"c1\"] .btn1", &sx, &sy));
  input->Click(sx, sy);
  ASSERT_TRUE(WaitFor([&] { return Count("dis_open_file_click") > 0; }, 20000));
  EXPECT_EQ(Last("dis_open_file_click")->user_data, "/x/a b.txt");
  ASSERT_TRUE(CentreOf("#his-btn", &sx, &sy));
  input->Click(sx, sy);
  ASSERT_TRUE(WaitFor([&] { return Count("dis_history_click") > 0; }, 20000));
  // A double click on the picture asks to open its file.
  ASSERT_TRUE(CentreOf("img[img-id=\"img-1\"]", &sx, &sy));
  input->DoubleClick(sx, sy);
  ASSERT_TRUE(WaitFor([&] { return Count("dis_image_dbclick") > 0; }, 20000));
  EXPECT_EQ(Last("dis_image_dbclick")->user_data, "/x/full.png");

  // ---- the context menu: none on empty space, one "复制" on a link
  webview::PageView* view = im->GetBrowser()->HostedView();
  const auto before = webview::webkit::LastContextMenu(view);
  const pui::Rect win = XRect(*window);
  input->Click(win.left + im->GetPos().right - 30, win.top + im->GetPos().bottom - 10, 3);
  ASSERT_TRUE(WaitFor([&] { return webview::webkit::LastContextMenu(view).refused > before.refused; }, 20000));
  ASSERT_TRUE(CentreOf("a.url_link", &sx, &sy));
  input->Click(sx, sy, 3);
  ASSERT_TRUE(WaitFor([&] { return webview::webkit::LastContextMenu(view).shown > before.shown; }, 20000));
  EXPECT_EQ(webview::webkit::LastContextMenu(view).labels, (std::vector<std::string>{"复制"}));
  input->Key("Escape");
  Drain(500);

  // ---- copying the picture through the menu puts its file on the clipboard
  im->UpdateImage(L"img-1", platform::Utf8ToWide(PathToFileUriUtf8(picture.string())),
                       platform::Utf8ToWide(picture.string()));
  ASSERT_TRUE(CentreOf("img[img-id=\"img-1\"]", &sx, &sy));
  if (auto c = pui::OpenClipboard()) c->Empty();
  const int shown = webview::webkit::LastContextMenu(view).shown;
  input->Click(sx, sy, 3);
  ASSERT_TRUE(WaitFor([&] { return webview::webkit::LastContextMenu(view).shown > shown; }, 20000));
  Drain(500);
  input->Key("Down");
  input->Key("Return");
  std::vector<ContentItem> items;
  ASSERT_TRUE(WaitFor([&] {
    auto c = pui::OpenClipboard();
    auto html = c ? c->GetBytes(pui::RegisterFormat(kHtmlClipboardFormat)) : std::nullopt;
    CHtmlFormater f;
    return html && f.ParseUtf8(*html) && f.GetItems(items) && !items.empty();
  }, 20000));
  EXPECT_EQ(items[0], (ContentItem{ContentItem::kImage, platform::Utf8ToWide(picture.string())}));

  // ---- keys: Ctrl+A goes to the display, Ctrl+C copies the selection
  // A click on empty space gives the page the keyboard, as a user's would.
  input->Click(win.left + im->GetPos().right - 30, win.top + im->GetPos().bottom - 10);
  im->SetFocus();
  Drain(500);
  seen.clear();
  CtrlKey("a");
  ASSERT_TRUE(WaitFor([&] { return Count("im_display_keydown") > 0; }, 20000));
  EXPECT_EQ(Last("im_display_keydown")->wparam, static_cast<uintptr_t>('A'));
  view->SelectAll();
  if (auto c = pui::OpenClipboard()) c->Empty();
  CtrlKey("c");
  std::optional<std::wstring> copied;
  ASSERT_TRUE(WaitFor([&] {
    auto c = pui::OpenClipboard();
    copied = c ? c->GetText() : std::nullopt;
    return copied && !copied->empty();
  }, 20000));
  EXPECT_NE(copied->find(L"张三 joined"), std::wstring::npos);
  EXPECT_EQ(Count("im_display_keydown"), 1u);  // Ctrl+C is the copy, not a key for the window
  EXPECT_EQ(Count("im_display_char"), 0u);     // nor does Ctrl+A type anything

  // A plain letter goes to the window with the character it types.
  Key("k");
  ASSERT_TRUE(WaitFor([&] { return Count("im_display_char") > 0; }, 20000));
  EXPECT_EQ(Last("im_display_keydown")->wparam, static_cast<uintptr_t>('K'));
  EXPECT_EQ(Last("im_display_char")->wparam, static_cast<uintptr_t>('k'));

  // ---- a file and a folder dragged from another program onto the page
  const fs::path dropped_file = fs::path(display_folder()) / "拖 a.txt";
  const fs::path dropped_folder = fs::path(display_folder()) / "d";
  std::ofstream(dropped_file) << "x";
  fs::create_directories(dropped_folder);
  pui::testing::PeerProcess peer;
  std::string uris;
  for (const fs::path& p : {dropped_file, dropped_folder}) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    uris += std::string(" ") + uri;
    g_free(uri);
  }
  const auto serving = [this](const std::function<bool()>& cond) { return WaitFor(cond, 30000); };
  ASSERT_EQ(peer.Ask("dragsource" + uris, serving), "ok 50 50");
  seen.clear();
  const int to_x = win.left + (im->GetPos().left + im->GetPos().right) / 2;
  const int to_y = win.top + (im->GetPos().top + im->GetPos().bottom) / 2;
  input->MoveTo(50, 50);
  input->Button(1, true);
  // The drag starts beyond GTK's threshold; each step gets its turn.
  for (int i = 1; i <= 20; ++i) {
    input->MoveTo(50 + (to_x - 50) * i / 20, 50 + (to_y - 50) * i / 20);
    WaitFor([] { return false; }, 30);
  }
  input->MoveTo(to_x + 5, to_y + 5);
  Drain(500);
  input->Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return !drops.empty(); }, 20000)) << "no drop report";
  Drain();
  ASSERT_EQ(drops.size(), 1u);
  ASSERT_EQ(drops[0].size(), 2u);
  EXPECT_EQ(platform::WideToUtf8(drops[0][0].path), dropped_file.string());
  EXPECT_FALSE(drops[0][0].is_folder);
  EXPECT_EQ(platform::WideToUtf8(drops[0][1].path), dropped_folder.string());
  EXPECT_TRUE(drops[0][1].is_folder);
  EXPECT_EQ(Count("dis_drag_drop"), 1u);
}

}  // namespace
