/*
 * Checks the attribute parsers, then layout, notifications, input and painting on control trees
 * that a PaintManager holds without any window. A test builds its tree with new, attaches the root
 * and, where positions matter, sets a client size before it lays out, clicks or paints. The shared
 * fixture records the notifications in order, so a test can compare their sequence or show that
 * there were none. That is how changes made by code, which are silent, are told apart from those
 * made by a user.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/attributes.h"
#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/render.h"

namespace platform::ui {
namespace {

TEST(Attributes, ParsersAcceptAndRefuse) {
  Rect r;
  EXPECT_TRUE(ParseRect("1, 2,3 ,4", &r));
  EXPECT_EQ(r, (Rect{1, 2, 3, 4}));
  // Exactly four numbers are needed, and an empty field is not read as zero.
  for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,b,c,d", "1,,3,4"}) EXPECT_FALSE(ParseRect(bad, &r)) << bad;
  uint32_t c = 0;
  EXPECT_TRUE(ParseColor("#FF102030", &c));
  EXPECT_EQ(c, 0xFF102030u);
  EXPECT_TRUE(ParseColor("0x80FFFFFF", &c));
  EXPECT_EQ(c, 0x80FFFFFFu);
  // Six digits carry no alpha and get a full one, so #102030 becomes 0xFF102030. Eight digits give
  // the alpha first.
  EXPECT_TRUE(ParseColor("#102030", &c));
  EXPECT_EQ(c, 0xFF102030u);
  // A prefix is required, the number of digits must fit, and each digit must be hexadecimal.
  for (const char* bad : {"FF102030", "#12345", "#GG102030", "0x"}) EXPECT_FALSE(ParseColor(bad, &c)) << bad;
  bool b = false;
  EXPECT_TRUE(ParseBool("true", &b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(ParseBool("yes", &b));
  ImageSpec img;
  // An image is either a bare file name or a list of quoted keys. In the list form the file is
  // required, and a value out of range or an unclosed quote makes the whole text fail.
  EXPECT_TRUE(ParseImage("btn.png", &img));
  EXPECT_EQ(img.file, "btn.png");
  EXPECT_TRUE(ParseImage("file='a.png' source='0,0,10,20' corner='2,2,2,2' fade='128'", &img));
  EXPECT_EQ(img.file, "a.png");
  EXPECT_EQ(img.source, (Rect{0, 0, 10, 20}));
  EXPECT_EQ(img.fade, 128);
  EXPECT_FALSE(ParseImage("file='a.png' fade='300'", &img));
  EXPECT_FALSE(ParseImage("source='0,0,1,1'", &img));  // no file
  EXPECT_FALSE(ParseImage("file='a.png", &img));
}

// Records the notifications as name:type. The two aliases below give the same fixture to both test
// groups, so they are reported under separate names.
struct Fixture : ::testing::Test {
  PaintManager pm;
  std::vector<std::string> seen;
  void SetUp() override {
    pm.AddNotifier([this](Notify& n) { seen.push_back(n.sender->GetName() + ":" + n.type); });
  }
};

using BoxLayoutTest = Fixture;

TEST_F(BoxLayoutTest, FixedFirstRestSharedWithinLimitsHiddenTakeNone) {
  auto* box = new HorizontalLayout();
  box->SetInset(Rect{10, 5, 10, 5});
  box->SetChildPadding(4);
  auto* fixed = new Control();
  fixed->SetFixedWidth(100);
  auto* a = new Control();
  auto* b = new Control();
  b->SetMaxWidth(50);
  auto* hidden = new Control();
  hidden->SetVisible(false);
  // An absurd width on purpose: if the hidden child took part in the layout, the others would have
  // no room. It takes no padding either, hence three gaps and not four.
  hidden->SetFixedWidth(999);
  auto* c = new Control();
  for (Control* x : {static_cast<Control*>(fixed), a, b, hidden, c}) box->Add(x);
  pm.AttachRoot(box);
  pm.SetClientSize(Size{420, 60});
  pm.UpdateLayoutIfNeeded();
  // 400 inner, 100 fixed, 3 paddings of 4: 288 left; b pinned at 50, a and c share 238.
  EXPECT_EQ(fixed->GetPos(), (Rect{10, 5, 110, 55}));
  // 238 / 2 = 119, so a runs from 114 to 233. After a gap of 4, b runs from 237 to 287, and c from
  // 291 to 410, where the right inset begins.
  EXPECT_EQ(a->GetPos(), (Rect{114, 5, 233, 55}));
  EXPECT_EQ(b->GetPos(), (Rect{237, 5, 287, 55}));
  EXPECT_EQ(c->GetPos(), (Rect{291, 5, 410, 55}));
}

TEST_F(BoxLayoutTest, WidthFromTextAndFloatChildren) {
  auto* box = new VerticalLayout();
  auto* label = new Label();
  label->SetAutoCalcWidth(true);
  label->SetTextPadding(Rect{3, 0, 5, 0});
  label->SetText("ab\xe4\xb8\xad");  // two narrow, one wide at size 12: 6 + 6 + 12
  label->SetFixedHeight(20);
  auto* fl = new Control();
  fl->SetFloat(true);
  fl->SetFloatPos(Rect{7, 8, 17, 28});
  box->Add(label);
  box->Add(fl);
  pm.AttachRoot(box);
  pm.SetClientSize(Size{200, 100});
  pm.UpdateLayoutIfNeeded();
  // The width is the text plus its left and right padding: 3 + 24 + 5 = 32. The float child keeps
  // the rectangle it was given.
  EXPECT_EQ(label->GetPos(), (Rect{0, 0, 32, 20}));
  EXPECT_EQ(fl->GetPos(), (Rect{7, 8, 17, 28}));
}

TEST_F(BoxLayoutTest, HiddenContainerHidesChildUntilShownAgain) {
  auto* root = new VerticalLayout();
  auto* inner = new VerticalLayout();
  auto* child = new Control();
  inner->Add(child);
  root->Add(inner);
  pm.AttachRoot(root);
  inner->SetVisible(false);
  // A control's own flag and its effective visibility are separate. Hiding the container leaves
  // the child's flag alone, which is why showing the container is enough to bring the child back.
  EXPECT_TRUE(child->IsOwnVisible());
  EXPECT_FALSE(child->IsVisible());
  inner->SetVisible(true);
  EXPECT_TRUE(child->IsVisible());
  // A child added to a hidden container is not shown either.
  inner->SetVisible(false);
  auto* late = new Control();
  inner->Add(late);
  EXPECT_FALSE(late->IsVisible());
}

using PaintManagerTest = Fixture;

TEST_F(PaintManagerTest, FindControlFollowsRenamesAndRemovals) {
  auto* root = new VerticalLayout();
  auto* btn = new Button();
  btn->SetName("loginBtn");
  root->Add(btn);
  pm.AttachRoot(root);
  EXPECT_EQ(pm.FindControl("loginBtn"), btn);
  btn->SetName("cancelBtn");
  EXPECT_EQ(pm.FindControl("loginBtn"), nullptr);
  EXPECT_EQ(pm.FindControl("cancelBtn"), btn);
  // Read before the removal, since the control must not be used after it.
  const uint64_t id = btn->Id();
  root->Remove(btn);
  EXPECT_EQ(pm.FindControl("cancelBtn"), nullptr);
  EXPECT_EQ(pm.FindById(id), nullptr);
}

TEST_F(PaintManagerTest, UserClickOnCheckBoxChangesStateBeforeClick) {
  auto* root = new VerticalLayout();
  auto* box = new CheckBox();
  box->SetName("remember");
  root->Add(box);
  pm.AttachRoot(root);
  pm.SetClientSize(Size{100, 40});
  bool read_in_click = false;
  pm.AddNotifier([&](Notify& n) {
    if (n.type == "click") read_in_click = box->GetCheck();
  });
  ASSERT_TRUE(pm.Click(box));
  EXPECT_EQ(seen, (std::vector<std::string>{"remember:selectchanged", "remember:click"}));
  EXPECT_TRUE(read_in_click);
  // By code: no notification.
  seen.clear();
  // The same change as the click made, but by code, so a handler that sets the state cannot
  // trigger itself.
  box->SetCheck(false);
  EXPECT_TRUE(seen.empty());
}

TEST_F(PaintManagerTest, ClickIsButtonUpInsideThePressedControl) {
  auto* root = new HorizontalLayout();
  auto* a = new Button();
  a->SetName("a");
  auto* b = new Button();
  b->SetName("b");
  root->Add(a);
  root->Add(b);
  pm.AttachRoot(root);
  pm.SetClientSize(Size{200, 40});
  // The two buttons share 200 pixels, so x = 10 is in a and x = 150 in b. A press in one and a
  // release in the other clicks neither; moving within b between press and release still clicks
  // it.
  pm.InjectButtonDown(10, 10);
  pm.InjectButtonUp(150, 10);  // released over b
  EXPECT_TRUE(seen.empty());
  pm.InjectButtonDown(150, 10);
  pm.InjectButtonUp(160, 20);
  EXPECT_EQ(seen, (std::vector<std::string>{"b:click"}));
}

TEST_F(PaintManagerTest, OptionsOfAGroupExcludeEachOther) {
  auto* root = new HorizontalLayout();
  auto* a = new Option();
  a->SetName("a");
  a->SetGroup("g");
  auto* b = new Option();
  b->SetName("b");
  b->SetGroup("g");
  root->Add(a);
  root->Add(b);
  pm.AttachRoot(root);
  pm.SetClientSize(Size{200, 40});
  a->Selected(true);
  ASSERT_TRUE(pm.Click(b));
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  // The option that loses the selection reports first, then the one that gains it, then the click.
  // Selected(true) above was a change by code and left no entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"a:selectchanged", "b:selectchanged", "b:click"}));
}

TEST_F(PaintManagerTest, ControlRemovedInItsOwnNotificationIsFreedAfterIt) {
  auto* root = new VerticalLayout();
  auto* row = new Button();
  row->SetName("row0");
  auto* next = new Button();
  next->SetName("row1");
  root->Add(row);
  root->Add(next);
  pm.AttachRoot(root);
  pm.SetClientSize(Size{100, 100});
  std::string name_after;
  pm.AddNotifier([&](Notify& n) {
    if (n.type != "click") return;
    Control* sender = n.sender;
    // The control leaves the tree at once, but the object has to live until its notification has
    // been handled. The name is read after the removal to prove that.
    root->Remove(sender);
    name_after = sender->GetName();  // still alive: ASan would catch a free here
  });
  ASSERT_TRUE(pm.Click(row));
  EXPECT_EQ(name_after, "row0");
  EXPECT_EQ(root->GetCount(), 1);
  // Moves the second button up into the free place before it is clicked.
  pm.UpdateLayoutIfNeeded();
  ASSERT_TRUE(pm.Click(next));  // the next row takes the place and the next click
  EXPECT_EQ(name_after, "row1");
}

TEST_F(PaintManagerTest, AsyncNotificationIsDroppedWhenItsSenderWasRemoved) {
  auto* root = new VerticalLayout();
  auto* a = new Control();
  a->SetName("a");
  auto* b = new Control();
  b->SetName("b");
  root->Add(a);
  root->Add(b);
  pm.AttachRoot(root);
  // The last argument queues the notification instead of delivering it now, so seen is still empty
  // until DeliverAsyncNotifications runs.
  pm.SendNotify(a, "later", 0, 0, true);
  pm.SendNotify(b, "later", 0, 0, true);
  EXPECT_TRUE(seen.empty());
  root->Remove(a);
  EXPECT_TRUE(pm.DeliverAsyncNotifications());
  EXPECT_EQ(seen, (std::vector<std::string>{"b:later"}));
  // The queue is empty by now, and false says that there was no notification to deliver.
  EXPECT_FALSE(pm.DeliverAsyncNotifications());
  pm.SendNotify(nullptr, "x");  // refused, logged
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(root->Add(nullptr));
}

TEST_F(PaintManagerTest, EditTypingNotifiesCodeChangesDoNot) {
  auto* root = new VerticalLayout();
  auto* edit = new Edit();
  edit->SetName("e");
  edit->SetMaxChar(3);
  root->Add(edit);
  pm.AttachRoot(root);
  pm.SetClientSize(Size{100, 30});
  edit->SetText("x");
  // Selects the x, so that ReplaceSel puts "ab" in its place and does not add to it. Neither step
  // notifies.
  edit->SetSelAll();
  edit->ReplaceSel("ab");
  EXPECT_EQ(edit->GetText(), "ab");
  EXPECT_EQ(seen, (std::vector<std::string>{}));
  ASSERT_TRUE(pm.Click(edit));
  EXPECT_EQ(pm.GetFocus(), edit);
  // One character, though three bytes in UTF-8. It brings the text to the maximum of 3, so the z
  // is refused, and the backspace then takes the whole character away. That leaves two text
  // changes for three keys.
  pm.InjectChar(0x4E2D);
  pm.InjectChar('z');  // beyond the maximum: no change, no notification
  pm.InjectChar(0x08);
  EXPECT_EQ(edit->GetText(), "ab");
  EXPECT_EQ(seen, (std::vector<std::string>{"e:setfocus", "e:textchanged", "e:textchanged"}));
}

TEST_F(PaintManagerTest, TabLayoutShowsTheSelectedChildOnly) {
  auto* tabs = new TabLayout();
  auto* p0 = new Control();
  auto* p1 = new Control();
  tabs->Add(p0);
  tabs->Add(p1);
  pm.AttachRoot(tabs);
  EXPECT_TRUE(tabs->SelectItem(1));
  EXPECT_FALSE(p0->IsVisible());
  EXPECT_TRUE(p1->IsVisible());
  EXPECT_EQ(tabs->GetCurSel(), 1);
  // There are two pages, 0 and 1. An index past the end returns false, and selecting by code sends
  // no notification.
  EXPECT_FALSE(tabs->SelectItem(2));
  EXPECT_TRUE(seen.empty());
}

// Writes the drawing calls down as text and keeps a stack of clips. DrawText reads the top of that
// stack, so a clip has to be pushed before any text is drawn; the height it notes is the part of
// the text that stays visible.
struct RecordingPainter : Painter {
  std::vector<std::string> calls;
  std::vector<Rect> clips;
  void FillRect(const Rect& r, uint32_t) override { calls.push_back("fill " + std::to_string(r.top)); }
  void DrawBorder(const Rect&, uint32_t, int, Size) override { calls.push_back("border"); }
  void DrawImage(const Rect&, const ImageSpec& i) override { calls.push_back("image " + i.file); }
  void DrawText(const Rect& r, const FontSpec& f, std::string_view t, uint32_t, uint32_t, bool) override {
    calls.push_back("text " + std::string(t) + " " + std::to_string(f.size) + " clip " +
                    std::to_string(Intersect(r, clips.back()).Height()));
  }
  // Cut to the clip around it, so an inner clip can shrink the visible area but not widen it.
  void PushClip(const Rect& r) override { clips.push_back(clips.empty() ? r : Intersect(r, clips.back())); }
  void PopClip() override { clips.pop_back(); }
};

TEST_F(PaintManagerTest, PaintingDrawsShownControlsPlainTextAndNoPassword) {
  auto* root = new VerticalLayout();
  root->SetBkColor(0xFF000001);
  auto* label = new Label();
  label->SetText("<b>x</b>");
  label->SetFixedHeight(20);
  auto* pwd = new Edit();
  pwd->SetPasswordMode(true);
  // Six characters in seven bytes, drawn as six stars, so the masking counts characters. The
  // literal is split because the c after the escape would be read as another hexadecimal digit.
  pwd->SetText("s\xc3\xa9" "cret");
  pwd->SetFixedHeight(20);
  auto* hidden = new Label();
  hidden->SetText("hidden");
  hidden->SetVisible(false);
  auto* inner = new VerticalLayout();
  inner->SetFixedHeight(10);  // its child is taller than it: cut to 10
  auto* tall = new Label();
  tall->SetText("tall");
  tall->SetFixedHeight(40);
  tall->SetAttribute("bkimage", "file='a.png' corner='2,2,2,2'");
  inner->Add(tall);
  for (Control* c : std::vector<Control*>{label, pwd, hidden, inner}) root->Add(c);
  pm.AttachRoot(root);
  pm.SetClientSize(Size{100, 100});
  RecordingPainter p;
  PaintTree(pm, p, Rect{0, 0, 100, 100});
  EXPECT_EQ(p.calls, (std::vector<std::string>{"fill 0", "text <b>x</b> 12 clip 20", "text ****** 12 clip 20",
                                               "image a.png", "text tall 12 clip 10"}));
  // Each pushed clip has been popped again.
  EXPECT_TRUE(p.clips.empty());
  p.calls.clear();
  // The children end at 20 + 20 + 10 = 50, above this area. The root still fills from its own top
  // at 0, not from 60.
  PaintTree(pm, p, Rect{0, 60, 100, 100});  // below everything but the root
  EXPECT_EQ(p.calls, (std::vector<std::string>{"fill 0"}));
}

}  // namespace
}  // namespace platform::ui
