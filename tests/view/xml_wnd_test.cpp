// The skin window base: callbacks, the shared close and Escape behaviours,
// the custom-control factory, routing, lookups and the end of a view.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "tests/platform/ui/ui_fixture.h"
#include "view/custom_controls.h"
#include "view/im_list_ui.h"
#include "view/skin_resource.h"
#include "view/xml_wnd.h"

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
using pui::testing::ScaledMs;
using pui::testing::UiFixture;


// A view the way later views are written: its own close and Escape rows,
// a factory, a route of its own.
class TestView : public CXMLWnd {
 public:
  // The setters return the object itself so that a test can chain them, as in
  // Options().Ask().Escape(mode). Without any of them the view keeps the default behaviour.
  struct Options {
    bool ask_controller_on_close = false;
    EscapeMode escape = EscapeMode::kDefault;
    bool forward = false;
    bool main_factory = false;
    Options& Ask() { ask_controller_on_close = true; return *this; }
    Options& Escape(EscapeMode m) { escape = m; return *this; }
    Options& Forward() { forward = true; return *this; }
    Options& MainFactory() { main_factory = true; return *this; }
  };
  // The choices are stored before CreateView runs, because the factory flag is needed as soon as
  // the layout is built. The deleted flag is optional and belongs to the test, so it can be read
  // after the view is gone.
  TestView(const std::string& layout, Options o, bool* deleted = nullptr) : CXMLWnd(layout), deleted_(deleted) {
    if (o.ask_controller_on_close) SetCloseMode(CloseMode::kAskController);
    SetEscapeMode(o.escape);
    SetForwardClientMessages(o.forward);
    main_factory_ = o.main_factory;
  }
  ~TestView() override {
    // Whatever a view fires from its end reaches no controller.
    fired_at_end = FireEvent(L"from_destructor");
    if (deleted_) *deleted_ = true;
  }
  std::string GetWindowClassName() const override { return kViewWindowName; }
  // Lets a test hand in a notification it made itself, even one without a sender.
  void Deliver(pui::Notify& n) { Notify(n); }
  int fired_at_end = -1;

 protected:
  void InitWindow() override { InitViewWindow(L"测试"); }
  // Null means that this view does not know the class, and the control is then missing from the
  // window.
  pui::Control* CreateControl(const std::string& cls) override {
    return main_factory_ ? CreateCustomControl(cls, {"CIMList", "CIMTree"}) : nullptr;
  }

 private:
  bool* deleted_;
  bool main_factory_ = false;
};

struct XmlWndTest : UiFixture {
  std::vector<std::wstring> events;
  std::vector<int> answers;  // the controller's answers, in turn (0 once used up)

  void SetUp() override {
    UiFixture::SetUp();
    // The two list entries differ only in the letter case of the class, which the factory test
    // relies on.
    WriteLayout("view.xml", "<VerticalLayout><Button name='btn_close'/><Label name='lb_title'/>"
                            "<CIMList name='x'/><CIMLIST name='y'/></VerticalLayout>");
  }
  // The view is created with new and frees itself after its window closes, so tests keep a plain
  // pointer and never delete it. The callback is set after CreateView, so events fired during
  // creation are not recorded.
  TestView* Open(TestView::Options o, bool* deleted = nullptr) {
    auto* v = new TestView("view.xml", o, deleted);
    EXPECT_NE(v->CreateView(), 0u);
    v->SetEventCallback([this](COvUIEvent& e) {
      events.push_back(e.name);
      // Answers are used up front to back. With {1} the first event gets 1 and the next gets 0,
      // which a close request takes as consent.
      if (answers.empty()) return 0;
      const int a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
    v->ShowWindow(pui::ShowCommand::kShow);
    EXPECT_TRUE(pui::Settle(ScaledMs(2000)));
    return v;
  }
  // The callback goes first so that closing adds nothing to the recorded events. Do not use the
  // pointer after this call.
  static void CloseNow(TestView* v) {
    v->SetEventCallback(nullptr);
    v->DestroyWindow();
  }
};

TEST_F(XmlWndTest, CallbacksAnswerZeroWhileEmptyAndTheControllersAnswerOtherwise) {
  // This object never gets a window, so names and callbacks are shown to work without one.
  CXMLWnd base("view.xml");
  EXPECT_EQ(base.GetWindowClassName(), "XMLWnd");
  EXPECT_EQ(base.GetSkinFile(), "view.xml");
  EXPECT_EQ(base.GetSkinFolder(), "");
  EXPECT_EQ(base.FireEvent(L"x"), 0);
  EXPECT_EQ(base.FireMessage(0x1401, 1, 2), 0);

  int calls = 0;
  base.SetEventCallback([&](COvUIEvent& e) { ++calls; return e.name == L"x" ? 7 : 3; });
  base.SetMessageCallback([&](uint32_t m, uint64_t w, int64_t l) { ++calls; return int64_t(m + w + l); });
  EXPECT_EQ(base.FireEvent(L"x"), 7);
  // The sum proves that all three arguments arrive: 0x1401 + 1 + 2 = 0x1404.
  EXPECT_EQ(base.FireMessage(0x1401, 1, 2), 0x1404);
  EXPECT_EQ(calls, 2);

  // A null callback switches back to the answer 0, and the unchanged count shows that the earlier
  // lambdas are no longer called.
  base.SetEventCallback(nullptr);
  base.SetMessageCallback(nullptr);
  EXPECT_EQ(base.FireEvent(L"x"), 0);
  EXPECT_EQ(base.FireMessage(0x1401, 1, 2), 0);
  EXPECT_EQ(calls, 2);
}

TEST_F(XmlWndTest, ViewsTakeTheirNameIconAndTitle) {
  TestView* v = Open(TestView::Options());
  // Class name and window name are the same fixed text, while the visible title comes from
  // InitWindow.
  EXPECT_EQ(v->GetWindowClassName(), "VADidUdeziruvov");
  EXPECT_EQ(v->GetWindowName(), "VADidUdeziruvov");
  EXPECT_EQ(v->GetOwner(), 0u);
  EXPECT_EQ(v->GetBigIcon(), 101);
  EXPECT_EQ(v->GetSmallIcon(), 101);
  EXPECT_EQ(v->GetWindowText(), L"测试");
  CloseNow(v);
}

TEST_F(XmlWndTest, CloseAskedOfTheControllerKeepsOrHidesTheView) {
  TestView* v = Open(TestView::Options().Ask());
  // The steps run in order on one view and build on each other: the last one starts with the view
  // hidden and closed by the third.
  struct Step {
    int answer;
    bool fires;
    bool shown_after;
  } steps[] = {
      {1, true, true},    // refused: stays shown
      {1, true, true},    // asked again
      {0, true, false},   // accepted: hidden, marked closed
      {0, false, false},  // closed: only hides, asks nobody
  };
  for (const Step& s : steps) {
    events.clear();
    answers = {s.answer};
    if (!v->IsVisible() && s.fires) v->ShowWindow(pui::ShowCommand::kShow);
    // Takes the route of a close from the system menu, not a direct call to Close, which would end
    // the view.
    v->SendMessage(pui::WM_SYSCOMMAND, pui::SC_CLOSE, 0);
    EXPECT_EQ(events, s.fires ? std::vector<std::wstring>{L"btn_close"} : std::vector<std::wstring>{});
    EXPECT_EQ(v->IsVisible(), s.shown_after);
    EXPECT_NE(v->GetHWND(), 0u);  // a view never destroys itself on the user's request
  }
  EXPECT_TRUE(v->IsClosed());
  CloseNow(v);
}

TEST_F(XmlWndTest, EscapeDoesWhatTheViewChose) {
  struct Case {
    CXMLWnd::EscapeMode mode;
    bool fires;
    bool shown_after;
  };
  // All three views ask the controller, and with no answers queued it replies 0. Firing the event
  // alone ignores that reply and leaves the view shown, while SC_CLOSE acts on it and hides the
  // view.
  const Case cases[] = {
      {CXMLWnd::EscapeMode::kFireClose, true, true},
      {CXMLWnd::EscapeMode::kHide, false, false},
      {CXMLWnd::EscapeMode::kSendClose, true, false},  // SC_CLOSE, the controller accepts
  };
  for (const Case& c : cases) {
    events.clear();
    // A new view for each mode, since the hidden or closed state of one case would spoil the next.
    TestView* v = Open(TestView::Options().Ask().Escape(c.mode));
    v->SendMessage(pui::WM_KEYDOWN, pui::VK_ESCAPE, 0);
    // The effect of the key may come through posted messages, so they are run before the checks.
    pui::Settle(ScaledMs(2000));
    EXPECT_EQ(events, c.fires ? std::vector<std::wstring>{L"btn_close"} : std::vector<std::wstring>{});
    EXPECT_EQ(v->IsVisible(), c.shown_after);
    CloseNow(v);
  }
}

TEST_F(XmlWndTest, ClientMessagesReachTheControllerOnlyWhereTheViewPassesThemOn) {
  TestView* passing = Open(TestView::Options().Forward());
  TestView* keeping = Open(TestView::Options());
  std::vector<uint32_t> seen;
  // The fixed 5 lets the sender see that the controller's answer travels back as the result of
  // SendMessage.
  auto record = [&](uint32_t m, uint64_t, int64_t) { seen.push_back(m); return int64_t(5); };
  passing->SetMessageCallback(record);
  keeping->SetMessageCallback(record);
  EXPECT_EQ(passing->SendMessage(0x1401), 5);
  EXPECT_EQ(passing->SendMessage(0x140B), 5);
  passing->SendMessage(0x140C);
  passing->SendMessage(0x1400);
  keeping->SendMessage(0x1405);
  // 0x1401 and 0x140B are passed on, while their outer neighbours 0x1400 and 0x140C are not.
  // 0x1405 lies between them but went to the view that keeps its messages.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x1401, 0x140B}));
  CloseNow(passing);
  CloseNow(keeping);
}

TEST_F(XmlWndTest, TheFactoryIsAskedWithoutRegardToLetterCase) {
  TestView* main_view = Open(TestView::Options().MainFactory());
  TestView* login_view = Open(TestView::Options());
  // x was written as CIMList and y as CIMLIST; both must become the same class. The view without
  // the factory has neither control.
  for (const char* name : {"x", "y"}) {
    pui::Control* c = main_view->GetPaintManager().FindControl(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->GetClass(), "IMListUI") << name;
    EXPECT_NE(dynamic_cast<CIMListUI*>(c), nullptr) << name;
    EXPECT_EQ(login_view->GetPaintManager().FindControl(name), nullptr) << name;
  }
  // Only letter case is ignored. The whole name must match, so one that is a letter short or a
  // letter long fails.
  EXPECT_FALSE(CXMLWnd::ClassIs("CIMLis", "CIMList"));
  EXPECT_FALSE(CXMLWnd::ClassIs("CIMListX", "CIMList"));
  CloseNow(main_view);
  CloseNow(login_view);
}

TEST_F(XmlWndTest, NotificationsWithoutASenderNeverReachTheRoutes) {
  TestView* v = Open(TestView::Options());
  int routed = 0;
  v->RouteNotify("itemclick", [&](pui::Notify&) { ++routed; });
  // Same type as the route but no sender, so only the missing sender can be what stops it.
  pui::Notify orphan{"itemclick", nullptr};
  v->Deliver(orphan);
  EXPECT_EQ(routed, 0);
  // The same type with a real sender gets through, which shows that the route itself was working.
  pui::Notify real{"itemclick", v->Find("lb_title")};
  v->Deliver(real);
  EXPECT_EQ(routed, 1);
  CloseNow(v);
}

TEST_F(XmlWndTest, MissingControlsGiveNullAndAreLoggedOncePerName) {
  TestView* v = Open(TestView::Options());
  EXPECT_NE(v->Find<pui::Button>("btn_close"), nullptr);
  // Opening the view may have logged lines of its own, and the count below must cover only these
  // lookups.
  lines.clear();
  EXPECT_EQ(v->Find("no_such"), nullptr);
  EXPECT_EQ(v->Find("no_such"), nullptr);
  EXPECT_EQ(v->Find<pui::Edit>("lb_title"), nullptr);  // there, but of another class
  // Three failed lookups give two lines, because the repeated name is logged once. The assert
  // stops the test here, since the next checks index both lines.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("\"no_such\" is missing"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"lb_title\" is of another class"), std::string::npos) << lines[1];
  CloseNow(v);
}

TEST_F(XmlWndTest, AClosedViewIsFreedAfterItsMessageAndTellsNobody) {
  // Kept outside the view because the view cannot be asked once it has been freed.
  bool deleted = false;
  TestView* v = Open(TestView::Options(), &deleted);
  v->Close();
  EXPECT_FALSE(deleted);  // Close posts: nothing happens under the caller
  // Runs the posted close, during which the window ends and the view deletes itself.
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_TRUE(deleted);
  // The callback is still set here, so an empty list shows that a plain Close asks no controller.
  EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
}

TEST(SkinResource, ThePathIsCanonicalEndsInASlashAndJoinsWithoutDoubling) {
  const std::string tmp = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(SkinFolderForModule(tmp + "/a/./b/libUI.so"), tmp + "/a/b/skin/");
  // The doubled slash shrinks to one and b/.. cancels out, leaving a/c before the skin folder is
  // added.
  EXPECT_EQ(SkinFolderForModule(tmp + "//a/b/../c/libUI.so"), tmp + "/a/c/skin/");
  // A bare file name has no folder to start from, so the result is empty instead of a relative
  // path.
  EXPECT_EQ(SkinFolderForModule("libUI.so"), "");

  // Given without a final slash, the folder is stored with one, so SkinPath can append a name
  // directly.
  InitSkinResourceAt(tmp + "/a/./b//skin");
  EXPECT_EQ(platform::ui::GetResourcePath(), tmp + "/a/b/skin/");
  const std::string emoji = SkinPath(std::string(kEmojiFolder) + "smiles_01_01.png");
  EXPECT_EQ(emoji, tmp + "/a/b/skin/emoj/mobile_emoji/smiles_01_01.png");
  // CanonicalizePath works on the string in place. A path that comes back unchanged was already in
  // canonical form.
  std::wstring w = platform::Utf8ToWide(emoji);
  ASSERT_TRUE(COvUtils::CanonicalizePath(w));
  EXPECT_EQ(platform::WideToUtf8(w), emoji);

  // Found from the module itself: the folder of this test program.
  ASSERT_TRUE(InitSkinResource());
  // The link to the running program gives the expected folder independently of the code under
  // test.
  const std::string self = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  EXPECT_EQ(platform::ui::GetResourcePath(), self + "/skin/");
}

}  // namespace
