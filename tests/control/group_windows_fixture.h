// The group windows' controllers in process: the small windows' fixture
// (headless UI thread, the build's skin, a main panel) with the process-wide
// facade signed in to the chat-server fixture as user 1001.
#pragma once

#include <string>
#include <vector>

#include "facade/ov_base_wnd.h"
#include "platform/ui/service_log.h"
#include "tests/control/signed_in_client.h"
#include "tests/control/small_windows_fixture.h"

namespace orv_test {

// The fixture's data: the multi-person sessions the tests open, and the
// company of their members. 1001 is the signed-in user; 1002 ("张三")
// created every session, on 2016-05-01 (UTC).
inline constexpr char kSessionData[] = R"({"op":"chat.load","data":{
  "sessions":[
    {"session_id":3002,"session_type":2,"members":[1001,1002,1003],"name":"Team","master_id":1002,
     "create_time":"1462060800000","messages":[{"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]},
    {"session_id":3003,"session_type":2,"members":[1002,1003,1004,1001,1005,1006,1007],"master_id":1002,
     "create_time":"1462060800000","messages":[{"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]},
    {"session_id":3004,"session_type":2,"members":[1002,1003],"name":"Others","master_id":1002,
     "create_time":"1462060800000","messages":[{"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]},
    {"session_id":3005,"session_type":2,"members":[1001,1002,1003],"name":"Leave","master_id":1002,
     "create_time":"1462060800000","messages":[{"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]},
    {"session_id":3006,"session_type":2,"members":[1001,1002,1003],"name":"Remove","master_id":1002,
     "create_time":"1462060800000","messages":[{"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]},
    {"session_id":3007,"session_type":2,"members":[9001,9002,9003,9004,9005],"name":"Strangers","master_id":1002,
     "create_time":"1462060800000","messages":[{"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]}],
  "organizations":[{"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","father_department_pid":0,"update_time":"100"}],
    "companyUser":[{"cid":7,"uid":1001,"username":"Tester","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1002,"username":"张三","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1003,"username":"User 3","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1004,"username":"User 4","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1005,"username":"User 5","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1006,"username":"User 6","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1007,"username":"User 7","update_time":"100","belongs_deparmentid_list":[70]}]}]}})";

struct GroupWindows : SmallWindows {
  void SetUp() override {
    SmallWindows::SetUp();
    ASSERT_TRUE(SignedInClient::Start(kSessionData));
  }
  // A session window's view posts its init message, so the init thread starts
  // a moment after the window is made: waits for it to start, then for it to
  // end (a group window's second load asks the server).
  static void WaitWindowInit(orv::winclient::ui::ctrl::COvBaseWnd& wnd) {
    EXPECT_TRUE(Until([&] { return wnd.HasPendingInit(); }, 20000));
    wnd.WaitInit(pui::testing::ScaledMs(30000));
  }
  // The message boxes opened since the test began, oldest first.
  static std::vector<Json::Value> Boxes() {
    std::vector<Json::Value> out;
    for (const Json::Value& e : pui::ServiceUses("box"))
      if (e["what"].asString() == "open") out.push_back(e);
    return out;
  }
};

}  // namespace orv_test
