// A 20-message history page of a client signed in to the chat-server fixture
// on loopback, read from the local store through COvAPI::LoadHistoryMessages
// (method 2: the page turned into chat messages with separators, senders and
// parts), beside the adaptor's GetMsgDataListByRefMsgIdFromDB of the same
// page alone, in the same run (target: within 2x).
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_dir.h"
#include "../common/ratio_reporter.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "support/chat_server_process.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

constexpr int kOwn = 1001;  // the fixture's default account
constexpr int kPeer = 1002;
constexpr int kPage = 20;

COvAPI* g_api = nullptr;
size_t g_sink = 0;

std::string DataSet() {
  std::string messages;
  for (int i = 1; i <= 40; ++i) {
    if (i > 1) messages += ",";
    messages += "{\"from_id\":" + std::to_string(i % 3 == 0 ? kOwn : kPeer) +
                ",\"msg_type\":1,\"msg_content\":\"a message of a usual length, with some words in it, number " +
                std::to_string(i) + "\",\"msg_time\":\"" + std::to_string(1700000000000LL + i * 45000LL) + "\"}";
  }
  return R"({"op":"chat.load","data":{"sessions":[{"session_id":3001,"session_type":1,"members":[1001,1002],)"
         R"("messages":[)" +
         messages + "]}]}}";
}

HistoryRequest Page(int method) {
  HistoryRequest q;
  q.session_id = kPeer;
  q.session_type = 1;
  q.count = kPage;
  q.method = method;
  return q;
}

void FacadePageOnce() {
  std::vector<CSessionMessage> page;
  SessionMessageMarks first, last;
  (void)g_api->LoadHistoryMessages(Page(2), page, first, last, 2);
  g_sink += page.size();
}

void StoredPageOnce() {
  (void)g_api->WithAdaptor([](uiadaptor::UIAdaptor& adaptor) {
    std::vector<uiadaptor::MsgData> page;
    if (adaptor.GetMsgDataListByRefMsgIdFromDB(kOwn, 0, kPeer, 0, 0, kPage, page)) g_sink += page.size();
  });
}

// The page from the server, which the store then keeps; the session is known
// once the session list asked for after the sign-in has arrived.
bool FetchFirstPage(COvAPI& api) {
  (void)api.WithAdaptor([](uiadaptor::UIAdaptor& adaptor) { adaptor.PostGetLatestSessionsFromNetRequest(); });
  for (int i = 0; i < 400; ++i) {
    std::vector<CSessionMessage> page;
    SessionMessageMarks first, last;
    if (!api.LoadHistoryMessages(Page(3), page, first, last, 3) && !page.empty()) {
      // The store now answers the whole page by itself.
      page.clear();
      return !api.LoadHistoryMessages(Page(2), page, first, last, 2) && page.size() >= kPage;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string dir = MakeBenchDir("bench_history_page");
  if (dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  ::mkdir((dir + "/run").c_str(), 0700);
  ::mkdir((dir + "/home").c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  int rc = 0;
  protocol_test::ChatServerProcess server;
  if (!server.Start()) {
    std::fprintf(stderr, "the chat-server fixture did not start\n");
    rc = 1;
  } else {
    server.Control(R"({"op":"log","frames":false})");
    server.Control(R"({"op":"signin.data"})");
    server.Control(DataSet().c_str());
    COvAPI api;
    g_api = &api;
    std::wstring error;
    if (api.Init(platform::Utf8ToWide(dir + "/home"), L"127.0.0.1", std::to_wstring(server.Port("serverlist")), false,
                 false) != 0 ||
        !api.Login(L"13800000001", L"secret", error, false)) {
      std::fprintf(stderr, "the client could not sign in\n");
      rc = 1;
    } else if (!FetchFirstPage(api)) {
      std::fprintf(stderr, "the first page could not be fetched\n");
      rc = 1;
    } else {
      ReportTimeRatio("LoadHistoryMessages of a 20-message page beside GetMsgDataListByRefMsgIdFromDB of it",
                      PairedTimeRatio(&FacadePageOnce, &StoredPageOnce, 20, 2000), 2.0);
    }
    g_api = nullptr;
    api.Shutdown();
  }
  server.Stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  benchmark::DoNotOptimize(g_sink);
  benchmark::Shutdown();
  return rc;
}
