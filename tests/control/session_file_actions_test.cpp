// A chat window's file actions in process: the test thread is the UI thread
// (headless, scripted boxes and dialogs), the workers hand their boxes over
// to it, and the task manager of the facade takes the tasks with a runner
// that only records them (the transfers themselves are the facade's tests).
// Opening goes to a recording xdg-open and $BROWSER, the folder view to a
// file manager on a private session bus.
#include "control/ov_session_file_actions.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "control/ov_session_file_rules.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "platform/ui/skin_window.h"
#include "small_windows_fixture.h"
#include "tests/support/desktop_doubles.h"

namespace ctrl = orv::winclient::ui::ctrl;
using orv::winclient::ui::view::DropFileList;

namespace orv_test {
namespace {

// Used both for the window's context and for the offered tasks, so the keys built from it match.
constexpr int64_t kSession = 7301;

// Sets up the facade's task manager, a file folder and a program folder for each test, and
// collects what the actions cause: started task keys, changed cards, and boxes through the service
// log. Tests either call an action directly or start it on the runner and then wait with Idle.
struct FileActions : SmallWindows {
  CDelegateManager runner;
  // Guards started and cards, which are filled by callbacks that may run on other threads than the
  // test's.
  std::mutex mu;
  std::vector<std::wstring> started;  // keys the task runner got
  std::vector<CSessionMessage> cards;
  std::string old_path;
  fs::path files, bin;

  void SetUp() override {
    SmallWindows::SetUp();
    files = dir / "file";
    bin = dir / "bin";
    fs::create_directories(files);
    fs::create_directories(bin);
    COvAPI& api = COvAPI::GetInstance();
    // The manager belongs to a process-wide object, so tasks left by an earlier test would spoil
    // the counts.
    api.FileTransferTaskManager().Clear();
    api.SetPath(COvAPI::PATH_RECEIVED_FILES, platform::Utf8ToWide(files.string()));
    api.SetOwnUid(1001);
    // The callback refers to this fixture, which is why TearDown takes it out again before the
    // fixture dies.
    api.FileTransferTaskManager().TaskRunner.Set([this](const FileTransferTask& task) {
      std::lock_guard<std::mutex> lock(mu);
      started.push_back(task.key);
      return true;  // the task stays as it is
    });
    const char* path = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv need not stay valid after setenv.
    old_path = path ? path : "/usr/bin:/bin";
    // The test's program folder comes first, so a program placed there is found before an
    // installed one of the same name.
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    // The once-a-second limit is kept outside the fixture, so a notice opened by an earlier test
    // could otherwise swallow one here.
    ctrl::ResetNoticeOaTick();
  }
  void TearDown() override {
    // Workers go first: they may still use the callbacks, the task manager and this fixture, all
    // of which are taken down after this.
    EXPECT_EQ(runner.Shutdown(pui::testing::ScaledMs(20000)), 0);
    COvAPI::GetInstance().FileTransferTaskManager().TaskRunner.Set(nullptr);
    COvAPI::GetInstance().FileTransferTaskManager().Clear();
    setenv("PATH", old_path.c_str(), 1);
    pui::SetBoxAnswerWait(0);
    SmallWindows::TearDown();
  }

  // Type 1 is a one-to-one window and 2 a group. The context holds a pointer to the runner and a
  // callback into the fixture, so it must not outlive either.
  ctrl::SessionFileContext Context(int type = 1) {
    ctrl::SessionFileContext c;
    c.session_id = kSession;
    c.session_type = type;
    c.owner = Main().GetHWND();
    c.runner = &runner;
    c.modify_card = [this](const CSessionMessage& m) {
      std::lock_guard<std::mutex> lock(mu);
      cards.push_back(m);
    };
    return c;
  }
  static std::vector<FileTransferTask> Tasks() {
    std::vector<FileTransferTask> tasks;
    (void)COvAPI::GetInstance().FileTransferTaskManager().GetAllTasks(tasks);
    return tasks;
  }
  // The texts of the boxes that were opened, in log order. Other entries about boxes are passed
  // over, so one box counts once.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const Json::Value& e : pui::ServiceUses("box"))
      if (e["what"].asString() == "open") texts.push_back(e["text"].asString());
    return texts;
  }
  // Serves hand-overs until the runner's workers have ended.
  bool Idle() {
    // Shutdown(0) asks without blocking, so the UI thread stays free between the questions. If it
    // blocked here, a worker waiting for its box to be answered could never end. The runner takes
    // new workers again afterwards.
    return Until([&] { return runner.Shutdown(0) == 0; }, 30000);
  }
  // Writes the file anew, one byte unless told otherwise, and returns its full path.
  std::wstring File(const std::string& name, const std::string& bytes = "x") {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return platform::Utf8ToWide(p.string());
  }
  static std::wstring W(const fs::path& p) { return platform::Utf8ToWide(p.string()); }
  // An offered file as the facade's offer makes it: a receiving task waiting.
  static std::wstring Offer(const std::wstring& name, const std::wstring& file_id) {
    FileTransferTask task;
    task.data.direction = FILE_DIRECTION_RECEIVE;
    task.data.way = FILE_WAY_DIRECT;
    task.data.state = FILE_STATE_WAITING;
    task.data.content.id = kSession;
    task.data.content.session_type = 1;
    task.data.content.file_id = file_id;
    // At this stage the path holds just the name the sender gave, unaltered, so a name such as
    // "../../evil.txt" reaches the accepting code as it is.
    task.data.content.local_path = name;
    task.data.content.file_name = name;
    task.key = FileTaskKey(kSession, 1, FILE_DIRECTION_RECEIVE, file_id).GetText();
    EXPECT_TRUE(COvAPI::GetInstance().FileTransferTaskManager().AddTask(task, false));
    // The task id is not set here, so it is read back from the manager's own copy.
    FileTransferTask stored;
    EXPECT_TRUE(COvAPI::GetInstance().GetFileTransferTask(task.key, stored));
    return stored.task_id;
  }
  // For an unknown key the check fails and an empty task comes back, so the caller's comparisons
  // go on without a crash.
  static FileTransferTask TaskOf(const std::wstring& key) {
    FileTransferTask task;
    EXPECT_TRUE(COvAPI::GetInstance().GetFileTransferTask(key, task));
    return task;
  }
};

TEST_F(FileActions, DropsFollowTheCountFolderAndMemberRules) {
  DropFileList many;
  // One more than the limit of 20. The whole drop is refused, not cut down to the first 20, hence
  // no task at all.
  for (int i = 0; i < 21; ++i) many.push_back({File("f" + std::to_string(i)), false});
  ctrl::OnFilesDragDrop(Context(), many);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"您发送的文件数量超过限制！"});
  EXPECT_TRUE(Tasks().empty());

  many.pop_back();
  ctrl::OnFilesDragDrop(Context(), many);
  ASSERT_TRUE(Idle());
  ASSERT_EQ(Tasks().size(), 20u);
  for (const FileTransferTask& t : Tasks()) {
    EXPECT_EQ(t.data.way, FILE_WAY_DIRECT);  // one-to-one windows send directly
    EXPECT_EQ(t.data.direction, FILE_DIRECTION_SEND);
    EXPECT_EQ(t.data.msg_status, 5);
    EXPECT_EQ(t.data.content.sender_uid, 1001);
    // The key is made of session, session type, direction and file id; 1 is the sending direction
    // and 2, used further down, the receiving one.
    EXPECT_EQ(t.key, FileTaskKey(kSession, 1, 1, t.data.content.file_id).GetText());
  }
  EXPECT_TRUE(Until([&] {  // each task's thread calls the runner
    std::lock_guard<std::mutex> lock(mu);
    return started.size() == 20;
  }));

  // Tasks and logged boxes are emptied, so the counts that follow belong to the next drop alone.
  COvAPI::GetInstance().FileTransferTaskManager().Clear();
  pui::ClearServiceUses();
  fs::create_directories(dir / "sub");
  // A folder among files costs one box but does not stop the drop: a and b still become tasks.
  ctrl::OnFilesDragDrop(Context(2), {{File("a"), false}, {W(dir / "sub"), true}, {File("b"), false}});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"对不起，无法发送文件夹！"});
  ASSERT_EQ(Tasks().size(), 2u);
  for (const FileTransferTask& t : Tasks()) EXPECT_EQ(t.data.way, FILE_WAY_OBJECT_STORE);  // group: offline

  pui::ClearServiceUses();
  ctrl::SessionFileContext gone = Context(2);
  // For someone no longer in the group the drop ends with the box, and the count stays at the two
  // earlier tasks.
  gone.is_member = false;
  ctrl::OnFilesDragDrop(gone, {{File("c"), false}});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"您已不是该会话的成员，无法发送文件！"});
  EXPECT_EQ(Tasks().size(), 2u);
}

TEST_F(FileActions, OneGibibyteGoesOfflineOneByteMoreDoesNot) {
  const std::wstring exact = File("exact.bin", ""), big = File("big.bin", "");
  // 1024 * 1024 * 1024 = 1073741824, so this file lies exactly on the limit and the next is one
  // byte above it. truncate sets the size without writing the data.
  ASSERT_EQ(::truncate(platform::WideToUtf8(exact).c_str(), 1073741824LL), 0);
  ASSERT_EQ(::truncate(platform::WideToUtf8(big).c_str(), 1073741825LL), 0);
  // The context is captured by value because the worker outlives this statement. The paths are
  // captured by reference, which holds because Idle waits for the worker before they go.
  ASSERT_TRUE(ctrl::StartFileWorker(&runner, "test", [&, c = Context()] { ctrl::SendFiles(c, {exact, big}, true); }));
  ASSERT_TRUE(Idle());
  // The limit is inclusive and judged per file: the box names big.bin, while exact.bin is still
  // sent.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"您发送的文件big.bin超过1024MB限制！ "});
  ASSERT_EQ(Tasks().size(), 1u);
  EXPECT_EQ(Tasks()[0].data.total_size, 1073741824ULL);

  // A direct send of the big one, then turned offline.
  ASSERT_TRUE(ctrl::StartFileWorker(&runner, "test", [&, c = Context()] { ctrl::SendFiles(c, {big}, false); }));
  ASSERT_TRUE(Idle());
  // The same file goes through as a direct send, so the limit belongs to the offline way. It
  // applies again when the task is turned offline below.
  ASSERT_EQ(Tasks().size(), 2u);
  pui::ClearServiceUses();
  const std::wstring id = Tasks()[1].task_id;
  ASSERT_TRUE(ctrl::StartFileWorker(&runner, "test", [&, c = Context()] { ctrl::TurnToOffline(c, id); }));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"不能转发离线文件，文件大小超过1024MB限制！"});
}

TEST_F(FileActions, ASecondSendFileClickWhileTheDialogIsOpenDoesNothing) {
  // Without this wait the first dialog would be answered at once, and the second click might come
  // after it had closed.
  pui::SetBoxAnswerWait(pui::testing::ScaledMs(3000));  // the dialog stays open that long, then cancels
  std::atomic<int> done{0};
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(ctrl::StartFileWorker(&runner, "test", [&, c = Context()] {
      ctrl::SelectAndSendFile(c, false);
      ++done;
    }));
  ASSERT_TRUE(Idle());
  // Both calls returned, so the second was dropped and did not stay waiting for the first.
  EXPECT_EQ(done.load(), 2);
  int dialogs = 0;
  for (const Json::Value& e : pui::ServiceUses("file")) {
    if (e["what"].asString() != "open") continue;
    ++dialogs;
    EXPECT_EQ(e["filter"].asString(), "所有文件(*.*)");
    EXPECT_FALSE(e["save"].asBool());
  }
  EXPECT_EQ(dialogs, 1);
  // Closed again: the next click opens a dialog, whose choice is sent.
  pui::QueueFileAnswer(File("chosen.txt"));
  // Called on the test thread itself; the answer queued above lets the dialog return without
  // anyone to operate it.
  ctrl::SelectAndSendFile(Context(), false);
  ASSERT_EQ(Tasks().size(), 1u);
  EXPECT_EQ(Tasks()[0].data.content.file_name, L"chosen.txt");
}

TEST_F(FileActions, AutomaticAcceptsTakeAFreeSafeNameInTheFileFolder) {
  std::ofstream(files / "a.txt") << "1";
  std::ofstream(files / "a(1).txt") << "2";
  // a(2).txt is a running task's target already.
  FileTransferTask other;
  other.data.content.local_path = W(files / "a(2).txt");
  other.key = L"other";
  ASSERT_TRUE(COvAPI::GetInstance().FileTransferTaskManager().AddTask(other, false));
  // The first name is taken three times over: a.txt and a(1).txt exist, a(2).txt is claimed by a
  // task, so a(3).txt is used. Of a name with folders the last part stays, and "..", which leaves
  // no name, becomes "file".
  const struct {
    std::wstring offered, stored;
  } cases[] = {{L"a.txt", L"a(3).txt"}, {L"../../evil.txt", L"evil.txt"}, {L"/etc/passwd", L"passwd"},
               {L"..", L"file"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::wstring file_id = L"F" + std::to_wstring(++n);
    // True stands for the automatic accept, which picks the path itself and shows no dialog.
    ctrl::AcceptFile(Context(), Offer(c.offered, file_id), true);
    const FileTransferTask t = TaskOf(FileTaskKey(kSession, 1, 2, file_id).GetText());
    EXPECT_EQ(t.data.content.local_path, W(files) + L"/" + c.stored) << platform::WideToUtf8(c.offered);
    EXPECT_EQ(t.data.state, FILE_STATE_CONNECTED);
  }
  EXPECT_TRUE(Until([&] {
    std::lock_guard<std::mutex> lock(mu);
    // Four and not five: the task named "other" was added without being started.
    return started.size() == 4;
  }));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(FileActions, SaveAsAddsTheExtensionAndAsksBeforeOverwriting) {
  const std::wstring id = Offer(L"report.doc", L"R1");
  // The chosen path has no extension, so ".doc" is taken from the offered name and "report" is
  // stored as "report.doc".
  pui::QueueFileAnswer(W(dir / "report"));
  ctrl::AcceptFile(Context(), id, false);
  EXPECT_EQ(TaskOf(FileTaskKey(kSession, 1, 2, L"R1").GetText()).data.content.local_path, W(dir / "report.doc"));
  const auto dialogs = pui::ServiceUses("file");
  ASSERT_FALSE(dialogs.empty());
  EXPECT_TRUE(dialogs.front()["save"].asBool());
  EXPECT_EQ(dialogs.front()["name"].asString(), "report.doc");

  const std::wstring id2 = Offer(L"report.doc", L"R2");
  // The recording runner writes no file, so the first accept left nothing on the disk. This
  // creates the file that triggers the overwrite question.
  File("report.doc");
  pui::QueueFileAnswer(W(dir / "report.doc"));
  // The answer is tied to this exact text; a box with another text would show in UnexpectedBoxes.
  pui::QueueBoxAnswer(pui::BoxAnswer::kCancel, L"存在重名文件, 您是否需要覆盖该文件？");
  ctrl::AcceptFile(Context(), id2, false);
  // Refusing to overwrite leaves the offer waiting, so it can still be accepted later, as the next
  // call tries.
  EXPECT_EQ(TaskOf(FileTaskKey(kSession, 1, 2, L"R2").GetText()).data.state, FILE_STATE_WAITING);
  EXPECT_EQ(pui::UnexpectedBoxes(), 0);
  // A cancelled dialog does nothing.
  pui::QueueFileAnswer(std::nullopt);
  ctrl::AcceptFile(Context(), id2, false);
  EXPECT_EQ(TaskOf(FileTaskKey(kSession, 1, 2, L"R2").GetText()).data.state, FILE_STATE_WAITING);
}

TEST_F(FileActions, CardDownloadsAndResends) {
  // The message id comes first, then fields as ?name:value. "msg-3-7" yields message 3 and unsent
  // sequence 7, "autosave" selects the file folder, and "../x.zip" is reduced to x.zip.
  const std::wstring card = L"msg-3-7?uid:1002?fileid:F1?filename:../x.zip?filesize:12?filepath:autosave";
  ctrl::OnDownloadFile(Context(), card);
  const FileTransferTask t = TaskOf(FileTaskKey(kSession, 1, 2, L"F1").GetText());
  EXPECT_EQ(t.data.content.local_path, W(files / "x.zip"));
  EXPECT_EQ(t.data.content.sender_uid, 1002);
  EXPECT_EQ(t.data.way, FILE_WAY_OBJECT_STORE);
  EXPECT_EQ(t.data.msg_id, 3);
  EXPECT_EQ(t.data.unsent_seq, 7);
  EXPECT_EQ(t.data.total_size, 12u);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].marks.local_id, L"msg-3-7");
  EXPECT_EQ(cards[0].kind, SESSION_MESSAGE_FILE_CARD);
  // The same card again while the first runs.
  ctrl::OnDownloadFile(Context(), card);
  // Same session, direction and file id give the same key, so the repeat meets the running task
  // and is refused with a box.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"文件接收失败！"});

  // A re-download to a path that exists goes beside it.
  pui::ClearServiceUses();
  File("y.zip");
  // Here the card names a full path, so its folder is kept and just the name changes, from y.zip
  // to y(1).zip.
  ctrl::OnRedownloadFile(Context(), L"m?uid:5?fileid:F2?filepath:" + W(dir / "y.zip") + L"?filesize:9");
  EXPECT_EQ(TaskOf(FileTaskKey(kSession, 1, 2, L"F2").GetText()).data.content.local_path, W(dir / "y(1).zip"));

  // Re-sends: a missing file; a direct one.
  ctrl::OnReuploadFile(Context(), L"msg-1-2?fileid:U1?filepath:" + W(dir / "gone") + L"?filesize:3?transfertype:");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"该文件不存在，或被删除或移动！"});
  ctrl::OnReuploadFile(Context(), L"msg-1-2?fileid:U2?filepath:" + File("here.txt") + L"?filesize:1?transfertype:p2p");
  const FileTransferTask up = TaskOf(FileTaskKey(kSession, 1, 1, L"U2").GetText());
  EXPECT_EQ(up.data.way, FILE_WAY_DIRECT);
  EXPECT_EQ(up.data.msg_id, 1);
  // Three matches the transfers started in this test: F1, F2 and U2.
  EXPECT_EQ(cards.size(), 3u);

  // Malformed arguments do nothing at all.
  const size_t before = Tasks().size();
  pui::ClearServiceUses();
  // Four ways to be malformed: an empty message id, uid and fileid swapped, filepath left out, and
  // filesize placed before filepath. The fields are therefore bound to their order and not just to
  // their names.
  ctrl::OnDownloadFile(Context(), L"?uid:1?fileid:F9?filename:a?filesize:1?filepath:autosave");
  ctrl::OnDownloadFile(Context(), L"m?fileid:F9?uid:1?filename:a?filesize:1?filepath:autosave");
  ctrl::OnRedownloadFile(Context(), L"m?uid:5?fileid:F9?filesize:9");
  ctrl::OnReuploadFile(Context(), L"m?fileid:F9?filesize:1?filepath:/x?transfertype:p2p");
  EXPECT_EQ(Tasks().size(), before);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(FileActions, ClosingAsksOnlyWithTransfersAndKeepsThemOnCancel) {
  // Without a task there is nothing to lose, so closing is allowed and no question appears.
  EXPECT_TRUE(ctrl::StopTransfers(Context(), true));
  EXPECT_TRUE(BoxTexts().empty());
  (void)Offer(L"a.txt", L"S1");
  pui::QueueBoxAnswer(pui::BoxAnswer::kCancel, L"如果关闭窗口，将会终止文件传送，是否关闭窗口？");
  // False tells the caller to keep the window open. An offer still waiting is enough to raise the
  // question.
  EXPECT_FALSE(ctrl::StopTransfers(Context(), true));
  EXPECT_EQ(pui::UnexpectedBoxes(), 0);
  EXPECT_EQ(Tasks().size(), 1u);
}

// Adds a recording xdg-open and a private set of desktop entries, so which file types have a
// program depends on the test and not on the machine.
struct OpeningFiles : FileActions {
  std::unique_ptr<orvtest::RecordingProgram> opener;
  void SetUp() override {
    FileActions::SetUp();
    // Made after the base SetUp, which creates the program folder and puts it on PATH.
    opener = std::make_unique<orvtest::RecordingProgram>(bin.string(), "xdg-open");
    const fs::path data = dir / "data";
    fs::create_directories(data / "applications");
    // Registers a handler for plain text and PNG images and for nothing else, so a file of another
    // type has no program.
    std::ofstream(data / "applications" / "rec.desktop")
        << "[Desktop Entry]\nType=Application\nName=rec\nExec=rec %f\nMimeType=text/plain;image/png;\n";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_DATA_DIRS", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "", 1);
  }
  void TearDown() override {
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"})
      unsetenv(name);
    FileActions::TearDown();
  }
};

TEST_F(OpeningFiles, OpenFileAsksForProgramsAndNamesEachFailure) {
  // tool.sh raises the question without an execute bit, and tool, though plain text, raises it
  // because of that bit. README has no extension and blob.bin an extension without a program,
  // which lead to two different boxes.
  const std::wstring script = File("tool.sh", "#!/bin/sh\n"), tool = File("tool", "plain text\n"),
                     readme = File("README", "r"), blob = File("blob.bin", std::string("\0\1\2\xff", 4)),
                     text = File("a b, c.txt", "hello\n");
  ::chmod(platform::WideToUtf8(tool).c_str(), 0700);
  const std::string question = "这是一个可执行文件，可能存在风险，您是否真的要打开？";
  const struct {
    std::wstring path;
    std::vector<std::string> boxes;
  } cases[] = {{script, {question}},
               {tool, {question}},  // answered OK: it opens
               {W(dir / "missing.txt"), {"该文件不存在，或被删除或移动！"}},
               {readme, {"对不起，没有找到相应的打开方式！"}},
               {blob, {"没有打开该文件相关联的应用程序！"}},
               {text, {}}};
  for (const auto& c : cases) {
    // Emptied for each case, so the boxes compared below are those of this file alone.
    pui::ClearServiceUses();
    // The script is cancelled and the tool confirmed. Together with the text file, which needs no
    // question, that makes the two opener calls awaited below.
    if (c.path == script) pui::QueueBoxAnswer(pui::BoxAnswer::kCancel, platform::Utf8ToWide(question));
    if (c.path == tool) pui::QueueBoxAnswer(pui::BoxAnswer::kOk, platform::Utf8ToWide(question));
    ctrl::OnDisplayClick(Context(), L"display_openfile_click", c.path);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(BoxTexts(), c.boxes) << platform::WideToUtf8(c.path);
  }
  ASSERT_TRUE(opener->WaitForCalls(2, pui::testing::ScaledMs(20000)));
  std::vector<std::string> calls = opener->Calls();
  std::sort(calls.begin(), calls.end());  // each opener runs detached: any order
  EXPECT_EQ(calls, (std::vector<std::string>{platform::WideToUtf8(text), platform::WideToUtf8(tool)}));
}

TEST_F(OpeningFiles, ImagesOpenOnlyWhenTheyArePictures) {
  // The length is given because the bytes contain zeros, at which a plain C string would end: 8 of
  // signature, 4 of chunk length and 4 of chunk name make 16.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Named .png but holding a script: the content decides, so it is dropped without a box.
  const std::wstring picture = File("p.png", png), fake = File("x.png", "#!/bin/sh\necho\n"),
                     runnable = File("r.png", png);
  ::chmod(platform::WideToUtf8(runnable).c_str(), 0755);
  // A real picture, but one from the program's own resources; a double click on it is ignored
  // silently.
  const std::string skin_image = pui::GetResourcePath() + "logo.png";
  ctrl::OnDisplayClick(Context(), L"disimage_dbclick", platform::Utf8ToWide(skin_image));
  ctrl::OnDisplayClick(Context(), L"disimage_dbclick", fake);
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(BoxTexts().empty());
  pui::QueueBoxAnswer(pui::BoxAnswer::kCancel, L"这是一个可执行文件，可能存在风险，您是否真的要打开？");
  // Content and name are right here, yet the execute bit still brings the question, and the cancel
  // keeps the file closed.
  ctrl::OnDisplayClick(Context(), L"disimage_dbclick", runnable);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(pui::UnexpectedBoxes(), 0);
  EXPECT_EQ(BoxTexts().size(), 1u);
  ctrl::OnDisplayClick(Context(), L"disimage_dbclick", picture);
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(opener->WaitForCalls(1, pui::testing::ScaledMs(20000)));
  // Of the four double clicks just the last reached the opener, so this one comparison also proves
  // that the other three opened nothing.
  EXPECT_EQ(opener->Calls(), std::vector<std::string>{platform::WideToUtf8(picture)});
}

TEST_F(OpeningFiles, AddressesOpenOnlyForWebAndMail) {
  // The web address goes to the browser and the mail address to xdg-open. The other four, among
  // them "-x", which a program could read as an option, are dropped without being passed on.
  for (const wchar_t* address : {L"https://a.example/x", L"mailto:a@b", L"file:///etc", L"javascript:alert(1)",
                                 L"ftp://a.example/", L"-x"})
    ctrl::OnDisplayClick(Context(), L"display_url_link_click", address);
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Until([&] { return Opened() == "https://a.example/x\n"; }, 20000)) << Opened();
  ASSERT_TRUE(opener->WaitForCalls(1, pui::testing::ScaledMs(20000)));
  EXPECT_EQ(opener->Calls(), std::vector<std::string>{"mailto:a@b"});
}

TEST_F(OpeningFiles, TheFolderViewGetsTheExactPath) {
  orvtest::PrivateSessionBus bus(dir.string());
  ASSERT_TRUE(bus.ok());
  // Makes the action talk to the private bus, where the recording file manager answers, and not to
  // the bus of the user's session.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  orvtest::FileManagerService manager(bus.address());
  ASSERT_TRUE(manager.ok());
  // A comma and a blank in the name would show if the path were split or left escaped on its way.
  const std::wstring file = File("a, b c.txt");
  ctrl::OnDisplayClick(Context(), L"display_openfolder_click", file);
  ASSERT_TRUE(Idle());
  // Removed after Idle, since the worker has to find the address while it runs.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(manager.WaitForItems(1, pui::testing::ScaledMs(20000)));
  EXPECT_EQ(manager.Items(), std::vector<std::string>{platform::WideToUtf8(file)});
  // The file manager answered, so xdg-open was not used as well.
  EXPECT_TRUE(opener->Calls().empty());
}

TEST_F(FileActions, NoticeLinksOpenTheOaWindowOnceASecond) {
  std::vector<int> opened_oa;
  // The opener captures opened_oa by reference, so it is taken out again at the end of the test.
  ctrl::SetNoticeOaOpener([&](int cid, const std::wstring& name, const std::wstring& url, int with_password) {
    EXPECT_EQ(name, L"甲公司");
    EXPECT_EQ(url, L"http://oa.example/");
    EXPECT_EQ(with_password, 0);
    opened_oa.push_back(cid);
  });
  const std::vector<CompanyItem> companies = {{123, L"甲公司", L"http://oa.example/"}, {5, L"乙", L"http://b/"}};
  // The result tells whether the company was found, not whether a window opened: the second call
  // also returns true, yet 123 is recorded once. An unknown id such as 999 gives false.
  EXPECT_TRUE(ctrl::OpenNoticeOa(companies, 123));
  EXPECT_TRUE(ctrl::OpenNoticeOa(companies, 123));  // within the second: no second window
  EXPECT_FALSE(ctrl::OpenNoticeOa(companies, 999));
  EXPECT_EQ(opened_oa, std::vector<int>{123});
  // Forgets the time of the last opening, so the next call opens again without the test having to
  // wait a second.
  ctrl::ResetNoticeOaTick();
  EXPECT_TRUE(ctrl::OpenNoticeOa(companies, 123));
  EXPECT_EQ(opened_oa.size(), 2u);
  ctrl::SetNoticeOaOpener(nullptr);
}

}  // namespace
}  // namespace orv_test
