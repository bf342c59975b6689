// The window frame on real windows under Xvfb: size-box drags with XTest
// (edge shapes, the layout's limits, WM_SIZING, one WM_EXITSIZEMOVE), the
// pointer's shape over controls, and the round-corner shape read back from
// the X server.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "tests/platform/ui/gtk_fixture.h"

namespace platform::ui {
namespace {

using testing::GtkFixture;
using testing::ScaledMs;

struct GtkFrameTest : GtkFixture {
  void WriteWindow(const std::string& name, const std::string& window_attrs, const std::string& body) {
    Write(name, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window " + window_attrs + ">" + body + "</Window>");
  }
  Control* Find(Window& w, const char* name) {
    Control* c = static_cast<SkinWindow&>(w).GetPaintManager().FindControl(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  bool WaitShape(Window& w, const char* want) {
    return WaitFor([&] { return gtk::PointerShape(w.GetHWND()) == want; });
  }
};

TEST_F(GtkFrameTest, SizeBoxDragResizesWithinTheLayoutsLimits) {
  WriteWindow("Size.xml", "size=\"300,200\" caption=\"0,0,0,30\" sizebox=\"4,4,6,6\" mininfo=\"200,150\" maxinfo=\"500,400\"",
              "<VerticalLayout name=\"root\" bkcolor=\"#FF808080\"/>");
  auto v = Open("Size.xml", 200, 200);
  ASSERT_TRUE(WaitXRect(*v, Rect{200, 200, 500, 400}));
  int exits = 0;
  std::vector<uint64_t> edges;
  v->on_custom = [&](uint32_t code, uint64_t w, int64_t, int64_t*) {
    if (code == WM_EXITSIZEMOVE) ++exits;
    if (code == WM_SIZING) edges.push_back(w);
    return false;
  };
  // The corner shows its shape, and dragging it follows the pointer.
  input->MoveTo(497, 397);
  ASSERT_TRUE(WaitShape(*v, "bottom-right")) << gtk::PointerShape(v->GetHWND());
  input->Button(1, true);
  input->MoveTo(597, 447);
  EXPECT_TRUE(WaitXRect(*v, Rect{200, 200, 600, 450})) << XRect(*v).right << "," << XRect(*v).bottom;
  // Held at maxinfo, then at mininfo, with the top-left corner where it was.
  input->MoveTo(900, 900);
  EXPECT_TRUE(WaitXRect(*v, Rect{200, 200, 700, 600}));
  input->MoveTo(250, 250);
  EXPECT_TRUE(WaitXRect(*v, Rect{200, 200, 400, 350}));
  input->Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return exits > 0; }));
  // The layout follows the new size.
  EXPECT_TRUE(WaitFor([&] { return Find(*v, "root")->GetPos().Width() == 200; }));
  ASSERT_FALSE(edges.empty());
  EXPECT_EQ(edges.front(), kSizingBottomRight);

  // The left edge: the right one stays.
  input->MoveTo(201, 300);
  ASSERT_TRUE(WaitShape(*v, "left"));
  input->Button(1, true);
  input->MoveTo(151, 310);
  EXPECT_TRUE(WaitXRect(*v, Rect{150, 200, 400, 350}));
  input->Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return exits > 1; }));
  Settle(ScaledMs(300));
  EXPECT_EQ(exits, 2);
  EXPECT_EQ(edges.back(), kSizingLeft);
  // Back inside, the arrow again.
  input->MoveTo(250, 300);
  EXPECT_TRUE(WaitShape(*v, "arrow"));
}

TEST_F(GtkFrameTest, PointerShowsTheHandWhereTheSkinSaysAndTheArrowElsewhere) {
  WriteLayout("Hand.xml",
              "<VerticalLayout bkcolor=\"#FFEEEEEE\">"
              "<Button name=\"link\" cursor=\"hand\" float=\"true\" pos=\"20,50,120,80\"/>"
              "<Button name=\"off\" cursor=\"hand\" enabled=\"false\" float=\"true\" pos=\"20,100,120,130\"/>"
              "<Button name=\"plain\" float=\"true\" pos=\"20,150,120,180\"/></VerticalLayout>");
  auto v = Open("Hand.xml", 100, 100);
  struct Row {
    const char* control;
    const char* shape;
  } rows[] = {{"link", "hand"}, {"plain", "arrow"}, {"link", "hand"}, {"off", "arrow"}};
  for (const Row& r : rows) {
    const Rect at = Find(*v, r.control)->GetPos();
    input->MoveTo(100 + at.left + 10, 100 + at.top + 10);
    EXPECT_TRUE(WaitShape(*v, r.shape)) << r.control << ": " << gtk::PointerShape(v->GetHWND());
  }
}

TEST_F(GtkFrameTest, RoundCornersShapeTheXWindowExceptWhileMaximised) {
  WriteWindow("Round.xml", "size=\"300,200\" caption=\"0,0,0,30\" roundcorner=\"12,12\"",
              "<VerticalLayout bkcolor=\"#FF2D6BA8\"/>");
  auto v = Open("Round.xml", 100, 100);
  const unsigned long xid = gtk::NativeXWindow(v->GetHWND());
  auto rounded = [&] {
    return !input->ShapeContains(xid, 0, 0) && !input->ShapeContains(xid, 299, 199) &&
           input->ShapeContains(xid, 150, 0) && input->ShapeContains(xid, 0, 100) && input->ShapeContains(xid, 150, 100);
  };
  EXPECT_TRUE(WaitFor(rounded));
  v->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
  EXPECT_TRUE(WaitFor([&] { return input->ShapeContains(xid, 0, 0); })) << "a maximised window is square";
  v->SendMessage(WM_SYSCOMMAND, SC_RESTORE);
  EXPECT_TRUE(WaitFor(rounded));
  // A layout without round corners keeps its plain rectangle.
  WriteLayout("Square.xml", "<VerticalLayout bkcolor=\"#FF808080\"/>");
  auto s = Open("Square.xml", 500, 100);
  EXPECT_TRUE(input->ShapeContains(gtk::NativeXWindow(s->GetHWND()), 0, 0));
}

}  // namespace
}  // namespace platform::ui
