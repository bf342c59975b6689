// The client signed in with two companies whose OA servers are fixtures on
// loopback, fake editors and print commands, a page on company 123's
// endpoint and a scripted leftover question.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "../platform/test_temp_dir.h"
#include "oa_fixture.h"
#include "uiadaptor/spreadsheet_printer.h"
#include "uiadaptor/web_edit_file_info.h"
#include "web_task_harness.h"

namespace webtest {

using Clock = std::chrono::steady_clock;
using uiadaptor::WebQuestionAnswer;
namespace fs = std::filesystem;

constexpr char kDigest[] = "0123456789abcdef0123456789abcdef";  // the harness's sign-in digest
constexpr int kWait = 30000;

inline bool IsEmptyOrMissing(const std::string& folder) {
  std::error_code ec;
  return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

inline size_t CountFiles(const std::string& folder) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

class WebDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(oa_.ok()) << oa_.error();
    ASSERT_TRUE(other_.ok()) << other_.error();
    Tool("append.sh", "printf ' world' >> \"$1\"\n");
    Tool("noop.sh", "exit 0\n");
    Tool("hold.sh", "exec 3<\"$1\"\nsleep 6\n");
    Tool("nohandler.sh", "exit 3\n");
    Tool("symlink.sh", "printf changed > \"$1.other\"; rm -f \"$1\"; ln -s \"$1.other\" \"$1\"\n");
    Tool("fifo.sh", "rm -f \"$1\"; mkfifo \"$1\"\n");
  }
  // The client ends first: its threads use the members below.
  void TearDown() override { harness_.reset(); }
  void Tool(const std::string& name, const std::string& script) {
    TestTempDir::Write(tools_.File(name), "#!/bin/sh\n" + script);
    ASSERT_EQ(::chmod(tools_.File(name).c_str(), 0755), 0);
  }
  // Starts the client with `editor` as the open command and `printer` as the print command.
  void Start(const std::string& editor, std::map<std::string, std::string> rows = {},
             const std::function<void()>& before_pages = nullptr) {
    rows.emplace("WEB_DOC_CA_FILE", certs_.ca_file());
    rows.emplace("WEB_DOC_OPEN_COMMAND", tools_.File(editor));
    rows.emplace("WEB_DOC_PRINT_COMMAND", tools_.File("noop.sh"));
    rows.emplace("WEB_DOC_UNHELD_FINISH_MS", "0");
    rows.emplace("WEB_DOC_CONNECT_TIMEOUT_MS", "5000");
    harness_ = std::make_unique<orvtest::WebTaskHarness>(
        rows, std::vector<uiadaptor::LogonCompanyData>{{123, 0, "A", oa_.origin()}, {456, 0, "B", other_.origin()}});
    ASSERT_TRUE(harness_->ok()) << harness_->error();
    harness_->adaptor().SetWebQuestionHandler([this](const std::string& caption, const std::string& text) {
      std::lock_guard<std::mutex> hold(mutex_);
      questions_.push_back(caption + "|" + text);
      return answer_;
    });
    if (before_pages) before_pages();
    ASSERT_TRUE(harness_->ConnectPage("p", 123, oa_.origin())) << harness_->error();
  }
  Json::Value Body(const std::string& name, const std::string& md5, const std::string& uri, int64_t size = -1) {
    Json::Value b;
    b["cid"] = "123";
    b["filesize"] = static_cast<Json::Int64>(size);
    b["filename"] = name;
    b["uri"] = uri;
    b["uploaduri"] = oa_.origin() + "/upload";
    b["mergeOriginalRootPath"] = "orig";
    b["mergeRootPath"] = "root";
    b["relativePathName"] = "rel/" + name;
    b["fileMd5"] = md5;
    return b;
  }
  // Sends and waits for the result; *handed_over counts the cmdid 13 before it.
  Json::Value Run(int cmdid, const Json::Value& body, int* handed_over = nullptr, int timeout_ms = kWait) {
    EXPECT_TRUE(harness_->Send("p", cmdid, body));
    Json::Value result;
    EXPECT_TRUE(harness_->NextResult("p", timeout_ms, &result, handed_over)) << "no result";
    return result;
  }
  std::string Folder(const std::string& md5) { return harness_->WebFolder() + "/" + md5; }
  // A leftover of an earlier edit, as a crashed client leaves it.
  void MakeLeftover(const std::string& md5, const std::string& name, const std::string& bytes, int64_t mtime) {
    ASSERT_TRUE(fs::create_directories(Folder(md5)));
    TestTempDir::Write(Folder(md5) + "/" + name, bytes);
    uiadaptor::WebRequest r;
    r.cid_text = "123";
    r.file_size = static_cast<int64_t>(bytes.size());
    r.last_write_time = mtime;
    r.file_name = name;
    r.local_file_name = name;
    r.file_md5 = md5;
    ASSERT_EQ(uiadaptor::WriteWebEditFileInfo(Folder(md5) + "/file_info.ini", r), 0);
  }
  void SetAnswer(WebQuestionAnswer answer) {
    std::lock_guard<std::mutex> hold(mutex_);
    answer_ = answer;
  }
  std::vector<Json::Value> Uploads(orvtest::OaFixture& fixture) {
    std::vector<Json::Value> out;
    for (const Json::Value& r : fixture.Requests())
      if (r["method"].asString() == "POST") out.push_back(r);
    return out;
  }

  orvtest::OaCertificates certs_;
  orvtest::OaFixture oa_{certs_}, other_{certs_};
  TestTempDir tools_;
  std::unique_ptr<orvtest::WebTaskHarness> harness_;
  std::mutex mutex_;  // guards the two members below (the question runs on the document thread)
  std::vector<std::string> questions_;
  WebQuestionAnswer answer_ = WebQuestionAnswer::kCancel;
};

}  // namespace webtest
