// The window frame rules every backend follows: what the size box grabs,
// what a drag of an edge makes of the rectangle within the window's limits,
// the round-corner shape, and the pointer's shape over controls.
#include <gtest/gtest.h>

#include "platform/ui/builder.h"
#include "platform/ui/controls.h"
#include "platform/ui/cursor.h"
#include "platform/ui/messages.h"
#include "platform/ui/size_box.h"
#include "platform/ui/window_shape.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

TEST(SizeBox, HitTestByPlace) {
  const Size client{300, 200};
  struct Row {
    Rect box;
    int x, y;
    int64_t hit;
  } rows[] = {
      {{4, 4, 6, 6}, 150, 100, kHitClient},
      {{4, 4, 6, 6}, 0, 100, kHitLeft},
      {{4, 4, 6, 6}, 3, 100, kHitLeft},
      {{4, 4, 6, 6}, 4, 100, kHitClient},
      {{4, 4, 6, 6}, 294, 100, kHitRight},
      {{4, 4, 6, 6}, 293, 100, kHitClient},
      {{4, 4, 6, 6}, 150, 0, kHitTop},
      {{4, 4, 6, 6}, 150, 199, kHitBottom},
      {{4, 4, 6, 6}, 0, 0, kHitTopLeft},
      {{4, 4, 6, 6}, 299, 199, kHitBottomRight},
      {{4, 4, 6, 6}, 299, 0, kHitTopRight},
      {{4, 4, 6, 6}, 0, 199, kHitBottomLeft},
      // A corner reaches along its edges further than the thin band across them.
      {{4, 4, 6, 6}, 7, 1, kHitTopLeft},
      {{4, 4, 6, 6}, 1, 7, kHitTopLeft},
      {{4, 4, 6, 6}, 8, 1, kHitTop},
      {{4, 4, 6, 6}, 296, 192, kHitBottomRight},
      {{4, 4, 6, 6}, 296, 191, kHitRight},
      // Only the sides that size: no corner where one side has no band.
      {{0, 0, 6, 6}, 299, 2, kHitRight},
      {{0, 0, 6, 6}, 2, 199, kHitBottom},
      {{0, 0, 6, 6}, 299, 199, kHitBottomRight},
      {{0, 0, 0, 0}, 0, 0, kHitClient},
      // Outside the client area nothing is grabbed.
      {{4, 4, 6, 6}, -1, 100, kHitClient},
      {{4, 4, 6, 6}, 300, 100, kHitClient},
  };
  for (const Row& r : rows)
    EXPECT_EQ(SizeBoxHit(r.box, client, r.x, r.y), r.hit) << r.x << "," << r.y << " box " << r.box.left << ","
                                                          << r.box.top << "," << r.box.right << "," << r.box.bottom;
}

TEST(SizeBox, DraggedEdgesFollowWithinTheLimits) {
  const Rect start{100, 100, 400, 300};  // 300 x 200
  const MinMaxInfo limits{{200, 150}, {500, 400}};
  struct Row {
    int64_t hit;
    int dx, dy;
    MinMaxInfo limits;
    Rect want;
  } rows[] = {
      {kHitBottomRight, 50, 20, limits, {100, 100, 450, 320}},
      {kHitRight, 50, 20, limits, {100, 100, 450, 300}},   // the other axis stays
      {kHitBottom, 50, 20, limits, {100, 100, 400, 320}},
      {kHitLeft, -50, 0, limits, {50, 100, 400, 300}},     // the right edge stays
      {kHitTop, 0, 30, limits, {100, 130, 400, 300}},
      {kHitTopLeft, 30, 30, limits, {130, 130, 400, 300}},
      {kHitTopRight, 30, -30, limits, {100, 70, 430, 300}},
      {kHitBottomLeft, -30, 30, limits, {70, 100, 400, 330}},
      // Held at the limits, with the opposite edges where they were.
      {kHitBottomRight, -500, -500, limits, {100, 100, 300, 250}},
      {kHitBottomRight, 900, 900, limits, {100, 100, 600, 500}},
      {kHitLeft, 500, 0, limits, {200, 100, 400, 300}},
      {kHitTop, 0, -900, limits, {100, -100, 400, 300}},
      // No limits: never below 1 x 1.
      {kHitBottomRight, -900, -900, MinMaxInfo{}, {100, 100, 101, 101}},
      {kHitTopLeft, 900, 900, MinMaxInfo{}, {399, 299, 400, 300}},
  };
  for (const Row& r : rows) {
    const Rect got = ResizedRect(start, r.hit, r.dx, r.dy, r.limits);
    EXPECT_EQ(got, r.want) << "hit " << r.hit << " by " << r.dx << "," << r.dy << ": " << got.left << ","
                           << got.top << "," << got.right << "," << got.bottom;
  }
  EXPECT_EQ(SizingEdge(kHitBottomRight), kSizingBottomRight);
  EXPECT_EQ(SizingEdge(kHitCaption), 0u);
}

TEST(WindowShape, RoundCornersCutOnlyTheCornersAndStaySymmetric) {
  EXPECT_TRUE(RoundRectShape(Size{300, 200}, Size{0, 0}).empty());
  EXPECT_TRUE(RoundRectShape(Size{0, 200}, Size{8, 8}).empty());
  const auto rows = RoundRectShape(Size{300, 200}, Size{12, 12});
  ASSERT_FALSE(rows.empty());
  // Bands cover every row once, top to bottom; the middle is the full width.
  int y = 0, full = 0;
  for (const Rect& r : rows) {
    EXPECT_EQ(r.top, y);
    EXPECT_EQ(r.left, 300 - r.right) << "left and right are cut alike";
    if (r.left == 0) full += r.Height();
    y = r.bottom;
  }
  EXPECT_EQ(y, 200);
  EXPECT_GT(full, 200 - 12);
  EXPECT_GT(rows.front().left, 2);  // the very corner is gone
  EXPECT_EQ(rows.front().left, rows.back().left);
  EXPECT_LE(rows.front().left, 6);
  // An ellipse larger than the window is cut to it: still inside.
  for (const Rect& r : RoundRectShape(Size{20, 10}, Size{100, 100})) {
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.right, 20);
    EXPECT_LT(r.left, r.right);
  }
}

struct FrameTest : testing::UiFixture {};

TEST_F(FrameTest, SkinWindowAnswersTheSizeBoxAndTheLayoutsLimits) {
  Write("F.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"400,300\" caption=\"0,0,0,30\" sizebox=\"4,4,6,6\""
        " mininfo=\"200,150\" maxinfo=\"800,600\"><VerticalLayout/></Window>");
  auto v = Open("F.xml");
  const Rect r = v->GetWindowRect();
  auto hit = [&](int x, int y) { return v->SendMessage(WM_NCHITTEST, 0, MakeLParam(r.left + x, r.top + y)); };
  EXPECT_EQ(hit(399, 299), kHitBottomRight);
  EXPECT_EQ(hit(0, 100), kHitLeft);
  EXPECT_EQ(hit(200, 1), kHitTop);     // the size box comes before the caption
  EXPECT_EQ(hit(200, 10), kHitCaption);
  EXPECT_EQ(hit(200, 100), kHitClient);
  MinMaxInfo info;
  v->SendMessage(WM_GETMINMAXINFO, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&info)));
  EXPECT_EQ(info.min_track, (Size{200, 150}));
  EXPECT_EQ(info.max_track, (Size{800, 600}));
  // Maximised, the window keeps its size: its edges are client.
  v->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
  ASSERT_TRUE(v->IsZoomed());
  const Rect m = v->GetWindowRect();
  EXPECT_EQ(v->SendMessage(WM_NCHITTEST, 0, MakeLParam(m.right - 1, m.bottom - 1)), kHitClient);
}

TEST_F(FrameTest, PointerShapeComesFromTheControlOrItsAncestorsAndEditsShowTheIBeam) {
  WriteLayout("C.xml",
              "<VerticalLayout>"
              "<HorizontalLayout name=\"links\" cursor=\"hand\" height=\"40\">"
              "<Label name=\"inner\"/><Button name=\"plain\" cursor=\"arrow\"/></HorizontalLayout>"
              "<Button name=\"off\" cursor=\"hand\" enabled=\"false\" height=\"40\"/>"
              "<Edit name=\"edt\" height=\"40\"/><RichEdit name=\"rich\" height=\"40\"/>"
              "<Button name=\"btn\" height=\"40\"/></VerticalLayout>");
  auto v = Open("C.xml");
  PaintManager& pm = v->GetPaintManager();
  struct Row {
    const char* name;
    PointerKind shape;
  } rows[] = {{"links", PointerKind::kHand},  {"inner", PointerKind::kHand}, {"plain", PointerKind::kArrow},
              {"off", PointerKind::kArrow},   {"edt", PointerKind::kIBeam},  {"rich", PointerKind::kIBeam},
              {"btn", PointerKind::kArrow}};
  for (const Row& r : rows) {
    Control* c = pm.FindControl(r.name);
    ASSERT_NE(c, nullptr) << r.name;
    EXPECT_EQ(CursorOf(c), r.shape) << r.name;
  }
  const Rect inner = pm.FindControl("inner")->GetPos();
  EXPECT_EQ(CursorAt(pm, inner.left + 1, inner.top + 1), PointerKind::kHand);
  // An unknown shape is refused, and the control keeps what it had.
  Control* btn = pm.FindControl("btn");
  EXPECT_FALSE(btn->SetAttribute("cursor", "wait"));
  EXPECT_EQ(btn->GetCursor(), PointerKind::kDefault);
}

}  // namespace
}  // namespace platform::ui
