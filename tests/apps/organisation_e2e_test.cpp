// orvane-cli against the chat-server fixture: the organisation loaded at
// sign-in and printed as a tree, the refresh after sign-in and relogin,
// pushed organisation changes, presence requests, verification codes before
// sign-in, and a failed store write that keeps the stored organisation.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client_session.h"
#include "store_test_support.h"

namespace {

using protocol_test::ChatServerProcess;
using testing_support::ClientSession;
using testing_support::CliProcess;
using testing_support::ScaledMs;

std::chrono::milliseconds Ms(int ms) { return std::chrono::milliseconds(ms); }

// The account is in company 10 only.
constexpr char kInCompany10[] =
    R"(,"companies":[{"cid":10,"short_name":"Ten","is_admin":0,"oa_url":"https://oa.example/10"}])";

// Company 10: d1 (top level), d2 under d1, u1 (2001) in d2, u2 (2002) in no department.
std::string Organisation(const std::string& time, int d2_father = 1, const std::string& extra_users = "") {
  // One stamp serves for the company, the departments and the persons, so after a load the newest
  // stamp in the data equals `time`. `extra_users` is pasted in raw behind u2 and so has to start
  // with its own comma. u2 carries no belong_department at all, which is what puts it under
  // department -1 in the printed tree.
  return R"({"company":{"cid":10,"full_name":"Company Ten","update_time":")" + time +
         R"(","short_name":"Ten"},"department":[{"cid":10,"pid":1,"name":"d1","ppid":0,"update_time":")" + time +
         R"("},{"cid":10,"pid":2,"name":"d2","ppid":)" + std::to_string(d2_father) + R"(,"update_time":")" + time +
         R"("}],"companyUser":[{"cid":10,"uid":2001,"username":"u1","belong_department":"2,","update_time":")" +
         time + R"("},{"cid":10,"uid":2002,"username":"u2","update_time":")" + time + R"("})" + extra_users + "]}";
}

// Sets what the fixture will answer to later organisation requests. A client that is already
// running learns nothing from this call; it has to ask again or be sent a push.
bool Load(ClientSession& s, const std::string& organisations) {
  const std::string op = R"({"op":"chat.load","data":{"organizations":[)" + organisations + "]}}";
  return s.server().Control(op.c_str())["event"].asString() == "ok";
}

// Reads until the result of `command`; the node lines before it go to `nodes`.
bool Result(CliProcess& cli, const std::string& command, Json::Value* result,
            std::vector<std::string>* nodes = nullptr) {
  Json::Value v;
  for (;;) {
    // The time limit holds for one line, not for the whole wait, so a client that keeps printing
    // other lines can stretch it.
    if (!cli.ReadJson(v, ScaledMs(25000))) return false;
    // Lines that are neither a node nor the awaited result are dropped, notifications included. A
    // test that needs a notification must therefore wait for it before it asks for a later result.
    if (nodes && v["event"].asString() == "node")
      nodes->push_back(v["kind"].asString() + " " + v["id"].asString() + " " + v["index"].asString() + " " +
                       v["parent"].asString());
    if (v["event"].asString() == "result" && v["command"].asString() == command) break;
  }
  *result = v;
  return true;
}

// Reads until a notification of `type`.
bool Notification(CliProcess& cli, int type, Json::Value* out) {
  Json::Value v;
  for (;;) {
    // What is read on the way to the wanted type is lost, so notifications have to be awaited in
    // the order in which they come.
    if (!cli.ReadJson(v, ScaledMs(15000))) return false;
    if (v["event"].asString() == "notification" && v["type"].asInt() == type) break;
  }
  *out = v;
  return true;
}

// Gives the same "kind id index parent" text that Result collects from node lines, so a pushed
// tree and the one printed by `org` can be compared as plain vectors.
std::vector<std::string> Nodes(const Json::Value& notification) {
  std::vector<std::string> out;
  for (const auto& n : notification["nodes"])
    out.push_back(n["kind"].asString() + " " + n["id"].asString() + " " + n["index"].asString() + " " +
                  n["parent"].asString());
  return out;
}

// The rows of `sql` as "a|b" lines, through the sqlite3 tool; waits for a
// lock the running client holds.
std::string Rows(const std::string& path, const std::string& sql) {
  // The write lock may be held for a moment by the client, and without the timeout sqlite3 would
  // fail at once with a busy error instead of waiting up to 5 s.
  const std::string out = store_test::Sqlite(path, "PRAGMA busy_timeout = 5000; " + sql);
  // For "5000\n1\n2\n" this leaves "1\n2\n". Without any newline, find gives npos, npos + 1 wraps
  // to 0 and the whole text is returned.
  return out.substr(out.find('\n') + 1);  // without the pragma's own line
}

// The fields are kind, id, index and parent, where the parent is an index and not an id: "person
// 2001 5 4" hangs under index 4, which is department 2. Department -1 gathers the persons without
// a department, here u2 under index 3. d2 is numbered after both children of the company, since a
// level is finished before the next one starts.
const std::vector<std::string> kTree = {"company 10 1 0", "department 1 2 1", "department -1 3 1",
                                        "department 2 4 2", "person 2001 5 4", "person 2002 6 3"};

// The stamp travels as text in the JSON. A request without the field would make stoll throw, which
// fails the test rather than passing for a stamp of 0.
int64_t OrganisationRequestTime(const Json::Value& event) {
  return std::stoll(event["body"]["update_time"].asString());
}

TEST(OrganisationEndToEnd, SignInLoadsTheOrganisationAndTheRefreshesAskSinceTheStamp) {
  // Keep-alives every 200 ms, so that the dropped link is noticed at once.
  ClientSession s({{"CLIENT_KEEP_ALIVE_FLOOR_MS", "200"}, {"CLIENT_KEEP_ALIVE_MARGIN_MS", "60000"}}, kInCompany10);
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(Load(s, Organisation("1700000000100")));
  // This status is what `user-status` is expected to report for u1 further down.
  ASSERT_EQ(s.server().Control(R"({"op":"signin.data","statuses":[{"uid":2001,"platform":0,"status":2}]})")["event"]
                .asString(),
            "ok");
  auto cli = s.StartCli();
  Json::Value login;
  ASSERT_TRUE(s.SignIn(*cli, &login, ""));
  EXPECT_EQ(login["organization"]["code"].asInt(), 0);

  // The cursor is shared by the waits for command 9 in this test. Each wait goes on behind the
  // request found before it, so the full load, the refresh, `org` and the relogin are told apart
  // by their order alone.
  size_t at = 0;
  auto full = s.server().WaitEvent(ChatServerProcess::Received(9), Ms(ScaledMs(5000)), &at);
  ASSERT_TRUE(full);
  // A stamp of 0 asks for the whole organisation, as nothing is stored yet.
  EXPECT_EQ(OrganisationRequestTime(*full), 0);
  ASSERT_EQ((*full)["body"]["cid"].size(), 1u);
  EXPECT_EQ((*full)["body"]["cid"][0].asInt(), 10);
  // The posted refresh asks since the stored stamp.
  auto refresh = s.server().WaitEvent(ChatServerProcess::Received(9), Ms(ScaledMs(5000)), &at);
  ASSERT_TRUE(refresh);
  EXPECT_EQ(OrganisationRequestTime(*refresh), 1700000000100);

  cli->Send("org 10");
  Json::Value result;
  std::vector<std::string> nodes;
  ASSERT_TRUE(Result(*cli, "org", &result, &nodes));
  EXPECT_EQ(result["code"].asInt(), 0);
  EXPECT_EQ(nodes, kTree);
  auto again = s.server().WaitEvent(ChatServerProcess::Received(9), Ms(ScaledMs(5000)), &at);
  ASSERT_TRUE(again);
  EXPECT_EQ(OrganisationRequestTime(*again), 0);  // `org` is a full load

  cli->Send("user 2001");
  ASSERT_TRUE(Result(*cli, "user", &result));
  EXPECT_EQ(result["code"].asInt(), 0);
  ASSERT_EQ(result["users"].size(), 1u);
  EXPECT_EQ(result["users"][0]["name"].asString(), "u1");
  EXPECT_EQ(result["users"][0]["departments"][0].asInt(), 2);
  // The person exists, but not in company 11, so the lookup must respect the company and not fall
  // back to the uid alone.
  cli->Send("user 2001 --cid 11");
  ASSERT_TRUE(Result(*cli, "user", &result));
  EXPECT_EQ(result["code"].asInt(), -1);

  cli->Send("user-status --cid 10 2001");
  ASSERT_TRUE(Result(*cli, "user-status", &result));
  EXPECT_EQ(result["code"].asInt(), 0);
  ASSERT_EQ(result["users"].size(), 1u);
  EXPECT_EQ(result["users"][0]["uid"].asInt(), 2001);
  EXPECT_EQ(result["users"][0]["status"].asInt(), 2);
  auto poll = s.server().WaitEvent(ChatServerProcess::Received(30), Ms(ScaledMs(3000)));
  ASSERT_TRUE(poll);
  EXPECT_EQ((*poll)["body"]["cidList"][0].asInt(), 10);

  cli->Send("report-status away");
  ASSERT_TRUE(Result(*cli, "report-status", &result));
  EXPECT_EQ(result["code"].asInt(), 0);
  auto report = s.server().WaitEvent(ChatServerProcess::Received(32), Ms(ScaledMs(3000)));
  ASSERT_TRUE(report);
  // The word `away` goes out as status 2, the same number the fixture was given for u1 above.
  EXPECT_EQ((*report)["body"]["clientStatus"]["status"].asInt(), 2);

  // After a dropped link the relogin's refresh asks since the stamp too.
  ASSERT_TRUE(s.server().WaitEvent(ChatServerProcess::Sent(12), Ms(ScaledMs(3000))));
  ASSERT_EQ(s.server().Control(R"({"op":"drop"})")["event"].asString(), "ok");
  // The cursor stands behind the request made by `org`, so the next one can only come from the
  // relogin. It asks since the same stamp as before, because the full load in between brought data
  // with that stamp again.
  auto relogin_refresh = s.server().WaitEvent(ChatServerProcess::Received(9), Ms(ScaledMs(15000)), &at);
  ASSERT_TRUE(relogin_refresh) << cli->Transcript() << s.server().Events(ChatServerProcess::Received(7)).size()
                               << " sign-ins";
  EXPECT_EQ(OrganisationRequestTime(*relogin_refresh), 1700000000100);

  cli->Send("quit");
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(ScaledMs(5000), &code));
  // The store lies under the uid of the signed-in account, 1001. It is read after the client has
  // exited, so these rows are what the client left behind.
  const std::string db = s.home() + "/1001/database/1001.db";
  EXPECT_EQ(Rows(db, "SELECT cid, full_name, update_time FROM company_cache;"), "10|Company Ten|1700000000100\n");
  EXPECT_EQ(Rows(db, "SELECT pid, cid, name, father_department_pid FROM department_cache ORDER BY pid;"),
            "1|10|d1|0\n2|10|d2|1\n");
  // The department list is stored as it was sent, trailing comma included. u2 has an empty one,
  // hence the row that ends in a bar.
  EXPECT_EQ(Rows(db, "SELECT uid, cid, username, belongs_deparmentid_list FROM company_user_cache ORDER BY uid;"),
            "2001|10|u1|2,\n2002|10|u2|\n");
}

// Two outcomes of a merge are told apart here: 11007 carries just the changed nodes when the shape
// of the tree stays, 11006 carries the tree anew when it changes. The pushed stamps rise from 200
// to 700, so every push is newer than the one before it.
TEST(OrganisationEndToEnd, PushedChangesReachTheUiAsTheirMergeResultSays) {
  ClientSession s({}, kInCompany10);
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(Load(s, Organisation("100")));
  auto cli = s.StartCli();
  ASSERT_TRUE(s.SignIn(*cli, nullptr, ""));
  Json::Value n;
  // The posted refresh after the sign-in ends with an 11007 (nothing changed).
  ASSERT_TRUE(Notification(*cli, 11007, &n));
  EXPECT_EQ(n["nodes"].size(), 0u);

  // Wraps one organisation fragment into a push of command 50. In the fragments below, opt_type 0
  // goes with an insert, 1 with an update and 2 with a deletion.
  auto push = [&](const std::string& organisation) {
    const std::string op = R"({"op":"push","cmdid":50,"type":"im.OrganizationUpdateNotify","body":{"organization":[)" +
                           organisation + "]}}";
    return s.server().Control(op.c_str())["event"].asString() == "ok";
  };
  // An update of a person's other fields: 11007 with that person.
  ASSERT_TRUE(push(R"({"companyUser":[{"cid":10,"uid":2001,"username":"u1 renamed","belong_department":"2,",)"
                   R"("update_time":"200","opt_type":1}]})"));
  ASSERT_TRUE(Notification(*cli, 11007, &n));
  ASSERT_EQ(n["nodes"].size(), 1u);
  EXPECT_EQ(n["nodes"][0]["name"].asString(), "u1 renamed");

  // A department moved to the top level: 11006 from the store, the same nodes as `org`.
  ASSERT_TRUE(Load(s, Organisation("300", 0)));
  // The fixture was given the same change before this push, since the `org 10` below is a full
  // load and would otherwise bring back d2 under d1.
  ASSERT_TRUE(push(R"({"department":[{"cid":10,"pid":2,"name":"d2","ppid":0,"update_time":"300","opt_type":1}]})"));
  ASSERT_TRUE(Notification(*cli, 11006, &n));
  // With d2 at the top level it takes index 3 and the company as its parent, and department -1
  // moves on to 4. The persons' parents follow: u1 now points to 3 and u2 to 4.
  const std::vector<std::string> moved = {"company 10 1 0",    "department 1 2 1", "department 2 3 1",
                                          "department -1 4 1", "person 2001 5 3",  "person 2002 6 4"};
  EXPECT_EQ(Nodes(n), moved);
  cli->Send("org 10");
  Json::Value result;
  std::vector<std::string> nodes;
  ASSERT_TRUE(Result(*cli, "org", &result, &nodes));
  EXPECT_EQ(nodes, moved);

  // An inserted person: 11006.
  ASSERT_TRUE(push(R"({"companyUser":[{"cid":10,"uid":2003,"username":"u3","belong_department":"1,",)"
                   R"("update_time":"400","opt_type":0}]})"));
  ASSERT_TRUE(Notification(*cli, 11006, &n));
  // The company, d1, d2, department -1 and three persons make seven.
  EXPECT_EQ(n["nodes"].size(), 7u);

  // d1 deleted with its descendants: gone from the store, with d2 when it hangs under it.
  ASSERT_TRUE(push(R"({"department":[{"cid":10,"pid":2,"name":"d2","ppid":1,"update_time":"500","opt_type":1}]})"));
  ASSERT_TRUE(Notification(*cli, 11006, &n));
  // d2 was hung under d1 again by the push before, so this one deletion has to take both
  // departments.
  ASSERT_TRUE(push(R"({"department":[{"cid":10,"pid":1,"name":"d1","ppid":0,"update_time":"600","opt_type":2}]})"));
  ASSERT_TRUE(Notification(*cli, 11006, &n));
  // Kind and id are joined because ids of different kinds share one number range: a person with id
  // 1 would be "person1" and must not count as d1.
  for (const auto& node : n["nodes"]) EXPECT_NE(node["kind"].asString() + node["id"].asString(), "department1");

  // A new company only asks the server again.
  const size_t asked = s.server().Events(ChatServerProcess::Received(9)).size();
  ASSERT_TRUE(push(R"({"company":{"cid":12,"full_name":"Twelve","update_time":"700","oa_url":"https://oa/12"}})"));
  ASSERT_TRUE(Notification(*cli, 11101, &n));
  // The list holds company 10 from the sign-in and the new 12.
  EXPECT_EQ(n["companies"].size(), 2u);
  size_t cursor = 0;
  // Runs asked + 1 times from the first event on. If three requests were counted before the push,
  // a fourth must turn up, and that one was caused by the new company.
  for (size_t i = 0; i <= asked; ++i)
    ASSERT_TRUE(s.server().WaitEvent(ChatServerProcess::Received(9), Ms(ScaledMs(5000)), &cursor));

  cli->Send("quit");
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(ScaledMs(5000), &code));
  EXPECT_EQ(Rows(s.home() + "/1001/database/1001.db", "SELECT pid FROM department_cache ORDER BY pid;"), "");
}

TEST(OrganisationEndToEnd, VerificationCodesWorkBeforeSignInAndKeepTheConnectionsCode) {
  ClientSession s;
  ASSERT_TRUE(s.ok());
  auto cli = s.StartCli();
  Json::Value result;
  cli->Send("verify send 13800000009");
  ASSERT_TRUE(Result(*cli, "verify send", &result));
  EXPECT_EQ(result["code"].asInt(), 0);
  EXPECT_EQ(result["rcode"].asInt(), 0);
  auto sent = s.server().WaitEvent(ChatServerProcess::Received(60), Ms(ScaledMs(3000)));
  ASSERT_TRUE(sent);
  // Nobody is signed in yet, so the request goes out under uid 0.
  EXPECT_EQ((*sent)["header"]["uid"].asInt(), 0);
  EXPECT_FALSE((*sent)["body"].isMember("check_mobile"));  // kind 1
  cli->Send("verify send 13800000009 --kind 2");
  ASSERT_TRUE(Result(*cli, "verify send", &result));
  s.server().Control(R"({"op":"ping"})");  // the fixture's events may trail the reply
  auto checked = s.server().Events(ChatServerProcess::Received(60));
  ASSERT_EQ(checked.size(), 2u);
  // Element 1 is the second request, the one with kind 2. The flag is present for that kind and
  // absent for kind 1.
  EXPECT_EQ(checked[1]["body"]["check_mobile"].asInt(), 1);

  cli->Send("verify check 13800000009 246810");
  ASSERT_TRUE(Result(*cli, "verify check", &result));
  EXPECT_EQ(result["code"].asInt(), 0);
  // The right code yields the uid of the account that owns the number.
  EXPECT_EQ(result["uid"].asInt(), 1001);
  cli->Send("verify check 13800000009 111111");
  ASSERT_TRUE(Result(*cli, "verify check", &result));
  EXPECT_EQ(result["code"].asInt(), 0);
  // `code` tells whether the exchange worked and `rcode` what the server decided. A wrong code is
  // an answered request, so just the second one is negative.
  EXPECT_EQ(result["rcode"].asInt(), -1);

  // The link closed under the first try: the second, on a new connection, is answered.
  ASSERT_EQ(s.server().Control(R"({"op":"script","cmdid":60,"times":1,"reply":[{"close":true}]})")["event"]
                .asString(),
            "ok");
  // The script holds for one request, so the repeated attempt meets the fixture's normal answer
  // and the user sees no error.
  cli->Send("verify send 13800000009");
  ASSERT_TRUE(Result(*cli, "verify send", &result));
  EXPECT_EQ(result["code"].asInt(), 0);

  // No server: three failed connections give the connection's code.
  ASSERT_EQ(s.server().Control(R"({"op":"down","seconds":8})")["event"].asString(), "ok");
  // The server goes down first and the open link is closed after that. In the other order the
  // client could connect again in between and get an answer.
  ASSERT_EQ(s.server().Control(R"({"op":"close","port":"chat"})")["event"].asString(), "ok");
  cli->Send("verify send 13800000009");
  ASSERT_TRUE(Result(*cli, "verify send", &result));
  EXPECT_EQ(result["code"].asInt(), -998);

  // Words a person may get wrong.
  for (const char* wrong : {"verify send", "verify send 138x", "verify send 1 --kind", "verify check 1",
                            "verify check 13800000009 1 --colour 2", "org", "org ten", "user", "user 1 --cid 0",
                            "user-status", "report-status busy"}) {
    cli->Send(wrong);
    Json::Value v;
    // This takes the very next line without skipping any, so the error must be the direct answer
    // to the wrong words. -995 also differs from the -998 of a failed connection.
    ASSERT_TRUE(cli->ReadJson(v, ScaledMs(5000))) << wrong;
    EXPECT_EQ(v["code"].asInt(), -995) << wrong;
  }
  cli->Send("quit");
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(ScaledMs(15000), &code));
}

TEST(OrganisationEndToEnd, AFailedStoreWriteKeepsTheFirstOrganisationAndTheStamp) {
  ClientSession s({}, kInCompany10);
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(Load(s, Organisation("100")));
  auto cli = s.StartCli();
  ASSERT_TRUE(s.SignIn(*cli, nullptr, ""));
  Json::Value refreshed;
  ASSERT_TRUE(Notification(*cli, 11007, &refreshed));  // the sign-in's refresh is over
  const std::string db = s.home() + "/1001/database/1001.db";
  // The second full organisation has a department the store refuses.
  ASSERT_TRUE(Load(s, R"({"company":{"cid":10,"full_name":"Company Ten","update_time":"900"},)"
                      R"("department":[{"cid":10,"pid":99,"name":"refused","ppid":0,"update_time":"900"}],)"
                      R"("companyUser":[{"cid":10,"uid":2005,"belong_department":"99,","update_time":"900"}]})"));
  // Runs for its side effect, from a second process while the client has the store open. The
  // trigger stays in the database file and aborts the insert of department 99 whichever connection
  // attempts it.
  Rows(db, "CREATE TRIGGER refuse BEFORE INSERT ON department_cache WHEN NEW.pid = 99 "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  cli->Send("org 10");
  Json::Value result;
  ASSERT_TRUE(Result(*cli, "org", &result));
  // The command reports the failed write instead of success, although the server's answer itself
  // arrived whole.
  EXPECT_EQ(result["code"].asInt(), 1);
  cli->Send("quit");
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(ScaledMs(5000), &code));
  // A full load replaces the stored organisation. If the old rows were removed outside the
  // transaction that failed, this would be empty instead of 1 and 2.
  EXPECT_EQ(Rows(db, "SELECT pid FROM department_cache ORDER BY pid;"), "1\n2\n");
  // Person 2005 came in the same answer as the refused department and must not be stored without
  // it.
  EXPECT_EQ(Rows(db, "SELECT uid FROM company_user_cache ORDER BY uid;"), "2001\n2002\n");
  // The stamp is kept in another database than the organisation, so the rollback there does not
  // cover it. Had it moved to 900, the next refresh would ask since 900 and never receive what was
  // lost here.
  EXPECT_EQ(Rows(s.home() + "/orv_common.db", "SELECT last_get_orgnazation_time_stamp FROM logonuser;"), "100\n");
}

}  // namespace
