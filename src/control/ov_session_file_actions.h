// What a chat window does with files and with the page's action links:
// sending dropped or chosen files, accepting offered files, downloading,
// re-downloading and re-sending cards, cancelling and stopping transfers,
// opening files, folders, pictures and addresses, and the notice link that
// opens the company's OA page. COvSessionWnd's handlers call these with a
// snapshot of their window (SessionFileContext).
//
// Threads: functions marked "worker" block (boxes, dialogs, the desktop's
// opener, the web bridge) and must not run on the UI thread; the Start*
// forms copy their data into a worker of the context's runner. Boxes and file
// dialogs always show on the UI thread, owned by the session window: a
// worker hands them over and waits. Functions marked "UI thread" show their
// boxes directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/delegate_manager.h"
#include "facade/session_message.h"
#include "facade/session_records.h"
#include "platform/uithread/window.h"
#include "view/im_display_ui.h"

namespace orv::winclient::ui::ctrl {

using view::DropFileEntry;
using view::DropFileList;

// The window a file action belongs to, copied when the action starts.
struct SessionFileContext {
  int64_t session_id = 0;
  int session_type = 1;
  platform::WindowHandle owner = 0;  // boxes and dialogs; 0: none
  bool is_member = true;
  CDelegateManager* runner = nullptr;  // the workers start here
  // The window's ModifyCardInfo (UI thread); may be empty.
  std::function<void(const CSessionMessage&)> modify_card;
  // Brings the window to the front (UI thread); may be empty.
  std::function<void()> bring_to_front;
};

// ---- boxes and dialogs (any thread: handed to the UI thread) ----
void FileInfoBox(platform::WindowHandle owner, const std::wstring& text);
// True for OK.
bool FileQuestionBox(platform::WindowHandle owner, const std::wstring& text);
// The file dialog ("所有文件(*.*)", the home folder, `path` as initial name);
// true with the chosen path in `path`.
bool SelectFile(platform::WindowHandle owner, std::wstring& path, bool save);

// Runs `work` on a tracked worker of `runner`; false (and logged) when no
// thread could start.
bool StartFileWorker(CDelegateManager* runner, const char* what, std::function<void()> work);

// ---- sending (worker) ----
void SendFiles(const SessionFileContext& context, const std::vector<std::wstring>& paths, bool offline);
void SendDroppedFiles(const SessionFileContext& context, const DropFileList& entries);
// A second call while a dialog of any window is open does nothing.
void SelectAndSendFile(const SessionFileContext& context, bool offline);
void TurnToOffline(const SessionFileContext& context, const std::wstring& task_id);
// UI thread: refuses with a box when not a member, else SendDroppedFiles on a worker.
void OnFilesDragDrop(const SessionFileContext& context, const DropFileList& entries);

// ---- receiving (UI thread) ----
// True when a file is at `path` or a transfer task of any window uses it: the
// automatic names skip such targets.
bool IsReceiveTargetTaken(const std::wstring& path);
void AcceptFile(const SessionFileContext& context, const std::wstring& task_id, bool automatic);

struct ReceiveFileRequest {
  std::wstring sender_id;
  std::wstring message_id;
  std::wstring file_id;
  std::wstring file_name;
  uint64_t size = 0;
  std::wstring target;  // empty: the user chooses
};
void ReceiveFile(const SessionFileContext& context, const ReceiveFileRequest& request);
// The page's card links; a malformed argument does nothing.
void OnDownloadFile(const SessionFileContext& context, const std::wstring& argument);
void OnRedownloadFile(const SessionFileContext& context, const std::wstring& argument);
void OnReuploadFile(const SessionFileContext& context, const std::wstring& argument);

// ---- cancelling ----
// Worker: `text` is a task key, or a task id when `by_task_id`.
void CancelTransfer(const std::wstring& text, bool by_task_id);
// UI thread: "?taskid:" of the page's argument, cancelled on a worker.
void OnCancelTransfer(const SessionFileContext& context, const std::wstring& argument);
// Any thread: cancels the session's tasks, after asking when `ask`; false
// when the user declined.
bool StopTransfers(const SessionFileContext& context, bool ask);

// ---- opening (worker) ----
void OpenFile(const SessionFileContext& context, const std::wstring& path);
// UI thread: "display_openfile_click", "display_openfolder_click",
// "disimage_dbclick" and "display_url_link_click"; the work runs on a worker.
void OnDisplayClick(const SessionFileContext& context, const std::wstring& event_name, const std::wstring& argument);
// True for the addresses a page link may open: http, https and mailto.
bool IsOpenableAddress(const std::wstring& address);
// A file the image layer recognises as a picture from its first bytes.
bool IsPictureFile(const std::wstring& path);

// ---- the notice link ----
// Opens the company's OA window: company id, short name, OA address, password flag.
using NoticeOaOpener = std::function<void(int company_id, const std::wstring& short_name, const std::wstring& oa_url,
                                          int with_password)>;
// The opener the notice link uses; empty (the default): COvMultiOAManager::OpenOA.
void SetNoticeOaOpener(NoticeOaOpener opener);
// UI thread: parses the argument, then opens and sends on a worker.
void OnOpenNotice(const SessionFileContext& context, const std::wstring& argument);
// Worker: the OA window at most once a second (all windows), then the
// content to the company's page. Nothing when the company is not the user's.
void OpenNotice(int company_id, const std::wstring& content);
// The OA half of OpenNotice over `companies`: true when the company is among
// them (its OA window opened unless one opened less than a second ago).
bool OpenNoticeOa(const std::vector<CompanyItem>& companies, int company_id);
// Forgets the last OA opening (tests).
void ResetNoticeOaTick();

}  // namespace orv::winclient::ui::ctrl
