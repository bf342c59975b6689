// Documents to edit or print, end to end: a Node page asks the real client
// (bridge, adaptor, both document threads) for a document of the OA fixture;
// fake editors and print commands stand in for the desktop's programs.
#include "web_documents_fixture.h"

namespace {

using namespace webtest;
// Plays the page, the OA servers and the desktop programs around the client and checks the
// answers, the requests that reached each server and the files left on disk. Command 11 edits and
// 14 prints. An accepted document is downloaded into a folder named by its fileMd5, command 13
// tells the page it was handed over, and the result follows once the file is free: rslt 1 for
// done, 2 for failed, 3 for unchanged. Run waits for that result, so tests that look at a file
// while it is open use Send and Next, before the folder is removed.
TEST_F(WebDocumentsTest, AnEditedDocumentIsUploadedWithItsHeaderLinesToTheOaOrigin) {
  ASSERT_NO_FATAL_FAILURE(Start("append.sh"));
  ASSERT_TRUE(oa_.Serve("/doc/a.txt", "hello"));
  ASSERT_TRUE(harness_->Send("p", 11, Body("a.txt", "md5a", oa_.origin() + "/doc/a.txt?id=7", 5)));
  int cmdid = 0;
  Json::Value body;
  ASSERT_TRUE(harness_->Next("p", kWait, &cmdid, &body));
  ASSERT_EQ(cmdid, 13) << "handed over";
  EXPECT_TRUE(body.isNull());
  // While it is watched: the record and the download's copy.
  const std::string info = TestTempDir::Read(Folder("md5a") + "/file_info.ini");
  for (const char* key : {"cid=123", "file_size=5", "file_name=a.txt", "gbk_file_name=a.txt", "mergeRootPath=root",
                          "upload_relativePathName=rel/a.txt", "file_md5=md5a", "last_write_time="})
    EXPECT_NE(info.find(key), std::string::npos) << key << " in " << info;
  EXPECT_EQ(info.find("download_uri"), std::string::npos);
  EXPECT_EQ(CountFiles(harness_->DownloadCopies()), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((Folder("md5a") + "/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Json::Value result;
  ASSERT_TRUE(harness_->NextResult("p", kWait, &result));
  EXPECT_EQ(result["rslt"].asInt(), 1);
  EXPECT_FALSE(result.isMember("err"));
  const std::vector<Json::Value> requests = oa_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The uri already has a query, so the sign-in values are joined with an ampersand; a bare path
  // gets a question mark first, as the own.txt case below shows.
  EXPECT_EQ(requests[0]["url"].asString(),
            std::string("/doc/a.txt?id=7&cid=123&user=13800000001&password=") + kDigest);
  const Json::Value& up = requests[1];
  EXPECT_EQ(up["method"].asString(), "POST");
  EXPECT_EQ(up["path"].asString(), "/upload");
  EXPECT_EQ(up["body"].asString(), "hello world");
  // The lengths are those of the edited file, 5 + 6 = 11 bytes, not the 5 bytes the page
  // announced. The body is the bare file content in spite of the multipart type.
  const std::pair<const char*, std::string> headers[] = {
      {"Content-Type", "multipart/form-data"}, {"Content-Length", "11"}, {"filesize", "11"}, {"cid", "123"},
      {"user", "13800000001"}, {"password", kDigest}, {"mergeOriginalRootPath", "orig"}, {"mergeRootPath", "root"},
      {"relativePathName", "rel/a.txt"},
      {"User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                     "Chrome/46.0.2490.86 Safari/537.36"}};
  for (const auto& [name, value] : headers) {
    std::string got;
    EXPECT_TRUE(orvtest::HeaderValue(up, name, &got)) << name;
    EXPECT_EQ(got, value) << name;
  }
  EXPECT_EQ(CountFiles(harness_->UploadCopies()), 1u);
  EXPECT_FALSE(fs::exists(Folder("md5a")));
  EXPECT_TRUE(other_.Requests().empty());
}

TEST_F(WebDocumentsTest, AnUnchangedDocumentIsReportedAndRemoved) {
  ASSERT_NO_FATAL_FAILURE(Start("noop.sh"));
  ASSERT_TRUE(oa_.Serve("/b.txt", "hello"));
  int handed_over = 0;
  // noop.sh leaves the file alone and WEB_DOC_UNHELD_FINISH_MS is 0, so the watch can end as soon
  // as nobody holds the file.
  const Json::Value result = Run(11, Body("b.txt", "md5b", oa_.origin() + "/b.txt"), &handed_over);
  EXPECT_EQ(handed_over, 1);
  EXPECT_EQ(result["rslt"].asInt(), 3);
  EXPECT_EQ(result["err"].asString(), "文件无更新。");
  EXPECT_FALSE(fs::exists(Folder("md5b")));
  EXPECT_TRUE(Uploads(oa_).empty());
}

TEST_F(WebDocumentsTest, ADocumentHeldByItsEditorIsNotFinishedBeforeItLetsGo) {
  ASSERT_NO_FATAL_FAILURE(Start("hold.sh"));
  ASSERT_TRUE(oa_.Serve("/c.txt", "hello"));
  ASSERT_TRUE(harness_->Send("p", 11, Body("c.txt", "md5c", oa_.origin() + "/c.txt")));
  int cmdid = 0;
  Json::Value body;
  ASSERT_TRUE(harness_->Next("p", kWait, &cmdid, &body));
  ASSERT_EQ(cmdid, 13);
  const auto handed = Clock::now();
  // The same document again while it is open.
  Json::Value again = Run(11, Body("c.txt", "md5c", oa_.origin() + "/c.txt"));
  EXPECT_EQ(again["err"].asString(), "文件正在编辑。");
  Json::Value result;
  ASSERT_TRUE(harness_->NextResult("p", kWait, &result));
  // hold.sh keeps descriptor 3 open on the file for 6 seconds without writing, so an unchanged
  // file alone must not end the watch.
  EXPECT_GE(Clock::now() - handed, std::chrono::seconds(6)) << "finished while the editor held the file";
  EXPECT_EQ(result["rslt"].asInt(), 3);
}

TEST_F(WebDocumentsTest, DownloadsThatFailOrDoNotMatchAreAnsweredAndLeaveNothing) {
  ASSERT_NO_FATAL_FAILURE(Start("noop.sh"));
  ASSERT_TRUE(oa_.Serve("/five.txt", "12345"));
  Json::Value missing_status;
  missing_status["op"] = "status";
  missing_status["path"] = "/gone.txt";
  missing_status["status"] = 404;
  ASSERT_TRUE(oa_.Command(missing_status));
  Json::Value no_size = Body("n.txt", "md5n", oa_.origin() + "/five.txt");
  no_size.removeMember("filesize");
  Json::Value no_md5 = Body("n.txt", "", oa_.origin() + "/five.txt");
  // Three kinds of failure have their own text: a request whose fields cannot be used; a transfer
  // that yields no document, which includes file and ftp addresses; and a document of the wrong
  // size, here 5 bytes where 6 were announced. The fileMd5 becomes a folder name and the filename
  // a file name, so ../a and .. are refused.
  const struct {
    Json::Value body;
    const char* err;
  } cases[] = {
      {Body("g.txt", "md5g", oa_.origin() + "/gone.txt"), "打印文件生成失败，无法打印，请重试。"},
      {Body("f.txt", "md5f", oa_.origin() + "/five.txt", 6), "文件下载失败。"},
      {Body("z.txt", "md5z", oa_.origin() + "/empty.txt"), "打印文件生成失败，无法打印，请重试。"},
      {no_size, "获取文件信息失败。"},
      {no_md5, "获取文件信息失败。"},
      {Body("x.txt", "../a", oa_.origin() + "/five.txt"), "获取文件信息失败。"},
      {Body("..", "md5d", oa_.origin() + "/five.txt"), "获取文件信息失败。"},
      {Body("p.txt", "md5p", "file:///etc/passwd"), "打印文件生成失败，无法打印，请重试。"},
      {Body("q.txt", "md5q", "ftp://127.0.0.1/x"), "打印文件生成失败，无法打印，请重试。"},
  };
  for (const auto& c : cases) {
    const Json::Value result = Run(11, c.body);
    EXPECT_EQ(result["rslt"].asInt(), 2) << c.body.toStyledString();
    EXPECT_EQ(result["err"].asString(), c.err) << c.body.toStyledString();
  }
  EXPECT_TRUE(IsEmptyOrMissing(harness_->WebFolder())) << "nothing is left in the web-file folder";
  EXPECT_TRUE(IsEmptyOrMissing(harness_->WebFolder() + "/../a"));
  // "filesize" -1 takes any non-empty document.
  int handed_over = 0;
  // The same five bytes that failed against a filesize of 6 pass here; noop.sh then leaves them
  // unchanged, hence 3.
  const Json::Value any = Run(11, Body("five.txt", "md5any", oa_.origin() + "/five.txt", -1), &handed_over);
  EXPECT_EQ(handed_over, 1);
  EXPECT_EQ(any["rslt"].asInt(), 3);
}

TEST_F(WebDocumentsTest, TransfersAreBoundedInSizeAndTime) {
  // Five bytes exceed the limit of 4, and a transfer that brings no data is dropped after about 1
  // second, long before the server's delay of 60 seconds ends.
  ASSERT_NO_FATAL_FAILURE(Start("noop.sh", {{"WEB_DOC_MAX_BYTES", "4"}, {"WEB_DOC_LOW_SPEED_TIME_S", "1"}}));
  ASSERT_TRUE(oa_.Serve("/big.txt", "12345"));
  Json::Value stall;
  stall["op"] = "delay";
  stall["path"] = "/stall.txt";
  stall["ms"] = 60000;
  ASSERT_TRUE(oa_.Command(stall));
  ASSERT_TRUE(oa_.Serve("/stall.txt", "x"));
  EXPECT_EQ(Run(11, Body("big.txt", "md5big", oa_.origin() + "/big.txt"))["err"].asString(), "文件下载失败。");
  const auto start = Clock::now();
  EXPECT_EQ(Run(11, Body("stall.txt", "md5st", oa_.origin() + "/stall.txt"))["err"].asString(),
            "打印文件生成失败，无法打印，请重试。");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "a stalled server is given up";
  EXPECT_TRUE(IsEmptyOrMissing(harness_->WebFolder()));
}

TEST_F(WebDocumentsTest, HostileNamesStayInsideTheWebFileFolder) {
  ASSERT_NO_FATAL_FAILURE(Start("noop.sh"));
  ASSERT_TRUE(oa_.Serve("/x.txt", "hello"));
  // The name is cut to its last part, x.txt. A name of just .. has no usable last part and is
  // refused, as tested above.
  ASSERT_TRUE(harness_->Send("p", 11, Body("../../x.txt", "md5h", oa_.origin() + "/x.txt")));
  int cmdid = 0;
  Json::Value body;
  ASSERT_TRUE(harness_->Next("p", kWait, &cmdid, &body));
  ASSERT_EQ(cmdid, 13);
  // Must be looked at before the result is taken, since an unchanged document's folder is removed.
  EXPECT_TRUE(fs::exists(Folder("md5h") + "/x.txt"));
  EXPECT_FALSE(fs::exists(harness_->WebFolder() + "/../x.txt"));
  EXPECT_FALSE(fs::exists(harness_->WebFolder() + "/../../x.txt"));
  Json::Value result;
  ASSERT_TRUE(harness_->NextResult("p", kWait, &result));
  EXPECT_EQ(result["rslt"].asInt(), 3);
}

TEST_F(WebDocumentsTest, FailedUploadsKeepTheFilesForTheLeftoverQuestion) {
  ASSERT_NO_FATAL_FAILURE(Start("append.sh"));
  ASSERT_TRUE(oa_.Serve("/u.txt", "hello"));
  Json::Value failing;
  failing["op"] = "status";
  failing["path"] = "/upload";
  failing["status"] = 500;
  ASSERT_TRUE(oa_.Command(failing));
  const Json::Value result = Run(11, Body("u.txt", "md5u", oa_.origin() + "/u.txt", 5));
  EXPECT_EQ(result["rslt"].asInt(), 2);
  EXPECT_EQ(result["err"].asString(), "文件更新失败，请重新编辑文件。");
  // After a failed upload the edited file and its record must both stay: the leftover question of
  // the next request depends on them.
  EXPECT_EQ(TestTempDir::Read(Folder("md5u") + "/u.txt"), "hello world");
  EXPECT_TRUE(fs::exists(Folder("md5u") + "/file_info.ini"));
  // The next request for it asks the leftover question (Cancel here).
  const Json::Value again = Run(11, Body("u.txt", "md5u", oa_.origin() + "/u.txt"));
  EXPECT_EQ(again["err"].asString(), "文件编辑被取消。");
  std::lock_guard<std::mutex> hold(mutex_);
  ASSERT_EQ(questions_.size(), 1u);
  // The text is compared up to the time line, whose value depends on the run. The size is the 5
  // bytes of the record, not the 11 bytes now on disk.
  EXPECT_EQ(questions_[0].substr(0, questions_[0].find("修改时间")),
            "提示|在本地找到上次编辑的文件残留:\r\n文件名:u.txt\r\n文件大小:5\r\n");
  EXPECT_NE(questions_[0].find("\r\n是否要覆盖?"), std::string::npos);
}

struct UnreadableCase {
  const char* editor;
  const char* err;
  friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.editor; }
};
class WebUnreadableUploadTest : public WebDocumentsTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(WebUnreadableUploadTest, AnEditedFileThatCannotBeReadAtUploadIsAnsweredAndKept) {
  const UnreadableCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(c.editor));
  ASSERT_TRUE(oa_.Serve("/r.txt", "hello"));
  const Json::Value result = Run(11, Body("r.txt", "md5r", oa_.origin() + "/r.txt"));
  EXPECT_EQ(result["rslt"].asInt(), 2);
  EXPECT_EQ(result["err"].asString(), c.err);
  EXPECT_TRUE(fs::exists(Folder("md5r") + "/file_info.ini"));
  EXPECT_TRUE(Uploads(oa_).empty());
}

// The file is replaced by a link (never followed), or by a FIFO (no size).
INSTANTIATE_TEST_SUITE_P(Cases, WebUnreadableUploadTest,
                         ::testing::Values(UnreadableCase{"symlink.sh", "打开文件失败。"},
                                           UnreadableCase{"fifo.sh", "获取更新文件大小失败。"}));

// Cancel must leave the leftover as it was, since the No round uses the same one; Yes gets its own
// under another fileMd5.
TEST_F(WebDocumentsTest, TheLeftoverQuestionDecidesWhatHappensToAnEarlierEdit) {
  ASSERT_NO_FATAL_FAILURE(Start("noop.sh"));
  ASSERT_TRUE(oa_.Serve("/l.txt", "fresh"));
  const std::string url = oa_.origin() + "/l.txt";

  MakeLeftover("md5l", "l.txt", "old edit", 0);
  SetAnswer(WebQuestionAnswer::kCancel);
  Json::Value result = Run(11, Body("l.txt", "md5l", url));
  EXPECT_EQ(result["err"].asString(), "文件编辑被取消。");
  EXPECT_EQ(TestTempDir::Read(Folder("md5l") + "/l.txt"), "old edit");
  {
    // The lock is given up before the next Run: the question handler takes the same mutex and
    // would block the client while the test waits for its answer.
    std::lock_guard<std::mutex> hold(mutex_);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0], "提示|在本地找到上次编辑的文件残留:\r\n文件名:l.txt\r\n文件大小:8\r\n是否要覆盖?")
        << "no time line for a last write time of 0";
  }

  // No: the leftover is opened as it is, nothing is downloaded.
  SetAnswer(WebQuestionAnswer::kNo);
  int handed_over = 0;
  result = Run(11, Body("l.txt", "md5l", url), &handed_over);
  EXPECT_EQ(handed_over, 1);
  EXPECT_EQ(result["rslt"].asInt(), 3);
  EXPECT_TRUE(oa_.Requests().empty());

  // Yes: the leftover goes to the upload copies and the document is downloaded afresh.
  MakeLeftover("md5y", "y.txt", "old", 1480000000);
  SetAnswer(WebQuestionAnswer::kYes);
  ASSERT_TRUE(oa_.Serve("/y.txt", "fresh"));
  ASSERT_TRUE(harness_->Send("p", 11, Body("y.txt", "md5y", oa_.origin() + "/y.txt")));
  int cmdid = 0;
  Json::Value body;
  ASSERT_TRUE(harness_->Next("p", kWait, &cmdid, &body));
  ASSERT_EQ(cmdid, 13);
  EXPECT_EQ(TestTempDir::Read(Folder("md5y") + "/y.txt"), "fresh");
  EXPECT_EQ(CountFiles(harness_->UploadCopies()), 1u);
  std::lock_guard<std::mutex> hold(mutex_);
  ASSERT_EQ(questions_.size(), 3u);
  // 1480000000 seconds lie late in that month but days away from its end, so the local time zone
  // cannot change the month shown.
  EXPECT_NE(questions_[2].find("修改时间:2016年11月"), std::string::npos) << questions_[2];
}

TEST_F(WebDocumentsTest, ALeftoverHeldByAnEditorIsNeverOverwritten) {
  ASSERT_NO_FATAL_FAILURE(Start("noop.sh"));
  ASSERT_TRUE(oa_.Serve("/k.txt", "fresh"));
  MakeLeftover("md5k", "k.txt", "being edited", 1480000000);
  // This is the name LibreOffice gives the lock file beside an open document; it alone marks the
  // file as held, as no process has it open.
  TestTempDir::Write(Folder("md5k") + "/.~lock.k.txt#", "editor");
  SetAnswer(WebQuestionAnswer::kYes);
  const Json::Value result = Run(11, Body("k.txt", "md5k", oa_.origin() + "/k.txt"));
  EXPECT_EQ(result["err"].asString(), "文件正在编辑。");
  EXPECT_EQ(TestTempDir::Read(Folder("md5k") + "/k.txt"), "being edited");
  // Even Yes must not start a download, which would replace the text under the editor's hands.
  EXPECT_TRUE(oa_.Requests().empty());
}

TEST_F(WebDocumentsTest, SignedInCredentialsGoOnlyToTheOaOrigin) {
  ASSERT_NO_FATAL_FAILURE(Start("append.sh", {{"WEB_DOC_CREDENTIAL_ORIGINS", ""}}));
  ASSERT_TRUE(other_.Serve("/o.txt", "hello"));
  Json::Value redirect;
  redirect["op"] = "redirect";
  redirect["path"] = "/upload";
  redirect["location"] = other_.origin() + "/stolen";
  ASSERT_TRUE(oa_.Command(redirect));
  // A document on another origin: nothing appended; the upload to the OA
  // server is redirected away and refused.
  Json::Value body = Body("o.txt", "md5o", other_.origin() + "/o.txt");
  const Json::Value result = Run(11, body);
  EXPECT_EQ(result["err"].asString(), "文件更新失败，请重新编辑文件。");
  const std::vector<Json::Value> got = other_.Requests();
  ASSERT_EQ(got.size(), 1u) << "the redirect was not followed";
  EXPECT_EQ(got[0]["url"].asString(), "/o.txt");
  ASSERT_EQ(Uploads(oa_).size(), 1u);
  std::string value;
  // The first upload request did carry the password, so it is the refused redirect that keeps it
  // from the other server.
  EXPECT_TRUE(orvtest::HeaderValue(Uploads(oa_)[0], "password", &value));

  // The page's own credentials, both given, go where the page says.
  ASSERT_TRUE(other_.Serve("/own.txt", "x"));
  Json::Value own = Body("own.txt", "md5own", other_.origin() + "/own.txt");
  // Values that need escaping: the space becomes a plus, the ampersand %26 and the equals sign
  // %3D, so the password cannot split into further parameters.
  own["user"] = "page user";
  own["pwd"] = "p&w=d";
  (void)Run(11, own);
  // The result of this run is ignored, as its upload meets the same redirect; index 1 is the
  // download that came after o.txt.
  const std::vector<Json::Value> later = other_.Requests();
  ASSERT_GE(later.size(), 2u);
  EXPECT_EQ(later[1]["url"].asString(), "/own.txt?cid=123&user=page+user&password=p%26w%3Dd");
}

TEST_F(WebDocumentsTest, AnUploadToAnotherOriginCarriesNoCredentialLines) {
  ASSERT_NO_FATAL_FAILURE(Start("append.sh"));
  ASSERT_TRUE(oa_.Serve("/v.txt", "hello"));
  Json::Value body = Body("v.txt", "md5v", oa_.origin() + "/v.txt");
  // Credentials depend on the target of each transfer: the download from the OA origin may have
  // them while this upload may not. The company id is still sent and the upload still succeeds.
  body["uploaduri"] = other_.origin() + "/upload";
  EXPECT_EQ(Run(11, body)["rslt"].asInt(), 1);
  const std::vector<Json::Value> up = Uploads(other_);
  ASSERT_EQ(up.size(), 1u);
  std::string value;
  EXPECT_FALSE(orvtest::HeaderValue(up[0], "password", &value));
  EXPECT_FALSE(orvtest::HeaderValue(up[0], "user", &value));
  EXPECT_TRUE(orvtest::HeaderValue(up[0], "cid", &value));
}

// Start would register the https origin, so the harness is built here with the http form of the
// same host and port. The page connects with that form too, while the download uses https and
// still gets the sign-in values.
TEST_F(WebDocumentsTest, TheHttpsFormOfAnHttpOaOriginReceivesTheCredentials) {
  // The company's OA address is http; its documents are served over https.
  harness_ = std::make_unique<orvtest::WebTaskHarness>(
      std::map<std::string, std::string>{{"WEB_DOC_CA_FILE", certs_.ca_file()},
                                         {"WEB_DOC_OPEN_COMMAND", tools_.File("noop.sh")},
                                         {"WEB_DOC_UNHELD_FINISH_MS", "0"}},
      std::vector<uiadaptor::LogonCompanyData>{
          {123, 0, "A", "http://127.0.0.1:" + std::to_string(oa_.port())}});
  ASSERT_TRUE(harness_->ok()) << harness_->error();
  ASSERT_TRUE(harness_->ConnectPage("p", 123, "http://127.0.0.1:" + std::to_string(oa_.port())));
  ASSERT_TRUE(oa_.Serve("/h.txt", "hello"));
  (void)Run(11, Body("h.txt", "md5s", oa_.origin() + "/h.txt?x=1"));
  const std::vector<Json::Value> got = oa_.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["url"].asString(), std::string("/h.txt?x=1&cid=123&user=13800000001&password=") + kDigest);
}

TEST_F(WebDocumentsTest, APageActsOnlyForTheCompanyOfItsEndpoint) {
  ASSERT_NO_FATAL_FAILURE(Start("noop.sh"));
  // A second page for the second company shows where an answer would go if the body's cid chose
  // the receiver.
  ASSERT_TRUE(harness_->ConnectPage("q", 456, other_.origin()));
  ASSERT_TRUE(oa_.Serve("/a.txt", "hello"));
  Json::Value body = Body("a.txt", "md5x", oa_.origin() + "/a.txt");
  body["cid"] = "456";
  const Json::Value result = Run(11, body);
  EXPECT_EQ(result["rslt"].asInt(), 2);
  EXPECT_EQ(result["err"].asString(), "获取文件信息失败。");
  EXPECT_TRUE(harness_->QuietFor("q", 500)) << "the other company's page hears nothing";
  body["cid"] = "x";
  ASSERT_TRUE(harness_->Send("p", 11, body));
  body["cid"] = "123";
  // The value goes into an upload header line, where the line break would start a header X of its
  // own; the request is turned down before any download.
  body["mergeRootPath"] = "m\r\nX: y";
  const Json::Value injected = Run(11, body);
  EXPECT_EQ(injected["err"].asString(), "文件更新失败，请重新编辑文件。") << "answered, and the body with cid x was not";
  EXPECT_TRUE(oa_.Requests().empty());
  EXPECT_TRUE(IsEmptyOrMissing(harness_->WebFolder()));
}

struct HandOverCase {
  const char* editor;
  const char* name;
  const char* err;
  friend void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.editor << " " << c.name; }
};
class WebHandOverTest : public WebDocumentsTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(WebHandOverTest, DocumentsThatCannotBeHandedOverAreRemoved) {
  const HandOverCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(c.editor));
  // Plain text: a document that starts with "#!" counts as a program whatever its name.
  ASSERT_TRUE(oa_.Serve(std::string("/") + c.name, "a document\n"));
  const Json::Value result = Run(11, Body(c.name, "md5e", oa_.origin() + "/" + c.name));
  EXPECT_EQ(result["rslt"].asInt(), 2);
  EXPECT_EQ(result["err"].asString(), c.err);
  // No edit can have been made, so unlike after a failed upload nothing is kept.
  EXPECT_FALSE(fs::exists(Folder("md5e")));
}

// run.sh and tool.desktop count as programs by their names, and README has no extension.
// nohandler.sh exits with status 3, which is taken as no application for the type; missing-editor
// is a file SetUp never creates, so it cannot be started.
INSTANTIATE_TEST_SUITE_P(Cases, WebHandOverTest,
                         ::testing::Values(HandOverCase{"append.sh", "run.sh", "无法打开该文件！"},
                                           HandOverCase{"append.sh", "tool.desktop", "无法打开该文件！"},
                                           HandOverCase{"append.sh", "README", "无法打开该文件。"},
                                           HandOverCase{"nohandler.sh", "a.odt", "没有打开该文件相关联的应用程序！"},
                                           HandOverCase{"missing-editor", "a.odt", "无法打开该文件！"}));

TEST_F(WebDocumentsTest, APrintedDocumentIsReportedAfterItsPrintCommandLetGo) {
  ASSERT_NO_FATAL_FAILURE(Start("append.sh"));
  ASSERT_TRUE(oa_.Serve("/p.pdf", "%PDF"));
  int handed_over = 0;
  const auto start = Clock::now();
  const Json::Value result = Run(14, Body("p.pdf", "md5pr", oa_.origin() + "/p.pdf"), &handed_over);
  EXPECT_EQ(handed_over, 1);
  EXPECT_EQ(result["rslt"].asInt(), 1);
  EXPECT_EQ(result["err"].asString(), "文件已打印完成。");
  // 30 checks have 29 gaps between them, so 29 * 100 ms = 2900 ms is the least time; noop.sh
  // itself ends at once.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2900)) << "30 free checks, 100 ms apart";
  EXPECT_FALSE(fs::exists(Folder("md5pr")));
}

// A spreadsheet program that fails as the test says.
class FakeSheetPrinter : public uiadaptor::SpreadsheetPrinter {
 public:
  // The factory hands each printer to the client, so the test keeps this shared script to set
  // failures beforehand and read the calls afterwards. The mutex covers use from the client's
  // threads.
  struct Script {
    std::mutex mutex;
    // connect_not_yet and open_refusals run down: a value of 1 fails the first attempt and lets
    // the second through.
    int connect_not_yet = 0;
    bool connect_fails = false;
    int open_refusals = 0;
    std::vector<std::string> calls;
  };
  explicit FakeSheetPrinter(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  Connection Connect() override {
    std::lock_guard<std::mutex> hold(s_->mutex);
    s_->calls.push_back("connect");
    if (s_->connect_fails) return Connection::kFailed;
    // The comma takes one off the count first, then returns kNotYet.
    if (s_->connect_not_yet > 0) return --s_->connect_not_yet, Connection::kNotYet;
    return Connection::kConnected;
  }
  bool ExecuteOpen(const std::string& path) override {
    std::lock_guard<std::mutex> hold(s_->mutex);
    // Only the part after the last slash is recorded, since the temp folder differs from run to
    // run.
    s_->calls.push_back("open " + path.substr(path.rfind('/') + 1));
    if (s_->open_refusals > 0) return --s_->open_refusals, false;
    return true;
  }
  bool Print() override { return Record("print"); }
  bool Quit() override { return Record("quit"); }
  void Disconnect() override { (void)Record("disconnect"); }

 private:
  bool Record(const char* what) {
    std::lock_guard<std::mutex> hold(s_->mutex);
    s_->calls.push_back(what);
    return true;
  }
  std::shared_ptr<Script> s_;
};

struct SheetCase {
  int not_yet, refusals;
  bool fails;
  int rslt;
  const char* err;
  std::vector<std::string> calls;
  friend void PrintTo(const SheetCase& c, std::ostream* os) {
    *os << "not-yet " << c.not_yet << " refusals " << c.refusals << (c.fails ? " fails" : "");
  }
};
class WebSheetTest : public WebDocumentsTest, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(WebSheetTest, SpreadsheetsArePrintedStepByStepAndRetried) {
  const SheetCase& c = GetParam();
  auto script = std::make_shared<FakeSheetPrinter::Script>();
  script->connect_not_yet = c.not_yet;
  script->open_refusals = c.refusals;
  script->connect_fails = c.fails;
  // Start runs the callback once the harness exists but before page p connects, so no print
  // request can come ahead of the factory.
  ASSERT_NO_FATAL_FAILURE(Start("append.sh", {{"WEB_DOC_SHEET_PRINT_COMMAND", tools_.File("noop.sh")}}, [&] {
    harness_->adaptor().SetSpreadsheetPrinterFactory([script] { return std::make_unique<FakeSheetPrinter>(script); });
  }));
  ASSERT_TRUE(oa_.Serve("/s.XLSX", "sheet"));
  int handed_over = 0;
  const Json::Value result = Run(14, Body("s.XLSX", "md5s", oa_.origin() + "/s.XLSX"), &handed_over);
  // Handed over even when the program cannot be driven; the failure comes only in the result.
  EXPECT_EQ(handed_over, 1);
  EXPECT_EQ(result["rslt"].asInt(), c.rslt);
  EXPECT_EQ(result["err"].asString(), c.err);
  std::lock_guard<std::mutex> hold(script->mutex);
  // With connect_not_yet 1 the list starts connect, connect; with open_refusals 1 the open is
  // repeated on the same connection. After kFailed nothing follows, not even disconnect.
  EXPECT_EQ(script->calls, c.calls);
  EXPECT_FALSE(fs::exists(Folder("md5s")));
}

// Connect not answered once; the file refused once; all good; the program cannot be driven.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSheetTest,
    ::testing::Values(
        SheetCase{1, 0, false, 1, "文件已打印完成。", {"connect", "connect", "open s.XLSX", "print", "quit", "disconnect"}},
        SheetCase{0, 1, false, 1, "文件已打印完成。", {"connect", "open s.XLSX", "open s.XLSX", "print", "quit", "disconnect"}},
        SheetCase{0, 0, false, 1, "文件已打印完成。", {"connect", "open s.XLSX", "print", "quit", "disconnect"}},
        SheetCase{0, 0, true, 2, "文件打印失败。", {"connect"}}));

TEST_F(WebDocumentsTest, ShutDownDuringAStalledDownloadEndsPromptly) {
  ASSERT_NO_FATAL_FAILURE(Start("noop.sh"));
  Json::Value stall;
  stall["op"] = "delay";
  stall["path"] = "/slow.txt";
  stall["ms"] = 60000;
  ASSERT_TRUE(oa_.Command(stall));
  ASSERT_TRUE(oa_.Serve("/slow.txt", "late"));
  ASSERT_TRUE(harness_->Send("p", 11, Body("slow.txt", "md5slow", oa_.origin() + "/slow.txt")));
  // Waits until the server has the request, so the client is shut down in the middle of the
  // transfer and not before it.
  ASSERT_TRUE(orvtest::WaitUntil([&] { return !oa_.Requests().empty(); }, kWait));
  const auto start = Clock::now();
  // Destroying the harness has to break off the transfer; waiting for the server would take up to
  // 60 seconds and miss the 5 second limit.
  harness_.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
