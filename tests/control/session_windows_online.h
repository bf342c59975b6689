// The session windows' controllers against the chat-server fixture, shared
// by the end-to-end binaries: the process's own facade signed in over
// loopback as 1001, the session list loaded into the recent list as the
// application loads it, the windows opened through the registry on the
// headless backend with the recording page host. The data set: the
// one-to-one chat with 1002 (twelve messages, all read), groups 3101-3103 of
// thirty messages with 0, 1 and 2 unread, group 3104 of sixty with fifty
// unread and group 3105 with one read message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/ov_chat_wnd.h"
#include "control/ov_session_wnd_manager.h"
#include "control/session_wnd_kinds.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade/session_data_store.h"
#include "support/chat_server_process.h"
#include "tests/control/session_windows_fixture.h"
#include "tests/control/signed_in_client.h"
#include "uiadaptor/ui_adaptor.h"

namespace orv_test {

using orv::winclient::ui::ctrl::COvChatWnd;
using orv::winclient::ui::ctrl::COvSessionWndManager;
using orv::winclient::ui::ctrl::RegisterChatAndNotifyWnds;
using orv::winclient::ui::ctrl::SessionWndFactory;
using protocol_test::ChatServerProcess;

constexpr int kPeer = 1002;

// `count` messages of alternate senders, "<prefix><n>", a minute apart.
inline std::string Messages(const std::string& prefix, int count, int first_sender, int second_sender) {
  std::string out;
  for (int i = 1; i <= count; ++i)
    out += std::string(i > 1 ? "," : "") + R"({"from_id":)" + std::to_string(i % 2 ? first_sender : second_sender) +
           R"(,"msg_type":1,"msg_content":")" + prefix + std::to_string(i) + R"(","msg_time":")" +
           std::to_string(1700000000000 + i * 30000) + R"("})";
  return out;
}

// A group of 1001, 1002 and 1003 with `count` messages of which the user
// has read the first `read`.
inline std::string Group(int id, int count, int read) {
  return R"({"session_id":)" + std::to_string(id) + R"(,"session_type":2,"members":[1001,1002,1003],"name":"g)" +
         std::to_string(id) + R"(","read":{"1001":)" + std::to_string(read) + R"(},"messages":[)" +
         Messages("g" + std::to_string(id) + "-", count, 1002, 1003) + "]}";
}

inline std::string DataSet() {
  return R"({"op":"chat.load","data":{"sessions":[)"
         R"({"session_id":3001,"session_type":1,"members":[1001,1002],"read":{"1001":12},"messages":[)" +
         Messages("m", 12, 1002, 1001) + "]}," + Group(3101, 30, 30) + "," + Group(3102, 30, 29) + "," +
         Group(3103, 30, 28) + "," + Group(3104, 60, 10) + "," + Group(3105, 1, 1) + "]}}";
}

struct SessionWindowsOnline : SessionWindows {
  static inline ChatServerProcess* const server = &SignedInClient::Server();

  static void SetUpTestSuite() {
    SignInSetUp how;
    how.data_set = DataSet();
    how.request_timeout_ms = 5000;
    how.after_sign_in = &FillTheRecentList;
    how.load_organisation = false;
    ASSERT_TRUE(SignedInClient::Start(how));
    // A later suite of the binary finds the client signed in (Start does not
    // sign in again), and the suite before took the handler away at its end.
    FillTheRecentList(COvAPI::GetInstance());
    // The windows open through the registry, which the facade routes to.
    COvAPI::GetInstance().SetSessionWndManager(&COvSessionWndManager::GetInstance());
    RegisterChatAndNotifyWnds(SessionWndFactory::GetInstance());
  }
  // The recent list holds the sessions with their unread counts, as the
  // application's handler fills it.
  static void FillTheRecentList(COvAPI& api) {
    api.SessionListHandler.Set([](const std::vector<CRecentSessionItem>& items, int clear) {
      if (clear) CRecentSessionList::GetInstance().Clear();
      std::vector<CRecentSessionItem> copy = items;
      (void)CRecentSessionList::GetInstance().MergeSessions(copy);
    });
  }
  static void TearDownTestSuite() {
    COvSessionWndManager::GetInstance().RemoveAll();
    COvAPI::GetInstance().SessionListHandler.Set(nullptr);
    COvAPI::GetInstance().SetSessionWndManager(nullptr);
  }
  // Waits until the local store holds `count` messages of the session (the
  // session list's load fetches the newest page of each), so that a first
  // page, which reads the store only, finds them.
  static bool StoreHolds(int64_t session_id, int count) {
    return Until([&] {
      std::vector<uiadaptor::MsgData> page;
      const int64_t own = COvAPI::GetInstance().GetOwnUid();
      (void)COvAPI::GetInstance().WithAdaptor([&](uiadaptor::UIAdaptor& adaptor) {
        (void)adaptor.GetMsgDataListByRefMsgIdFromDB(static_cast<int>(own), static_cast<int>(session_id), 0, 0, 0,
                                                     100, page);
      });
      return static_cast<int>(page.size()) >= count;
    }, 30000);
  }
  // The chat requests `cmdid` the fixture received, after a ping (its
  // recorded events may trail its answers).
  static Json::Value Requests(int cmdid) {
    (void)server->Control(R"({"op":"ping"})");
    Json::Value ask;
    ask["op"] = "chat.requests";
    ask["cmdid"] = cmdid;
    return server->Control(ask)["requests"];
  }
};

}  // namespace orv_test
