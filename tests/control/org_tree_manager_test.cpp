// The organisation tree manager over row lists as the facade delivers them,
// with a recording listener standing for the tree control.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/ov_org_tree_manager.h"
#include "facade/ov_api.h"

using orv::winclient::ui::ctrl::COvOrgTreeManager;

namespace {

struct Call {
  std::vector<OrgNodeItem> rows;
  bool clear = false;
  std::thread::id thread;
};

struct Recorder {
  std::mutex lock;
  std::vector<Call> calls;
  static void On(void* owner, const std::vector<OrgNodeItem>& rows, bool clear) {
    auto* self = static_cast<Recorder*>(owner);
    std::lock_guard<std::mutex> hold(self->lock);
    self->calls.push_back({rows, clear, std::this_thread::get_id()});
  }
  std::vector<Call> Take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Call> out;
    out.swap(calls);
    return out;
  }
};

// Builds a delivered list: serials are the positions, parents by serial.
struct Rows {
  std::vector<OrgNodeItem> items;
  int Add(int type, const std::wstring& id, int parent, const std::wstring& name, int64_t time = 1,
          const std::wstring& icon = L"") {
    OrgNodeItem item;
    item.id = id;
    item.node_index = std::to_wstring(items.size());
    item.parent_index = parent < 0 ? L"" : std::to_wstring(parent);
    item.type = type;
    item.name = name;
    item.icon = icon;
    item.update_time = time;
    items.push_back(item);
    return static_cast<int>(items.size()) - 1;
  }
  int Dept(const std::wstring& id, int parent = -1, int64_t time = 1) {
    return Add(ORG_NODE_DEPARTMENT, id, parent, L"dept " + id, time);
  }
  int Person(const std::wstring& id, int parent, int64_t time = 1) {
    return Add(ORG_NODE_PERSON, id, parent, L"person " + id, time, L"/heads/small_" + id + L".png");
  }
  OrganizationChange Full() const { return {items, true}; }
};

// (path, kind) of each handed-out row, in order.
std::vector<std::pair<std::wstring, int>> Paths(const std::vector<OrgNodeItem>& rows) {
  std::vector<std::pair<std::wstring, int>> out;
  for (const auto& r : rows) out.emplace_back(r.node_index, r.change_kind);
  return out;
}

class OrgTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api_.SetOwnUid(1);
    manager_.AddListener(&recorder_, &Recorder::On);
  }
  // The person's cached presence (UserStatusData's values: 0 offline, 1 online).
  void Presence(int uid, int status) {
    uiadaptor::UserStatusData s;
    s.uid = uid;
    s.status = status;
    int stored = 0, device = 0;
    api_.ContactCache().UpdateUserStatus(s, &stored, &device);
  }
  // Company 12 left out by the facade: department 5 with person 7001.
  static Rows SignIn() {
    Rows r;
    int d5 = r.Dept(L"5");
    r.Person(L"7001", d5);
    return r;
  }

  COvAPI api_;
  COvOrgTreeManager manager_{api_};
  Recorder recorder_;
};

TEST_F(OrgTreeTest, SignInClearsThenHandsEveryNodeParentsFirst) {
  manager_.Clear();
  OrganizationChange change = SignIn().Full();
  EXPECT_EQ(manager_.ApplyChange(change), 0);
  auto calls = recorder_.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].clear);
  EXPECT_TRUE(calls[0].rows.empty());
  EXPECT_FALSE(calls[1].clear);
  using P = std::vector<std::pair<std::wstring, int>>;
  EXPECT_EQ(Paths(calls[1].rows), (P{{L"\\0", 4}, {L"\\0\\0", 4}}));
  EXPECT_EQ(calls[1].rows[0].id, L"5");
  EXPECT_EQ(calls[1].rows[0].parent_index, L"");
  EXPECT_EQ(calls[1].rows[1].id, L"7001");
  EXPECT_EQ(calls[1].rows[1].parent_index, L"\\0");
  // The change record carries the rows handed out.
  EXPECT_EQ(Paths(change.nodes), Paths(calls[1].rows));
}

TEST_F(OrgTreeTest, FullChangesCompareByPathRemovalsFirst) {
  using P = std::vector<std::pair<std::wstring, int>>;
  struct Case {
    const char* what;
    Rows next;
    P expected;
  };
  Rows two;  // departments 5 {7001} and 6 {7002, 7003}
  int d5 = two.Dept(L"5");
  two.Person(L"7001", d5);
  int d6 = two.Dept(L"6");
  two.Person(L"7002", d6);
  two.Person(L"7003", d6);
  Rows only6;
  only6.Person(L"7002", only6.Dept(L"6"));
  Rows older = two;  // same rows with earlier times and nothing else changed
  for (auto& item : older.items) item.update_time = 0;
  Rows renamed_older = older;
  renamed_older.items[1].name = L"new name";
  const Case cases[] = {
      {"the same again", two, P{{L"\\0", 4}, {L"\\0\\0", 4}, {L"\\1", 4}, {L"\\1\\0", 4}, {L"\\1\\1", 4}}},
      {"without department 5", only6, P{{L"\\1", 3}, {L"\\1\\0", 3}, {L"\\1\\1", 3}, {L"\\0", 4}, {L"\\0\\0", 4}}},
      {"empty", Rows(), P{{L"\\0", 3}, {L"\\0\\0", 3}, {L"\\1", 3}, {L"\\1\\0", 3}, {L"\\1\\1", 3}}},
      {"older and equal", older, P{}},
      {"older but renamed", renamed_older, P{{L"\\0\\0", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrganizationChange first = two.Full();
    manager_.ApplyChange(first);
    recorder_.Take();
    OrganizationChange next = c.next.Full();
    manager_.ApplyChange(next);
    auto calls = recorder_.Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Paths(calls[0].rows), c.expected);
  }
}

TEST_F(OrgTreeTest, DuplicateKeysUnderOneParentKeepTheLaterOrTheFirst) {
  struct Case {
    int64_t first, second;
    const wchar_t* kept;
  };
  const Case cases[] = {{1, 2, L"second"}, {2, 1, L"first"}, {5, 5, L"first"}};
  for (const Case& c : cases) {
    Rows r;
    int d = r.Dept(L"5");
    r.Add(ORG_NODE_PERSON, L"7001", d, L"first", c.first);
    r.Person(L"7002", d);
    r.Add(ORG_NODE_PERSON, L"7001", d, L"second", c.second);
    OrganizationChange change = r.Full();
    manager_.ApplyChange(change);
    std::vector<OrgNodeItem> all;
    manager_.CollectAllItems(all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].name, c.kept);
    EXPECT_EQ(all[1].node_index, L"\\0\\0");  // a replacement keeps the place
    EXPECT_EQ(all[2].id, L"7002");
  }
}

// Keys are the ids as 32-bit numbers: a department replaced by a later one
// (its subtree freed) takes every later child of either row, and so does a
// row whose id wraps onto the same key (refused itself, not being later).
TEST_F(OrgTreeTest, AReplacedDepartmentTakesTheLaterChildrenOfItsKey) {
  Rows r;
  const int first = r.Dept(L"5");
  r.Person(L"7001", first);
  const int later = r.Dept(L"5", -1, 2);
  r.Person(L"7002", later);
  r.Person(L"7003", first);
  const int wrapped = r.Dept(L"4294967301");
  r.Person(L"7004", wrapped);
  OrganizationChange change = r.Full();
  manager_.ApplyChange(change);
  std::vector<OrgNodeItem> all;
  manager_.CollectAllItems(all);
  std::vector<std::wstring> seen;
  for (const OrgNodeItem& row : all) seen.push_back(row.id + L" " + row.node_index + L" " + row.parent_index);
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"5 \\0 ", L"7002 \\0\\0 \\0", L"7003 \\0\\1 \\0",
                                             L"7004 \\0\\2 \\0"}));
  EXPECT_EQ(all[0].update_time, 2);
}

// Parents are named by the exact serial text: "07" is not "7", and serials
// past the row count or not numbers at all name their rows as well.
TEST_F(OrgTreeTest, SerialsMatchAsTextsWhateverTheirForm) {
  const wchar_t* const rows[][3] = {{L"1", L"7", L""},        {L"2", L"07", L""},   {L"3", L"x", L""},
                                    {L"4", L"999999", L"07"}, {L"5", L"0", L"7"},   {L"6", L"1", L"x"},
                                    {L"7", L"2", L"999999"},  {L"8", L"3", L"007"}, {L"9", L"4", L"-7"}};
  Rows r;
  for (const auto& row : rows) {
    r.Dept(row[0]);
    r.items.back().node_index = row[1];
    r.items.back().parent_index = row[2];
  }
  OrganizationChange change = r.Full();
  manager_.ApplyChange(change);
  std::vector<OrgNodeItem> all;
  manager_.CollectAllItems(all);
  std::vector<std::wstring> seen;
  for (const OrgNodeItem& item : all) seen.push_back(item.id + L" " + item.node_index);
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"1 \\0", L"5 \\0\\0", L"2 \\1", L"4 \\1\\0", L"7 \\1\\0\\0",
                                             L"3 \\2", L"6 \\2\\0"}));
}

TEST_F(OrgTreeTest, GetItemByPathNamesOnlyPlacedNodes) {
  OrganizationChange change = SignIn().Full();
  manager_.ApplyChange(change);
  const struct {
    const wchar_t* path;
    const wchar_t* id;  // nullptr: none
  } cases[] = {{L"", nullptr},        {L"abc", nullptr}, {L"\\9", nullptr},  {L"\\0\\1", nullptr},
               {L"\\0\\0", L"7001"}, {L"\\0", L"5"},    {L"x\\0", L"5"},    {L"\\99999999999", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
    OrgNodeItem out;
    out.name = L"untouched";
    EXPECT_EQ(manager_.GetItemByPath(c.path, out), c.id != nullptr);
    EXPECT_EQ(out.id, c.id ? c.id : L"");
    if (!c.id) {
      EXPECT_EQ(out.name, L"untouched");
    }
  }
  EXPECT_EQ(COvOrgTreeManager::SplitPath(L"\\0\\12"), (std::vector<int>{0, 12}));
  EXPECT_EQ(COvOrgTreeManager::SplitPath(L"ab\\x\\3"), (std::vector<int>{0, 3}));
  EXPECT_TRUE(COvOrgTreeManager::SplitPath(L"").empty());
}

// A person in two departments, and the signed-in user (uid 1) beside them.
Rows TwoDepartments() {
  Rows r;
  int d5 = r.Dept(L"5");
  r.Person(L"7001", d5);
  r.Person(L"1", d5);
  int d6 = r.Dept(L"6");
  r.Person(L"7001", d6);
  return r;
}

TEST_F(OrgTreeTest, PresenceGivesOneRowPerPathAndNeverTheOwnUser) {
  OrganizationChange change = TwoDepartments().Full();
  manager_.ApplyChange(change);
  recorder_.Take();
  UserInfoItem peer, me;
  peer.uid = 7001;
  peer.name = L"Renamed";
  peer.status = CONTACT_OFFLINE;
  peer.head_icon.small = L"/heads/s.png";
  me.uid = 1;
  me.status = CONTACT_OFFLINE;
  EXPECT_EQ(manager_.UpdateUserStatus({me, peer}), 0);
  auto calls = recorder_.Take();
  ASSERT_EQ(calls.size(), 1u);
  using P = std::vector<std::pair<std::wstring, int>>;
  EXPECT_EQ(Paths(calls[0].rows), (P{{L"\\0\\0", 4}, {L"\\1\\0", 4}}));
  for (const auto& row : calls[0].rows) {
    EXPECT_EQ(row.icon, L"file='/heads/s.png' fade='80'");
    EXPECT_EQ(row.name, L"Renamed");
  }
  // The tree keeps its own rows; the path names the person either way.
  OrgNodeItem out;
  ASSERT_TRUE(manager_.GetItemByPath(L"\\1\\0", out));
  EXPECT_EQ(out.name, L"person 7001");
  EXPECT_EQ(out.icon, L"/heads/small_7001.png");
  // Only the own user, or an unknown one: nothing.
  UserInfoItem stranger;
  stranger.uid = 4242;
  manager_.UpdateUserStatus({me, stranger});
  EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(OrgTreeTest, HandedOutRowsCarryTheCachedPresence) {
  Presence(7001, 0);  // offline
  OrganizationChange change = TwoDepartments().Full();
  manager_.ApplyChange(change);
  auto calls = recorder_.Take();
  ASSERT_EQ(calls.size(), 1u);
  for (const auto& row : calls[0].rows) {
    if (row.id == L"7001") {
      EXPECT_EQ(row.icon, L"file='/heads/small_7001.png' fade='80'");
    } else if (row.id == L"1") {
      EXPECT_EQ(row.icon, L"/heads/small_1.png");  // online on a computer
    }
  }
}

TEST_F(OrgTreeTest, PartialChangesUpdateKnownNodesInPlaceOnly) {
  OrganizationChange full = TwoDepartments().Full();
  manager_.ApplyChange(full);
  recorder_.Take();
  OrgNodeItem known, unknown;
  known.id = L"7001";
  known.type = ORG_NODE_PERSON;
  known.name = L"Moved";
  known.node_index = L"17";
  unknown = known;
  unknown.id = L"9999";
  OrganizationChange part{{unknown, known}, false};
  manager_.ApplyChange(part);
  auto calls = recorder_.Take();
  ASSERT_EQ(calls.size(), 1u);
  using P = std::vector<std::pair<std::wstring, int>>;
  EXPECT_EQ(Paths(calls[0].rows), (P{{L"\\0\\0", 4}, {L"\\1\\0", 4}}));
  EXPECT_EQ(calls[0].rows[1].parent_index, L"\\1");
  std::vector<OrgNodeItem> all;
  manager_.CollectAllItems(all);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[1].name, L"Moved");
  EXPECT_EQ(all[4].name, L"Moved");
}

TEST_F(OrgTreeTest, HeadIconsReachEveryNodeOfCachedUsersOnly) {
  uiadaptor::CompanyUserData user;
  user.uid = 7001;
  user.cid = 12;
  user.username = "Peer";
  user.img_url = "http://store/head_7001.png";
  api_.SetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE, L"/defaults/head.png");
  api_.ContactCache().AddUser(user);
  MessageContentInfo cached, uncached;
  cached.sender_uid = 7001;
  uncached.sender_uid = 7002;
  EXPECT_EQ(manager_.UpdateHeadIcons({cached}), 0);  // no tree yet
  OrganizationChange full = TwoDepartments().Full();
  manager_.ApplyChange(full);
  recorder_.Take();
  manager_.UpdateHeadIcons({uncached, cached});
  auto calls = recorder_.Take();
  ASSERT_EQ(calls.size(), 1u);
  using P = std::vector<std::pair<std::wstring, int>>;
  EXPECT_EQ(Paths(calls[0].rows), (P{{L"\\0\\0", 4}, {L"\\1\\0", 4}}));
  // No original file here: the checked paths fall back to the default image.
  EXPECT_EQ(calls[0].rows[0].icon, L"/defaults/head.png");
  EXPECT_EQ(calls[0].rows[0].icon, calls[0].rows[1].icon);
}

TEST_F(OrgTreeTest, ListenersOncePerPairAndRemovedTogether) {
  Recorder other;
  manager_.AddListener(&recorder_, &Recorder::On);  // the same pair again
  manager_.AddListener(&other, &Recorder::On);
  manager_.Clear();
  EXPECT_EQ(recorder_.Take().size(), 1u);
  EXPECT_EQ(other.Take().size(), 1u);
  manager_.RemoveAllListeners();
  OrganizationChange change = SignIn().Full();
  manager_.ApplyChange(change);
  EXPECT_TRUE(recorder_.Take().empty());
  std::vector<OrgNodeItem> all;
  manager_.CollectAllItems(all);
  EXPECT_EQ(all.size(), 2u);  // the tree stays
}

// A notification started on the UI thread would have its listener wait for
// the UI thread itself: debug builds stop there, release builds run it on
// the manager's worker.
TEST(OrgTreeUiThread, NotificationNeverRunsOnTheUiThread) {
  COvAPI api;
  const std::thread::id ui = std::this_thread::get_id();
  Recorder recorder;
  auto run = [&] {
    COvOrgTreeManager manager(api, [ui] { return std::this_thread::get_id() == ui; });
    manager.AddListener(&recorder, &Recorder::On);
    manager.Clear();
  };  // the destructor finishes the handed-over notification
  EXPECT_DEBUG_DEATH(run(), "UI thread");
#ifdef NDEBUG
  auto calls = recorder.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].clear);
  EXPECT_NE(calls[0].thread, ui);
#endif
}

// Rebuilds, partial changes, presence and look-ups at once (run under TSan
// too): every notification is whole, and the tree ends as the last rebuild
// made it.
TEST_F(OrgTreeTest, ConcurrentChangesKeepTheTreeWhole) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      OrganizationChange change = TwoDepartments().Full();
      manager_.ApplyChange(change);
    }
  });
  threads.emplace_back([&] {
    OrgNodeItem item;
    item.id = L"7001";
    item.type = ORG_NODE_PERSON;
    item.name = L"person 7001";
    item.icon = L"/heads/small_7001.png";
    item.update_time = 1;
    while (!stop) {
      OrganizationChange part{{item}, false};
      manager_.ApplyChange(part);
    }
  });
  threads.emplace_back([&] {
    UserInfoItem user;
    user.uid = 7001;
    user.status = CONTACT_ONLINE;
    OrgNodeItem out;
    while (!stop) {
      manager_.UpdateUserStatus({user});
      manager_.GetItemByPath(L"\\1\\0", out);
    }
  });
  threads[0].join();
  stop = true;
  threads[1].join();
  threads[2].join();
  std::vector<OrgNodeItem> all;
  manager_.CollectAllItems(all);
  ASSERT_EQ(all.size(), 5u);
  for (const auto& call : recorder_.Take()) {
    for (const auto& row : call.rows) EXPECT_FALSE(row.node_index.empty());
  }
}

}  // namespace
