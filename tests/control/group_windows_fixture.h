// The group windows' controllers in process: the small windows' fixture
// (headless UI thread, the build's skin, a main panel) with the process-wide
// facade signed in to the chat-server fixture as user 1001.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/service_log.h"
#include "tests/control/signed_in_client.h"
#include "tests/control/small_windows_fixture.h"

namespace orv_test {

// The fixture's data: the multi-person sessions the tests open, and the
// company of their members. 1001 is the signed-in user.
inline constexpr char kSessionData[] = R"({"op":"chat.load","data":{
  "sessions":[
    {"session_id":3002,"session_type":2,"members":[1001,1002,1003],"name":"Team","master_id":1002,
     "create_time":"1462060800000","messages":[]}],
  "organizations":[{"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","father_department_pid":0,"update_time":"100"}],
    "companyUser":[{"cid":7,"uid":1001,"username":"Tester","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1002,"username":"Colleague","update_time":"100","belongs_deparmentid_list":[70]}]}]}})";

struct GroupWindows : SmallWindows {
  void SetUp() override {
    SmallWindows::SetUp();
    ASSERT_TRUE(SignedInClient::Start(kSessionData));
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
