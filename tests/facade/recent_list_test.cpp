// The recent-session list: merging by key and time, the unread look-ups,
// the listeners, and the head-icon and status updates of its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade/session_data_store.h"
#include "rows_fixture.h"

using namespace rows_test;

namespace {

// The title carries both key and time, so a test can tell which copy of a row survived a merge:
// Row(L"1_5", 30) is titled "1_5@30". The key is the session type, an underscore and the id, as
// the look-ups by (id, type) show.
CRecentSessionItem Row(const std::wstring& key, uint64_t time, int unread = 0, int state = RECENT_SESSION_ADD_OR_UPDATE) {
  CRecentSessionItem item;
  item.key = key;
  item.time = time;
  item.unread = unread;
  item.state = state;
  item.title = key + L"@" + std::to_wstring(time);
  return item;
}

// Keeps the order of the rows, so comparing two results checks the sorting as well as which rows
// are there.
std::vector<std::wstring> Keys(const std::vector<CRecentSessionItem>& items) {
  std::vector<std::wstring> keys;
  for (const auto& i : items) keys.push_back(i.key);
  return keys;
}

// Listener that notes the keys and the flag of each call. The flag tells a merge (0) from a Clear
// (1). OnItems and Other have the same signature, so one owner can be registered with two
// different functions.
struct Recorder {
  void OnItems(const std::vector<CRecentSessionItem>& items, int flag) {
    calls.push_back({Keys(items), flag});
  }
  void Other(const std::vector<CRecentSessionItem>&, int) { ++others; }
  struct Call {
    std::vector<std::wstring> keys;
    int flag;
  };
  std::vector<Call> calls;
  int others = 0;
};

// The steps share one list, so each starts from the rows the step before it left. Moving or
// dropping a step changes what the later ones must expect.
TEST(RecentSessionList, MergesByKeyAndTimeNewestFirst) {
  COvAPI api;
  CRecentSessionList list(&api);
  Recorder r;
  list.AddListener(&r, &Recorder::OnItems);
  struct Step {
    const char* what;
    std::vector<CRecentSessionItem> in;
    // Sum of the unread counts of the rows that were accepted, not of the whole list. The first
    // step gives 1 + 2 = 3. The step with equal times gives 1 + 1 = 2, because the older 1_5 with
    // its 7 unread is dropped.
    int total;
    std::vector<std::wstring> passed;  // what the listener got
    std::vector<std::wstring> rows;    // the list afterwards
  };
  const Step steps[] = {
      {"new items are appended and sorted", {Row(L"1_5", 10, 1), Row(L"2_7", 20, 2)}, 3, {L"1_5", L"2_7"},
       {L"2_7", L"1_5"}},
      {"an older copy is dropped and not counted", {Row(L"1_5", 9, 9)}, 0, {}, {L"2_7", L"1_5"}},
      {"a newer copy replaces the row", {Row(L"1_5", 30, 4)}, 4, {L"1_5"}, {L"1_5", L"2_7"}},
      {"an equally new copy replaces it too", {Row(L"1_5", 30, 6)}, 6, {L"1_5"}, {L"1_5", L"2_7"}},
      {"a known removal removes and is passed on", {Row(L"2_7", 0, 0, RECENT_SESSION_REMOVE)}, 0, {L"2_7"},
       {L"1_5"}},
      {"an unknown removal changes nothing", {Row(L"2_8", 50, 0, RECENT_SESSION_REMOVE)}, 0, {L"2_8"}, {L"1_5"}},
      {"equal times keep their order", {Row(L"2_9", 30, 1), Row(L"3_1", 30, 1), Row(L"1_5", 5, 7)}, 2,
       {L"2_9", L"3_1"}, {L"1_5", L"2_9", L"3_1"}},
      {"times compare unsigned", {Row(L"4_4", UINT64_MAX, 0)}, 0, {L"4_4"}, {L"4_4", L"1_5", L"2_9", L"3_1"}},
  };
  for (const Step& step : steps) {
    // MergeSessions cuts its argument down to the items it passed on, so it gets a copy and the
    // table stays as written.
    std::vector<CRecentSessionItem> in = step.in;
    r.calls.clear();
    EXPECT_EQ(list.MergeSessions(in), step.total) << step.what;
    EXPECT_EQ(Keys(in), step.passed) << step.what;
    // One call per merge is expected even when every item was dropped, as in the second step,
    // where the listener gets an empty list.
    ASSERT_EQ(r.calls.size(), 1u) << step.what;
    EXPECT_EQ(r.calls[0].keys, step.passed) << step.what;
    EXPECT_EQ(r.calls[0].flag, 0);
    EXPECT_EQ(Keys(list.GetSnapshot()), step.rows) << step.what;
    EXPECT_EQ(list.GetLastUnreadTotal(), step.total);
  }
  // The replacing copy is the whole row, unread count included.
  EXPECT_EQ(list.GetUnreadCount(5, 1), 6);
  // Row 1 is 1_5, because 4_4 with the largest time stands above it. The time 30 in the title
  // shows that the late copy with time 5 left no trace.
  EXPECT_EQ(list.GetSnapshot()[1].title, L"1_5@30");
  list.Clear();
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_TRUE(r.calls[1].keys.empty());
  EXPECT_EQ(r.calls[1].flag, 1);
  EXPECT_TRUE(list.GetSnapshot().empty());
}

TEST(RecentSessionList, UnreadLookUps) {
  COvAPI api;
  CRecentSessionList list(&api);
  // Two blank entries go in to show that a call that finds nothing also empties the caller's
  // vector.
  std::vector<UnreadSessionItem> taken(2);
  EXPECT_FALSE(list.TakeUnreadSessions(taken));
  EXPECT_TRUE(taken.empty());
  std::vector<CRecentSessionItem> in = {Row(L"1_5", 10, 0), Row(L"2_7", 20, 3)};
  list.MergeSessions(in);
  // The id comes first and the type second, so (7, 2) finds the key "2_7". A session that is not
  // in the list counts as 0 unread.
  EXPECT_EQ(list.GetUnreadCount(7, 2), 3);
  EXPECT_EQ(list.GetUnreadCount(8, 2), 0);
  std::wstring key;
  // With false the call only looks, so the same session can be asked for again. With true it uses
  // the answer up: the next call returns false and leaves the key as it was.
  EXPECT_TRUE(list.GetLastUnReadSession(key, false));
  EXPECT_EQ(key, L"2_7");
  EXPECT_TRUE(list.GetLastUnReadSession(key, true));
  key.clear();
  EXPECT_FALSE(list.GetLastUnReadSession(key, true));
  EXPECT_TRUE(key.empty());
  in = {Row(L"1_5", 30, 2), Row(L"2_7", 30, 1)};
  list.MergeSessions(in);
  EXPECT_TRUE(list.HasUnread());
  // The old entry must be gone afterwards, which shows that the call replaces the vector's content
  // and does not append to it.
  taken.assign(1, UnreadSessionItem{L"stale", {}, {}});
  ASSERT_TRUE(list.TakeUnreadSessions(taken));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].key, L"2_7");  // list order: equal times keep theirs
  EXPECT_EQ(taken[1].key, L"1_5");
  // Taking the sessions also ends their pending state, although HasUnread was true just before.
  EXPECT_FALSE(list.HasUnread());
}

TEST(RecentSessionList, ListenersAreCalledOnceEachAndNotAfterRemoval) {
  COvAPI api;
  CRecentSessionList list(&api);
  Recorder a, b;
  list.AddListener(&a, &Recorder::OnItems);
  list.AddListener(&a, &Recorder::OnItems);  // the same pair again
  list.AddListener(&a, &Recorder::Other);    // the same owner, another function
  list.AddListener(&b, &Recorder::OnItems);
  std::vector<CRecentSessionItem> in = {Row(L"1_5", 1)};
  list.MergeSessions(in);
  // Owner and function together identify a listener. Adding the same pair twice still gives one
  // call, while the other function of the same owner is called on its own.
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.others, 1);
  EXPECT_EQ(b.calls.size(), 1u);
  list.RemoveAllListeners();
  // The vector still holds 1_5 with the same time, and an equally new row is accepted, so this
  // merge would reach a listener that was still registered.
  list.MergeSessions(in);
  list.Clear();
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(b.calls.size(), 1u);
}

// Gives the list a contact cache with real image folders and its own session data store, since the
// icon updates read cached users, group members and files.
class RowUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    api_.SetAppResourcePath(f_.wpath("res") + L"/");
    api_.SetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE, f_.default_head());
    api_.ContactCache().SetHeadIconStore(f_.store());
    api_.ContactCache().SetDerivedIconFolder(f_.derived());
    api_.SetSessionDataStore(&store_);
    list_.AddListener(&r_, &Recorder::OnItems);
  }
  // Caches a user and, if an image name is given, writes a 60 by 60 PNG of that name into the
  // head-icon store, as the source for the small icon. With an empty name no file is made.
  void AddUser(int uid, const std::string& image) {
    uiadaptor::CompanyUserData user;
    user.uid = uid;
    user.cid = 3;
    user.username = "u" + std::to_string(uid);
    user.img_url = image;
    api_.ContactCache().AddUser(user);
    if (!image.empty()) fixtures::MakeImage(f_.path("base/1001/usericon/" + image), 60, 60, platform::kImagePng);
  }

  RowFolders f_;
  COvAPI api_;
  SessionDataStore store_;
  // Built from the address of api_, so api_ has to stay declared above it.
  CRecentSessionList list_{&api_};
  Recorder r_;
};

TEST_F(RowUpdates, HeadIconsChangeOneIconOfAGroupInAscendingUidOrder) {
  // A group whose members are 5, 4, 3, 2, 1: user 1 is the fifth.
  store_.GetOrCreate(77, 2)->SetMembers({5, 4, 3, 2, 1});
  CRecentSessionItem group = Row(L"2_77", 10);
  group.icons.assign(5, L"old");
  // This row starts without icons, so an update has to append one where the group's row has an
  // entry to replace.
  CRecentSessionItem two = Row(L"1_3", 5);
  std::vector<CRecentSessionItem> in = {group, two, Row(L"2_78", 1)};  // 78 has no session data
  list_.MergeSessions(in);
  // Drops the call made by the merge, so that the counts below cover the icon update alone.
  r_.calls.clear();

  std::vector<MessageContentInfo> downloads(2);
  downloads[0].sender_uid = 1;  // the fifth member: never looked at
  downloads[0].local_path = L"/fetched/one.png";
  downloads[1].sender_uid = 3;
  downloads[1].local_path = L"/fetched/three.png";
  list_.UpdateHeadIcons(downloads);
  auto rows = list_.GetSnapshot();
  // User 3 has the third place among the members, so the icon at index 2 changes. User 1 changes
  // nothing, although the row has a fifth icon.
  EXPECT_EQ(rows[0].icons, (std::vector<std::wstring>{L"old", L"old", L"/fetched/three.png", L"old", L"old"}));
  EXPECT_EQ(rows[1].icons, (std::vector<std::wstring>{L"/fetched/three.png"}));  // appended
  ASSERT_EQ(r_.calls.size(), 1u);
  EXPECT_EQ(r_.calls[0].keys, (std::vector<std::wstring>{L"2_77", L"1_3"}));

  // Members 4 (place 2) and 2 (place 4), given in descending order: the
  // lower uid wins, whatever the input's order.
  downloads[0].sender_uid = 4;
  downloads[0].local_path = L"/fetched/four.png";
  downloads[1].sender_uid = 2;
  downloads[1].local_path = L"/fetched/two.png";
  list_.UpdateHeadIcons(downloads);
  rows = list_.GetSnapshot();
  // Place 4 is index 3 and place 2 is index 1. One update changes a single icon of a group, so
  // user 4's icon stays old once user 2 has matched.
  EXPECT_EQ(rows[0].icons[3], L"/fetched/two.png");
  EXPECT_EQ(rows[0].icons[1], L"old");

  // A cached user takes its small file, made on the spot.
  AddUser(3, "c.png");
  downloads.resize(1);
  // The entry still holds the path of four.png from the step before. The expected small_c.png
  // shows that a cached user's own icon goes before the path of the download.
  downloads[0].sender_uid = 3;
  list_.UpdateHeadIcons(downloads);
  EXPECT_EQ(list_.GetSnapshot()[1].icons[0], f_.wpath("derived/small_c.png"));
  EXPECT_EQ(fixtures::Identify(f_.path("derived/small_c.png"), "%w %h"), "42 42");
}

TEST_F(RowUpdates, StatusAndOrganisationUpdates) {
  AddUser(42, "a.png");
  std::vector<CRecentSessionItem> in = {Row(L"1_42", 10), Row(L"1_43", 5)};
  list_.MergeSessions(in);
  r_.calls.clear();
  UserInfoItem user;
  ASSERT_TRUE(api_.ContactCache().GetUserInfo(42, -1, &user));
  // Changes the test's copy of the record. The row has to take the status from the item passed in.
  user.status = CONTACT_AWAY;
  list_.UpdateUserStatus({user});
  auto rows = list_.GetSnapshot();
  EXPECT_EQ(rows[0].icons, (std::vector<std::wstring>{user.head_icon.small}));
  EXPECT_EQ(rows[0].status_overlay, L"file='" + f_.wpath("res/status/leave.png") + L"' dest='8,8,22,20'");
  ASSERT_EQ(r_.calls.size(), 1u);
  EXPECT_EQ(r_.calls[0].keys, (std::vector<std::wstring>{L"1_42"}));

  OrgNodeItem person;
  person.type = ORG_NODE_PERSON;
  person.id = L"42";
  OrgNodeItem unknown = person;
  unknown.id = L"43";  // not cached: left alone
  OrgNodeItem department;
  department.type = ORG_NODE_DEPARTMENT;
  // The same number as in the person row 1_43, which must still have no icon afterwards. Only the
  // node type tells the two ids apart.
  department.id = L"43";
  list_.UpdateFromOrganization({person, unknown, department});
  rows = list_.GetSnapshot();
  EXPECT_EQ(rows[0].icons, (std::vector<std::wstring>{f_.wpath("derived/small_a.png")}));
  EXPECT_TRUE(rows[1].icons.empty());
  ASSERT_EQ(r_.calls.size(), 2u);
  EXPECT_EQ(r_.calls[1].keys, (std::vector<std::wstring>{L"1_42"}));
}

}  // namespace
