// The event trace, in process: what the toolkit's changes write, that no
// secret reaches the file, and how the file is made.
#include "platform/ui/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/list.h"
#include "platform/ui/message_box.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

namespace au = automation;

// Drives a window built from this form, then reads the trace file back as one JSON object per
// line. The fixture opens the trace before a test makes its window, so the window's creation is
// recorded too. Where picks the lines that carry a given set of fields, and the tests mostly
// compare how many there are. They cover ordinary events, the masking of secrets in both trace and
// dump, and how Open treats an old file or a symbolic link. The open trace is not tied to a window
// or a fixture object, so TearDown has to close it.
const char* kForm =
    "<VerticalLayout>"
    "<Button name=\"btn_ok\" text=\"OK\" height=\"30\"/>"
    "<CheckBox name=\"chk_save\" height=\"30\"/>"
    "<Edit name=\"edt_account\" height=\"30\"/>"
    "<Edit name=\"edt_password\" password=\"true\" text=\"layout-pw\" height=\"30\"/>"
    "<Label name=\"lbl_token\" height=\"30\"/>"
    "<Label name=\"lbl_status\" height=\"30\"/>"
    "<List name=\"lst\" height=\"100\"/>"
    "</VerticalLayout>";

struct TraceTest : testing::UiFixture {
  std::string path;
  void SetUp() override {
    UiFixture::SetUp();
    WriteLayout("T.xml", kForm);
    path = (skin / "trace.jsonl").string();
    std::string error;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its trace.
    ASSERT_TRUE(trace::Open(path, &error)) << error;
  }
  void TearDown() override {
    // Closed first, because the base then removes the skin folder that holds the file.
    trace::Close();
    UiFixture::TearDown();
  }
  // Reads the file afresh at each call. Tests call this while the trace is still open, so a line
  // has to be in the file once it is written, not held in a buffer until Close.
  std::string Text() {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<Json::Value> Lines() {
    std::vector<Json::Value> out;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) {
      Json::Value v;
      EXPECT_TRUE(Json::Reader().parse(line, v)) << line;
      // A line without `t` gives null here, which is not integral, so a missing time fails like a
      // wrong one.
      EXPECT_TRUE(v["t"].isIntegral()) << line;
      out.push_back(v);
    }
    return out;
  }
  // The lines with these fields, in order.
  std::vector<Json::Value> Where(const Json::Value& fields) {
    std::vector<Json::Value> out;
    for (const Json::Value& v : Lines()) {
      bool all = true;
      // A field the line lacks reads as null and so differs from a wanted value. Fields of the
      // line that were not asked for are ignored.
      for (const std::string& k : fields.getMemberNames()) all = all && v[k] == fields[k];
      if (all) out.push_back(v);
    }
    return out;
  }
  static Json::Value Fields(const std::string& json) {
    Json::Value v;
    Json::Reader().parse(json, v);
    return v;
  }
};

TEST_F(TraceTest, WindowLifeNotificationsAndNamedPropertiesAreWritten) {
  auto v = Open("T.xml");
  PaintManager& pm = v->GetPaintManager();
  const WindowHandle h = v->GetHWND();
  // The call takes a width and a height, while the trace gives edges: 10 + 300 = 310 and 20 + 200
  // = 220. This one call accounts for both the moved and the sized line.
  v->MoveWindow(10, 20, 300, 200);
  v->SetWindowText(L"Sign in");
  ASSERT_TRUE(au::Click(*v, au::Select(pm, "btn_ok")));
  ASSERT_TRUE(au::Click(*v, au::Select(pm, "chk_save")));
  auto* row = new ListContainerElement();
  row->SetName("row");
  row->SetFixedHeight(30);
  static_cast<List*>(pm.FindControl("lst"))->Add(row);
  // Lets the list lay out the new row before the click has to hit it.
  ASSERT_TRUE(Settle(testing::ScaledMs(2000)));
  ASSERT_TRUE(au::Click(*v, row));
  pm.FindControl("lbl_status")->SetText("Signing in");
  pm.FindControl("lbl_status")->SetText("Signing in");  // no change, no line
  pm.FindControl("lbl_status")->SetVisible(false);
  pm.FindControl("btn_ok")->SetEnabled(false);
  pm.FindControl("btn_ok")->SetUserData("https://example.invalid/help");
  Control unnamed;  // not in a tree: nothing
  unnamed.SetText("x");
  // Queued before the call, because MessageBox returns the answer and there is no user to give
  // one.
  QueueBoxAnswer(BoxAnswer::kYes, L"");
  EXPECT_EQ(MessageBox(h, L"Quit now?", L"Orvane", BoxIcon::kQuestion, BoxButtons::kYesNoCancel), BoxAnswer::kYes);
  v->ShowWindow(ShowCommand::kHide);
  // Destroyed by hand so that the last line is in the file before it is read; the view object
  // itself lives until the test ends.
  v->DestroyWindow();

  const std::string window = std::to_string(h);
  struct Row {
    std::string fields;
    size_t count;
  };
  // Counts are exact, so a repeated line fails as a missing one does: the "Signing in" row expects
  // 1 although SetText ran twice.
  const Row rows[] = {
      {"{\"event\":\"created\",\"window\":" + window + ",\"class\":\"TestView\",\"layout\":\"T.xml\"}", 1},
      {"{\"event\":\"shown\",\"window\":" + window + "}", 1},
      {"{\"event\":\"moved\",\"window\":" + window + ",\"rect\":[10,20,310,220]}", 1},
      {"{\"event\":\"sized\",\"window\":" + window + ",\"rect\":[10,20,310,220]}", 1},
      {"{\"event\":\"text\",\"window\":" + window + ",\"text\":\"Sign in\"}", 1},
      {"{\"event\":\"notify\",\"window\":" + window +
           ",\"type\":\"click\",\"sender\":\"btn_ok\",\"sender_class\":\"ButtonUI\",\"wparam\":0}",
       1},
      {"{\"event\":\"notify\",\"type\":\"selectchanged\",\"sender\":\"chk_save\"}", 1},
      {"{\"event\":\"property\",\"name\":\"chk_save\",\"property\":\"checked\",\"value\":true}", 1},
      {"{\"event\":\"property\",\"name\":\"row\",\"property\":\"selected\",\"value\":true,\"class\":\"ListContainerElementUI\"}", 1},
      {"{\"event\":\"notify\",\"type\":\"itemclick\",\"sender\":\"row\"}", 1},
      {"{\"event\":\"property\",\"name\":\"lbl_status\",\"property\":\"text\",\"value\":\"Signing in\"}", 1},
      {"{\"event\":\"property\",\"name\":\"lbl_status\",\"property\":\"visible\",\"value\":false}", 1},
      {"{\"event\":\"property\",\"name\":\"btn_ok\",\"property\":\"enabled\",\"value\":false}", 1},
      {"{\"event\":\"property\",\"name\":\"btn_ok\",\"property\":\"userdata\",\"value\":\"https://example.invalid/help\"}", 1},
      {"{\"event\":\"hidden\",\"window\":" + window + "}", 1},
      {"{\"event\":\"destroyed\",\"window\":" + window + "}", 1},
      {"{\"event\":\"property\",\"value\":\"x\"}", 0},
      {"{\"event\":\"service\",\"service\":\"box\",\"answer\":\"Yes\"}", 1},
  };
  for (const Row& r : rows) EXPECT_EQ(Where(Fields(r.fields)).size(), r.count) << r.fields << "\n" << Text();
  // Life in its order: made first, gone last.
  const std::vector<Json::Value> all = Lines();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front()["event"].asString(), "created");
  EXPECT_EQ(all.back()["event"].asString(), "destroyed");
}

TEST_F(TraceTest, NoSecretReachesTheTraceOrTheDump) {
  auto v = Open("T.xml");
  PaintManager& pm = v->GetPaintManager();
  Control* token = pm.FindControl("lbl_token");
  // Marked before it gets its text, since a change is written when it happens and a later mark
  // could not take it back.
  token->SetSecret(true);  // what a view marks beyond its password edits
  ASSERT_TRUE(au::Type(*v, pm.FindControl("edt_password"), "s3cr"));
  pm.FindControl("edt_password")->SetText("s3cr-saved");
  token->SetText("tok-8f2a");
  token->SetUserData("tok-8f2a-data");
  ASSERT_TRUE(au::Type(*v, pm.FindControl("edt_account"), "13800"));
  // Taken while the window still exists and its controls hold the secrets.
  const std::string dump = au::DumpText(*v);
  v->DestroyWindow();

  const std::string text = Text();
  // Prefixes are enough: "s3cr" also finds "s3cr-saved", and "tok-8f2a" also finds the user data.
  // "layout-pw" comes from the layout alone, not from a call in this test.
  for (const char* secret : {"s3cr", "tok-8f2a", "layout-pw"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret << "\n" << dump;
  }
  // Each keystroke is a line, masked; the ordinary edit's are not.
  const auto typed = Where(Fields("{\"event\":\"property\",\"name\":\"edt_password\",\"property\":\"text\"}"));
  // Four typed characters and one SetText make 5; the text from the layout adds no line.
  EXPECT_EQ(typed.size(), 5u) << text;
  for (const Json::Value& t : typed) EXPECT_EQ(t["value"].asString(), trace::kMasked);
  // One line for the text and one for the user data.
  EXPECT_EQ(Where(Fields("{\"event\":\"property\",\"name\":\"lbl_token\",\"value\":\"<masked>\"}")).size(), 2u);
  // Typing writes the values "1", "13", "138", "1380" and "13800", and only the last one matches.
  EXPECT_EQ(Where(Fields("{\"event\":\"property\",\"name\":\"edt_account\",\"value\":\"13800\"}")).size(), 1u);
  // One less than the property lines, because SetText from code sends no textchanged.
  EXPECT_EQ(Where(Fields("{\"event\":\"notify\",\"type\":\"textchanged\",\"sender\":\"edt_password\"}")).size(), 4u);
}

TEST_F(TraceTest, TheFileIsPrivateTruncatedAndNeverFollowsALink) {
  trace::Close();
  {
    // The inner block closes the stream, so the old content is on disk before the trace opens the
    // file.
    std::ofstream(path) << "old run\n";
  }
  // The mode given when a file is created does not touch one that exists, so Open has to tighten
  // 0644 to 0600 itself.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  std::string error;
  ASSERT_TRUE(trace::Open(path, &error)) << error;
  Json::Value mark(Json::objectValue);
  mark["event"] = "mark";
  mark["text"] = "new run";
  trace::Write(mark);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Text().find("old run"), std::string::npos);
  EXPECT_EQ(Where(Fields("{\"event\":\"mark\",\"text\":\"new run\"}")).size(), 1u);

  trace::Close();
  trace::Write(mark);  // closed: nothing, no crash
  // Still the one line written before Close.
  EXPECT_EQ(Where(Fields("{\"event\":\"mark\"}")).size(), 1u);
  const std::string link = (skin / "link.jsonl").string();
  // The link leads to a file that exists, so the refusal is due to the link and not to a missing
  // target.
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(trace::Open(link, &error));
  EXPECT_NE(error.find(link), std::string::npos);
  EXPECT_FALSE(trace::Active());
}

}  // namespace
}  // namespace platform::ui
