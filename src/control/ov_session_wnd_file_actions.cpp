// The session window's file-transfer and page-link actions. Until they are
// built, each answers "not handled" (0) and changes nothing; only the member
// check of a drop is here already, as every kind of window needs it.
#include <glog/logging.h>

#include "control/ov_session_wnd.h"

namespace orv::winclient::ui::ctrl {

int COvSessionWnd::OnReuploadFile(COvUIEvent&) { return 0; }
int COvSessionWnd::OnRedownloadFile(COvUIEvent&) { return 0; }
int COvSessionWnd::OnDownloadFile(COvUIEvent&) { return 0; }
int COvSessionWnd::OnCancelTransfer(COvUIEvent&) { return 0; }
int COvSessionWnd::OnDisplayClick(COvUIEvent&) { return 0; }
int COvSessionWnd::OnOpenNotice(COvUIEvent&) { return 0; }

int COvSessionWnd::OnFilesDragDrop(COvUIEvent&) {
  if (!IsMember()) InfoBox(L"您已不是该会话的成员，无法发送文件！");
  return 0;
}

int COvSessionWnd::OnFileOption(const std::wstring&, COvUIEvent&) { return 0; }
void COvSessionWnd::OnSendFile(int) {}
bool COvSessionWnd::StopTransfers(bool) { return true; }

void COvSessionWnd::ShowInviteWnd() { LOG(INFO) << "COvSessionWnd: the member picker is not available yet"; }

}  // namespace orv::winclient::ui::ctrl
