/*
 * Drives test windows built from one layout string through the automation calls: a selector finds
 * a control, an injected click, key or wheel turn goes to the window, and the outcome is read back
 * from a dump, a notification handler or a message hook. The fixture writes the layout to T.xml
 * before each test, so the order, names and heights in that string are shared expectations. Where
 * notifications or timers are still to be handled, Settle has to run before the state is read. A
 * refused call returns false or null and can put a short error word into the string it is given.
 */
#include "platform/ui/automation.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using testing::TestView;
namespace au = automation;

// The two rows repeat the names panel, btn and lbl, so that only an index or a scope tells them
// apart. The order and the heights matter to the dump test: the check box is child 2 and starts at
// 40 + 40 = 80, and a control added to the root later becomes child 7. Inserting an element here
// shifts those numbers.
const char* kForm =
    "<VerticalLayout name=\"body\">"
    "<HorizontalLayout name=\"panel\" height=\"40\"><Button name=\"btn\" text=\"A\"/><Label name=\"lbl\"/></HorizontalLayout>"
    "<HorizontalLayout name=\"panel\" height=\"40\"><Button name=\"btn\" text=\"B\"/><Label name=\"lbl\" text=\"second\"/></HorizontalLayout>"
    "<CheckBox name=\"chk_remember\" height=\"30\"/>"
    "<Edit name=\"edt_account\" height=\"30\"/>"
    "<Edit name=\"edt_password\" password=\"true\" height=\"30\"/>"
    "<Button name=\"btn_hidden\" height=\"30\" visible=\"false\"/>"
    "<Control name=\"wheel_target\" height=\"40\"/>"
    "</VerticalLayout>";

struct AutomationTest : testing::UiFixture {
  void SetUp() override {
    UiFixture::SetUp();
    WriteLayout("T.xml", kForm);
  }
  // Passes no error string, so a failed lookup shows only as null. A caller that uses the result
  // at once relies on the selector matching.
  Control* Sel(TestView& v, const std::string& s) { return au::Select(v.GetPaintManager(), s); }
};

TEST_F(AutomationTest, SelectorsByNameIndexAndScope) {
  auto v = Open("T.xml");
  struct Row {
    const char* selector;
    const char* text;   // of the control found, when found
    const char* error;  // when not found
  };
  // An index counts matches from zero in tree order, and a name without one means the first. Each
  // step after a > looks inside what the step before it found, so "btn > panel" is well formed but
  // matches no control. A selector that cannot be read, through a missing name, number or last
  // step, gives bad_request instead of no_control.
  const Row rows[] = {
      {"btn", "A", nullptr},
      {"btn#0", "A", nullptr},
      {"btn#1", "B", nullptr},
      {"panel#1 > lbl", "second", nullptr},
      {" panel#1>btn ", "B", nullptr},
      {"body > panel > btn", "A", nullptr},
      {"btn#2", nullptr, "no_control"},
      {"missing", nullptr, "no_control"},
      {"btn > panel", nullptr, "no_control"},
      {"", nullptr, "bad_request"},
      {"btn#", nullptr, "bad_request"},
      {"btn#x", nullptr, "bad_request"},
      {"panel >", nullptr, "bad_request"},
      {"#1", nullptr, "bad_request"},
  };
  // FindControl agrees: the first in tree order, also after a later one was renamed to the name.
  Sel(*v, "lbl#1")->SetName("btn_twin");
  Sel(*v, "btn")->SetName("btn_twin");
  EXPECT_EQ(v->GetPaintManager().FindControl("btn_twin")->GetText(), "A");
  // The order of these two lines matters. Both controls are called btn_twin now and the button
  // comes first in the tree; once it is btn again, the same selector reaches the label. The table
  // below needs both old names back.
  Sel(*v, "btn_twin")->SetName("btn");
  Sel(*v, "btn_twin")->SetName("lbl");
  for (const Row& row : rows) {
    // A new string for each row, so an error left by an earlier row cannot satisfy a later one.
    std::string error;
    Control* c = au::Select(v->GetPaintManager(), row.selector, &error);
    if (row.text) {
      ASSERT_NE(c, nullptr) << row.selector;
      EXPECT_EQ(c->GetText(), row.text) << row.selector;
    } else {
      EXPECT_EQ(c, nullptr) << row.selector;
      EXPECT_EQ(error, row.error) << row.selector;
    }
  }
}

TEST_F(AutomationTest, WindowsByHandleAndLayoutIndex) {
  auto first = Open("T.xml");
  auto second = Open("T.xml");
  std::string error;
  EXPECT_EQ(au::FindWindow("T.xml"), first.get());
  // The index counts the open windows that share a layout name, in the order they were opened. It
  // is not a lasting identity: once the first window is destroyed below, the second answers to
  // plain T.xml and #1 finds no window.
  EXPECT_EQ(au::FindWindow("T.xml#1"), second.get());
  EXPECT_EQ(au::FindWindow(std::to_string(second->GetHWND())), second.get());
  EXPECT_EQ(au::FindWindow("T.xml#2", &error), nullptr);
  EXPECT_EQ(error, "no_window");
  // Taken while the window still exists, so that the later lookup uses a handle that was once
  // valid.
  const std::string closed = std::to_string(first->GetHWND());
  first->DestroyWindow();
  EXPECT_EQ(au::FindWindow("T.xml"), second.get());
  EXPECT_EQ(au::FindWindow("T.xml#1", &error), nullptr);
  EXPECT_EQ(au::FindWindow(closed, &error), nullptr);
  EXPECT_EQ(error, "no_window");
  EXPECT_EQ(au::FindWindow("", &error), nullptr);
  EXPECT_EQ(error, "bad_request");
  // More digits than a 64-bit integer can hold. It must end as a window that is not found, neither
  // wrapping round to some other handle nor counting as a malformed request.
  EXPECT_EQ(au::FindWindow("99999999999999999999999", &error), nullptr);
  EXPECT_EQ(error, "no_window");

  const Json::Value list = au::ListWindowsJson();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["layout"].asString(), "T.xml");
  EXPECT_EQ(list[0]["class"].asString(), "TestView");
  EXPECT_TRUE(list[0]["shown"].asBool());
  EXPECT_TRUE(list[0]["active"].asBool());
  // The rectangle is left, top, right, bottom, so entry 2 minus entry 0 is the width.
  EXPECT_EQ(list[0]["rect"][2].asInt() - list[0]["rect"][0].asInt(), 400);
}

// The run the toolkit's tests of later layers follow: a window from a layout,
// injected, settled and read back through the dump.
TEST_F(AutomationTest, TheDumpShowsLifeCycleNotificationsTimersFocusAndHover) {
  auto v = Open("T.xml");
  PaintManager& pm = v->GetPaintManager();
  std::vector<std::string> order;
  bool checked_in_click = false;
  // The handler reads the check state during the click itself, which shows that the box changes
  // before its click is announced. Reading it after Settle would not prove that order.
  v->on_notify = [&](Notify& n) {
    order.push_back(n.type + ":" + n.sender->GetName());
    if (n.type == "click" && n.sender->GetName() == "chk_remember")
      checked_in_click = static_cast<CheckBox*>(n.sender)->GetCheck();
    // For a timer, wparam is the id given to SetTimer. Id 5 below therefore writes "tick 5" into
    // the label.
    if (n.type == "timer") n.sender->SetText("tick " + std::to_string(n.wparam));
  };
  // Turns the hover event into a tooltip, which the dump can show. The other events go on to the
  // base class, so the control otherwise behaves as usual.
  struct Hoverable : Control {
    void DoEvent(UIEvent& e) override {
      if (e.type == EventType::kMouseHover) SetToolTip("hovered");
      else Control::DoEvent(e);
    }
  };
  auto* hover = new Hoverable();
  hover->SetName("hover_me");
  hover->SetFixedHeight(20);
  static_cast<Container*>(pm.GetRoot())->Add(hover);

  Json::Value d = au::Dump(*v);
  EXPECT_EQ(d["layout"].asString(), "T.xml");
  EXPECT_TRUE(d["shown"].asBool());
  EXPECT_EQ(d["root"]["class"].asString(), "VerticalLayoutUI");

  ASSERT_TRUE(au::Click(*v, Sel(*v, "chk_remember")));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(checked_in_click);
  EXPECT_EQ(order, (std::vector<std::string>{"selectchanged:chk_remember", "click:chk_remember"}));

  ASSERT_TRUE(au::Type(*v, Sel(*v, "edt_account"), "li\xe4\xb8\xad"));
  ASSERT_TRUE(au::Type(*v, Sel(*v, "edt_password"), "pw"));
  ASSERT_TRUE(pm.SetTimer(Sel(*v, "lbl#1"), 5, 100));
  // Moves the test clock by the timer's full period, so the timer comes due without a real wait.
  AdvanceClock(100);
  ASSERT_TRUE(au::Hover(*v, Sel(*v, "hover_me")));
  ASSERT_TRUE(Settle());

  d = au::Dump(*v);
  const std::string text = au::DumpText(*v);
  // Searches for the typed password as a complete quoted value. The dump must give a mask in its
  // place, as child 4 shows below, while the account text stays readable.
  EXPECT_EQ(text.find("\"pw\""), std::string::npos);
  EXPECT_EQ(d["focus"].asString(), "edt_password");
  const Json::Value& items = d["root"]["children"];
  // Child 1 of the second panel is lbl#1, the control the timer was set on.
  EXPECT_EQ(items[1]["children"][1]["text"].asString(), "tick 5");
  EXPECT_TRUE(items[2]["checked"].asBool());
  EXPECT_EQ(items[3]["text"].asString(), "li\xe4\xb8\xad");
  EXPECT_EQ(items[4]["text"].asString(), "<masked>");
  EXPECT_TRUE(items[4]["focus"].asBool());
  EXPECT_FALSE(items[5]["visible"].asBool());
  EXPECT_EQ(items[7]["tooltip"].asString(), "hovered");
  EXPECT_EQ(items[2]["rect"][1].asInt(), 80);
  // The typed text is l, i and one character of three UTF-8 bytes. That makes three notifications,
  // one for each character, although the string has five bytes.
  EXPECT_EQ(std::count(order.begin(), order.end(), "textchanged:edt_account"), 3);

  // Alt+F4 through the message path closes it; the list no longer has it.
  ASSERT_TRUE(au::Key(*v, VK_F4, kModAlt));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(au::ListWindows().size(), 0u);
}

TEST_F(AutomationTest, ClicksKeysAndWheelTakeTheMessagePath) {
  auto v = Open("T.xml");
  // Adds up the wheel amounts and passes no event on, so the sum holds just what reached this
  // control.
  struct WheelProbe : Control {
    int notches = 0;
    void DoEvent(UIEvent& e) override {
      if (e.type == EventType::kScrollWheel) notches += e.wheel;
    }
  };
  auto* probe = new WheelProbe();
  probe->SetName("probe");
  probe->SetFixedHeight(20);
  static_cast<Container*>(v->GetPaintManager().GetRoot())->Add(probe);
  std::vector<uint32_t> messages;
  // Records a message and then hands it on through next; without that call the window would not
  // handle it. Hit tests and pointer moves are left out, so the lists compare only the messages of
  // buttons and keys.
  v->AddProcedureHook([&](WindowMessage& m, const ProcedureNext& next) {
    if (m.code != WM_NCHITTEST && m.code != WM_MOUSEMOVE) messages.push_back(m.code);
    return next(m);
  });
  ASSERT_TRUE(au::DoubleClick(*v, Sel(*v, "btn")));
  // The second press arrives as WM_LBUTTONDBLCLK in place of a second WM_LBUTTONDOWN, and each
  // press has its own release.
  EXPECT_EQ(messages, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
  messages.clear();
  ASSERT_TRUE(au::RightClick(*v, Sel(*v, "btn")));
  EXPECT_EQ(messages, (std::vector<uint32_t>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
  ASSERT_TRUE(au::Wheel(*v, Sel(*v, "probe"), -3));
  EXPECT_EQ(probe->notches, -3);
  // The wheel turn above went through the same hook, so the list is emptied before the key
  // messages are compared.
  messages.clear();
  uint32_t seen_modifiers = 0;
  // Reads the modifiers while the key is being handled. Control has to be down at that moment and
  // up again when Key returns, and it adds no key messages of its own to the list.
  v->on_default_key = [&](uint64_t) -> int64_t {
    seen_modifiers = KeyModifiers();
    return 0;
  };
  ASSERT_TRUE(au::Key(*v, VK_RETURN, kModControl));
  EXPECT_EQ(seen_modifiers, kModControl);
  EXPECT_EQ(KeyModifiers(), 0u);
  EXPECT_EQ(messages, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP}));
  // The cursor follows the pointer.
  const Rect r = Sel(*v, "probe")->GetPos();
  // The pointer is still where Wheel left it, at the middle of the probe. GetPos is relative to
  // the window, so the window's top is added: a control from 210 to 230 gives the top plus 220.
  EXPECT_EQ(GetCursorPos().y, v->GetWindowRect().top + (r.top + r.bottom) / 2);
}

TEST_F(AutomationTest, RefusesWhatAUserCouldNotReach) {
  auto v = Open("T.xml");
  std::string error;
  EXPECT_FALSE(au::Click(*v, nullptr, &error));
  EXPECT_EQ(error, "no_control");
  EXPECT_FALSE(au::Click(*v, Sel(*v, "btn_hidden"), &error));
  EXPECT_EQ(error, "not_available");
  // Covered at its centre by a float control.
  auto* cover = new Control();
  cover->SetFloat(true);
  // Covers the first panel, which lies from 0 to 40, and leaves the second one from 40 to 80 free.
  // That is why the same click is refused for btn and accepted for btn#1.
  cover->SetFloatPos(Rect{0, 0, 400, 40});
  static_cast<Container*>(v->GetPaintManager().GetRoot())->Add(cover);
  EXPECT_FALSE(au::Click(*v, Sel(*v, "btn"), &error));
  EXPECT_EQ(error, "not_available");
  EXPECT_TRUE(au::Click(*v, Sel(*v, "btn#1"), &error));
  // A disabled window (a modal box's owner) and a minimised one take nothing.
  v->EnableWindow(false);
  EXPECT_FALSE(au::Type(*v, Sel(*v, "edt_account"), "x", &error));
  EXPECT_EQ(error, "not_available");
  // Enabled again before it is minimised, so that the next refusal can come only from the
  // minimised state.
  v->EnableWindow(true);
  v->ShowWindow(ShowCommand::kMinimize);
  EXPECT_FALSE(au::Key(*v, 'A', 0, &error));
  EXPECT_EQ(error, "not_available");
  // A control of another window is not this window's.
  v->ShowWindow(ShowCommand::kRestore);
  auto other = Open("T.xml");
  // Both windows have an edt_account at the same place in the tree. The refusal therefore has to
  // come from which window owns the control, not from its name.
  EXPECT_FALSE(au::Focus(*v, Sel(*other, "edt_account"), &error));
  EXPECT_EQ(error, "no_control");
}

TEST_F(AutomationTest, SettleIsBoundedByARepeatingRealTimer) {
  // The timing below is measured against a real clock, so the virtual one is switched off before
  // the window and its timer exist.
  UseVirtualClock(false);
  auto v = Open("T.xml");
  int ticks = 0;
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    ticks += code == WM_TIMER;
    return false;
  };
  ASSERT_TRUE(v->SetTimer(1, 100));
  const auto start = std::chrono::steady_clock::now();
  // The timer repeats every 100 ms, so another tick is due before the 300 ms are over and the
  // window does not come to rest. Settle gives up at its limit and returns false.
  EXPECT_FALSE(Settle(300));
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 10 ms for rounding between clocks. The upper one is wide and scaled, as
  // it only has to show that the wait ends.
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::milliseconds(testing::ScaledMs(3000)));
  EXPECT_GE(ticks, 1);
  // A timer beyond the limit does not hold it up.
  v->KillTimer(1);
  ASSERT_TRUE(v->SetTimer(2, 60000));
  EXPECT_TRUE(Settle(300));
}

}  // namespace
}  // namespace platform::ui
