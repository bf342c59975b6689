// The sign-in window on the headless backend with the skin's own layout: a
// small controller records what the view fires; the user's clicks, typing,
// focus and keys come through the window's message path (automation).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "platform/ui/trace.h"
#include "tests/platform/ui/ui_fixture.h"
#include "view/login_wnd.h"

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
namespace automation = platform::ui::automation;
using pui::testing::ScaledMs;
using pui::testing::UiFixture;

// Drives CLoginWnd on its real layout and checks what a controller would see. The fixture's event
// callback stores each event as a Fired entry, along with the password box's text and the stored
// password at that moment. Helpers send clicks, text, focus and keys, then settle the messages, so
// the entries are there when a test reads them. The password lives in two places, the box and the
// view's stored value, and several tests pin down when the box's text is taken over and when a
// placeholder stands in for it.
struct Fired {
  std::wstring name;
  // For an event whose data points to a text this is just the address, so compare it only for the
  // others.
  intptr_t value = 0;     // a state carried in the pointer
  std::wstring text;      // a text the data pointed to
  std::string box;        // the password box at that moment
  std::wstring password;  // the stored password at that moment
};

struct LoginWndTest : UiFixture {
  // The window deletes itself when destroyed, so no smart pointer may own it.
  CLoginWnd* v = nullptr;
  std::vector<Fired> fired;

  void SetUp() override {
    UiFixture::SetUp();
    // Must come before CreateView, so that the layout is loaded from the built skin.
    pui::SetResourcePath(std::string(ORV_BINARY_DIR) + "/skin");
    v = new CLoginWnd;
    ASSERT_NE(v->CreateView(), 0u);
    v->SetEventCallback([this](COvUIEvent& e) {
      Fired f;
      f.name = e.name;
      f.value = reinterpret_cast<intptr_t>(e.data);
      // Only these two events carry a pointer to a wstring. A check box puts its state in the
      // pointer, and reading through a value such as 1 would crash.
      if (e.name == L"btn_register" || e.name == L"btn_find_password") f.text = *static_cast<std::wstring*>(e.data);
      // Read inside the callback, because the order of emptying the box and firing the event is
      // itself under test.
      f.box = Box("edt_password")->GetText();
      f.password = v->GetPassword();
      fired.push_back(f);
      return 0;
    });
    v->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  }
  void TearDown() override {
    if (v) {
      // The callback captures the fixture, so it is taken off before closing can fire anything
      // more.
      v->SetEventCallback(nullptr);
      v->DestroyWindow();  // the view deletes itself
    }
    // Works off messages left after the destruction while the base fixture is still up.
    pui::Settle(ScaledMs(2000));
    UiFixture::TearDown();
  }
  pui::Control* C(const char* name) {
    pui::Control* c = v->GetPaintManager().FindControl(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  pui::Edit* Box(const char* name) { return static_cast<pui::Edit*>(C(name)->GetInterface("Edit")); }
  void Click(const char* name) {
    std::string error;
    EXPECT_TRUE(automation::Click(*v, C(name), &error)) << name << " " << error;
    pui::Settle(ScaledMs(2000));
  }
  // Typing moves the focus to the control first, so tests may type without calling Focus. In the
  // password box that also selects the old text, which the new text replaces.
  void Type(const char* name, const std::string& text) {
    std::string error;
    EXPECT_TRUE(automation::Type(*v, C(name), text, &error)) << name << " " << error;
    pui::Settle(ScaledMs(2000));
  }
  void Focus(const char* name) {
    std::string error;
    EXPECT_TRUE(automation::Focus(*v, C(name), &error)) << name << " " << error;
    pui::Settle(ScaledMs(2000));
  }
  // The key goes to whichever control has the focus, with no modifier held.
  void Key(uint32_t vk) {
    std::string error;
    EXPECT_TRUE(automation::Key(*v, vk, 0, &error)) << error;
    pui::Settle(ScaledMs(2000));
  }
  std::vector<std::wstring> Names() {
    std::vector<std::wstring> n;
    for (const Fired& f : fired) n.push_back(f.name);
    return n;
  }
  std::string Placeholder() { return platform::WideToUtf8(kPasswordPlaceholder); }
};

TEST_F(LoginWndTest, TheWindowIsTheSignInWindowOfItsLayout) {
  EXPECT_EQ(v->GetWindowClassName(), kViewWindowName);
  EXPECT_EQ(v->GetWindowText(), L"ORV");
  EXPECT_EQ(v->GetBigIcon(), kViewIconResource);
  // Init focused the login button; showing activated the window, whose
  // default focus is the empty account box.
  EXPECT_EQ(v->GetPaintManager().GetFocus(), C("edt_account"));
  EXPECT_EQ(Box("edt_verify")->GetMaxChar(), 6);
  EXPECT_FALSE(C("verifycode_layout")->IsVisible());
  v->ShowVerifyCode(true);
  EXPECT_TRUE(C("verifycode_layout")->IsVisible());
  EXPECT_FALSE(Logged("is missing"));
}

TEST_F(LoginWndTest, ASavedPasswordShowsThePlaceholderAndLoginKeepsIt) {
  // The true marks a saved password: the box gets the placeholder and the view keeps the real
  // value.
  v->SetPassword(L"secret", true);
  EXPECT_EQ(Box("edt_password")->GetText(), Placeholder());
  // Logging in takes over the box's text, but an untouched placeholder must not overwrite the
  // stored password.
  Click("btn_login");
  ASSERT_EQ(Names(), std::vector<std::wstring>{L"btn_login"});
  // The event carries no data. The controller fetches the password through GetPassword.
  EXPECT_EQ(fired[0].value, 0);
  EXPECT_EQ(v->GetPassword(), L"secret");
  // Focus passing through the untouched box keeps it too; a password given in clear shows in clear.
  Focus("edt_password");
  Focus("edt_account");
  EXPECT_EQ(v->GetPassword(), L"secret");
  v->SetPassword(L"plain", false);
  EXPECT_EQ(Box("edt_password")->GetText(), "plain");
  EXPECT_EQ(v->GetPassword(), L"plain");
}

TEST_F(LoginWndTest, ATypedPasswordIsStoredAndTheBoxShowsThePlaceholderAfterFocusLoss) {
  Type("edt_password", "abc");
  EXPECT_EQ(Box("edt_password")->GetText(), "abc");
  // Losing the focus moves the typed text into the stored password and puts the placeholder in the
  // box.
  Focus("edt_account");
  EXPECT_EQ(Box("edt_password")->GetText(), Placeholder());
  EXPECT_EQ(v->GetPassword(), L"abc");
  // Focus selects the whole text, so typing replaces the placeholder.
  Focus("edt_password");
  EXPECT_EQ(Box("edt_password")->SelStart(), 0);
  // The selection spans the placeholder's 11 characters, not the 3 of the stored abc, so the
  // length of the password does not show.
  EXPECT_EQ(Box("edt_password")->SelEnd(), 11);
  Type("edt_password", "xyz");
  Click("btn_login");  // the click takes the box's text at once
  EXPECT_EQ(v->GetPassword(), L"xyz");
  // A box emptied by the user leaves an empty password and an empty box.
  Type("edt_password", "\b");  // focus selected all of it
  Focus("edt_account");
  EXPECT_EQ(v->GetPassword(), L"");
  EXPECT_EQ(Box("edt_password")->GetText(), "");
}

TEST_F(LoginWndTest, TheVerificationCodeCountsDownFromSixtyAndComesBackOnTheSixtyFirstTick) {
  v->ShowVerifyCode(true);
  pui::Settle(ScaledMs(2000));
  auto* button = static_cast<pui::Button*>(C("btn_get_verify")->GetInterface("Button"));
  // Names the view's own countdown timer, so that the test can see it start and end.
  const pui::TimerKey timer{v->GetHWND(), 0, kVerifyCodeTimer, 0};
  Click("btn_get_verify");
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"btn_get_verify"});
  EXPECT_EQ(button->GetText(), "60");
  EXPECT_FALSE(button->IsEnabled());
  EXPECT_TRUE(pui::HasTimer(timer));
  // After tick n the button shows 60 - n, so tick 1 gives 59 and tick 60 gives 0, with the button
  // still disabled. Only the next tick restores it.
  for (int tick = 1; tick <= 60; ++tick) {
    pui::AdvanceClock(1000);
    // ASSERT stops at the first wrong tick, since the later ones would fail with it.
    ASSERT_EQ(button->GetText(), std::to_string(60 - tick)) << "tick " << tick;
    ASSERT_FALSE(button->IsEnabled());
  }
  pui::AdvanceClock(1000);
  EXPECT_EQ(button->GetText(), "获取");
  EXPECT_TRUE(button->IsEnabled());
  EXPECT_FALSE(pui::HasTimer(timer));
  // The one event is the click. The 61 ticks fire none.
  EXPECT_EQ(fired.size(), 1u);
  // Other timers are the default handling's, and the code box keeps six characters.
  Type("edt_verify", "1234567");
  EXPECT_EQ(Box("edt_verify")->GetText(), "123456");
  Click("btn_login");
  EXPECT_EQ(v->GetVerifyCode(), L"123456");
}

TEST_F(LoginWndTest, TheLoginStateSwitchesTheButtonTheEditsAndWhatTheKeysFire) {
  struct Step {
    int state;            // 0: no SetLoginState this step
    uint32_t key;         // 0: a click on the login button instead
    const wchar_t* fires; // null: nothing
  };
  // The rows run in order on one window, and a row with state 0 keeps the state before it. State 1
  // is signing in: Escape and the button cancel, Enter does nothing. State 7 changes nothing, so
  // Enter is still ignored. State 2 ends it, and Escape closes while Enter and the button log in.
  const Step steps[] = {
      {1, pui::VK_ESCAPE, L"btn_cancle"},
      {0, pui::VK_RETURN, nullptr},
      {0, 0, L"btn_cancle"},
      {7, pui::VK_RETURN, nullptr},  // ignored: still signing in
      {2, pui::VK_ESCAPE, L"btn_close"},
      {0, pui::VK_RETURN, L"btn_login"},
      {0, 0, L"btn_login"},
  };
  // Looked up once before the loop, because the button is renamed to btn_cancle while signing in
  // and could not be found as btn_login then.
  pui::Control* button = C("btn_login");
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "state " << s.state << " key " << s.key);
    if (s.state) v->SetLoginState(s.state);
    // Cleared after the state is set, so only the key or click is recorded.
    fired.clear();
    if (s.key) {
      // Puts the focus in an edit, so that Enter is not a key press on the login button itself.
      Focus("edt_account");
      Key(s.key);
    } else {
      std::string error;
      EXPECT_TRUE(automation::Click(*v, button, &error)) << error;
      pui::Settle(ScaledMs(2000));
    }
    EXPECT_EQ(Names(), s.fires ? std::vector<std::wstring>{s.fires} : std::vector<std::wstring>{});
    const bool signing_in = v->IsSigningIn();
    EXPECT_EQ(button->GetName(), signing_in ? "btn_cancle" : "btn_login");
    EXPECT_EQ(button->GetText(), signing_in ? "取  消" : "登  录");
    EXPECT_EQ(Box("edt_account")->IsReadOnly(), signing_in);
    EXPECT_EQ(Box("edt_password")->IsReadOnly(), signing_in);
  }
}

TEST_F(LoginWndTest, CheckBoxesSendTheirNewStateAndUncheckingForgetsThePassword) {
  v->SetPassword(L"secret", true);
  Click("chk_save_info");
  Click("chk_auto_login");
  Click("chk_save_info");
  ASSERT_EQ(Names(), (std::vector<std::wstring>{L"chk_save_info", L"chk_auto_login", L"chk_save_info"}));
  EXPECT_EQ(fired[0].value, 1);
  // Ticking the box leaves the stored password alone. Only the third click, which unticks it,
  // clears both places.
  EXPECT_EQ(fired[0].password, L"secret");
  EXPECT_EQ(fired[1].value, 1);
  EXPECT_EQ(fired[2].value, 0);
  EXPECT_EQ(fired[2].box, "");  // emptied before the event
  EXPECT_EQ(fired[2].password, L"");
  EXPECT_EQ(v->GetPassword(), L"");
}

TEST_F(LoginWndTest, ClicksKeysAndMessagesReachTheControllerAsTheirEvents) {
  // The user data is the text that the button's event hands to the controller.
  C("btn_register")->SetUserData("https://example.invalid/reg");
  C("btn_find_password")->SetUserData("f");
  Click("btn_register");
  Click("btn_find_password");
  Click("btn_close");
  // Bit 29 says that Alt is held, which makes this Alt+F4. It ends in the same btn_close as the
  // close button.
  v->SendMessage(pui::WM_SYSKEYDOWN, pui::VK_F4, int64_t{1} << 29);
  ASSERT_EQ(Names(), (std::vector<std::wstring>{L"btn_register", L"btn_find_password", L"btn_close", L"btn_close"}));
  EXPECT_EQ(fired[0].text, L"https://example.invalid/reg");
  EXPECT_EQ(fired[1].text, L"f");
  EXPECT_TRUE(v->IsVisible());  // the controller decides about closing

  // The account box reports every change the user makes, none made by code.
  fired.clear();
  Type("edt_account", "138");
  v->SetAccount(L"13900000000");
  // Three typed characters give three events, and SetAccount adds none.
  EXPECT_EQ(Names(), (std::vector<std::wstring>(3, L"btn_acc_change")));
  EXPECT_EQ(v->GetAccount(), L"13900000000");

  // A null message changes nothing.
  v->SetMessage(L"密码错误");
  v->SetMessage(nullptr);
  EXPECT_EQ(C("lb_message")->GetText(), "密码错误");

  // The client's messages go to the controller, all eleven.
  std::vector<uint32_t> messages;
  // The 9 returned here comes back from SendMessage, which shows that the controller's answer
  // reaches the sender.
  v->SetMessageCallback([&](uint32_t m, uint64_t, int64_t) { messages.push_back(m); return int64_t(9); });
  EXPECT_EQ(v->SendMessage(0x1401), 9);
  EXPECT_EQ(v->SendMessage(0x140B), 9);
  // Just past the last of the eleven, 0x1401 to 0x140B, so it must not be forwarded.
  v->SendMessage(0x140C);
  EXPECT_EQ(messages, (std::vector<uint32_t>{0x1401, 0x140B}));

  Click("btn_min");  // hides, never minimises
  EXPECT_FALSE(v->IsVisible());
  EXPECT_FALSE(v->IsIconic());
}

TEST_F(LoginWndTest, DefaultFocusFollowsWhatIsFilledInAndActivationAppliesIt) {
  struct Case {
    const wchar_t* account;
    const wchar_t* password;
    const char* focus;
  };
  // An empty account comes first even when a password is set. With both filled in the login button
  // gets the focus, and with only the account the password box does.
  const Case cases[] = {
      {L"", L"secret", "edt_account"},
      {L"13800000000", L"secret", "btn_login"},
      {L"13800000000", L"", "edt_password"},
  };
  // Activation also brings the window above the others.
  {
    // The new window opens in front, so the activation below has something to rise above.
    auto other = Open("LoginWnd.xml");
    ASSERT_EQ(pui::Window::AllWindows().front(), other.get());
    v->SendMessage(pui::WM_ACTIVATE, pui::kActivateActive, 0);
    EXPECT_EQ(pui::Window::AllWindows().front(), v);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus);
    v->SetAccount(c.account);
    v->SetPassword(c.password, true);
    v->GetPaintManager().SetFocus(nullptr);
    v->SetDefaultFocus();
    EXPECT_EQ(v->GetPaintManager().GetFocus(), C(c.focus));
    // The focus is taken away again, so that the second check proves the activation and not the
    // call before it.
    v->GetPaintManager().SetFocus(nullptr);
    v->SendMessage(pui::WM_ACTIVATE, pui::kActivateActive, 0);
    EXPECT_EQ(v->GetPaintManager().GetFocus(), C(c.focus));
  }
}

TEST_F(LoginWndTest, ThePasswordNeverReachesEventsTheDumpTheTraceOrTheLog) {
  const std::string trace_path = (skin / "trace.jsonl").string();
  std::string error;
  // Opened before any password is set, so that the trace covers all of the steps below.
  ASSERT_TRUE(pui::trace::Open(trace_path, &error)) << error;
  // Given in clear, so this password really stands in the box.
  v->SetPassword(L"SavedPw1", false);
  Focus("edt_password");
  Type("edt_password", "TypedPw2");
  Focus("edt_account");
  const std::string dump_with_placeholder = automation::DumpText(*v);
  Type("edt_password", "TypedPw3");  // still in the box while dumped
  const std::string dump_typing = automation::DumpText(*v);
  Click("btn_login");
  Click("chk_save_info");
  // Closed before the file is read, so that all of it has been written.
  pui::trace::Close();
  EXPECT_EQ(v->GetPassword(), L"TypedPw3");

  std::ifstream in(trace_path);
  std::stringstream trace;
  trace << in.rdbuf();
  // An empty trace would pass the searches below without proving anything.
  ASSERT_FALSE(trace.str().empty());
  for (const std::string& where : {trace.str(), dump_with_placeholder, dump_typing}) {
    for (const char* secret : {"SavedPw1", "TypedPw2", "TypedPw3", "#%#%"})
      EXPECT_EQ(where.find(secret), std::string::npos) << secret << " in " << where;
  }
  // The box does appear in the dump with the mask as its text, so the searches above did not pass
  // just because it was left out.
  EXPECT_NE(dump_typing.find(pui::trace::kMasked), std::string::npos);
  for (const std::string& line : lines)
    for (const char* secret : {"SavedPw1", "TypedPw2", "TypedPw3"}) EXPECT_EQ(line.find(secret), std::string::npos);
  for (const Fired& f : fired) {
    if (f.name == L"btn_login") {
      EXPECT_EQ(f.value, 0);
    }
  }
}

}  // namespace
