// What the main panel's tests share: the process's facade signed in at the
// chat-server fixture (user 1001 "Tester", companies 7 and 9), with a data
// set of two companies, three departments, a person in two departments, a
// one-to-one session and a group; and the stand-ins of the application's two
// load handlers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/ov_org_tree_manager.h"
#include "control/ov_setting_manager.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "platform/codepage/utf8.h"
#include "tests/control/signed_in_client.h"

namespace main_panel_test {

// Company 7 with the departments Dev (70) and Ops (71, below Dev), company 9
// with Sales (90); 张三 (1002) in Dev and Ops, 李四 (1003) in Sales. The
// sessions: the one-to-one chat with 张三 and the group "项目组".
constexpr const char* kDataSet = R"({"op":"chat.load","data":{
  "sessions":[{"session_id":1002,"session_type":1,"members":[1001,1002],"peer_id":1002,"name":"张三","messages":[
      {"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]},
    {"session_id":3002,"session_type":2,"members":[1001,1002,1003],"name":"项目组","messages":[
      {"from_id":1003,"msg_type":1,"msg_content":"yo","msg_time":"1700000100000"}]}],
  "organizations":[
   {"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","father_department_pid":0,"update_time":"100"},
      {"cid":7,"pid":71,"name":"Ops","father_department_pid":70,"update_time":"100"}],
    "companyUser":[{"cid":7,"uid":1001,"username":"Tester","personal_sig":"mine","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1002,"username":"张三","personal_sig":"努力","update_time":"100","belongs_deparmentid_list":[70,71]}]},
   {"company":{"cid":9,"full_name":"Beta Full","short_name":"Beta","update_time":"100"},
    "department":[{"cid":9,"pid":90,"name":"Sales","father_department_pid":0,"update_time":"100"}],
    "companyUser":[{"cid":9,"uid":1003,"username":"李四","update_time":"100","belongs_deparmentid_list":[90]}]}]}})";

// The stand-ins of the application's two handlers the panel's load goes
// through: the tree and the list are fed as the application feeds them.
inline void InstallLoadHandlers(COvAPI& api) {
  api.OrganizationChangeHandler.Set([](const OrganizationChange& change, int full) {
    OrganizationChange copy = change;
    if (full) orv::winclient::ui::ctrl::COvOrgTreeManager::GetInstance().Clear();
    (void)orv::winclient::ui::ctrl::COvOrgTreeManager::GetInstance().ApplyChange(copy);
  });
  api.SessionListHandler.Set([](const std::vector<CRecentSessionItem>& items, int clear) {
    if (clear) CRecentSessionList::GetInstance().Clear();
    std::vector<CRecentSessionItem> copy = items;
    (void)CRecentSessionList::GetInstance().MergeSessions(copy);
  });
}

// Once per test program: the facade signed in with the data set, the
// organisation and the sessions left to the panel's load, the load handlers
// installed and the user settings read from <root>/setting.ini.
inline void SignIn() {
  orv_test::SignInSetUp how;
  how.data_set = kDataSet;
  how.request_timeout_ms = 0;
  how.load_organisation = false;
  how.load_sessions = false;
  ASSERT_TRUE(orv_test::SignedInClient::Start(how));
  InstallLoadHandlers(COvAPI::GetInstance());
  ASSERT_EQ(orv::winclient::ui::ctrl::COvSettingManager::GetInstance().LoadUserSetting(
                platform::Utf8ToWide(orv_test::SignedInClient::Root() + "/setting.ini")),
            1);
}

}  // namespace main_panel_test
