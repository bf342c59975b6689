// The automation socket and the trace from outside: a test program with
// headless views (automation_app.cpp) started with both variables set, driven
// over the socket as whole-program tests drive the client.
#include "platform/ui/automation_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/ui/ui_log.h"
#include "ui_automation_client.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using ui_automation::AppProcess;
using ui_automation::Client;

// Stretches upper time limits fivefold when the variable is set, whatever its value: 10000 becomes
// 50000. Lower bounds such as the 450 ms checks stay unscaled, because a slow run makes them
// easier to meet.
int Scaled(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 5 : ms; }

// The steady clock does not jump when the system time is set, so the measured spans hold.
// Fractions of a millisecond are cut off.
long MsSince(Steady::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t).count());
}

// A text that does not parse marks the test as failed but does not stop it; the caller goes on
// with whatever value was left.
Json::Value Obj(const std::string& json) {
  Json::Value v;
  EXPECT_TRUE(ui_automation::ParseLine(json, &v)) << json;
  return v;
}

// The control of that name in a dump's tree, or null.
const Json::Value* Find(const Json::Value& node, const std::string& name) {
  // The node is tested before its children and the children in order, so among controls of the
  // same name the first in the tree is returned. The pointer leads into the caller's tree and is
  // valid as long as that tree is.
  if (node["name"].asString() == name) return &node;
  // A leaf without children gives a null value here, which loops zero times and ends the
  // recursion.
  for (const Json::Value& child : node["children"])
    if (const Json::Value* found = Find(child, name)) return found;
  return nullptr;
}

// The two rows share a name so that targets need an index: "row#1" is the second, counted from 0.
// The password is marked by an attribute, whereas nothing in the layout marks lbl_secret, so its
// masking has to come from the view.
const char* const kT =
    "<VerticalLayout>"
    "<Button name=\"btn_ok\" text=\"OK\" height=\"30\"/>"
    "<Edit name=\"edt_account\" height=\"30\"/>"
    "<Edit name=\"edt_password\" password=\"true\" height=\"30\"/>"
    "<Label name=\"lbl_secret\" text=\"hush\" height=\"30\"/>"
    "<List name=\"lst\" height=\"100\">"
    "<ListContainerElement name=\"row\" height=\"30\"/><ListContainerElement name=\"row\" height=\"30\"/>"
    "</List>"
    "</VerticalLayout>";
// Its button closes the window, which gives the tests a handle and a layout name that were valid a
// moment ago.
const char* const kU = "<VerticalLayout><Button name=\"btn_close\" text=\"Close\" height=\"30\"/></VerticalLayout>";
// Buttons that open a service (automation_app.cpp).
const char* const kS =
    "<VerticalLayout>"
    "<Button name=\"btn_menu\" text=\"Menu\" height=\"30\"/>"
    "<Button name=\"btn_box\" text=\"Box\" height=\"30\"/>"
    "<Button name=\"btn_file\" text=\"File\" height=\"30\"/>"
    "</VerticalLayout>";

// Gives each test its own folder, program and client. SetUp writes the layouts but starts nothing,
// so a test must call StartApp, or app.Start for other settings, before it sends a command.
struct SocketTest : ::testing::Test {
  fs::path dir;
  std::string sock, trace;
  AppProcess app;
  Client client;

  void SetUp() override {
    // The process id separates test processes that run at once, and the counter separates the
    // tests inside one process: -0 for the first, -1 for the next.
    static std::atomic<int> n{0};
    // Short: a socket path has at most 107 bytes.
    dir = fs::temp_directory_path() / ("orv-ua-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    // A crashed run with the same process id may have left its folder behind, and an old socket or
    // trace would mislead the checks.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    sock = (dir / "ui.sock").string();
    trace = (dir / "trace.jsonl").string();
    Layout("T.xml", kT);
    Layout("U.xml", kU);
    Layout("S.xml", kS);
    // Its 300 labels make one dump answer large, so that a client that does not read soon has a
    // great deal waiting for it.
    std::string big = "<VerticalLayout>";
    for (int i = 0; i < 300; ++i) big += "<Label name=\"l" + std::to_string(i) + "\" text=\"a label of the big layout\" height=\"2\"/>";
    Layout("Big.xml", big + "</VerticalLayout>");
  }
  // Runs after a failed assertion and after a skip as well, so Stop has to succeed even when no
  // program was started. The client goes first and the folder last, when the program no longer
  // uses it.
  void TearDown() override {
    client.Disconnect();
    EXPECT_TRUE(app.Stop(Scaled(10000))) << "the program did not end cleanly";
    // With an error code the removal does not throw, so leftover files cannot fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Layout(const std::string& name, const std::string& body) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program is started.
    std::ofstream(dir / name) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"400,300\">" << body
                              << "</Window>";
  }
  bool StartApp(std::vector<std::string> layouts = {"T.xml"}, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {ORV_UI_APP_BIN, "--skin", dir.string()};
    for (const std::string& l : layouts) argv.insert(argv.end(), {"--layout", l});
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The connection is tried only after the start succeeded. Whichever step fails, the caller
    // sees false and should stop with an ASSERT.
    return app.Start(argv, sock, trace, Scaled(20000)) && client.Connect(sock, Scaled(10000));
  }
  // Takes the command inside the same object as its arguments, to keep the tests short, and moves
  // it out before sending. Without a client argument it uses the fixture's own connection.
  Json::Value Call(const std::string& json, Client* c = nullptr) {
    Json::Value args = Obj(json);
    const std::string cmd = args["cmd"].asString();
    args.removeMember("cmd");
    return (c ? c : &client)->Call(cmd, args, Scaled(20000));
  }
  // A trace line with these fields (after the mark of that text, when one is given).
  bool Traced(const std::string& fields, int timeout_ms = 10000, const std::string& after_mark = "") {
    // A trace line matches when it has at least these fields with equal values; its other fields
    // are ignored. The time limit is scaled here, so callers pass it unscaled.
    const Json::Value want = Obj(fields);
    return ui_automation::WaitForTraceAfterMark(
        trace, after_mark,
        [&](const Json::Value& v) {
          // A field the line lacks reads as null and so differs from the wanted value.
          for (const std::string& k : want.getMemberNames())
            if (v[k] != want[k]) return false;
          return true;
        },
        Scaled(timeout_ms));
  }
};

// Goes through one session from outside: the file modes, the window list, each kind of input, a
// dump and finally the trace. The later steps build on the earlier ones, since the dump and the
// trace are searched for the text typed here.
TEST_F(SocketTest, ASecondProcessClicksTypesDumpsAndSettlesAWindow) {
  ASSERT_TRUE(StartApp());
  struct stat st {};
  ASSERT_EQ(::stat(sock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Json::Value list = Call("{\"cmd\":\"list\"}");
  ASSERT_TRUE(list["ok"].asBool()) << list;
  ASSERT_EQ(list["windows"].size(), 1u) << list;  // the socket's own window is none of them
  EXPECT_EQ(list["windows"][0]["layout"].asString(), "T.xml");
  EXPECT_EQ(list["windows"][0]["class"].asString(), "VADidUdeziruvov");
  EXPECT_TRUE(list["windows"][0]["shown"].asBool());
  // Kept as decimal text to be pasted into a later request without quotes, which shows that a
  // window can be addressed by its handle as well as by its layout name.
  const std::string handle = std::to_string(list["windows"][0]["handle"].asUInt64());

  const char* const acts[] = {
      "{\"cmd\":\"click\",\"window\":\"T.xml\",\"target\":\"btn_ok\"}",
      "{\"cmd\":\"type\",\"window\":\"T.xml\",\"target\":\"edt_account\",\"text\":\"13800\"}",
      "{\"cmd\":\"type\",\"window\":\"T.xml\",\"target\":\"edt_password\",\"text\":\"pw\"}",
      "{\"cmd\":\"dclick\",\"window\":\"T.xml\",\"target\":\"lst > row#1\"}",
      "{\"cmd\":\"rclick\",\"window\":\"T.xml\",\"target\":\"row\"}",
      "{\"cmd\":\"hover\",\"window\":\"T.xml\",\"target\":\"btn_ok\"}",
      "{\"cmd\":\"wheel\",\"window\":\"T.xml\",\"target\":\"lst\",\"notches\":-2}",
      "{\"cmd\":\"settle\",\"limit\":1000}",
      "{\"cmd\":\"trace_mark\",\"text\":\"checkpoint 1\"}",
  };
  // Each call waits for its answer, so the acts take place one after another in this order.
  for (const char* act : acts) EXPECT_TRUE(Call(act)["ok"].asBool()) << act;
  EXPECT_TRUE(Call("{\"cmd\":\"click\",\"window\":" + handle + ",\"target\":\"btn_ok\"}")["ok"].asBool());

  // Sets a known starting point for Tab, since the acts above used several controls. The next edit
  // in the layout is the password.
  ASSERT_TRUE(Call("{\"cmd\":\"focus\",\"window\":\"T.xml\",\"target\":\"edt_account\"}")["ok"].asBool());
  ASSERT_TRUE(Call("{\"cmd\":\"key\",\"window\":\"T.xml\",\"key\":\"tab\"}")["ok"].asBool());
  Json::Value dump = Call("{\"cmd\":\"dump\",\"window\":\"T.xml\"}");
  ASSERT_TRUE(dump["ok"].asBool()) << dump;
  // Refers into the dump, which therefore has to stay alive and unchanged for the checks below.
  const Json::Value& root = dump["dump"]["root"];
  ASSERT_NE(Find(root, "edt_account"), nullptr) << dump;
  EXPECT_EQ((*Find(root, "edt_account"))["text"].asString(), "13800");
  EXPECT_EQ((*Find(root, "edt_password"))["text"].asString(), "<masked>");
  EXPECT_EQ((*Find(root, "lbl_secret"))["text"].asString(), "<masked>");  // the view marked it secret
  EXPECT_EQ(dump["dump"]["focus"].asString(), "edt_password");  // Tab moved on from the account

  // The same run's trace: what the clicks and keys did, in the order they did it.
  EXPECT_TRUE(Traced("{\"event\":\"notify\",\"type\":\"click\",\"sender\":\"btn_ok\"}"));
  EXPECT_TRUE(Traced("{\"event\":\"notify\",\"type\":\"itemactivate\",\"sender\":\"row\"}"));
  EXPECT_TRUE(Traced("{\"event\":\"property\",\"name\":\"edt_account\",\"value\":\"13800\"}"));
  EXPECT_TRUE(Traced("{\"event\":\"mark\",\"text\":\"checkpoint 1\"}"));
  for (const Json::Value& line : ui_automation::ReadTrace(trace)) {
    const std::string text = ui_automation::Compact(line);
    // The quotes belong to the searched text: "pw" is the whole password, and "p" would be its
    // value after the first typed letter. Without quotes, the p in words like "type" would match.
    EXPECT_EQ(text.find("\"pw\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"p\""), std::string::npos) << text;
    if (line["name"].asString() == "edt_password" && line["property"].asString() == "text") {
      EXPECT_EQ(line["value"].asString(), "<masked>");
    }
  }
}

TEST_F(SocketTest, WindowsAndControlsThatAreNotThere) {
  ASSERT_TRUE(StartApp({"T.xml", "U.xml"}));
  Json::Value list = Call("{\"cmd\":\"list\"}");
  ASSERT_EQ(list["windows"].size(), 2u) << list;
  // This is the handle of U.xml, the second layout started. It is read while the window exists, so
  // that the same number can be tried after the window is gone.
  const std::string closed = std::to_string(list["windows"][1]["handle"].asUInt64());
  ASSERT_TRUE(Call("{\"cmd\":\"click\",\"window\":\"U.xml\",\"target\":\"btn_close\"}")["ok"].asBool());
  // The rows below expect the window to be gone, so the test first waits until the trace reports
  // this very handle as destroyed.
  ASSERT_TRUE(Traced("{\"event\":\"destroyed\",\"window\":" + closed + "}"));

  struct Row {
    std::string request;
    const char* error;
  };
  // The codes separate a name that cannot be read from one that finds nothing. "T.xml#1" asks for
  // a second window of that layout and gives no_window, while "T.xml#x" has no valid index and
  // gives bad_request. In the same way "row#5" is well formed but there are just two rows, and
  // "lst >" lacks its last part.
  const Row rows[] = {
      {"{\"cmd\":\"dump\",\"window\":\"T.xml#1\"}", "no_window"},
      {"{\"cmd\":\"dump\",\"window\":" + closed + "}", "no_window"},
      {"{\"cmd\":\"dump\",\"window\":\"U.xml\"}", "no_window"},
      {"{\"cmd\":\"dump\",\"window\":\"T.xml#x\"}", "bad_request"},
      {"{\"cmd\":\"click\",\"window\":\"T.xml\",\"target\":\"btn_missing\"}", "no_control"},
      {"{\"cmd\":\"click\",\"window\":\"T.xml\",\"target\":\"lst >\"}", "bad_request"},
      {"{\"cmd\":\"type\",\"window\":\"T.xml\",\"target\":\"row#5\",\"text\":\"x\"}", "no_control"},
      {"{\"cmd\":\"screenshot\",\"window\":\"T.xml\",\"file\":\"shot.png\"}", "not_available"},
      {"{\"cmd\":\"menu\",\"action\":\"choose\",\"index\":1}", "not_available"},  // no menu open
  };
  for (const Row& row : rows) {
    const Json::Value answer = Call(row.request);
    EXPECT_FALSE(answer["ok"].asBool()) << row.request;
    EXPECT_EQ(answer["error"].asString(), row.error) << row.request << " -> " << answer;
    EXPECT_FALSE(answer["message"].asString().empty()) << answer;
  }
  EXPECT_FALSE(fs::exists(dir / "shot.png"));
}

// Sends raw lines in place of Call, so that broken text and chosen ids reach the program as
// written.
TEST_F(SocketTest, MalformedLinesAreAnsweredAndAnOversizedOneClosesOnlyItsClient) {
  ASSERT_TRUE(StartApp());
  struct Row {
    std::string line;
    const char* error;
    Json::Value id;
  };
  const Row rows[] = {
      {"{\"id\":2}", "bad_request", 2},
      {"not json", "bad_request", Json::Value()},
      {"{\"id\":3,\"cmd\":\"clik\",\"window\":\"T.xml\"}", "unknown_command", 3},
      {"{\"id\":4,\"cmd\":\"click\",\"window\":\"T.xml\"}", "bad_request", 4},
  };
  // All rows use one connection, so each answer also shows that the bad line before it did not
  // close the socket.
  for (const Row& row : rows) {
    ASSERT_TRUE(client.SendLine(row.line));
    std::string line;
    ASSERT_TRUE(client.ReadLine(&line, Scaled(10000))) << row.line;
    const Json::Value answer = Obj(line);
    EXPECT_FALSE(answer["ok"].asBool()) << line;
    EXPECT_EQ(answer["error"].asString(), row.error) << line;
    EXPECT_EQ(answer["id"], row.id) << line;
  }
  // 2 MiB without a newline: answered, then closed (maybe before all of it is sent).
  (void)client.SendLine("{\"id\":5,\"cmd\":\"list\",\"x\":\"" + std::string(2 << 20, 'a'));
  std::string line;
  // The answer is read before the wait for the close. It comes although the line has no end, so
  // the program must refuse by length and not wait for the newline.
  ASSERT_TRUE(client.ReadLine(&line, Scaled(10000)));
  EXPECT_EQ(Obj(line)["error"].asString(), "bad_request") << line;
  EXPECT_TRUE(client.WaitClosed(Scaled(10000)));
  // Nothing else suffered.
  Client other;
  // A new connection shows that the program still accepts clients after it closed the first one.
  ASSERT_TRUE(other.Connect(sock, Scaled(5000)));
  EXPECT_TRUE(Call("{\"cmd\":\"list\"}", &other)["ok"].asBool());
}

TEST_F(SocketTest, ACommandIsServedInsideAModalLoopAndLetsItReturn) {
  ASSERT_TRUE(StartApp());
  // This answer has to arrive while the modal loop is still running, because the command that
  // releases the loop is sent only later.
  ASSERT_TRUE(Call("{\"cmd\":\"test_modal\"}")["ok"].asBool());
  // Without this wait the list could be served before the loop has begun, and would prove nothing
  // about it.
  ASSERT_TRUE(Traced("{\"event\":\"mark\",\"text\":\"modal open\"}"));
  const Json::Value listed = Call("{\"cmd\":\"list\"}");
  EXPECT_TRUE(listed["ok"].asBool()) << listed;
  const Json::Value released = Call("{\"cmd\":\"test_release\"}");
  ASSERT_TRUE(released["ok"].asBool()) << released;
  // The handler itself reports that it ran inside the loop, which the order of the answers alone
  // would not show.
  EXPECT_TRUE(released["in_modal"].asBool());
  EXPECT_TRUE(Traced("{\"event\":\"mark\",\"text\":\"modal returned\"}"));
}

// The services through the socket, as a whole-program test answers what the
// client shows. Each row clicks what opens a service in the view (sent ahead:
// a box's click is answered only once the box returns), waits until the
// service is open, sends its steps, and finds the outcome the view marked in
// the trace after the row's own mark.
TEST_F(SocketTest, TheServicesAreAnsweredThroughTheSocket) {
  const std::string txt = (dir / "notes.txt").string();
  std::ofstream(txt) << "notes";
  ASSERT_TRUE(StartApp({"S.xml"}));
  // One request sent while the service is open, with the error code it should give.
  struct Step {
    std::string request;
    const char* error;  // "": ok
  };
  struct Row {
    const char* what;
    // When this is null the service below is not read, so both may be null together.
    const char* button;  // opens the service; null: nothing to open
    const char* service;
    std::vector<Step> steps;
    std::string outcome;  // the view's mark
  };
  // Ends after a comma on purpose: each row adds its phase and the closing brace. The two paths
  // are what "2 files" counts.
  const std::string drop = "{\"cmd\":\"drop\",\"window\":\"S.xml\",\"x\":20,\"y\":20,\"paths\":[\"" + txt + "\",\"/tmp/b\"],";
  // The outcome tells what the view received, which a successful answer alone does not. Choosing
  // the disabled C is refused and leaves the menu open, so B can still be chosen and gives its
  // index, 1. The box answer that expects "Quit?" is accepted as a command, but the box asks
  // something else and returns Cancel. A dismissed menu gives -1.
  const Row rows[] = {
      {"a disabled item cannot be chosen, an enabled one by its text", "btn_menu", "menu",
       {{"{\"cmd\":\"menu\",\"action\":\"choose\",\"text\":\"C\"}", "not_available"},
        {"{\"cmd\":\"menu\",\"action\":\"choose\",\"text\":\"B\"}", ""}},
       "menu 1"},
      {"a menu dismissed", "btn_menu", "menu", {{"{\"cmd\":\"menu\",\"action\":\"dismiss\"}", ""}}, "menu -1"},
      {"a menu chosen by index", "btn_menu", "menu", {{"{\"cmd\":\"menu\",\"action\":\"choose\",\"index\":0}", ""}}, "menu 0"},
      {"a box answered while it waits", "btn_box", "box", {{"{\"cmd\":\"box\",\"action\":\"answer\",\"answer\":\"No\"}", ""}},
       "box No"},
      {"a box answer that expects another text leaves the default", "btn_box", "box",
       {{"{\"cmd\":\"box\",\"action\":\"answer\",\"answer\":\"Yes\",\"text\":\"Quit?\"}", ""}}, "box Cancel"},
      {"a file dialog answered with a path", "btn_file", "file",
       {{"{\"cmd\":\"file\",\"action\":\"answer\",\"path\":\"" + txt + "\"}", ""}}, "file " + txt},
      {"a file dialog cancelled", "btn_file", "file", {{"{\"cmd\":\"file\",\"action\":\"cancel\"}", ""}}, "file cancel"},
      {"files dropped", nullptr, nullptr, {{drop + "\"phase\":\"drop\"}", ""}}, "drop drop 2 files"},
      {"files dragged over and away", nullptr, nullptr,
       {{drop + "\"phase\":\"over\"}", ""}, {drop + "\"phase\":\"leave\"}", ""}}, "drop leave"},
      {"the tray icon pressed", nullptr, nullptr,
       {{"{\"cmd\":\"tray\",\"mouse\":\"lbuttondown\",\"x\":1800,\"y\":1060}", ""}}, "tray 513 at 1800,1060"},
      {"the hot key pressed", nullptr, nullptr,
       {{"{\"cmd\":\"hotkey\",\"modifiers\":[\"ctrl\",\"alt\"],\"key\":\"w\"}", ""}}, "hotkey 7"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Several rows open the same service, so each gets its own mark, "row 1", "row 2" and so on.
    // Searching after the mark keeps an earlier row's events from matching.
    const std::string mark = "row " + std::to_string(++n);
    ASSERT_TRUE(Call("{\"cmd\":\"trace_mark\",\"text\":\"" + mark + "\"}")["ok"].asBool());
    // Stays 0 when the row has no button, which later means that there is no click to wait for.
    int64_t open = 0;
    if (row.button) {
      Json::Value args = Obj("{\"window\":\"S.xml\"}");
      args["target"] = row.button;
      // Send returns the request's id without waiting. Call would block here for a box, because
      // the steps that answer the box come afterwards.
      open = client.Send("click", args);
      ASSERT_TRUE(Traced("{\"event\":\"service\",\"service\":\"" + std::string(row.service) + "\",\"what\":\"open\"}", 10000, mark));
    }
    for (const Step& step : row.steps) {
      const Json::Value answer = Call(step.request);
      // An empty error text stands for success: its first character is the terminating zero, so
      // the negation gives true.
      EXPECT_EQ(answer["ok"].asBool(), !*step.error) << step.request << " -> " << answer;
      if (*step.error) {
        EXPECT_EQ(answer["error"].asString(), step.error) << answer;
      }
    }
    if (open) {
      Json::Value clicked;
      // Picks out the click's answer by its id. The answers to the steps were read in between, so
      // answers need not come in the order of the requests.
      ASSERT_TRUE(client.Wait(open, &clicked, Scaled(20000)));
      EXPECT_TRUE(clicked["ok"].asBool()) << clicked;
    }
    EXPECT_TRUE(Traced("{\"event\":\"mark\",\"text\":\"" + row.outcome + "\"}", 10000, mark)) << row.outcome;
  }
}

// What the service commands answer beside acting: the open popup, the boxes
// shown, the tray's icons, the clipboard's formats.
TEST_F(SocketTest, TheServiceCommandsShowWhatIsOpen) {
  ASSERT_TRUE(StartApp({"S.xml"}));
  // Unlike a box, a menu lets its click be answered while it is open, so a plain Call is enough.
  ASSERT_TRUE(Call("{\"cmd\":\"click\",\"window\":\"S.xml\",\"target\":\"btn_menu\"}")["ok"].asBool());
  const Json::Value menu = Call("{\"cmd\":\"menu\"}");
  ASSERT_TRUE(menu["ok"].asBool()) << menu;
  ASSERT_EQ(menu["menu"]["items"].size(), 3u) << menu;
  EXPECT_EQ(menu["menu"]["x"].asInt(), 120);
  EXPECT_EQ(menu["menu"]["y"].asInt(), 240);
  EXPECT_TRUE(menu["menu"]["items"][1]["checked"].asBool()) << menu;
  EXPECT_TRUE(menu["menu"]["items"][2]["disabled"].asBool()) << menu;
  ASSERT_TRUE(Call("{\"cmd\":\"menu\",\"action\":\"dismiss\"}")["ok"].asBool());
  // With no menu open the command still answers, with null in place of the menu.
  EXPECT_TRUE(Call("{\"cmd\":\"menu\"}")["menu"].isNull());

  // The answer is given before the box opens. The box then takes it at once, so the click below
  // returns without a second client. The queue count of 0 further down shows that the answer was
  // used up.
  ASSERT_TRUE(Call("{\"cmd\":\"box\",\"action\":\"answer\",\"answer\":\"Yes\"}")["ok"].asBool());
  ASSERT_TRUE(Call("{\"cmd\":\"click\",\"window\":\"S.xml\",\"target\":\"btn_box\"}")["ok"].asBool());
  const Json::Value boxes = Call("{\"cmd\":\"box\",\"action\":\"list\"}");
  ASSERT_EQ(boxes["boxes"].size(), 1u) << boxes;
  EXPECT_EQ(boxes["boxes"][0]["text"].asString(), "Save the draft?");
  EXPECT_EQ(boxes["boxes"][0]["answer"].asString(), "Yes");
  EXPECT_EQ(boxes["queued"].asInt(), 0);

  const Json::Value tray = Call("{\"cmd\":\"tray\"}");
  ASSERT_EQ(tray["icons"].size(), 1u) << tray;
  EXPECT_EQ(tray["icons"][0]["tooltip"].asString(), "Orvane");
  EXPECT_EQ(tray["icons"][0]["icon"].asInt(), 101);

  ASSERT_TRUE(Call("{\"cmd\":\"clipboard\",\"action\":\"set\",\"format\":\"text\",\"data\":\"hello\"}")["ok"].asBool());
  // With keep set, the text stored just before stays on the clipboard, so both formats can be read
  // back together.
  ASSERT_TRUE(Call("{\"cmd\":\"clipboard\",\"action\":\"set\",\"format\":\"HTML Format\",\"data\":\"<b>hello</b>\","
                   "\"keep\":true}")["ok"].asBool());
  const Json::Value clip = Call("{\"cmd\":\"clipboard\",\"action\":\"get\"}");
  EXPECT_EQ(clip["text"].asString(), "hello") << clip;
  EXPECT_EQ(clip["HTML Format"].asString(), "<b>hello</b>") << clip;

  // All four are valid JSON with a known command, and each has one value that is not accepted: the
  // answer, the phase, the modifier, and the plain string given as files.
  const Json::Value bad[] = {Call("{\"cmd\":\"box\",\"action\":\"answer\",\"answer\":\"Maybe\"}"),
                             Call("{\"cmd\":\"drop\",\"window\":\"S.xml\",\"x\":1,\"y\":1,\"phase\":\"hover\"}"),
                             Call("{\"cmd\":\"hotkey\",\"modifiers\":[\"super\"],\"key\":\"w\"}"),
                             Call("{\"cmd\":\"clipboard\",\"action\":\"set\",\"format\":\"files\",\"data\":\"x\"}")};
  for (const Json::Value& answer : bad) EXPECT_EQ(answer["error"].asString(), "bad_request") << answer;
  // This run opened just S.xml, so the request is well formed but its window does not exist.
  EXPECT_EQ(Call("{\"cmd\":\"drop\",\"window\":\"T.xml\",\"x\":1,\"y\":1,\"phase\":\"drop\"}")["error"].asString(),
            "no_window");

  // Every use reached the trace as it happened.
  EXPECT_TRUE(Traced("{\"event\":\"service\",\"service\":\"menu\",\"what\":\"dismissed\"}"));
  EXPECT_TRUE(Traced("{\"event\":\"service\",\"service\":\"box\",\"what\":\"answered\",\"answer\":\"Yes\"}"));
  EXPECT_TRUE(Traced("{\"event\":\"service\",\"service\":\"clipboard\"}"));
}

// A timer that fires every 100 ms keeps the program from coming to rest, so settle has to give up
// at its limit of 500 ms.
TEST_F(SocketTest, SettleTimesOutWhileATimerRepeats) {
  ASSERT_TRUE(StartApp({"T.xml"}, {"--timer-ms", "100"}));
  const auto start = Steady::now();
  const Json::Value answer = Call("{\"cmd\":\"settle\",\"limit\":500}");
  EXPECT_EQ(answer["error"].asString(), "timeout") << answer;
  // The bound is a little under 500 to allow for timer rounding, yet high enough to show that
  // settle did wait.
  EXPECT_GE(MsSince(start), 450);
  // An act still answers: its settle is bounded too.
  EXPECT_TRUE(Call("{\"cmd\":\"click\",\"window\":\"T.xml\",\"target\":\"btn_ok\"}")["ok"].asBool());
}

TEST_F(SocketTest, BlockUiAnswersFirstAndHoldsTheNextCommand) {
  ASSERT_TRUE(StartApp());
  Client second;
  // The second command goes over its own connection, so its delay comes from the blocked UI thread
  // and not from waiting behind the first command on one socket.
  ASSERT_TRUE(second.Connect(sock, Scaled(5000)));
  // Taken before the request is sent, so the whole sleep of 500 ms falls inside the measured time.
  const auto start = Steady::now();
  const int64_t block = client.Send("block_ui", Obj("{\"ms\":500}"));
  Json::Value answer;
  ASSERT_TRUE(client.Wait(block, &answer, Scaled(10000)));
  EXPECT_TRUE(answer["ok"].asBool()) << answer;
  // Read as soon as the first answer is in and before the list is sent, so the two times can be
  // compared.
  const long blocked_answer = MsSince(start);
  const Json::Value list = Call("{\"cmd\":\"list\"}", &second);
  const long list_answer = MsSince(start);
  EXPECT_TRUE(list["ok"].asBool()) << list;
  EXPECT_LT(blocked_answer, list_answer);
  EXPECT_GE(list_answer, 450) << "list was answered while the UI thread slept";
}

TEST_F(SocketTest, AClientThatNeverReadsIsClosedAndTheOthersGoOn) {
  ASSERT_TRUE(StartApp({"T.xml", "Big.xml"}));
  Client silent;
  ASSERT_TRUE(silent.Connect(sock, Scaled(5000)));
  // Sends 400 requests for the big dump and reads no answer, so the answers pile up on the
  // program's side. Send gives a positive id when it worked.
  for (int i = 0; i < 400; ++i) ASSERT_GT(silent.Send("dump", Obj("{\"window\":\"Big.xml\"}")), 0);
  const auto start = Steady::now();
  bool closed = false;
  int answered = 0;
  // The normal client keeps asking while the silent one is being closed, so a program stalled by
  // the unread answers would show up as a failed list. The time limit ends the loop if the close
  // does not come.
  while (!closed && MsSince(start) < Scaled(60000)) {
    EXPECT_TRUE(Call("{\"cmd\":\"list\"}")["ok"].asBool());
    ++answered;
    closed = silent.HungUp(50);  // without reading a byte
  }
  EXPECT_TRUE(closed) << "the silent client was never closed";
  EXPECT_GT(answered, 0);
  EXPECT_TRUE(Call("{\"cmd\":\"list\"}")["ok"].asBool());
}

TEST_F(SocketTest, APeerOfAnotherUserIsClosedAtOnce) {
  // Only root may switch to another user id. The skip leaves the test before the program is
  // started.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_TRUE(StartApp());
  // Past the file's mode (the first guard) to the peer check (the second).
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(sock.c_str(), 0666), 0);
  // The address is filled in before the fork, which leaves the child with little more than system
  // calls.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the array holds; the zeroed structure supplies the final
  // zero.
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has to leave through _exit in each branch. Returning would run TearDown and the
  // remaining tests a second time, in a copy of the process. The exit codes carry its result to
  // the parent.
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
    // The final zero of the array is not sent, but the newline is, so the program receives a
    // complete request that it could answer.
    const char line[] = "{\"id\":1,\"cmd\":\"list\"}\n";
    (void)::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    // A closed connection also ends the poll, so 0 here means that the program left the connection
    // open for 20 seconds.
    if (::poll(&p, 1, 20000) <= 0) ::_exit(12);
    char buf[64];
    // Zero is an orderly close and a negative result is, for instance, a reset, as can happen when
    // the request was left unread. Both count as closed; a single received byte would be an
    // answer.
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ::_exit(n <= 0 ? 0 : 13);  // closed, no answer
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code has a meaning only when the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: could not connect as another user, 12: left open, 13: answered";
  // The fixture's client, connected before as the same user, is still served.
  EXPECT_TRUE(Call("{\"cmd\":\"list\"}")["ok"].asBool());
}

TEST_F(SocketTest, NeitherSocketNorTraceWithoutTheirVariables) {
  // Uses app.Start directly, as StartApp would pass both paths and then connect. The files looked
  // for are at the paths the other tests use.
  ASSERT_TRUE(app.Start({ORV_UI_APP_BIN, "--skin", dir.string(), "--layout", "T.xml"}, "", "", Scaled(20000)));
  EXPECT_FALSE(fs::exists(sock));
  EXPECT_FALSE(fs::exists(trace));
}

// Where the socket may not be made: one ERROR line, no socket, nothing touched.
TEST(AutomationServerTest, AnUnsafeOrTakenPathMakesNoSocket) {
  // The server is started inside the test process here, so the returned pointer and the log can be
  // checked directly.
  const fs::path base = fs::temp_directory_path() / ("orv-us-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "open");
  fs::create_directories(base / "mine");
  ::chmod((base / "open").c_str(), 0777);
  ::chmod((base / "mine").c_str(), 0700);
  std::ofstream(base / "mine" / "taken") << "keep me";
  // The link leads to the private folder, which would be acceptable by its own path. It is refused
  // because the link itself is examined and not followed.
  fs::create_directory_symlink(base / "mine", base / "link");
  struct Row {
    std::string path;
    const char* reason;
  };
  // Each path has one thing wrong, and the reason must name it. The name of 120 characters is by
  // itself longer than the 107 bytes a socket path may have.
  const Row rows[] = {
      {(base / "open" / "ui.sock").string(), "writable by other users"},
      {(base / "mine" / "taken").string(), "already exists"},
      {(base / "link" / "ui.sock").string(), "not a folder"},
      {(base / "missing" / "ui.sock").string(), "cannot be read"},
      {(base / "mine" / std::string(120, 'x')).string(), "too long"},
      {"", "empty"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> errors;
    // The sink refers to this round's list of errors, so it has to be taken out again before the
    // list goes out of scope. Lines of other levels are ignored.
    platform::ui::SetLogSink([&](platform::ui::LogLevel level, const std::string& line) {
      if (level == platform::ui::LogLevel::kError) errors.push_back(line);
    });
    EXPECT_EQ(platform::ui::automation::Server::Start(row.path), nullptr) << row.path;
    platform::ui::SetLogSink(nullptr);
    // Stops the test when the count is wrong, because the next line reads the first entry.
    ASSERT_EQ(errors.size(), 1u) << row.path;
    EXPECT_NE(errors[0].find(row.reason), std::string::npos) << errors[0];
  }
  EXPECT_FALSE(fs::exists(base / "open" / "ui.sock"));
  // The file that stood at the requested path must keep its content, so the refusal may neither
  // replace nor empty it.
  std::ifstream kept(base / "mine" / "taken");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
  fs::remove_all(base);
}

}  // namespace
