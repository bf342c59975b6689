// COvAPI's row builders without a server: recent-session rows, organisation
// rows, status looks, the list of head images to fetch, the download step's
// refusals, and the look-ups that need no request.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "facade/ov_api.h"
#include "facade/session_data_store.h"
#include "rows_fixture.h"

using namespace rows_test;

namespace {

// Feeds hand-made records to a COvAPI that has no adaptor and checks the rows, cached users,
// session data and image files that result. SetUp points the API and its contact cache at the same
// folders and sets the own uid to 1001, which is also the name of the user folder under base.
// AddUser fills the cache and, if asked, the original image; Session and Organisation build the
// input records. Tests pass these to the row builders and look-ups, then compare fields and
// derived files.
class Rows : public ::testing::Test {
 protected:
  void SetUp() override {
    api_.SetAppResourcePath(f_.wpath("res") + L"/");
    api_.SetPath(COvAPI::PATH_USER_BASE, f_.wpath("base"));
    api_.SetPath(COvAPI::PATH_HEAD_ICON_STORE, f_.store());
    api_.SetPath(COvAPI::PATH_TEMP_HEAD_ICON, f_.derived());
    api_.SetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE, f_.default_head());
    api_.SetPath(COvAPI::PATH_DEFAULT_PERSON_ICON, f_.default_person());
    // The contact cache is told its folders separately from the API. Both must name the same ones,
    // or the expected icon paths would not match the files.
    api_.ContactCache().SetHeadIconStore(f_.store());
    api_.ContactCache().SetDerivedIconFolder(f_.derived());
    api_.SetOwnUid(1001);
    api_.SetSessionDataStore(&store_);
  }
  // Puts a user of company 3 in the contact cache. With with_original false the record names an
  // image that is not on disk, which is the state that calls for a download. The file is written
  // before the record is added, and an empty name gets no file.
  UserInfoItem AddUser(int uid, const std::string& image, bool with_original = true) {
    uiadaptor::CompanyUserData user;
    user.uid = uid;
    user.cid = 3;
    user.username = "user " + std::to_string(uid);
    user.img_url = image;
    user.update_time = 777;
    if (with_original && !image.empty())
      fixtures::MakeImage(f_.path("base/1001/usericon/" + image), 64, 64, platform::kImagePng);
    return api_.ContactCache().AddUser(user);
  }
  // The text, count and time values are fixed, so that a test can compare each with its row field.
  // The default operation 1 stands for a session already known, which leaves the session store
  // untouched.
  static uiadaptor::SessionData Session(int id, int type, std::vector<int> members, int operation = 1) {
    uiadaptor::SessionData s;
    s.session_id = id;
    s.session_type = type;
    s.muti_persion_session_uid_list = std::move(members);
    s.operation_type = operation;
    s.name = "名字";
    s.latest_message_text = "hello";
    s.latest_message_time_text = "10:30";
    s.unread_message_count = 3;
    s.latest_message_date_time = 1700000000123;
    s.if_stay_on_top = 1;
    return s;
  }
  std::wstring Resource(const char* name) const { return f_.wpath(std::string("res/") + name); }

  RowFolders f_;
  COvAPI api_;
  SessionDataStore store_;
};

TEST_F(Rows, RecentSessionRowsByType) {
  AddUser(42, "a.png");
  CRecentSessionItem item;
  // The peer is the member that is not the own uid 1001, wherever it stands in the list. Both
  // orders therefore give the key 1_42, and the session id 9 plays no part.
  for (const auto& members : {std::vector<int>{1001, 42}, std::vector<int>{42, 1001}}) {
    ASSERT_TRUE(api_.MakeRecentSessionItem(Session(9, 1, members), item));
    EXPECT_EQ(item.key, L"1_42");
    // The cached peer, offline: the faded small icon, no overlay.
    EXPECT_EQ(item.icons, (std::vector<std::wstring>{L"file='" + f_.wpath("derived/small_a.png") + L"' fade='80'"}));
    EXPECT_EQ(item.status_overlay, L"");
  }
  EXPECT_EQ(item.title, L"名字");
  EXPECT_EQ(item.preview, L"hello");
  EXPECT_EQ(item.time_text, L"10:30");
  EXPECT_EQ(item.unread, 3);
  EXPECT_EQ(item.time, 1700000000123u);
  EXPECT_EQ(item.stay_on_top, 1);
  EXPECT_EQ(item.state, RECENT_SESSION_ADD_OR_UPDATE);

  struct Case {
    int type;
    const wchar_t* key;
    std::wstring icon;
  };
  // Types 3 and 4 keep their number as the key prefix, while type 7 becomes 5. The icons are fixed
  // resource files, so the members do not matter here.
  const Case cases[] = {
      {7, L"5_9", Resource("logo/logo.png")},
      {3, L"3_9", Resource("notify_icon.png")},
      {4, L"4_9", Resource("notify_icon.png")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(api_.MakeRecentSessionItem(Session(9, c.type, {1001}), item));
    EXPECT_EQ(item.key, c.key);
    EXPECT_EQ(item.icons, (std::vector<std::wstring>{c.icon})) << c.type;
  }

  // Five members: five plain icons (the unknown ones the default image).
  AddUser(43, "b.png");
  // The icons follow the order of the members. The own uid 1001 is included and was never added to
  // the cache, so it shows the default image like 44 and 45.
  ASSERT_TRUE(api_.MakeRecentSessionItem(Session(12, 2, {1001, 42, 43, 44, 45}), item));
  EXPECT_EQ(item.key, L"2_12");
  EXPECT_EQ(item.icons, (std::vector<std::wstring>{f_.default_head(), f_.wpath("derived/small_a.png"),
                                                   f_.wpath("derived/small_b.png"), f_.default_head(),
                                                   f_.default_head()}));
  EXPECT_EQ(item.status_overlay, L"");

  // A peer unknown here and no server to ask: offline with the default image.
  ASSERT_TRUE(api_.MakeRecentSessionItem(Session(9, 1, {1001, 99}), item));
  EXPECT_EQ(item.icons, (std::vector<std::wstring>{L"file='" + f_.default_head() + L"' fade='80'"}));
  // A type 2 session without members is refused, so no row is made.
  EXPECT_FALSE(api_.MakeRecentSessionItem(Session(9, 2, {}), item));
}

TEST_F(Rows, TheSessionDataFollowsTheRecord) {
  CRecentSessionItem item;
  std::shared_ptr<CSessionData> data;
  // One session passes through operations 1, 0 and 2 in that order. The first step needs an empty
  // store to show that nothing is created, and the last needs the entry made by the second to show
  // that it is removed.
  ASSERT_TRUE(api_.MakeRecentSessionItem(Session(12, 2, {1001, 42}, 1), item));  // known: nothing
  EXPECT_FALSE(store_.Find(12, 2, data));
  ASSERT_TRUE(api_.MakeRecentSessionItem(Session(12, 2, {1001, 42}, 0), item));  // new: made with the members
  ASSERT_TRUE(store_.Find(12, 2, data));
  EXPECT_EQ(data->GetMembers(), (std::vector<int64_t>{1001, 42}));
  ASSERT_TRUE(api_.MakeRecentSessionItem(Session(12, 2, {1001, 42}, 2), item));  // deleted: removed
  EXPECT_EQ(item.state, RECENT_SESSION_REMOVE);
  // item is the same object throughout and held a title and an unread count of 3 from the step
  // before. Empty fields here show that a removal clears them.
  EXPECT_TRUE(item.title.empty());
  EXPECT_EQ(item.unread, 0);
  EXPECT_FALSE(store_.Find(12, 2, data));
}

TEST_F(Rows, StatusIconLooks) {
  const std::wstring mobile = L"file='" + Resource("status/mobile_online.png") + L"' dest='7,0,22,20'";
  const std::wstring away = L"file='" + Resource("status/leave.png") + L"' dest='8,8,22,20'";
  struct Case {
    int status, device;
    std::wstring icon, overlay;
  };
  // Statuses 2 and 4 fade the icon, 3 adds the away overlay, and 1 adds the phone overlay only
  // with device 2. For 0 and 9 the result is still true but both outputs keep the caller's text,
  // so a caller must give them a value first.
  const Case cases[] = {
      {1, 2, L"P", mobile}, {1, 1, L"P", L""}, {2, 1, L"file='P' fade='80'", L""},
      {4, 2, L"file='P' fade='80'", L""}, {3, 1, L"P", away}, {0, 2, L"before", L"before too"},
      {9, 1, L"before", L"before too"},
  };
  for (const Case& c : cases) {
    // Set again for every case, so that an output left alone can be told from one that was
    // emptied, as the overlay is for {1, 1}.
    std::wstring icon = L"before", overlay = L"before too";
    EXPECT_TRUE(api_.GetStatusIconAttr(L"P", c.status, c.device, icon, overlay));
    EXPECT_EQ(icon, c.icon) << c.status << "," << c.device;
    EXPECT_EQ(overlay, c.overlay) << c.status << "," << c.device;
  }
}

// Makes four nodes per company: the company, a department under it, a department under that one,
// and a person directly under the company. unique_id runs on across companies, so the first has 1
// to 4 and the second 5 to 8. A father always comes before its children.
uiadaptor::OrganizationNodeList Organisation(int companies) {
  uiadaptor::OrganizationNodeList nodes;
  int index = 1;
  for (int c = 0; c < companies; ++c) {
    auto company = std::make_shared<uiadaptor::OrganizationNodeCompany>();
    company->unique_id = index;
    company->company.cid = 3 + c;
    company->company.full_name = "Company " + std::to_string(c);
    // Takes the number just given to the company and moves on; the top department and the person
    // both use it as father_id.
    const int company_index = index++;
    nodes.push_back(company);
    auto top = std::make_shared<uiadaptor::OrganizationNodeDepartment>();
    top->unique_id = index++;
    top->father_id = company_index;
    top->department.pid = 10 + c;
    top->department.name = "Top";
    nodes.push_back(top);
    auto sub = std::make_shared<uiadaptor::OrganizationNodeDepartment>();
    sub->unique_id = index++;
    sub->father_id = top->unique_id;
    sub->department.pid = 20 + c;
    sub->department.name = "Sub";
    nodes.push_back(sub);
    auto person = std::make_shared<uiadaptor::OrganizationNodePerson>();
    person->unique_id = index++;
    person->father_id = company_index;
    person->user.uid = 42 + c;
    person->user.cid = 3 + c;
    person->user.username = "Person";
    person->user.img_url = "p" + std::to_string(c) + ".png";
    person->user.update_time = 555;
    nodes.push_back(person);
  }
  return nodes;
}

TEST_F(Rows, OrganisationRowsWithOneAndWithTwoCompanies) {
  std::vector<OrgNodeItem> rows;
  ASSERT_TRUE(api_.MakeOrgNodeItems(Organisation(1), &rows));
  ASSERT_EQ(rows.size(), 3u);  // no company row
  EXPECT_EQ(rows[0].id, L"10");
  // Leaving out the company row does not renumber the others: the first row keeps the index 2 it
  // had in the input.
  EXPECT_EQ(rows[0].node_index, L"2");
  EXPECT_EQ(rows[0].parent_index, L"");  // was 1: now at the top
  EXPECT_EQ(rows[0].type, ORG_NODE_DEPARTMENT);
  EXPECT_EQ(rows[1].parent_index, L"2");
  EXPECT_EQ(rows[2].id, L"42");
  EXPECT_EQ(rows[2].type, ORG_NODE_PERSON);
  EXPECT_EQ(rows[2].parent_index, L"1");  // persons as they are
  EXPECT_EQ(rows[2].update_time, 555);
  // No head image here yet: the default one; the person is cached.
  EXPECT_EQ(rows[2].icon, f_.default_head());
  UserInfoItem cached;
  EXPECT_TRUE(api_.ContactCache().GetUserInfo(42, 3, &cached));

  // Once the original is there, the refreshed small file.
  fixtures::MakeImage(f_.path("base/1001/usericon/p0.png"), 50, 80, platform::kImagePng);
  ASSERT_TRUE(api_.MakeOrgNodeItems(Organisation(1), &rows));
  EXPECT_EQ(rows[2].icon, f_.wpath("derived/small_p0.png"));
  EXPECT_EQ(fixtures::Identify(f_.path("derived/small_p0.png"), "%w %h"), "42 42");

  // The same vector is passed again and ends with 2 x 4 = 8 rows, so the call replaces the old
  // content. With two companies each gets its own row, and departments keep it as their parent.
  ASSERT_TRUE(api_.MakeOrgNodeItems(Organisation(2), &rows));
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].type, ORG_NODE_COMPANY);
  EXPECT_EQ(rows[0].company_flag, 1);
  EXPECT_EQ(rows[0].name, L"Company 0");
  EXPECT_EQ(rows[0].parent_index, L"");
  EXPECT_EQ(rows[1].parent_index, L"1");
  // The second company starts at row 4 with index 5, and the department in row 5 points to that
  // index.
  EXPECT_EQ(rows[4].node_index, L"5");
  EXPECT_EQ(rows[5].parent_index, L"5");
}

TEST_F(Rows, MissingHeadImagesToFetch) {
  // One user for each outcome: no image name, a missing file, a file already there, and two
  // missing files whose names contain folders.
  std::vector<UserInfoItem> users = {AddUser(41, ""), AddUser(42, "a.png", false), AddUser(43, "b.png", true),
                                     AddUser(44, "../../evil.png", false), AddUser(45, "dir\\x.png", false)};
  std::vector<MessageContentInfo> downloads;
  EXPECT_TRUE(api_.CollectMissingHeadIcons(users, downloads));
  ASSERT_EQ(downloads.size(), 3u);  // no name; present: none
  EXPECT_EQ(downloads[0].sender_uid, 42);
  EXPECT_EQ(downloads[0].content_kind, CONTENT_HEAD_ICON);
  EXPECT_EQ(downloads[0].session_type, 1);
  EXPECT_EQ(downloads[0].id, 0);
  EXPECT_EQ(downloads[0].file_id, L"a.png");
  EXPECT_EQ(downloads[0].local_path, f_.wpath("base/1001/usericon/a.png"));
  EXPECT_TRUE(downloads[0].file_name.empty());
  // Only the part after the last separator is used, for both kinds of slash: ../../evil.png
  // becomes evil.png and dir\x.png becomes x.png. The target so stays inside the image folder.
  EXPECT_EQ(downloads[1].file_id, L"evil.png");
  EXPECT_EQ(downloads[1].local_path, f_.wpath("base/1001/usericon/evil.png"));
  EXPECT_EQ(downloads[2].file_id, L"x.png");
  // The present one got its variants.
  EXPECT_EQ(fixtures::Identify(f_.path("derived/large_b.png"), "%w %h"), "64 64");
}

TEST_F(Rows, DownloadsCountWhatIsThereAndRefuseTargetsOutside) {
  int calls = 0;
  size_t listed = 0;
  api_.HeadIconHandler.Set([&](const std::vector<MessageContentInfo>& list) {
    ++calls;
    listed = list.size();
  });
  fixtures::MakeImage(f_.path("base/1001/usericon/a.png"), 90, 60, platform::kImagePng);
  fixtures::MakeImage(f_.path("base/1001/usericon/b.png"), 90, 60, platform::kImagePng);
  auto list = std::make_unique<std::vector<MessageContentInfo>>(2);
  (*list)[0].content_kind = CONTENT_HEAD_ICON;
  (*list)[0].local_path = f_.wpath("base/1001/usericon/a.png");
  (*list)[1].content_kind = CONTENT_HEAD_ICON;
  (*list)[1].local_path = f_.wpath("base/1001/usericon/b.png");
  // Passed by reference here, so the list can still be handed over to RunDownloadJobs below, which
  // takes ownership. The result is the number of items present, and their derived images are made
  // on the way.
  EXPECT_EQ(api_.DownloadResources(*list), 2);  // no adaptor needed: both on disk
  EXPECT_EQ(fixtures::Identify(f_.path("derived/small_a.png"), "%w %h"), "42 42");
  // The original is 90 by 60, so the square icon takes the shorter side, 60.
  EXPECT_TRUE(IsIcon(f_.path("derived/icon_b.ico"), 60, f_.path("x")));
  EXPECT_EQ(api_.RunDownloadJobs(std::move(list)), 0);
  // One call after both steps: RunDownloadJobs reports to the slot, DownloadResources alone does
  // not.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(listed, 2u);
  EXPECT_EQ(api_.RunDownloadJobs(nullptr), -1);

  // Outside the user folder (a sibling whose name begins alike, too): refused.
  std::filesystem::create_directories(f_.path("base2"));
  // This file really exists, so the count of 0 below comes from the folder check and not from a
  // missing file.
  fixtures::MakeImage(f_.path("base2/c.png"), 10, 10, platform::kImagePng);
  std::vector<MessageContentInfo> outside(3);
  outside[0].content_kind = CONTENT_HEAD_ICON;
  outside[0].local_path = f_.wpath("base2/c.png");
  outside[1].content_kind = CONTENT_IMAGE;
  outside[1].local_path = L"/etc/x.png";
  outside[2].content_kind = CONTENT_HEAD_ICON;
  // The text begins with the user folder, but its three steps up lead past usericon, 1001 and
  // base, so it ends beside base. Comparing the unresolved prefix would let it through.
  outside[2].local_path = f_.wpath("base/1001/usericon/../../../escape.png");
  EXPECT_EQ(api_.DownloadResources(outside), 0);
  EXPECT_FALSE(std::filesystem::exists(f_.path("derived/large_c.png")));
  EXPECT_EQ(api_.OnCheckHeadIconResource(nullptr), -1);
}

TEST_F(Rows, LookUpsThatNeedNoServer) {
  UserInfoItem user;
  EXPECT_FALSE(api_.GetUserInfo(42, 3, user, 1));
  AddUser(42, "a.png");
  ASSERT_TRUE(api_.GetUserInfo(42, 3, user, 1));
  EXPECT_EQ(user.head_icon.large, f_.wpath("derived/large_a.png"));
  // The cached look-up also makes the derived files, again at the original's 64 by 64.
  EXPECT_EQ(fixtures::Identify(f_.path("derived/large_a.png"), "%w %h"), "64 64");
  // Mode 3 fails although the user is cached: it does not fall back on the cache.
  EXPECT_FALSE(api_.GetUserInfo(42, 3, user, 3));  // no adaptor

  int status = 0, device = 0;
  // The own uid is answered as online on a desktop without asking the server, so even mode 3
  // succeeds here.
  EXPECT_TRUE(api_.GetUserStatus(1001, status, device, 3));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(device, 1);
  // 7 is not among the statuses used here, so finding it afterwards shows that the call returned
  // true without writing the output.
  status = device = 7;
  EXPECT_TRUE(api_.GetUserStatus(42, status, device, 2));  // another mode: nothing
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(api_.GetUserStatus(42, status, device, 1));
  // A cached user whose status was never set reads as offline, whereas the unknown uid 99 below
  // makes the call fail.
  EXPECT_EQ(status, CONTACT_OFFLINE);
  EXPECT_FALSE(api_.GetUserStatus(99, status, device, 1));

  OrganizationChange change;
  // Filled beforehand so that the empty list below proves the call clears it even when it returns
  // 1.
  change.nodes.resize(2);
  EXPECT_EQ(api_.GetOrganizationByCidList(change), 1);
  EXPECT_TRUE(change.nodes.empty());
  std::vector<CRecentSessionItem> sessions;
  EXPECT_EQ(api_.GetLatestSessions(sessions, 1001), 0);
  EXPECT_TRUE(sessions.empty());
  // Without an adaptor the result is false, which is how callers learn that there was nothing to
  // run the function on.
  EXPECT_FALSE(api_.WithAdaptor([](uiadaptor::UIAdaptor&) {}));
}

}  // namespace
