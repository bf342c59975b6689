/*
 * Builds control trees from XML, given as text or as files in a temporary skin folder, and checks
 * the tree, the window attributes and the log lines left by a refusal. A Builder is rooted at one
 * folder and reads layouts and includes from inside it only. A root is attached to a PaintManager
 * before its controls are looked up by name; one that is not attached stays with the test, which
 * deletes it. A bad layout fails as a whole, while an unknown class or a refused include only
 * leaves a gap in a tree that still builds.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/builder.h"
#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {
namespace {

namespace fs = std::filesystem;

struct BuilderTest : ::testing::Test {
  std::vector<std::string> lines;
  fs::path skin;
  PaintManager pm;
  void SetUp() override {
    // The sink holds this, so TearDown has to remove it before the fixture goes away.
    SetLogSink([this](LogLevel, const std::string& l) { lines.push_back(l); });
    // The process id keeps test processes that run at the same time out of each other's folder.
    skin = fs::temp_directory_path() / ("orv-skin-" + std::to_string(::getpid()));
    fs::create_directories(skin / "sub");
  }
  void TearDown() override {
    SetLogSink(nullptr);
    fs::remove_all(skin);
  }
  // The stream is a temporary and closes at the end of the statement, so the file is complete when
  // a builder reads it. It creates no folders; sub is there because SetUp made it.
  void Write(const std::string& rel, const std::string& text) { std::ofstream(skin / rel) << text; }
  // Finds the text anywhere in any line collected so far. A test that checks several cases has to
  // clear lines between them, or an old message would count.
  bool Logged(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(BuilderTest, BuildsWindowFontsDefaultsAndTree) {
  Write("login.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200" caption="0,0,0,30" roundcorner="4,4">
  <Font name="Sans" size="14" bold="true"/>
  <Default name="Button" value="height=&quot;24&quot; textcolor=&quot;#FF112233&quot;"/>
  <VerticalLayout inset="5,5,5,5" childpadding="2">
    <label name="title" text="Sign in" font="0" autocalcwidth="true"/>
    <EDIT name="phone" maxchar="11"/>
    <Edit name="pwd" password="true"/>
    <Button name="loginBtn" text="Sign in" width="80"/>
    <CheckBox name="remember" selected="true"/>
  </VerticalLayout>
</Window>)");
  Builder b(skin.string());
  WindowAttributes wa;
  // The size and caption of the window come back in wa and are not applied to the manager, so the
  // test sets the client size itself before the layout. The null argument means that no factory is
  // given for unknown classes.
  Control* root = b.Create("login.xml", &pm, nullptr, &wa);
  ASSERT_NE(root, nullptr);
  pm.AttachRoot(root);
  EXPECT_EQ(wa.size, (Size{300, 200}));
  EXPECT_EQ(wa.caption, (Rect{0, 0, 0, 30}));
  auto* btn = static_cast<Button*>(pm.FindControl("loginBtn")->GetInterface("Button"));
  ASSERT_NE(btn, nullptr);
  EXPECT_EQ(btn->GetClass(), "ButtonUI");
  // The height and the text colour are not written on the button; they come from the Default
  // element for its class. The width of 80 is the button's own. The layout also spells label and
  // EDIT in other cases, which the builder accepts.
  EXPECT_EQ(btn->GetFixedHeight(), 24);
  EXPECT_EQ(btn->GetTextColor(), 0xFF112233u);
  EXPECT_TRUE(static_cast<Edit*>(pm.FindControl("pwd")->GetInterface("Edit"))->IsPasswordMode());
  EXPECT_EQ(static_cast<Edit*>(pm.FindControl("phone")->GetInterface("Edit"))->GetMaxChar(), 11);
  EXPECT_TRUE(static_cast<CheckBox*>(pm.FindControl("remember")->GetInterface("CheckBox"))->GetCheck());
  pm.SetClientSize(wa.size);
  pm.UpdateLayoutIfNeeded();
  // Font 0 is size 14: seven narrow characters of 7 pixels.
  EXPECT_EQ(pm.FindControl("title")->GetPos().Width(), 49);
  EXPECT_EQ(btn->GetPos().Width(), 80);
}

TEST_F(BuilderTest, UnknownClassGoesToTheFactoryElseIsSkippedWithOneLine) {
  const std::string xml = "<Window><VerticalLayout><Fancy name='f'><Button name='inside'/></Fancy>"
                          "<Button name='after'/></VerticalLayout></Window>";
  Builder b(skin.string());
  Control* root = b.CreateFromText(xml, "t.xml", &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachRoot(root);
  EXPECT_EQ(pm.FindControl("f"), nullptr);
  // An unknown element is dropped together with its children, but its sibling is still built. The
  // whole subtree costs one log line, not one for each element in it.
  EXPECT_EQ(pm.FindControl("inside"), nullptr);
  EXPECT_NE(pm.FindControl("after"), nullptr);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Logged("unknown class Fancy"));

  PaintManager pm2;
  // The factory is asked for the class the builder does not know. What it returns is treated like
  // a built-in control: it gets the name f and the child named inside.
  Control* root2 = b.CreateFromText(xml, "t.xml", &pm2, [](const std::string& cls) -> Control* {
    return cls == "Fancy" ? new VerticalLayout() : nullptr;
  });
  pm2.AttachRoot(root2);
  EXPECT_NE(pm2.FindControl("f"), nullptr);
  EXPECT_NE(pm2.FindControl("inside"), nullptr);
}

TEST_F(BuilderTest, RefusesPathsSizesDepthsAndMalformedText) {
  // Rooted one level below outside.xml, which exists. The refusals are therefore about where the
  // file lies, not about a file that is missing.
  Builder b((skin / "sub").string());
  Write("outside.xml", "<Window><Control/></Window>");
  // The name link.xml lies inside the folder and contains no parent step, so only following the
  // link reveals that its target is outside. It gets a log message of its own.
  fs::create_symlink(skin / "outside.xml", skin / "sub" / "link.xml");
  struct Case {
    std::string file;
    std::string logged;
  } cases[] = {
      {"../outside.xml", "refused"},
      {(skin / "outside.xml").string(), "refused"},
      {"link.xml", "outside the skin folder"},
      {"missing.xml", "could not be opened"},
  };
  for (const auto& c : cases) {
    lines.clear();
    EXPECT_EQ(b.Create(c.file, &pm), nullptr) << c.file;
    EXPECT_TRUE(Logged(c.logged)) << c.file;
  }
  std::string deep, close;
  // One level more than allowed. The second string has exactly 64 and must build, which pins the
  // limit as inclusive.
  for (int i = 0; i < 65; ++i) { deep += "<VerticalLayout>"; close += "</VerticalLayout>"; }
  lines.clear();
  EXPECT_EQ(b.CreateFromText(deep + close, "deep.xml", &pm), nullptr);
  EXPECT_TRUE(Logged("deeper than 64"));
  std::string ok_deep, ok_close;
  for (int i = 0; i < 64; ++i) { ok_deep += "<VerticalLayout>"; ok_close += "</VerticalLayout>"; }
  Control* fine = b.CreateFromText(ok_deep + ok_close, "ok.xml", &pm);
  EXPECT_NE(fine, nullptr);
  // This tree was not attached to the manager, so the test has to free it.
  delete fine;

  lines.clear();
  EXPECT_EQ(b.CreateFromText("<Window>\n<VerticalLayout>\n<Button name='x'/>\n", "cut.xml", &pm), nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Logged("cut.xml")) << lines[0];
  EXPECT_TRUE(Logged("line 4")) << lines[0];
  lines.clear();
  // One byte over the limit. Blank text would fail to parse as well, so the logged size is what
  // shows that the length check refused it.
  EXPECT_EQ(b.CreateFromText(std::string(kMaxLayoutBytes + 1, ' '), "big.xml", &pm), nullptr);
  EXPECT_TRUE(Logged("2 MiB"));
}

TEST_F(BuilderTest, IncludeBringsFontsDefaultsAndSubLayoutsFromInsideTheFolderOnly) {
  Write("fonts.xml", R"(<Window><Font name="Sans" size="10"/><Font name="Sans" size="20" bold="true"/>
<Default name="Label" value="height=&quot;17&quot;"/></Window>)");
  Write("sub/row.xml", "<Window><HorizontalLayout name='row'><Label name='cell'/></HorizontalLayout></Window>");
  Write("loop.xml", "<Window><VerticalLayout><Include source='loop.xml'/></VerticalLayout></Window>");
  Write("outside.xml", "<Window><Label name='outside'/></Window>");
  Builder b(skin.string());
  Control* root = b.CreateFromText(
      "<Window><Include source='fonts.xml'/><VerticalLayout name='body'>"
      "<Include source='sub/row.xml' count='3'/><Label name='own'/></VerticalLayout></Window>",
      "main.xml", &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachRoot(root);
  // Font elements are numbered from zero in the order they are read, so the second one in the
  // included file is font 1.
  EXPECT_EQ(pm.GetFont(1).size, 20);
  EXPECT_TRUE(pm.GetFont(1).bold);
  EXPECT_EQ(pm.FindControl("own")->GetFixedHeight(), 17);  // the included class default
  auto* body = static_cast<Container*>(pm.FindControl("body"));
  // The include has count 3, which gives three rows, and the label written after it is the fourth
  // child. Index 2 is therefore the last row.
  ASSERT_EQ(body->GetCount(), 4);
  EXPECT_EQ(body->GetItemAt(2)->GetName(), "row");

  Builder inner((skin / "sub").string());
  struct Case {
    const char* xml;
    const char* logged;
  } cases[] = {
      {"<Window><VerticalLayout><Include source='../outside.xml'/></VerticalLayout></Window>", "refused"},
      {"<Window><Include source='/etc/passwd'/><VerticalLayout/></Window>", "refused"},
      {"<Window><VerticalLayout><Include/></VerticalLayout></Window>", "without a source"},
  };
  for (const Case& c : cases) {
    lines.clear();
    // A manager for each case, so a control from an earlier layout cannot be found by name in this
    // one.
    PaintManager m;
    Control* r = inner.CreateFromText(c.xml, "t.xml", &m);
    ASSERT_NE(r, nullptr) << c.xml;  // the rest of the layout still builds
    m.AttachRoot(r);
    EXPECT_EQ(m.FindControl("outside"), nullptr) << c.xml;
    EXPECT_TRUE(Logged(c.logged)) << c.xml << ::testing::PrintToString(lines);
  }
  // A file that includes itself stops at the nesting limit.
  lines.clear();
  // The self-include ends with a log line and not with a failed build, so there is still a tree to
  // delete.
  Control* looped = b.Create("loop.xml", &pm);
  EXPECT_NE(looped, nullptr);
  delete looped;
  EXPECT_TRUE(Logged("levels"));
}

TEST_F(BuilderTest, SubLayoutBuildsIntoAParent) {
  Write("pane.xml", "<Window><Label name='a'/><Button name='b'/></Window>");
  Write("empty.xml", "<Window></Window>");
  auto* root = new VerticalLayout();
  auto* pane = new HorizontalLayout();
  root->Add(pane);
  // Attached before anything is built into it, because the new controls are to be found by name
  // without a further call.
  pm.AttachRoot(root);
  Builder b(skin.string());
  ASSERT_TRUE(b.CreateInto("pane.xml", pane));
  // The Window element adds no control of its own; only its two children go into the pane.
  EXPECT_EQ(pane->GetCount(), 2);
  EXPECT_EQ(pm.FindControl("b")->GetParent(), pane);  // registered with the manager at once
  EXPECT_FALSE(b.CreateInto("empty.xml", pane));
  EXPECT_FALSE(b.CreateInto("../pane.xml", pane));
  EXPECT_FALSE(b.CreateInto("pane.xml", nullptr));
  // Still two: the layout without children, the refused path and the null parent have added no
  // control to the pane.
  EXPECT_EQ(pane->GetCount(), 2);
}

TEST_F(BuilderTest, TabLayoutPageAddedLaterStaysHidden) {
  Builder b(skin.string());
  Control* root = b.CreateFromText("<Window><TabLayout name='tl' selectedid='1'><Control name='p0'/>"
                                   "<Control name='p1'/></TabLayout></Window>",
                                   "t.xml", &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachRoot(root);
  auto* tabs = static_cast<TabLayout*>(pm.FindControl("tl"));
  EXPECT_FALSE(pm.FindControl("p0")->IsVisible());
  EXPECT_TRUE(pm.FindControl("p1")->IsVisible());
  auto* late = new Control();
  tabs->Add(late);
  EXPECT_FALSE(late->IsVisible());
  auto* first = new Control();
  tabs->AddAt(first, 0);  // the shown page stays the shown one
  EXPECT_FALSE(first->IsVisible());
  // Inserting at 0 moves p1 from index 1 to 2, and the selection follows the page instead of
  // staying on the number.
  EXPECT_EQ(tabs->GetCurSel(), 2);
  EXPECT_TRUE(pm.FindControl("p1")->IsVisible());
}

}  // namespace
}  // namespace platform::ui
