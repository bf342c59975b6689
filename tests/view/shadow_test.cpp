// The window shadow: where it stands around its owner, when it shows, when
// it redraws, and how it goes (with the owner, or all at shut-down).
#include <gtest/gtest.h>

#include "facade/shadow_holder.h"
#include "platform/ui/messages.h"
#include "platform/ui/shadow_surface.h"
#include "tests/platform/ui/ui_fixture.h"
#include "view/shadow_ui.h"

namespace {

using orv::winclient::ui::view::CShadowUI;
namespace pui = platform::ui;
using pui::testing::ScaledMs;
using pui::testing::UiFixture;

// Records what a backend would paint.
struct RecordingSurface : pui::ShadowSurface {
  // Only ever grows, so a test that wants to prove nothing was painted saves the value first and
  // compares it afterwards.
  int paints = 0;
  pui::ShadowPicture last;
  bool Paint(platform::WindowHandle, const pui::ShadowPicture& p) override {
    ++paints;
    last = p;
    return true;
  }
};

// Every test starts with a hidden 400 by 300 owner at (100, 100) and a surface that records
// instead of drawing. The numbers expected below follow from that rectangle and corners of 7.
struct ShadowTest : UiFixture {
  std::unique_ptr<pui::testing::TestView> owner;
  RecordingSurface surface;

  // The recording surface goes in before any shadow exists, so that no paint can miss it.
  void SetUp() override {
    UiFixture::SetUp();
    pui::InstallShadowSurface(&surface);
    WriteLayout("owner.xml", "<VerticalLayout/>");
    owner = Open("owner.xml", false);
    owner->MoveWindow(100, 100, 400, 300);
  }
  // Shadows go first, while the owner's window may still exist. A test that destroyed the owner
  // itself leaves no handle, hence the check. The surface is a member of this fixture and
  // installed by raw pointer, so it must be taken out before the fixture dies.
  void TearDown() override {
    CShadowUI::ReleaseAll();
    if (owner && owner->GetHWND()) owner->DestroyWindow();
    owner.reset();
    pui::InstallShadowSurface(nullptr);
    UiFixture::TearDown();
  }
  // The caller must not delete the result: the shadow is freed with its owner or by ReleaseAll.
  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  CShadowUI* Attach() {
    auto* s = new CShadowUI;
    EXPECT_TRUE(s->Create(owner->GetHWND(), L"shadow.png", 7, 7, 7, 7));
    return s;
  }
  static pui::Window* Shadow(CShadowUI* s) { return pui::Window::FromHandle(s->GetShadowWindow()); }
};

TEST_F(ShadowTest, RefusesANullImageAndNegativeCorners) {
  auto* s = new CShadowUI;  // freed by ReleaseAll
  EXPECT_FALSE(s->Create(owner->GetHWND(), nullptr, 7, 7, 7, 7));
  EXPECT_FALSE(s->Create(owner->GetHWND(), L"shadow.png", -1, 7, 7, 7));
  EXPECT_EQ(CShadowUI::FromOwner(owner->GetHWND()), nullptr);  // no shadow, no hook
  EXPECT_FALSE(s->SetCorner(7, 7, -1, 7));
  // Zero is the lowest corner accepted; only negative values are refused.
  EXPECT_TRUE(s->SetCorner(0, 0, 0, 0));

  // A handle that names no toolkit window gets no shadow either.
  EXPECT_FALSE(s->Create(987654321, L"shadow.png", 7, 7, 7, 7));
  // Nor does an owner that already has one.
  Attach();
  // Attach has just succeeded with these same arguments, so the existing shadow is the only reason
  // left to refuse.
  EXPECT_FALSE((new CShadowUI)->Create(owner->GetHWND(), L"shadow.png", 7, 7, 7, 7));
}

TEST_F(ShadowTest, AShadowOfAHiddenOwnerShowsWithItAtTheOwnerMinusTheCorner) {
  CShadowUI* s = Attach();
  pui::Window* w = Shadow(s);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetWindowClassName(), "CWndShadow");
  EXPECT_EQ(w->GetOwner(), owner->GetHWND());
  // The style is tested bit by bit, so other bits may be set without failing the test.
  const uint32_t style = w->GetStyle();
  EXPECT_NE(style & pui::WindowStyle::kTransparent, 0u);
  EXPECT_NE(style & pui::WindowStyle::kNoActivate, 0u);
  EXPECT_FALSE(w->IsVisible());
  EXPECT_EQ(s->GetState(), CShadowUI::kEnabled);

  owner->ShowWindow(pui::ShowCommand::kShow);
  EXPECT_TRUE(w->IsVisible());
  // An exact match: these three bits and no others.
  EXPECT_EQ(s->GetState(), CShadowUI::kEnabled | CShadowUI::kShown | CShadowUI::kOwnerVisible);
  const pui::Rect r = w->GetWindowRect();
  // The corner is added on each side: 100 - 7 = 93 for left and top, 400 + 7 + 7 = 414 wide and
  // 300 + 7 + 7 = 314 high.
  EXPECT_EQ(r.left, 93);
  EXPECT_EQ(r.top, 93);
  EXPECT_EQ(r.Width(), 414);
  EXPECT_EQ(r.Height(), 314);
  EXPECT_EQ(surface.last.size.cx, 414);
  EXPECT_EQ(surface.last.size.cy, 314);
  EXPECT_EQ(surface.last.corner, (pui::Rect{7, 7, 7, 7}));
  EXPECT_NE(surface.last.image_path.find("shadow.png"), std::string::npos);
  EXPECT_NE(pui::Window::GetActiveWindow(), w->GetHWND());

  // A pure move: the shadow follows to 200 - 7 = 193 and 150 - 7 = 143 and keeps its size.
  owner->MoveWindow(200, 150, 400, 300);
  EXPECT_EQ(w->GetWindowRect().left, 193);
  EXPECT_EQ(w->GetWindowRect().top, 143);
  EXPECT_EQ(w->GetWindowRect().Width(), 414);

  owner->ShowWindow(pui::ShowCommand::kHide);
  EXPECT_FALSE(w->IsVisible());
}

TEST_F(ShadowTest, MaximisingHidesRestoringShowsAndOnlyShrinkingRedrawsAtOnce) {
  owner->ShowWindow(pui::ShowCommand::kShow);
  // Here the owner is already visible, so the shadow has to show from Create alone, without a
  // later show message.
  CShadowUI* s = Attach();
  pui::Window* w = Shadow(s);
  ASSERT_TRUE(w->IsVisible());

  owner->ShowWindow(pui::ShowCommand::kMaximize);
  EXPECT_FALSE(w->IsVisible());
  owner->ShowWindow(pui::ShowCommand::kRestore);
  EXPECT_TRUE(w->IsVisible());
  EXPECT_EQ(w->GetWindowRect().left, 93);

  // Counts are compared with a saved value because showing and restoring may already have drawn.
  int before = s->GetRedrawCount();
  owner->MoveWindow(100, 100, 450, 350);  // grown: waits for the owner's paint
  EXPECT_EQ(s->GetRedrawCount(), before);
  owner->SendMessage(pui::WM_PAINT);
  EXPECT_EQ(s->GetRedrawCount(), before + 1);
  // The new owner width plus both corners: 450 + 14 = 464.
  EXPECT_EQ(s->GetDrawnSize().cx, 464);
  owner->SendMessage(pui::WM_PAINT);  // the mark is cleared
  EXPECT_EQ(s->GetRedrawCount(), before + 1);

  before = s->GetRedrawCount();
  owner->MoveWindow(100, 100, 300, 200);  // shrunk: at once
  EXPECT_EQ(s->GetRedrawCount(), before + 1);
  EXPECT_EQ(w->GetWindowRect().Width(), 314);
  EXPECT_EQ(w->GetWindowRect().Height(), 214);
}

TEST_F(ShadowTest, TheShadowGoesWithItsOwner) {
  owner->ShowWindow(pui::ShowCommand::kShow);
  CShadowUI* s = Attach();
  // The handle is copied out now because s dangles once the owner is destroyed.
  const platform::WindowHandle shadow_window = s->GetShadowWindow();
  owner->DestroyWindow();  // WM_DESTROY, WM_NCDESTROY: the shadow is freed (ASan checks)
  EXPECT_EQ(pui::Window::FromHandle(shadow_window), nullptr);
  EXPECT_EQ(CShadowUI::FromOwner(owner->GetHWND()), nullptr);
}

TEST_F(ShadowTest, ReleaseAllGivesEveryOwnerItsOwnProcedureBack) {
  owner->ShowWindow(pui::ShowCommand::kShow);
  CShadowUI* s = Attach();
  const platform::WindowHandle shadow_window = s->GetShadowWindow();
  CShadowUI::ReleaseAll();
  EXPECT_EQ(pui::Window::FromHandle(shadow_window), nullptr);
  EXPECT_EQ(CShadowUI::FromOwner(owner->GetHWND()), nullptr);
  // Later owner messages reach only the owner (a freed hook would be a use after free).
  const int paints = surface.paints;
  // Move, hide, show, paint and destroy are the messages the shadow reacts to in the tests above;
  // none may reach it now.
  owner->MoveWindow(10, 10, 200, 100);
  owner->ShowWindow(pui::ShowCommand::kHide);
  owner->ShowWindow(pui::ShowCommand::kShow);
  owner->SendMessage(pui::WM_PAINT);
  owner->DestroyWindow();
  EXPECT_EQ(surface.paints, paints);
}

TEST_F(ShadowTest, TheHolderMakesTheViewsShadowOnceTheFactoryIsInstalled) {
  orv::winclient::ui::view::InstallViewShadowFactory();
  owner->ShowWindow(pui::ShowCommand::kShow);
  CShadowHolder holder;
  ASSERT_TRUE(holder.Create(owner->GetHWND()));
  // The cast proves that the holder got the view's own class from the factory, not some other
  // shadow.
  auto* s = dynamic_cast<CShadowUI*>(holder.shadow());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CShadowUI::FromOwner(owner->GetHWND()), s);
  EXPECT_EQ(s->GetImage(), "shadow.png");
  EXPECT_EQ(s->GetCorner(), (pui::Rect{7, 7, 7, 7}));
  EXPECT_EQ(Shadow(s)->GetWindowRect().left, 93);
  // The factory is global, so it is taken out again to keep it from later tests.
  platform::SetShadowFactory(nullptr);
}

}  // namespace
