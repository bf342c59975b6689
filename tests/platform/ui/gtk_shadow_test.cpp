// Shadow windows of the GTK backend under Xvfb with openbox, with and
// without xcompmgr: what the X server holds (override-redirect, 32-bit,
// empty input shape, painted edge and empty middle, stacked just above the
// owner after the owner is raised), and nothing at all without a compositor.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/ui/shadow_surface.h"
#include "tests/platform/ui/gtk_fixture.h"

// Last: Xlib's macros must not meet our headers.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace platform::ui {
namespace {

using testing::GtkFixture;
using testing::TestView;

class ShadowWindow : public Window {
 public:
  std::string GetWindowClassName() const override { return "CWndShadow"; }
};

constexpr int kCorner = 7;

struct GtkShadowTest : GtkFixture {
  ::Display* x = nullptr;

  void SetUp() override {
    GtkFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(display->StartWindowManager(&error)) << error;
    WriteLayout("Plain.xml", "<VerticalLayout bkcolor=\"#FFE0E0E0\"/>", "300,200");
    // A half-transparent black picture: the shadow's edge keeps its alpha.
    WriteSolidPng("shadow.png", 3 * kCorner, 3 * kCorner, 0, 0, 0, 0.5);
    if (HasFatalFailure()) return;
    x = XOpenDisplay(display->display().c_str());
    ASSERT_NE(x, nullptr);
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
    GtkFixture::TearDown();
  }

  // The shadow around `owner`, shown and painted as the views do it.
  std::unique_ptr<ShadowWindow> ShadowOf(Window& owner, bool* painted) {
    const Rect o = owner.GetWindowRect();
    const Rect around{o.left - kCorner, o.top - kCorner, o.right + kCorner, o.bottom + kCorner};
    auto s = std::make_unique<ShadowWindow>();
    EXPECT_NE(s->Create(owner.GetHWND(), "",
                        WindowStyle::kPopup | WindowStyle::kTool | WindowStyle::kNoActivate |
                            WindowStyle::kTransparent,
                        around),
              0u);
    s->ShowWindow(ShowCommand::kShowNoActivate);
    ShadowSurface* surface = CurrentShadowSurface();
    EXPECT_NE(surface, nullptr);
    *painted = surface && surface->Paint(s->GetHWND(), ShadowPicture{(skin / "shadow.png").string(),
                                                                     Rect{kCorner, kCorner, kCorner, kCorner},
                                                                     Size{around.Width(), around.Height()}});
    return s;
  }

  // The child of the root that holds `w` (openbox's frame of a managed window).
  ::Window TopOf(::Window w) {
    for (;;) {
      ::Window root = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(x, w, &root, &parent, &kids, &n)) return 0;
      if (kids) XFree(kids);
      if (parent == root) return w;
      w = parent;
    }
  }
  // The root's children, bottom to top.
  std::vector<::Window> Stacking() {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    XSync(x, False);
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &kids, &n)) return {};
    std::vector<::Window> order(kids, kids + n);
    if (kids) XFree(kids);
    return order;
  }
  int Level(const std::vector<::Window>& order, ::Window w) {
    auto it = std::find(order.begin(), order.end(), TopOf(w));
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
  }
  // Whether `shadow` is the root's child right above `owner`'s top-level.
  bool JustAbove(::Window shadow, ::Window owner) {
    const std::vector<::Window> order = Stacking();
    const int o = Level(order, owner);
    return o >= 0 && o + 1 < static_cast<int>(order.size()) && order[o + 1] == shadow;
  }
  // Asks the window manager to activate (and raise) the window, as a task bar does.
  void ActivateAsAPager(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: never refused
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(x);
  }
  unsigned Alpha(XImage* image, int px, int py) { return (XGetPixel(image, px, py) >> 24) & 0xFF; }
};

TEST_F(GtkShadowTest, WithoutACompositorTheShadowKeepsItsStateAndShowsNothing) {
  auto owner = Open("Plain.xml");
  bool painted = true;
  auto shadow = ShadowOf(*owner, &painted);
  EXPECT_FALSE(painted);
  EXPECT_TRUE(shadow->IsVisible());
  EXPECT_EQ(gtk::NativeXWindow(shadow->GetHWND()), 0u);
  shadow->DestroyWindow();
  owner->DestroyWindow();
}

TEST_F(GtkShadowTest, UnderACompositorTheShadowIsAnInputlessArgbWindowJustAboveItsOwner) {
  std::string error;
  ASSERT_TRUE(display->StartCompositor(&error)) << error;
  auto owner = Open("Plain.xml", 200, 200);
  bool painted = false;
  auto shadow = ShadowOf(*owner, &painted);
  EXPECT_TRUE(painted);
  const ::Window sx = gtk::NativeXWindow(shadow->GetHWND());
  ASSERT_NE(sx, 0u);
  ASSERT_TRUE(WaitFor([&] { return input->IsMapped(sx); }, 30000));
  const Rect o = XRect(*owner);
  EXPECT_TRUE(WaitXRect(*shadow, Rect{o.left - kCorner, o.top - kCorner, o.right + kCorner, o.bottom + kCorner}));

  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, sx, &a));
  EXPECT_TRUE(a.override_redirect);  // the window manager never sees it
  EXPECT_EQ(a.depth, 32);
  int count = -1, ordering = 0;
  XRectangle* input_rects = XShapeGetRectangles(x, sx, ShapeInput, &count, &ordering);
  EXPECT_EQ(count, 0);  // clicks pass through
  if (input_rects) XFree(input_rects);

  // The edge is the picture's, the middle empty.
  EXPECT_TRUE(WaitFor([&] {
    XImage* image = XGetImage(x, sx, 0, 0, o.Width() + 2 * kCorner, o.Height() + 2 * kCorner, AllPlanes, ZPixmap);
    if (!image) return false;
    const bool ok = Alpha(image, 2, 2) > 100 && Alpha(image, kCorner + o.Width() / 2, kCorner + o.Height() / 2) == 0;
    XDestroyImage(image);
    return ok;
  }));

  const ::Window ox = gtk::NativeXWindow(owner->GetHWND());
  EXPECT_TRUE(WaitFor([&] { return JustAbove(sx, ox); }, 30000));
  // Another window over the owner, then the owner raised again: the shadow follows.
  auto other = Open("Plain.xml", 250, 250);
  const ::Window otx = gtk::NativeXWindow(other->GetHWND());
  ASSERT_TRUE(WaitFor([&] {
    const auto order = Stacking();
    return Level(order, otx) > Level(order, ox);
  }));
  ActivateAsAPager(ox);
  EXPECT_TRUE(WaitFor([&] {
    const auto order = Stacking();
    return Level(order, ox) > Level(order, otx) && JustAbove(sx, ox);
  }, 30000));

  shadow->DestroyWindow();
  other->DestroyWindow();
  owner->DestroyWindow();
}

}  // namespace
}  // namespace platform::ui
