// The person chooser on the headless backend with the skin's own layout:
// an organisation with a person listed under two departments, choosing and
// unchoosing in the tree and the list, presets, and the records handed over
// on confirming (taken over and freed by the test's controller).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/view/org_items.h"
#include "view/im_group_list_ui.h"
#include "view/im_tree_ui.h"
#include "view/sel_person_wnd.h"

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
namespace automation = platform::ui::automation;
using orv::testing::OrgNode;
using pui::testing::ScaledMs;
using pui::testing::UiFixture;

// One event as the test's controller saw it. The unique_ptr takes over the record handed over with
// the event and frees it together with this entry.
struct Fired {
  std::wstring name;
  std::unique_ptr<SelectionRecord> record;
  bool shown = false;  // the window at that moment
};

// Adds the id to a tree record. The path is the node's key in the tree while the id names the
// person or department, so one id may appear under several paths.
OrgNodeItem Node(const std::wstring& path, int type, const std::wstring& id, const std::wstring& name,
                 const std::wstring& parent = L"") {
  OrgNodeItem item = OrgNode(path, type, name, parent, type == ORG_NODE_PERSON ? 0 : 1);
  item.id = id;
  return item;
}

// Company 1 with departments 2 and 3; Ann (5) in both, Bob (7) and Cid (9) in 3.
std::vector<OrgNodeItem> Organisation() {
  return {
      Node(L"\\0", ORG_NODE_COMPANY, L"1", L"公司"),
      Node(L"\\0\\0", ORG_NODE_DEPARTMENT, L"2", L"研发", L"\\0"),
      Node(L"\\0\\0\\0", ORG_NODE_PERSON, L"5", L"Ann", L"\\0\\0"),
      Node(L"\\0\\1", ORG_NODE_DEPARTMENT, L"3", L"销售", L"\\0"),
      Node(L"\\0\\1\\0", ORG_NODE_PERSON, L"5", L"Ann", L"\\0\\1"),
      Node(L"\\0\\1\\1", ORG_NODE_PERSON, L"7", L"Bob", L"\\0\\1"),
      Node(L"\\0\\1\\2", ORG_NODE_PERSON, L"9", L"Cid", L"\\0\\1"),
  };
}

// Ann has two tree keys but the single id "5". Tree helpers take these paths; list helpers take
// ids.
const std::wstring kAnnInFirst = L"\\0\\0\\0", kAnnInSecond = L"\\0\\1\\0", kBob = L"\\0\\1\\1", kCid = L"\\0\\1\\2";

struct SelPersonWndTest : UiFixture {
  CSelPersonWnd* v = nullptr;
  CIMTreeUI* tree = nullptr;
  CIMGroupListUI* list = nullptr;
  std::vector<Fired> fired;

  // The order matters: the skin folder is set before the window is created from it, and the
  // controls are looked up before the organisation is filled in.
  void SetUp() override {
    UiFixture::SetUp();
    pui::SetResourcePath(std::string(ORV_BINARY_DIR) + "/skin");
    v = new CSelPersonWnd;
    ASSERT_NE(v->CreateView(), 0u);
    v->SetEventCallback([this](COvUIEvent& e) {
      Fired f;
      f.name = e.name;
      // Only these two events are read as carrying a SelectionRecord. The data of any other event
      // is left alone, since casting and freeing it here would be wrong.
      if (e.name == L"create_group" || e.name == L"change_group") f.record.reset(static_cast<SelectionRecord*>(e.data));
      // Read during the callback, because the close test needs to know whether the window was
      // already hidden when the event came.
      f.shown = v->IsVisible();
      fired.push_back(std::move(f));
      return 0;
    });
    v->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
    tree = dynamic_cast<CIMTreeUI*>(v->GetPaintManager().FindControl("imtree_organization"));
    list = dynamic_cast<CIMGroupListUI*>(v->GetPaintManager().FindControl("im_group_list"));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(v->SetOrgNodes(Organisation(), true));
    pui::Settle(ScaledMs(2000));
  }
  void TearDown() override {
    if (v) {
      // The callback captures the fixture, so it is taken off before the window is destroyed and
      // no late event can reach `fired`.
      v->SetEventCallback(nullptr);
      v->DestroyWindow();
    }
    pui::Settle(ScaledMs(2000));
    UiFixture::TearDown();
  }
  std::wstring Text(const std::wstring& key) {
    CIMTreeNode* n = tree->FindNode(key);
    // A missing node gives "?", so a comparison fails with a visible value instead of using a null
    // pointer.
    return n ? platform::Utf8ToWide(n->GetTextLabel()->GetText()) : L"?";
  }
  // The user's activation of a tree row (a double click or Enter on it).
  void ActivateInTree(const std::wstring& key) {
    CIMTreeNode* n = tree->FindNode(key);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->GetRow()->Activate());
    pui::Settle(ScaledMs(2000));
  }
  void ActivateInList(const std::wstring& id) {
    CIMGroupListElementUI* row = list->FindItem(id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->Activate());
    pui::Settle(ScaledMs(2000));
  }
  // Exactly one event so far: `name` with that record.
  void ExpectOneRecord(const wchar_t* name, int64_t session_id, int session_type,
                       const std::vector<std::pair<std::wstring, int>>& persons) {
    // A failed ASSERT only leaves this helper; it protects the reads of fired[0] and of its record
    // below, while the calling test goes on.
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].name, name);
    ASSERT_NE(fired[0].record, nullptr);
    EXPECT_EQ(fired[0].record->session_id, session_id);
    EXPECT_EQ(fired[0].record->session_type, session_type);
    EXPECT_EQ(fired[0].record->persons, persons);
  }
  void Click(const char* name) {
    std::string error;
    // The click goes through the automation layer to the named control, and its error text is
    // shown if it is refused.
    EXPECT_TRUE(automation::Click(*v, v->GetPaintManager().FindControl(name), &error)) << name << " " << error;
    pui::Settle(ScaledMs(2000));
  }
};

TEST_F(SelPersonWndTest, ThePersonChooserHasNoIconNorTitleAndItsListsUseFontFour) {
  EXPECT_EQ(v->GetWindowClassName(), kViewWindowName);
  EXPECT_EQ(v->GetBigIcon(), 0);
  EXPECT_EQ(v->GetWindowText(), L"VADidUdeziruvov");  // the name it was created with, nothing set
  EXPECT_EQ(tree->GetNodeFont(), 4);
  EXPECT_EQ(list->GetItemFont(), 4);
  // The tree counts nodes, not people: one company, two departments and four person nodes, two of
  // which are Ann's.
  EXPECT_EQ(tree->NodeCount(), 7u);
  EXPECT_FALSE(Logged("is missing"));
}

TEST_F(SelPersonWndTest, ActivatingAPersonTogglesTheMarkInEveryDepartmentAndOneRow) {
  const std::wstring mark = kChosenMark;
  ActivateInTree(kAnnInFirst);
  // Choosing appends the mark to the node's text. The list row made for her below keeps the bare
  // name "Ann".
  EXPECT_EQ(Text(kAnnInFirst), L"Ann" + mark);
  EXPECT_EQ(Text(kAnnInSecond), L"Ann" + mark);
  ASSERT_EQ(list->GetCount(), 1);
  ASSERT_TRUE(list->HasItem(L"5"));
  EXPECT_EQ(list->FindItem(L"5")->GetTextLabel()->GetText(), "Ann");
  EXPECT_EQ(list->FindItem(L"5")->GetImageLabel()->GetBkImage().file, "headicon/default.png");
  EXPECT_TRUE(v->IsChosen(L"5"));

  ActivateInTree(kAnnInSecond);  // the other department's node unchooses her too
  EXPECT_EQ(Text(kAnnInFirst), L"Ann");
  EXPECT_EQ(Text(kAnnInSecond), L"Ann");
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_FALSE(v->IsChosen(L"5"));

  ActivateInTree(kBob);
  // The list row is found by the person's id, and activating it also clears the mark on his tree
  // node.
  ActivateInList(L"7");  // unchosen from the list
  EXPECT_EQ(Text(kBob), L"Bob");
  EXPECT_EQ(list->GetCount(), 0);

  // Departments are no persons: activating one chooses nobody.
  ActivateInTree(L"\\0\\1");
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(Text(L"\\0\\1"), L"销售");
}

TEST_F(SelPersonWndTest, PresetMembersStayChosenAndAConfirmWithOnlyThemChangesNobody) {
  // Outside create mode a confirm is sent as "change_group" and carries the session 42 and type 2
  // set on the next line.
  v->SetCreateMode(false);
  v->SetSession(42, 2);
  v->SetSelectedPersons({L"5"});
  EXPECT_TRUE(v->IsPreset(L"5"));
  EXPECT_EQ(list->GetCount(), 1);
  // A preset person cannot be unchosen. Neither the tree nor the list activation has an effect, so
  // her mark and her row both remain.
  ActivateInTree(kAnnInSecond);
  ActivateInList(L"5");
  EXPECT_EQ(Text(kAnnInFirst), L"Ann" + std::wstring(kChosenMark));
  EXPECT_TRUE(list->HasItem(L"5"));

  Click("btn_confirm");
  // The record lists only newly chosen persons. Ann is preset, so it arrives with no persons, yet
  // it is still sent.
  ExpectOneRecord(L"change_group", 42, 2, {});
  // The presets left the choice with that confirm: nothing is left to confirm.
  Click("btn_confirm");
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(SelPersonWndTest, ConfirmingHandsOverTheNewlyChosenOrNothingWhenNoneIs) {
  Click("btn_confirm");
  EXPECT_TRUE(fired.empty());

  // Ann is preset here only to show that she is left out: the record below names Bob and Cid
  // alone. No session was set, so it carries id 0 and type 5.
  v->SetSelectedPersons({L"5"});
  ActivateInTree(kBob);
  ActivateInTree(kCid);
  Click("btn_confirm");
  ExpectOneRecord(L"create_group", 0, 5, {{L"7", 1}, {L"9", 1}});

  // Without a receiver nothing is made that nobody would free.
  v->SetEventCallback(nullptr);
  // Bob's row is still in the list after the confirm, because the helper must find it. He is then
  // toggled once in the list and once in the tree.
  ActivateInList(L"7");
  ActivateInTree(kBob);
  Click("btn_confirm");
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(SelPersonWndTest, CloseAndEscapeHideFirstThenTellTheController) {
  Click("btn_close");
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].name, L"btn_close");
  // The window is already hidden when the controller is told, so the handler sees its final state.
  EXPECT_FALSE(fired[0].shown);
  // The first close hid the window, so it is shown again before Escape is tried.
  v->ShowWindow(pui::ShowCommand::kShow);
  std::string error;
  ASSERT_TRUE(automation::Key(*v, pui::VK_ESCAPE, 0, &error)) << error;
  pui::Settle(ScaledMs(2000));
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].name, L"btn_close");
  EXPECT_FALSE(fired[1].shown);
  // Closing only hides the window; its handle stays valid, and the same window can be shown again.
  EXPECT_NE(v->GetHWND(), 0u);
}

TEST_F(SelPersonWndTest, MembersAreRowsKeyedByTheirUserIdAndATreeBatchKeepsThePersons) {
  UserInfoItem a, b;
  // This id is larger than 32 bits can hold (4294967295), so the row key "12345678901" only comes
  // out right if the full 64-bit value is used.
  a.uid = 12345678901LL;
  a.name = L"甲";
  a.head_icon.small = L"small_a.png";
  b.uid = 2;
  b.name = L"乙";
  v->SetMembers({a}, false);
  // With false the members are added to the rows already there, giving two. The later call with
  // true clears the list first, so only the row for id 2 is left.
  v->SetMembers({b}, false);
  EXPECT_EQ(list->GetCount(), 2);
  ASSERT_TRUE(list->HasItem(L"12345678901"));
  EXPECT_EQ(list->FindItem(L"12345678901")->GetImageLabel()->GetBkImage().file, "small_a.png");
  v->SetMembers({b}, true);
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_TRUE(list->HasItem(L"2"));

  // A later batch removing Bob's node and adding Cid under another key.
  OrgNodeItem gone = Node(kBob, ORG_NODE_PERSON, L"7", L"Bob", L"\\0\\1");
  // Change kind 3 removes the node with this path; the helper would otherwise leave kind 4, which
  // adds or changes it.
  gone.change_kind = 3;
  ASSERT_TRUE(v->SetOrgNodes({gone, Node(L"\\0\\0\\1", ORG_NODE_PERSON, L"9", L"Cid", L"\\0\\0")}, false));
  EXPECT_EQ(tree->FindNode(kBob), nullptr);
  v->ChooseByKey(L"7", true);  // no node of Bob's is left
  // With his only node removed, id 7 leads to nobody, so the request to choose him has no effect.
  EXPECT_FALSE(v->IsChosen(L"7"));
  v->ChooseByKey(L"9", true);
  // Cid's first node came with the first batch and his second with this one. Both get the mark, so
  // the nodes known for a person must be kept across batches.
  EXPECT_EQ(Text(kCid), L"Cid" + std::wstring(kChosenMark));
  EXPECT_EQ(Text(L"\\0\\0\\1"), L"Cid" + std::wstring(kChosenMark));
}

}  // namespace
