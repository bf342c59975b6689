// The organisation tree manager over what the facade delivers from the
// chat-server fixture's organisation: several departments, one below
// another, and persons in more than one; a recording listener stands for
// the tree control. The sign-in's load, the refresh the server answers, and
// a presence batch of a person listed twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/ov_org_tree_manager.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "support/chat_server_process.h"
#include "tests/facade/fixture_home.h"
#include "uiadaptor/ui_adaptor.h"

using orv::winclient::ui::ctrl::COvOrgTreeManager;
using protocol_test::ChatServerProcess;

namespace {

int ScaledMs(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

// Company 7: Dev (70) with Ops (72) below it, and QA (71); Tester in Dev,
// Colleague in Dev and QA, Third in Ops and QA.
constexpr char kDataSet[] = R"({"op":"chat.load","data":{"sessions":[],
  "organizations":[{"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","ppid":0,"update_time":"100"},
      {"cid":7,"pid":71,"name":"QA","ppid":0,"update_time":"100"},
      {"cid":7,"pid":72,"name":"Ops","ppid":70,"update_time":"100"}],
    "companyUser":[{"cid":7,"uid":1001,"username":"Tester","update_time":"100","belong_department":"70"},
      {"cid":7,"uid":1002,"username":"Colleague","update_time":"100","belong_department":"70,71"},
      {"cid":7,"uid":1003,"username":"Third","update_time":"100","belong_department":"72,71"}]}]}})";

struct Recorder {
  struct Call {
    std::vector<OrgNodeItem> rows;
    bool clear = false;
  };
  static void On(void* owner, const std::vector<OrgNodeItem>& rows, bool clear) {
    auto* self = static_cast<Recorder*>(owner);
    std::lock_guard<std::mutex> hold(self->mu);
    self->calls.push_back({rows, clear});
  }
  std::vector<Call> Take() {
    std::lock_guard<std::mutex> hold(mu);
    std::vector<Call> out;
    out.swap(calls);
    return out;
  }
  std::mutex mu;
  std::vector<Call> calls;  // guarded by mu
};

// The name under each path, "name/kind".
std::map<std::wstring, std::wstring> Tree(const std::vector<OrgNodeItem>& rows) {
  std::map<std::wstring, std::wstring> tree;
  for (const OrgNodeItem& r : rows) tree[r.node_index] = r.name + L"/" + std::to_wstring(r.change_kind);
  return tree;
}

class OrgTreeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = facade_test::MakeFixtureHome("orv-control-org", {{"CLIENT_REQUEST_TIMEOUT_MS", "3000"}});
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(server_.Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    ASSERT_EQ(server_.Control(kDataSet)["event"].asString(), "ok");
    ASSERT_EQ(api_.Init(platform::Utf8ToWide(root_ + "/home"), L"127.0.0.1",
                        std::to_wstring(server_.Port("serverlist")), false, false),
              0);
    std::wstring error;
    ASSERT_TRUE(api_.Login(L"13800000001", L"secret", error, false)) << platform::WideToUtf8(error);
    manager_.AddListener(&recorder_, &Recorder::On);
  }
  void TearDown() override {
    api_.OrganizationChangeHandler.Clear();
    api_.Shutdown();
    EXPECT_TRUE(server_.Stop());
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  std::string root_;
  ChatServerProcess server_;
  COvAPI api_;
  COvOrgTreeManager manager_{api_, [] { return false; }};
  Recorder recorder_;
};

TEST_F(OrgTreeEndToEnd, TheFixturesOrganisationBuildsOneNodePerPersonAndDepartment) {
  // The sign-in: a clear, then the whole organisation, parents first.
  manager_.Clear();
  OrganizationChange change;
  ASSERT_EQ(api_.GetOrganizationByCidList(change), 0);
  ASSERT_TRUE(change.full);
  ASSERT_EQ(manager_.ApplyChange(change), 0);
  std::vector<Recorder::Call> calls = recorder_.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].clear);
  EXPECT_TRUE(calls[0].rows.empty());
  const std::vector<OrgNodeItem>& rows = calls[1].rows;
  // One company: no company node; each person once per department.
  std::map<std::wstring, std::wstring> got = Tree(rows);
  // The order of siblings is the facade's: the tree is compared as its
  // (parent, name) pairs.
  std::multimap<std::wstring, std::wstring> by_parent_name;
  for (const OrgNodeItem& r : rows) {
    const auto parent = std::find_if(rows.begin(), rows.end(),
                                     [&](const OrgNodeItem& p) { return p.node_index == r.parent_index; });
    by_parent_name.emplace(parent == rows.end() ? L"" : parent->name, r.name);
    EXPECT_NE(r.type, ORG_NODE_COMPANY);
    EXPECT_EQ(r.change_kind, 4);
    // Every parent was handed out before its child.
    if (!r.parent_index.empty()) {
      EXPECT_LT(parent - rows.begin(), &r - rows.data());
    }
    OrgNodeItem at;
    ASSERT_TRUE(manager_.GetItemByPath(r.node_index, at));
    EXPECT_EQ(at.id, r.id);
  }
  EXPECT_EQ(by_parent_name, (std::multimap<std::wstring, std::wstring>{{L"", L"Dev"},
                                                                        {L"", L"QA"},
                                                                        {L"Dev", L"Ops"},
                                                                        {L"Dev", L"Tester"},
                                                                        {L"Dev", L"Colleague"},
                                                                        {L"Ops", L"Third"},
                                                                        {L"QA", L"Colleague"},
                                                                        {L"QA", L"Third"}}));
  EXPECT_EQ(got.size(), 8u);

  // The server's answer to a refresh (every entry newer, Colleague renamed)
  // reaches the manager as the facade's partial change: every node updated
  // in place, each person at each of its paths, kind 4.
  std::atomic<int> refreshed{0};
  std::atomic<bool> pushed_full{true};
  api_.OrganizationChangeHandler.Set([&](const OrganizationChange& pushed, int) {
    OrganizationChange copy = pushed;
    pushed_full = pushed.full;
    (void)manager_.ApplyChange(copy);
    ++refreshed;
  });
  std::string renamed = kDataSet;
  for (size_t at; (at = renamed.find("\"100\"")) != std::string::npos;) renamed.replace(at, 5, "\"200\"");
  renamed.replace(renamed.find("\"Colleague\""), 11, "\"Colleague Two\"");
  ASSERT_EQ(server_.Control(renamed.c_str())["event"].asString(), "ok");
  ASSERT_TRUE(api_.WithAdaptor([](uiadaptor::UIAdaptor& a) { a.PostGetOgnizationInfoFromNetRequest(); }));
  for (int i = 0; i < ScaledMs(10000) && refreshed == 0; i += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(refreshed.load(), 1);
  calls = recorder_.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].clear);
  EXPECT_FALSE(pushed_full);
  std::map<std::wstring, std::wstring> renamed_tree = got;
  for (auto& [path, name] : renamed_tree)
    if (name == L"Colleague/4") name = L"Colleague Two/4";
  EXPECT_EQ(Tree(calls[0].rows), renamed_tree);

  // Colleague goes offline: one row per department, faded; the signed-in
  // user (Tester, 1001) never in a presence batch.
  UserInfoItem me, colleague;
  me.uid = 1001;
  me.name = L"Tester";
  colleague.uid = 1002;
  colleague.name = L"Colleague Two";
  colleague.status = CONTACT_OFFLINE;
  colleague.head_icon.small = L"/heads/small_1002.png";
  ASSERT_EQ(manager_.UpdateUserStatus({me, colleague}), 0);
  calls = recorder_.Take();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].rows.size(), 2u);
  for (const OrgNodeItem& r : calls[0].rows) {
    EXPECT_EQ(r.id, L"1002");
    EXPECT_EQ(r.icon, L"file='/heads/small_1002.png' fade='80'");
  }
  EXPECT_NE(calls[0].rows[0].node_index, calls[0].rows[1].node_index);
}

}  // namespace
