// The session window's file-transfer and page-link actions: each handler
// takes a snapshot of its window and calls the file actions
// (ov_session_file_actions.h), which start their own workers where the work
// blocks.
#include <glog/logging.h>

#include <memory>

#include "control/ov_session_file_actions.h"
#include "control/ov_session_wnd.h"

namespace orv::winclient::ui::ctrl {
namespace {

// Reads the event's data as a wide string and copies it; an event without data gives empty text.
// The cast checks nothing, so only events whose data is a std::wstring may come here.
std::wstring TextOf(const COvUIEvent& event) {
  const auto* text = static_cast<const std::wstring*>(event.data);
  return text ? *text : std::wstring();
}

}  // namespace

// Copies the window's state as it is at this call: a worker holding the context does not see a
// later change of membership or session id.
SessionFileContext COvSessionWnd::FileContext() {
  SessionFileContext context;
  context.session_id = GetSessionID();
  context.session_type = GetSessionType();
  context.owner = GetHWND();
  context.is_member = IsMember();
  context.runner = &GetWorkerRunner();
  // Workers may outlive the window: they reach it only while a shared owner holds it.
  std::weak_ptr<COvSessionWnd> weak = weak_from_this();
  context.modify_card = [weak](const CSessionMessage& message) {
    if (auto window = weak.lock()) window->ModifyCardInfo(message);
  };
  context.bring_to_front = [weak] {
    if (auto window = weak.lock()) window->ShowView(true);
  };
  return context;
}

// The "ctrl::" is needed here and in the handlers below: inside the class the bare name finds the
// member, which hides the free function of the same name.
int COvSessionWnd::OnReuploadFile(COvUIEvent& event) {
  ctrl::OnReuploadFile(FileContext(), TextOf(event));
  return 0;
}

int COvSessionWnd::OnRedownloadFile(COvUIEvent& event) {
  ctrl::OnRedownloadFile(FileContext(), TextOf(event));
  return 0;
}

int COvSessionWnd::OnDownloadFile(COvUIEvent& event) {
  ctrl::OnDownloadFile(FileContext(), TextOf(event));
  return 0;
}

int COvSessionWnd::OnCancelTransfer(COvUIEvent& event) {
  ctrl::OnCancelTransfer(FileContext(), TextOf(event));
  return 0;
}

int COvSessionWnd::OnDisplayClick(COvUIEvent& event) {
  ctrl::OnDisplayClick(FileContext(), event.name, TextOf(event));
  return 0;
}

int COvSessionWnd::OnOpenNotice(COvUIEvent& event) {
  ctrl::OnOpenNotice(FileContext(), TextOf(event));
  return 0;
}

int COvSessionWnd::OnFilesDragDrop(COvUIEvent& event) {
  // The data of a drop is a file list, so TextOf must not be used on it.
  const auto* entries = static_cast<const view::DropFileList*>(event.data);
  if (!IsMember()) {
    InfoBox(L"您已不是该会话的成员，无法发送文件！");
    return 0;
  }
  // A member's drop without files ends quietly.
  if (entries && !entries->empty()) ctrl::OnFilesDragDrop(FileContext(), *entries);
  return 0;
}

int COvSessionWnd::OnFileOption(const std::wstring& command, COvUIEvent& event) {
  const std::wstring task_id = TextOf(event);
  // Without a task id there is no transfer to act on.
  if (task_id.empty()) return 0;
  if (command == L"recvfile" || command == L"recvfileex") {
    AcceptFile(FileContext(), task_id, command == L"recvfile");
  } else if (command == L"sendoffline") {
    // Built before the worker starts and captured by value, so the worker needs neither the event
    // nor this window.
    SessionFileContext context = FileContext();
    (void)StartFileWorker(context.runner, "TurnToOffline", [context, task_id] { TurnToOffline(context, task_id); });
  } else if (command == L"cancle") {
    (void)StartFileWorker(&GetWorkerRunner(), "CancelTransfer", [task_id] { CancelTransfer(task_id, true); });
  } else {
    // Logs only the length of the unknown command, not its text.
    LOG(INFO) << "COvSessionWnd: no file option " << command.size() << " characters long is known";
  }
  return 0;
}

void COvSessionWnd::OnSendFile(int offline) {
  // The window's state is read here, on the calling thread; the worker gets a copy.
  SessionFileContext context = FileContext();
  (void)StartFileWorker(context.runner, "SelectAndSendFile",
                        [context, offline] { SelectAndSendFile(context, offline != 0); });
}

bool COvSessionWnd::StopTransfers(bool ask) { return ctrl::StopTransfers(FileContext(), ask); }

}  // namespace orv::winclient::ui::ctrl
