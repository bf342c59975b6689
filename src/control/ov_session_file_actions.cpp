/*
 * Turns a chat window's file actions into calls on the transfer task manager, the desktop and the
 * company page. Page arguments are first split by the parsers in the rules file; dropped and
 * chosen paths end in SendFiles, while downloads and re-downloads meet in ReceiveFile. A task
 * named by its id has to be resolved to its key before it can be read, changed or cancelled.
 * Sessions share three things here: the dialog flag, the tick of the last OA opening and the
 * replaceable opener behind its mutex.
 */
#include "control/ov_session_file_actions.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "common/ov_utils.h"
#include "control/ov_multi_oa_manager.h"
#include "control/ov_session_file_rules.h"
#include "control/ui_thread_call.h"
#include "facade/new_file_task.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "facade/transfer_records.h"
#include "platform/clock.h"
#include "platform/codepage/utf8.h"
#include "platform/image/image_sniff.h"
#include "platform/shell/desktop_files.h"
#include "platform/shell/spawn.h"
#include "platform/threads/thread.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/skin_window.h"

namespace orv::winclient::ui::ctrl {
namespace pui = platform::ui;

namespace {

constexpr const wchar_t kMissingFile[] = L"该文件不存在，或被删除或移动！";
constexpr const wchar_t kOverwrite[] = L"存在重名文件, 您是否需要覆盖该文件？";
// The most a user may send offline (the adaptor's upload limit).
constexpr uint64_t kOfflineLimit = 1073741824ULL;
// Notice links open the OA window at most once in this time (ms).
constexpr uint64_t kOaOpenIntervalMs = 1000;

// Shared by every session window.
std::atomic_flag g_choosing_file = ATOMIC_FLAG_INIT;
std::atomic<uint64_t> g_last_oa_open{0};  // 0: never
std::mutex g_oa_mu;
NoticeOaOpener g_oa_opener;     // guarded by g_oa_mu

std::string Utf8(const std::wstring& text) { return platform::WideToUtf8(text); }

// An empty path counts as missing, without asking the file system.
bool FileExists(const std::wstring& path) { return !path.empty() && COvUtils::IsFileExist(path, true); }

FileTransferTask NewTask(const SessionFileContext& context, int direction, int way, int64_t peer,
                         const std::wstring& file_id, const std::wstring& path, uint64_t size) {
  return MakeNewFileTask(context.session_id, context.session_type, direction, way, peer, file_id, path, size);
}

// Keeps the whole message id as the local id and derives the two numeric marks from it. An id in
// another form leaves both marks 0, which makes UpdateCard do nothing for that item.
void SetMarks(const std::wstring& message_id, MessageDataItem& d) {
  d.local_id = message_id;
  ParseMessageMarks(message_id, &d.msg_id, &d.unsent_seq);
}

// The card of the task's message shows the transfer.
void UpdateCard(const SessionFileContext& context, const MessageDataItem& item, const std::wstring& display_name) {
  if ((item.msg_id == 0 && item.unsent_seq == 0) || !context.modify_card) return;
  // Works on a copy, so the display name reaches the card but not the caller's task data.
  MessageDataItem shown = item;
  shown.content.file_name = display_name;
  CSessionMessage card;
  card.id = context.session_id;
  card.two_person = context.session_type == SESSION_TYPE_TWO_PERSON ? 1 : 0;
  card.kind = SESSION_MESSAGE_FILE_CARD;
  card.marks.msg_id = item.msg_id;
  card.marks.unsent_seq = item.unsent_seq;
  card.marks.local_id = item.local_id;
  if (!COvAPI::GetInstance().BuildFileCardMessage(L"", L"", L"", L"", true, card, shown)) return;
  const auto modify = context.modify_card;
  // The lambda refers to locals of this function, so RunOnUiThread must not return before the call
  // has run. The boxes and dialogs below rely on the same wait.
  RunOnUiThread([&] { modify(card); });
}

struct WorkerJob {
  std::function<void()> work;
};

// Takes over the job allocated in StartFileWorker; the unique_ptr frees it when the work ends.
int RunWorkerJob(void* object, int) {
  std::unique_ptr<WorkerJob> job(static_cast<WorkerJob*>(object));
  job->work();
  return 0;
}

}  // namespace

// ---- boxes and dialogs ----

void FileInfoBox(platform::WindowHandle owner, const std::wstring& text) {
  RunOnUiThread([&] { (void)pui::MessageBox(owner, text, L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOk); });
}

bool FileQuestionBox(platform::WindowHandle owner, const std::wstring& text) {
  // Starts as cancel, so anything but an explicit OK counts as a refusal.
  pui::BoxAnswer answer = pui::BoxAnswer::kCancel;
  RunOnUiThread([&] { answer = pui::MessageBox(owner, text, L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOkCancel); });
  return answer == pui::BoxAnswer::kOk;
}

bool SelectFile(platform::WindowHandle owner, std::wstring& path, bool save) {
  pui::FileDialogRequest request;
  request.owner = owner;
  request.save = save;
  request.filter_name = L"所有文件(*.*)";
  request.patterns = {L"*"};
  request.start_folder = L"";  // the home folder
  // The proposed name can come from a peer or from the page, so its length is capped before it
  // reaches the dialog.
  request.initial_name = path.substr(0, kMaxPageValueLength);
  request.must_exist = !save;
  std::optional<std::wstring> chosen;
  RunOnUiThread([&] { chosen = pui::ShowFileDialog(request); });
  // A cancelled dialog leaves `path` as the caller passed it.
  if (!chosen || chosen->empty()) return false;
  path = *chosen;
  return true;
}

bool StartFileWorker(CDelegateManager* runner, const char* what, std::function<void()> work) {
  if (runner == nullptr) {
    LOG(ERROR) << "session file actions: no worker runner for " << what;
    return false;
  }
  // Ownership has to travel as a raw pointer through the delegate. Once Invoke returns 0 the job
  // belongs to RunWorkerJob and must not be touched here; on any other result it is still ours to
  // delete.
  auto* job = new WorkerJob{std::move(work)};
  if (runner->Invoke(CDelegate{job, &RunWorkerJob}, 0, true) != 0) {
    delete job;  // no thread took it
    LOG(ERROR) << "session file actions: the worker for " << what << " did not start";
    return false;
  }
  return true;
}

// ---- sending ----

void SendFiles(const SessionFileContext& context, const std::vector<std::wstring>& paths, bool offline) {
  // Each path becomes its own task, so one refused or oversized file does not stop the others.
  COvAPI& api = COvAPI::GetInstance();
  const int way = offline ? FILE_WAY_OBJECT_STORE : FILE_WAY_DIRECT;
  for (const std::wstring& path : paths) {
    // The result of GetFileSize is ignored: a file whose size cannot be read still goes on to
    // AddTask instead of being dropped here.
    uint64_t size = 0;
    (void)COvUtils::GetFileSize(path, size);
    // The limit holds for the object store only; direct transfers are not measured against it.
    if (offline && IsAboveOfflineLimit(size, kOfflineLimit)) {
      FileInfoBox(context.owner, OversizeSendText(COvUtils::GetFileName(path), kOfflineLimit));
      continue;
    }
    // A fresh uuid is made per file, so sending the same path twice gives two distinct file ids.
    // OnReuploadFile differs: it keeps the id from the card.
    const FileTransferTask task = NewTask(context, FILE_DIRECTION_SEND, way, api.GetOwnUid(),
                                          COvUtils::CreateUuid(L"", true), path, size);
    if (!api.FileTransferTaskManager().AddTask(task, true))
      LOG(WARNING) << "COvSessionWnd::SendFiles: the task of " << Utf8(path) << " was refused";
  }
}

void SendDroppedFiles(const SessionFileContext& context, const DropFileList& entries) {
  if (context.bring_to_front) RunOnUiThread(context.bring_to_front);
  const DropPlan plan = PlanDroppedFiles(entries);
  // Too many entries refuse the whole drop, whereas folders are only left out and the files beside
  // them are still sent.
  if (plan.too_many) {
    FileInfoBox(context.owner, L"您发送的文件数量超过限制！");
    return;
  }
  if (plan.had_folders) FileInfoBox(context.owner, L"对不起，无法发送文件夹！");
  // Sessions of type 2 send through the object store and so fall under the offline limit; the
  // other types send directly.
  if (!plan.files.empty()) SendFiles(context, plan.files, context.session_type == 2);
}

void OnFilesDragDrop(const SessionFileContext& context, const DropFileList& entries) {
  if (!context.is_member) {
    FileInfoBox(context.owner, L"您已不是该会话的成员，无法发送文件！");
    return;
  }
  (void)StartFileWorker(context.runner, "SendDroppedFiles",
                        [context, entries] { SendDroppedFiles(context, entries); });
}

void SelectAndSendFile(const SessionFileContext& context, bool offline) {
  // test_and_set returns the previous value, so true means another call holds the flag. It stays
  // held through SendFiles as well, including the size boxes shown there.
  if (g_choosing_file.test_and_set()) return;  // a dialog is open already
  std::wstring path;
  const bool chosen = SelectFile(context.owner, path, false);
  if (chosen) SendFiles(context, {path}, offline);
  // Must be reached after a cancelled dialog too; an early return above this line would block
  // choosing files in every window.
  g_choosing_file.clear();
}

void TurnToOffline(const SessionFileContext& context, const std::wstring& task_id) {
  COvAPI& api = COvAPI::GetInstance();
  std::wstring key;
  FileTransferTask task;
  // Two lookups are needed: task id to key, then key to task. If the task is gone by now, the
  // action ends silently.
  if (!api.GetFileTransferKeyByTaskId(task_id, key) || !api.GetFileTransferTask(key, task)) return;
  // Measures the file on disk now instead of using the size stored in the task.
  uint64_t size = 0;
  (void)COvUtils::GetFileSize(task.data.content.local_path, size);
  if (IsAboveOfflineLimit(size, kOfflineLimit)) {
    FileInfoBox(context.owner, OversizeOfflineText(kOfflineLimit));
    return;
  }
  if (!api.TurnFileTransferToOffline(key, FILE_WAY_OBJECT_STORE))
    LOG(WARNING) << "COvSessionWnd::TurnToOffline: the transfer was not turned";
}

// ---- receiving ----

bool IsReceiveTargetTaken(const std::wstring& path) {
  // The second test matters because a transfer can have claimed a path before a file exists there.
  return FileExists(path) || !COvAPI::GetInstance().IsFileTransferTaskAbsent(path);
}

// Settles the target path first, by automatic naming or by dialog, then writes it into the
// existing task and starts that task. No new task is created, in contrast to ReceiveFile.
void AcceptFile(const SessionFileContext& context, const std::wstring& task_id, bool automatic) {
  COvAPI& api = COvAPI::GetInstance();
  std::wstring key;
  FileTransferTask task;
  if (!api.GetFileTransferKeyByTaskId(task_id, key) || !api.GetFileTransferTask(key, task)) return;
  // The offered name is a peer's text: only its safe base name is used.
  const std::wstring offered = SafePeerFileName(COvUtils::GetFileName(task.data.content.local_path));
  std::wstring candidate;
  if (automatic) {
    const std::wstring folder = api.GetPath(COvAPI::PATH_RECEIVED_FILES);
    if (folder.empty() || !COvUtils::CreateFolder(folder)) {
      LOG(WARNING) << "COvSessionWnd::AcceptFile: no folder for received files";
      return;
    }
    // The offer's own planned path is no other transfer's target.
    const auto taken = [&api, &key](const std::wstring& path) {
      if (FileExists(path)) return true;
      // The list is fetched anew for every candidate name. Both the key and the local path of the
      // other tasks are compared, and this offer's own task is skipped; otherwise its planned path
      // could count as taken by itself and force a needless number.
      std::vector<FileTransferTask> tasks;
      (void)api.FileTransferTaskManager().GetAllTasks(tasks);
      for (const FileTransferTask& other : tasks)
        if (other.key != key && (other.key == path || other.data.content.local_path == path)) return true;
      return false;
    };
    candidate = UniqueTargetInFolder(folder, offered, taken);
    // Empty means the finished path did not lie inside the folder; the offer is then left as it
    // was.
    if (candidate.empty()) return;
  } else {
    candidate = offered;
    if (!SelectFile(context.owner, candidate, true)) return;
  }
  // Must come before the existence check, since it can change the path. If the user types
  // "/d/report" for an offered "a.pdf", the file to look for is "/d/report.pdf".
  candidate = WithExtensionOf(candidate, offered);
  // Also covers the automatic case, where a file may have appeared since the name was picked.
  if (FileExists(candidate) && !FileQuestionBox(context.owner, kOverwrite)) return;
  MessageDataItem item = task.data;
  item.state = FILE_STATE_CONNECTED;
  item.content.local_path = candidate;
  // The task starts only after the update was accepted, so it does not run with the old path.
  if (api.UpdateFileTransferTask(key, item, true)) (void)api.StartFileTransferTask(key);
}

// An empty target opens the save dialog with the cleaned file name; a filled one is used without a
// dialog. Either way an existing file is overwritten only after the user agrees.
void ReceiveFile(const SessionFileContext& context, const ReceiveFileRequest& request) {
  std::wstring target = request.target;
  if (target.empty()) {
    target = SafePeerFileName(request.file_name);
    if (!SelectFile(context.owner, target, true)) return;
  }
  target = WithExtensionOf(target, request.file_name);
  if (FileExists(target) && !FileQuestionBox(context.owner, kOverwrite)) return;
  FileTransferTask task = NewTask(context, FILE_DIRECTION_RECEIVE, FILE_WAY_OBJECT_STORE,
                                  COvUtils::ParseInt64(request.sender_id), request.file_id, target, request.size);
  // Keeps the base name of the requested file, which can differ from the name the target finally
  // gets.
  task.data.content.file_name = COvUtils::GetFileName(request.file_name);
  // The marks have to be set before UpdateCard, which skips items without them.
  SetMarks(request.message_id, task.data);
  const bool added = COvAPI::GetInstance().FileTransferTaskManager().AddTask(task, true);
  // The card is refreshed whether or not the task was added; a refusal additionally shows a box.
  UpdateCard(context, task.data, task.data.content.file_name);
  if (!added) FileInfoBox(context.owner, L"文件接收失败！");
}

void OnDownloadFile(const SessionFileContext& context, const std::wstring& argument) {
  DownloadArgument parsed;
  if (!ParseDownloadArgument(argument, &parsed)) return;
  // Sizes are clamped at 0 before the cast to unsigned: "-1" would otherwise become
  // 18446744073709551615.
  ReceiveFileRequest request{parsed.sender_id, parsed.message_id, parsed.file_id, parsed.file_name,
                             static_cast<uint64_t>(std::max<int64_t>(0, COvUtils::ParseInt64(parsed.file_size))),
                             parsed.file_path};
  // "autosave" in the path field is a marker, not a path: it selects the received-files folder and
  // a free name. Other values pass through as the target, and an empty one makes ReceiveFile ask
  // the user.
  if (parsed.file_path == L"autosave") {
    const std::wstring folder = COvAPI::GetInstance().GetPath(COvAPI::PATH_RECEIVED_FILES);
    if (folder.empty() || !COvUtils::CreateFolder(folder)) return;
    request.target = UniqueTargetInFolder(folder, parsed.file_name, IsReceiveTargetTaken);
    if (request.target.empty()) return;
  }
  ReceiveFile(context, request);
}

// Downloads next to the earlier path without a dialog. If "/d/a.txt" is taken, the number goes
// before the extension and the target becomes "/d/a(1).txt".
void OnRedownloadFile(const SessionFileContext& context, const std::wstring& argument) {
  RedownloadArgument parsed;
  if (!ParseRedownloadArgument(argument, &parsed) || parsed.file_path.empty()) return;
  const std::wstring ext = COvUtils::GetFileExtension(parsed.file_path);
  const std::wstring base = parsed.file_path.substr(0, parsed.file_path.size() - ext.size());
  const std::wstring candidate = UniqueNumberedPath(base, ext, IsReceiveTargetTaken);
  // The candidate serves as both file name and target, so the card shows the numbered name too.
  ReceiveFile(context, {parsed.sender_id, parsed.message_id, parsed.file_id, candidate,
                        static_cast<uint64_t>(std::max<int64_t>(0, COvUtils::ParseInt64(parsed.file_size))),
                        candidate});
}

void OnReuploadFile(const SessionFileContext& context, const std::wstring& argument) {
  ReuploadArgument parsed;
  if (!ParseReuploadArgument(argument, &parsed)) return;
  if (!FileExists(parsed.file_path)) {
    FileInfoBox(context.owner, kMissingFile);
    return;
  }
  COvAPI& api = COvAPI::GetInstance();
  // Exactly "p2p" selects a direct transfer; any other text, also an empty one, goes to the object
  // store.
  const int way = parsed.transfer_type == L"p2p" ? FILE_WAY_DIRECT : FILE_WAY_OBJECT_STORE;
  FileTransferTask task =
      NewTask(context, FILE_DIRECTION_SEND, way, api.GetOwnUid(), parsed.file_id, parsed.file_path,
              static_cast<uint64_t>(std::max<int64_t>(0, COvUtils::ParseInt64(parsed.file_size))));
  SetMarks(parsed.message_id, task.data);
  // Unlike in ReceiveFile, the card changes only when the task was accepted.
  if (api.FileTransferTaskManager().AddTask(task, true)) UpdateCard(context, task.data, task.data.content.file_name);
}

// ---- cancelling ----

void CancelTransfer(const std::wstring& text, bool by_task_id) {
  COvAPI& api = COvAPI::GetInstance();
  std::wstring key = text;
  // Without `by_task_id` the text already is the key and no lookup takes place.
  if (by_task_id && !api.GetFileTransferKeyByTaskId(text, key)) return;
  if (!api.CancelFileTransferTask(key)) LOG(INFO) << "COvSessionWnd::CancelTransfer: nothing was cancelled";
}

void OnCancelTransfer(const SessionFileContext& context, const std::wstring& argument) {
  std::wstring key;
  if (!ParseCancelArgument(argument, &key)) return;
  (void)StartFileWorker(context.runner, "CancelTransfer", [key] { CancelTransfer(key, false); });
}

// True means the window may close: nothing was running, or the tasks were told to cancel. Cancel
// results are ignored, so a task that ended while the question was open does not hold up the rest.
bool StopTransfers(const SessionFileContext& context, bool ask) {
  COvAPI& api = COvAPI::GetInstance();
  std::vector<FileTransferTask> tasks;
  (void)api.FileTransferTaskManager().GetSessionTasks(context.session_id, context.session_type, tasks);
  if (tasks.empty()) return true;
  if (ask && !FileQuestionBox(context.owner, L"如果关闭窗口，将会终止文件传送，是否关闭窗口？")) return false;
  for (const FileTransferTask& task : tasks) (void)api.CancelFileTransferTask(task.key);
  return true;
}

// ---- opening ----

void OpenFile(const SessionFileContext& context, const std::wstring& path) {
  // The order of the checks decides which box appears. A path with no extension that is not
  // executable gets the "no opener" box even if the file is missing; the risk question comes only
  // once the file is known to exist.
  const bool runnable = COvUtils::IsExecutableFile(path);
  // An executable without an extension is still asked about below.
  if (COvUtils::GetFileExtension(path).empty() && !runnable) {
    FileInfoBox(context.owner, L"对不起，没有找到相应的打开方式！");
    return;
  }
  if (!FileExists(path)) {
    FileInfoBox(context.owner, kMissingFile);
    return;
  }
  if (runnable && !FileQuestionBox(context.owner, L"这是一个可执行文件，可能存在风险，您是否真的要打开？")) return;
  switch (platform::OpenFileWithDesktop(Utf8(path))) {
    case platform::DesktopOpenResult::kOpened:
      return;
    case platform::DesktopOpenResult::kNoApplication:
      FileInfoBox(context.owner, L"没有打开该文件相关联的应用程序！");
      return;
    case platform::DesktopOpenResult::kFailed:
      FileInfoBox(context.owner, L"无法打开该文件！");
      return;
  }
}

bool IsOpenableAddress(const std::wstring& address) {
  auto starts = [&](const wchar_t* scheme) {
    const size_t n = std::char_traits<wchar_t>::length(scheme);
    if (address.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
      wchar_t c = address[i];
      if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return starts(L"http://") || starts(L"https://") || starts(L"mailto:");
}

bool IsPictureFile(const std::wstring& path) {
  const platform::ImageFormat format = platform::ImageFormatOfFile(Utf8(path));
  // Recognising the format is not enough; the image layer must also be able to decode it.
  return format != platform::kImageUnknown && platform::CanDecodeImageFormat(format);
}

namespace {

void OpenAddress(const std::wstring& address) {
  if (!IsOpenableAddress(address)) {
    // The address is not logged: it may carry a ticket.
    LOG(WARNING) << "COvSessionWnd::OnDisplayClick: ignored an address that is not http, https or mailto ("
                 << address.size() << " characters)";
    return;
  }
  if (address.compare(0, 7, L"mailto:") == 0 || address.compare(0, 7, L"MAILTO:") == 0) {
    if (platform::SpawnDetached({"xdg-open", Utf8(address)}) <= 0)
      LOG(WARNING) << "COvSessionWnd::OnDisplayClick: the mail address could not be handed over";
    return;
  }
  if (!COvUtils::OpenUrl(address)) LOG(WARNING) << "COvSessionWnd::OnDisplayClick: the address did not open";
}

void OpenPicture(const SessionFileContext& context, const std::wstring& path) {
  const std::string resources = pui::GetResourcePath();
  // The check for an empty resource path is needed because an empty prefix matches every path, and
  // then no picture would open.
  if (!resources.empty() && Utf8(path).compare(0, resources.size(), resources) == 0) return;  // emotions, skin
  if (!IsPictureFile(path)) {
    LOG(WARNING) << "COvSessionWnd::OnDisplayClick: " << Utf8(path) << " is no picture; not opened";
    return;
  }
  // OpenFile still applies its own checks for extension, existence and executables.
  OpenFile(context, path);
}

}  // namespace

// Maps the event name to its work; unknown names are ignored. The lambdas copy what they use,
// since the caller's strings may be gone when the worker runs.
void OnDisplayClick(const SessionFileContext& context, const std::wstring& event_name, const std::wstring& argument) {
  if (event_name == L"display_url_link_click") {
    (void)StartFileWorker(context.runner, "OpenUrl", [argument] { OpenAddress(argument); });
  } else if (event_name == L"display_openfolder_click") {
    (void)StartFileWorker(context.runner, "ShowFileInFolder", [argument] {
      if (!platform::ShowFileInFolder(Utf8(argument)))
        LOG(WARNING) << "COvSessionWnd::OnDisplayClick: the folder of " << Utf8(argument) << " did not open";
    });
  } else if (event_name == L"disimage_dbclick") {
    (void)StartFileWorker(context.runner, "OpenImage", [context, argument] { OpenPicture(context, argument); });
  } else if (event_name == L"display_openfile_click") {
    (void)StartFileWorker(context.runner, "OpenFile", [context, argument] { OpenFile(context, argument); });
  }
}

// ---- the notice link ----

void SetNoticeOaOpener(NoticeOaOpener opener) {
  std::lock_guard<std::mutex> lock(g_oa_mu);
  g_oa_opener = std::move(opener);
}

void ResetNoticeOaTick() {
  g_last_oa_open.store(0);
}

namespace {

// True for the one caller that may open an OA window now (all windows share
// the tick).
bool TakeOaOpening() {
  // At least 1, because 0 is reserved for "never opened".
  const uint64_t now = std::max<uint64_t>(platform::TickMillis(), 1);
  uint64_t last = g_last_oa_open.load();
  do {
    // The limit itself still refuses: with the last opening at 5000, a call at 6000 is turned away
    // and one at 6001 may open.
    if (last != 0 && now - last <= kOaOpenIntervalMs) return false;
  } while (!g_last_oa_open.compare_exchange_weak(last, now));
  return true;
}

}  // namespace

void OnOpenNotice(const SessionFileContext& context, const std::wstring& argument) {
  std::wstring cid, content;
  if (!ParseNoticeArgument(argument, &cid, &content)) return;
  // An empty cid stands for the company currently selected.
  const int company_id = cid.empty() ? COvAPI::GetInstance().GetCurrentCompanyId()
                                     : static_cast<int>(COvUtils::ParseInt64(cid));
  (void)StartFileWorker(context.runner, "OpenNotice", [company_id, content] { OpenNotice(company_id, content); });
}

bool OpenNoticeOa(const std::vector<CompanyItem>& companies, int company_id) {
  bool known = false;
  for (const CompanyItem& company : companies) {
    if (company.company_id != company_id) continue;
    known = true;
    // Only the window is held back here; `known` is already true, so OpenNotice still sends the
    // content.
    if (!TakeOaOpening()) continue;
    NoticeOaOpener opener;
    {
      // The opener is copied under the lock and called after its release, so a slow opener, or one
      // that calls SetNoticeOaOpener, does not block on this mutex.
      std::lock_guard<std::mutex> lock(g_oa_mu);
      opener = g_oa_opener;
    }
    if (opener) opener(company.company_id, company.short_name, company.oa_url, 0);
    else (void)COvMultiOAManager::GetInstance().OpenOA(company.company_id, company.short_name, company.oa_url, 0);
  }
  return known;
}

// Opens the window first and sends second. The content goes out only for a company in the user's
// list.
void OpenNotice(int company_id, const std::wstring& content) {
  COvAPI& api = COvAPI::GetInstance();
  if (!OpenNoticeOa(api.GetCompanyList(), company_id)) {
    LOG(INFO) << "COvSessionWnd::OnOpenNotice: company " << company_id << " is not the user's; nothing sent";
    return;
  }
  if (api.SendWebsocketMsg(company_id, content) < 0)
    LOG(WARNING) << "COvSessionWnd::OnOpenNotice: the notice did not reach the company's page";
}

}  // namespace orv::winclient::ui::ctrl
