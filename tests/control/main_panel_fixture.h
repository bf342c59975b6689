// What the main panel's tests share: the process's facade signed in at the
// chat-server fixture (user 1001 "Tester", companies 7 and 9), with a data
// set of two companies, three departments, a person in two departments, a
// one-to-one session and a group; and the stand-ins of the application's two
// load handlers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/ov_org_tree_manager.h"
#include "control/ov_setting_manager.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "platform/codepage/utf8.h"
#include "support/chat_server_process.h"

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

struct SignedInFacade {
  static inline std::string* folder_ = nullptr;
  static inline protocol_test::ChatServerProcess* server_ = nullptr;

  // Once per test program.
  static void Start() {
    namespace fs = std::filesystem;
    auto W = [](const std::string& s) { return platform::Utf8ToWide(s); };

    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
    folder_ = new std::string((fs::temp_directory_path() / "orv-main-panel-XXXXXX").string());
    ASSERT_NE(mkdtemp(folder_->data()), nullptr);
    for (const char* sub : {"/run", "/home", "/temp"}) ::mkdir((*folder_ + sub).c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (*folder_ + "/run").c_str(), 1);
    server_ = new protocol_test::ChatServerProcess();
    ASSERT_TRUE(server_->Start());
    ASSERT_EQ(server_->Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    ASSERT_EQ(server_->Control(kDataSet)["event"].asString(), "ok");
    COvAPI& api = COvAPI::GetInstance();
    ASSERT_EQ(api.Init(W(*folder_ + "/home"), L"127.0.0.1", std::to_wstring(server_->Port("serverlist")), false, false),
              0);
    api.SetTempPath(W(*folder_ + "/temp"));
    std::wstring error;
    ASSERT_TRUE(api.Login(L"13800000001", L"secret", error, false)) << platform::WideToUtf8(error);
    InstallLoadHandlers(api);
    ASSERT_EQ(orv::winclient::ui::ctrl::COvSettingManager::GetInstance().LoadUserSetting(W(*folder_ + "/setting.ini")), 1);
  }
  static void Stop() {
    COvAPI::GetInstance().Shutdown();
    if (server_) {
      EXPECT_TRUE(server_->Stop());
    }
    delete server_;
    server_ = nullptr;
    std::error_code ec;
    if (folder_) std::filesystem::remove_all(*folder_, ec);
    delete folder_;
    folder_ = nullptr;
  }
};

}  // namespace main_panel_test
