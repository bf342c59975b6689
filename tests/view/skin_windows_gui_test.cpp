// Every layout of the skin folder as a real window under Xvfb (the chat
// pane and the person card inside a test window), with a saved screenshot
// checked for structure: the layout's size, the background at the centre,
// and in every label drawn with text some ink and no unknown glyph. And a
// shadowed window under a compositor, its shadow at the owner minus 7.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ui/containers.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/shadow_surface.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/support/screenshot_check.h"
#include "tests/view/skin_stand_ins.h"
#include "view/shadow_ui.h"
#include "view/xml_wnd.h"

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using orv::testing::ScreenshotCheck;
using orv::winclient::ui::view::CShadowUI;
using orv::winclient::ui::view::CXMLWnd;
using pui::testing::GtkFixture;
using pui::testing::ScaledMs;

class LayoutView : public CXMLWnd {
 public:
  using CXMLWnd::CXMLWnd;
  std::string GetWindowClassName() const override { return orv::winclient::ui::view::kViewWindowName; }

 protected:
  pui::Control* CreateControl(const std::string& cls) override {
    for (const char* known : orv::testing::kCustomClasses)
      if (ClassIs(cls, known)) return new orv::testing::StandIn(known);
    return nullptr;
  }
  void OnFinalMessage(platform::WindowHandle) override {}  // the test owns it
};

struct SkinWindowsTest : GtkFixture {
  void SetUp() override {
    GtkFixture::SetUp();
    // The built skin folder, and two host layouts for the sub-layouts.
    fs::copy(std::string(ORV_BINARY_DIR) + "/skin", skin, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const char* sub : {"ChatLayout", "PerInfoLayout"})
      Write(std::string(sub) + "Host.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Window size=\"480,420\"><Include source=\"Fonts.xml\"/>"
            "<VerticalLayout bkcolor=\"#FFFFFFFF\"><Include source=\"" + std::string(sub) + ".xml\"/></VerticalLayout></Window>");
  }
  std::unique_ptr<LayoutView> OpenView(const std::string& layout) {
    auto v = std::make_unique<LayoutView>(layout);
    EXPECT_NE(v->Create(0, orv::winclient::ui::view::kViewWindowName, pui::WindowStyle::kPopup,
                        pui::Rect{60, 60, 60, 60}),
              0u);
    if (!v->GetHWND()) return v;
    v->ShowWindow(pui::ShowCommand::kShow);
    EXPECT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(v->GetHWND())); }, 30000));
    return v;
  }
};

// The colour of the innermost opaque background under a client point.
uint32_t BackgroundAt(pui::PaintManager& pm, int x, int y) {
  for (pui::Control* c = pm.FindControlAt(x, y); c; c = c->GetParent())
    if ((c->GetBkColor() >> 24) == 0xFF) return c->GetBkColor() & 0xFFFFFF;
  return 0;
}

TEST_F(SkinWindowsTest, EveryLayoutShowsAsARealWindowThatPassesTheStructureChecks) {
  for (const char* layout : {"MainWnd.xml", "LoginWnd.xml", "AboutWnd.xml", "MessagePreviewWnd.xml",
                             "MiniPerInfoWnd.xml", "PerInfoWnd.xml", "SessionInfoWnd.xml", "SettingWnd.xml",
                             "UpdateWnd.xml", "SelPersonWnd.xml", "SessionWnd.xml", "EmotionWnd.xml",
                             "ChatLayoutHost.xml", "PerInfoLayoutHost.xml"}) {
    SCOPED_TRACE(layout);
    lines.clear();
    auto v = OpenView(layout);
    ASSERT_NE(v->GetHWND(), 0u);
    const pui::Size size = v->GetLayoutAttributes().size;
    const std::string name = fs::path(layout).stem().string();
    // A blinking caret redraws only its edit: take the shot again until the
    // frame read back is a whole one (it lists the texts of every label).
    std::vector<pui::gtk::FrameText> frame;
    std::string path;
    for (int attempt = 0; attempt < 8 && frame.empty(); ++attempt) {
      v->GetPaintManager().GetRoot()->NeedUpdate();
      pui::CurrentBackend().Invalidate(v->GetHWND());
      path = Shot(*v, "skin_" + name);
      frame = pui::gtk::LastFrameTexts(v->GetHWND());
    }
    ScreenshotCheck shot(path);
    ASSERT_TRUE(shot.loaded());
    EXPECT_EQ(shot.width(), size.cx);
    EXPECT_EQ(shot.height(), size.cy);
    const pui::Rect centre{size.cx / 2 - 1, size.cy / 2 - 1, size.cx / 2 + 1, size.cy / 2 + 1};
    // The background the layout gives the centre (a native edit there paints itself).
    pui::Control* at_centre = v->GetPaintManager().FindControlAt(size.cx / 2, size.cy / 2);
    const bool native = at_centre && (at_centre->GetClass() == "EditUI" || at_centre->GetClass() == "RichEditUI");
    const uint32_t bk = BackgroundAt(v->GetPaintManager(), size.cx / 2, size.cy / 2);
    if (!native) {
      EXPECT_TRUE(shot.ColorAtCentre(centre, bk)) << std::hex << "want " << bk << " got " << shot.At(size.cx / 2, size.cy / 2);
    }
    int texts = 0;
    for (const auto& t : frame) {
      if (t.text.empty() || t.rect.Width() <= 0 || t.rect.Height() <= 0) continue;
      ++texts;
      EXPECT_EQ(t.unknown_glyphs, 0) << "\"" << t.text << "\" lacks a face";
      const uint32_t around = BackgroundAt(v->GetPaintManager(), t.rect.left, t.rect.top);
      EXPECT_GT(shot.InkCount(t.rect, around), 0) << "\"" << t.text << "\" drew no ink";
    }
    if (std::string(layout) != "EmotionWnd.xml") {
      EXPECT_GT(texts, 0);
    }
    EXPECT_EQ(LinesWith("error"), 0u) << ::testing::PrintToString(lines);
    v->DestroyWindow();
    pui::Settle(ScaledMs(2000));
  }
}

TEST_F(SkinWindowsTest, AShadowedWindowUnderACompositorHasItsShadowAtTheOwnerMinusTheCorner) {
  std::string error;
  ASSERT_TRUE(display->StartCompositor(&error)) << error;
  // The placement is the views' part; painting is the backend's (its surface
  // replaces this one, which draws nothing).
  struct Blank : pui::ShadowSurface {
    bool Paint(platform::WindowHandle, const pui::ShadowPicture&) override { return true; }
  } blank;
  pui::ShadowSurface* before = pui::CurrentShadowSurface();
  if (!before) pui::InstallShadowSurface(&blank);
  auto v = OpenView("AboutWnd.xml");
  ASSERT_NE(v->GetHWND(), 0u);
  auto* shadow = new CShadowUI;
  ASSERT_TRUE(shadow->Create(v->GetHWND(), L"shadow.png", 7, 7, 7, 7));
  pui::Window* w = pui::Window::FromHandle(shadow->GetShadowWindow());
  ASSERT_NE(w, nullptr);
  const pui::Rect owner = XRect(*v);
  ASSERT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(w->GetHWND())); }, 30000));
  EXPECT_TRUE(WaitXRect(*w, pui::Rect{owner.left - 7, owner.top - 7, owner.right + 7, owner.bottom + 7}))
      << "shadow at " << XRect(*w).left << "," << XRect(*w).top;
  CShadowUI::ReleaseAll();
  v->DestroyWindow();
  pui::InstallShadowSurface(before);
}

}  // namespace
