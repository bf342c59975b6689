// The rename window's controller against the chat-server fixture: a changed
// name reaches the server and the window closes, a refusal is told and the
// window closes all the same, one window per opener, and it never outlives
// its opener or its owner window.
#include <gtest/gtest.h>

#include <memory>

#include "control/ov_session_info_wnd.h"
#include "platform/ui/automation.h"
#include "platform/ui/rich_edit.h"
#include "tests/control/group_windows_fixture.h"

namespace orv_test {
namespace {

namespace automation = platform::ui::automation;
using orv::winclient::ui::ctrl::COvSessionInfoWndSlot;
using orv::winclient::ui::ctrl::COvViewController;

struct RenameWindow : GroupWindows {
  void SetUp() override {
    GroupWindows::SetUp();
    owner = std::make_unique<COvViewController>("AboutWnd.xml");
    ASSERT_TRUE(owner->Create());
    owner->ShowView(true);
    renames_before = SignedInClient::Received(1005).size();
  }
  void TearDown() override {
    owner.reset();
    EXPECT_TRUE(pui::Settle(2000));
    GroupWindows::TearDown();
  }
  // The rename requests since the test began.
  std::vector<Json::Value> Renames() {
    std::vector<Json::Value> all = SignedInClient::Received(1005);
    return {all.begin() + static_cast<std::ptrdiff_t>(renames_before), all.end()};
  }
  static void Confirm(platform::WindowHandle h, const std::wstring& name) {
    CXMLWnd* v = ViewOf(h);
    ASSERT_NE(v, nullptr);
    v->Find<pui::RichEdit>("redt_session_name")->SetWText(name);
    std::string error;
    ASSERT_TRUE(automation::Click(*v, v->Find("btn_ok"), &error)) << error;
  }
  static std::wstring NameOf(CXMLWnd* v) { return v->Find<pui::RichEdit>("redt_session_name")->GetWText(); }
  static bool Gone(platform::WindowHandle h) {
    return Until([&] { return pui::Window::FromHandle(h) == nullptr; }) && pui::Settle(2000);
  }

  std::unique_ptr<COvViewController> owner;
  size_t renames_before = 0;
};

TEST_F(RenameWindow, ANewNameReachesTheServerAndTheWindowCloses) {
  COvSessionInfoWndSlot slot;
  ASSERT_EQ(slot.Open(owner->GetHWND(), 3002, 2, L"Team"), 0);
  const platform::WindowHandle h = slot.Window();
  CXMLWnd* v = ViewOf(h);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsVisible());
  EXPECT_EQ(v->GetWindowText(), L"会话信息");
  EXPECT_EQ(NameOf(v), L"Team");

  // The unchanged name sends nothing and keeps the window.
  std::string error;
  ASSERT_TRUE(automation::Click(*v, v->Find("btn_ok"), &error)) << error;
  EXPECT_TRUE(pui::Settle(2000));
  EXPECT_TRUE(Renames().empty());
  EXPECT_EQ(slot.Window(), h);

  // Enter on the focused OK button confirms twice; one request goes.
  v->Find<pui::RichEdit>("redt_session_name")->SetWText(L"项目组");
  ASSERT_TRUE(automation::Focus(*v, v->Find("btn_ok"), &error)) << error;
  ASSERT_TRUE(automation::Key(*v, pui::VK_RETURN, 0, &error)) << error;
  ASSERT_TRUE(Gone(h));
  const auto renames = Renames();
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0]["session_id"].asInt64(), 3002);
  EXPECT_EQ(renames[0]["session_name"].asString(), "项目组");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(slot.Window(), 0u);
}

TEST_F(RenameWindow, ARefusedRenameIsToldAndTheWindowClosesAllTheSame) {
  ASSERT_TRUE(SignedInClient::Control(R"({"op":"script","cmdid":1005,"times":1,"reply":[{"cmdid":1006,
    "type":"im.SessionNameChgRsp","body":{"ret_code":5,"ret_message":"refused"}}]})"));
  COvSessionInfoWndSlot slot;
  ASSERT_EQ(slot.Open(owner->GetHWND(), 3002, 2, L"Team"), 0);
  const platform::WindowHandle h = slot.Window();
  Confirm(h, L"Refused");
  ASSERT_TRUE(Gone(h));
  EXPECT_EQ(Renames().size(), 1u);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"].asString(), "会话名称修改失败！");
  EXPECT_EQ(boxes[0]["caption"].asString(), "提示");
  EXPECT_EQ(boxes[0]["icon"].asString(), "information");
  EXPECT_EQ(boxes[0]["owner"].asUInt64(), h);
  EXPECT_EQ(slot.Window(), 0u);
}

TEST_F(RenameWindow, OpeningTwiceShowsTheSameWindowUntilItIsClosed) {
  COvSessionInfoWndSlot slot;
  ASSERT_EQ(slot.Open(owner->GetHWND(), 3002, 2, L"Team"), 0);
  const platform::WindowHandle first = slot.Window();
  // Escape only hides it; the next opening shows the same window.
  std::string error;
  ASSERT_TRUE(automation::Key(*ViewOf(first), pui::VK_ESCAPE, 0, &error)) << error;
  EXPECT_FALSE(ViewOf(first)->IsVisible());
  ASSERT_EQ(slot.Open(owner->GetHWND(), 3002, 2, L"Other"), 0);
  EXPECT_EQ(slot.Window(), first);
  EXPECT_TRUE(ViewOf(first)->IsVisible());
  EXPECT_EQ(NameOf(ViewOf(first)), L"Team");

  // Closed by its button, the next opening makes a new one.
  ASSERT_TRUE(automation::Click(*ViewOf(first), ViewOf(first)->Find("btn_close"), &error)) << error;
  ASSERT_TRUE(Gone(first));
  EXPECT_EQ(slot.Window(), 0u);
  ASSERT_EQ(slot.Open(owner->GetHWND(), 3002, 2, L"Team"), 0);
  EXPECT_NE(slot.Window(), 0u);
  EXPECT_NE(slot.Window(), first);
  EXPECT_TRUE(Renames().empty());
}

TEST_F(RenameWindow, TheWindowNeverOutlivesItsOpenerOrItsOwner) {
  platform::WindowHandle h = 0;
  {
    COvSessionInfoWndSlot slot;
    ASSERT_EQ(slot.Open(owner->GetHWND(), 3002, 2, L"Team"), 0);
    h = slot.Window();
  }
  EXPECT_TRUE(Gone(h));

  // The owner window goes first: the rename window goes with it, and the
  // slot makes a new one for the next owner.
  COvSessionInfoWndSlot slot;
  ASSERT_EQ(slot.Open(owner->GetHWND(), 3002, 2, L"Team"), 0);
  h = slot.Window();
  owner->CloseView();
  ASSERT_TRUE(Gone(h));
  EXPECT_EQ(slot.Window(), 0u);
  owner = std::make_unique<COvViewController>("AboutWnd.xml");
  ASSERT_TRUE(owner->Create());
  ASSERT_EQ(slot.Open(owner->GetHWND(), 3002, 2, L"Team"), 0);
  EXPECT_NE(slot.Window(), 0u);
  EXPECT_NE(slot.Window(), h);
}

}  // namespace
}  // namespace orv_test
