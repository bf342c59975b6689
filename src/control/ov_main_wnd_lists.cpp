// COvMainWnd: the recent sessions and the organisation mirrored into the
// panel, the session list's commands, the organisation's double click and
// the local search.
#include <glog/logging.h>

#include <memory>

#include "control/main_wnd_search.h"
#include "control/ov_main_wnd.h"
#include "control/ov_org_tree_manager.h"
#include "control/ov_ui_main.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade/session_keys.h"
#include "platform/ui/message_box.h"
#include "view/main_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {

struct RemoveJob {
  COvMainWnd* panel;
  std::unique_ptr<SessionIdentity> identity;
};

}  // namespace

void COvMainWnd::OnRecentSessionsChanged(const std::vector<CRecentSessionItem>& items, int clear) {
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->UpdateSessions(items, clear != 0);
  });
}

void COvMainWnd::OnOrganizationNodesChanged(const std::vector<OrgNodeItem>& nodes, bool clear) {
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->UpdateOrganization(nodes, clear);
  });
}

void COvMainWnd::OrganizationListener(void* self, const std::vector<OrgNodeItem>& nodes, bool clear) {
  static_cast<COvMainWnd*>(self)->OnOrganizationNodesChanged(nodes, clear);
}

// ---- the session list's commands

int COvMainWnd::OnDeleteSessionItem(const SessionIdentity* identity) {
  if (!identity) return -1;
  const pui::BoxAnswer answer =
      pui::MessageBox(GetHWND(), L"删除该会话项也将会清除该会话所有的聊天记录，您是否要删除该会话项？", L"提示",
                      pui::BoxIcon::kInformation, pui::BoxButtons::kOkCancel);
  if (answer != pui::BoxAnswer::kOk) return 0;
  auto job = std::make_unique<RemoveJob>(RemoveJob{this, std::make_unique<SessionIdentity>(identity->GetText())});
  if (StartWorker(&COvMainWnd::RemoveThunk, job.get())) (void)job.release();
  return 0;
}

int COvMainWnd::RemoveThunk(void* record, int) {
  std::unique_ptr<RemoveJob> job(static_cast<RemoveJob*>(record));
  return job->panel->RemoveSessionItem(std::move(job->identity));
}

int COvMainWnd::RemoveSessionItem(std::unique_ptr<SessionIdentity> identity) {
  if (!identity) return -1;
  COvAPI& api = COvAPI::GetInstance();
  std::vector<FileTransferTask> tasks;
  (void)api.FileTransferTaskManager().GetSessionTasks(identity->GetId(), identity->GetType(), tasks);
  for (const FileTransferTask& task : tasks) (void)api.CancelFileTransferTask(task.key);
  if (!api.RemoveSessionHistoryMessage(identity->GetId(), identity->GetType())) {
    InfoBox(L"会话列表项移除失败！");
    return -1;
  }
  COvUIMain::GetInstance().CloseSession(identity->GetId(), identity->GetType());
  return 0;
}

int COvMainWnd::ChangeStick(const SessionIdentity* identity, int stick) {
  if (!identity) return -1;
  if (!COvAPI::GetInstance().ChangeSessionProperty(identity->GetId(), identity->GetType(), stick))
    InfoBox(stick ? L"设置会话置顶失败！" : L"取消会话置顶失败！");
  return 0;
}

int COvMainWnd::OnStickTop(const SessionIdentity* identity) { return ChangeStick(identity, 1); }
int COvMainWnd::OnUnstickTop(const SessionIdentity* identity) { return ChangeStick(identity, 0); }

// ---- the organisation

int COvMainWnd::OnOpenOrgItem(std::unique_ptr<std::wstring> path) {
  if (!path) return -1;
  COvAPI& api = COvAPI::GetInstance();
  COvOrgTreeManager& tree = COvOrgTreeManager::GetInstance();
  int64_t company = api.GetCurrentCompanyId();
  if (!path->empty()) {
    const size_t slash = path->find(L'\\', 1);
    if (slash != std::wstring::npos && slash > 1) {
      OrgNodeItem top;
      if (tree.GetItemByPath(path->substr(0, slash), top) && top.type == ORG_NODE_COMPANY)
        company = std::wcstoll(top.id.c_str(), nullptr, 10);
    }
  }
  OrgNodeItem node;
  if (!tree.GetItemByPath(*path, node) || node.type != ORG_NODE_PERSON) return 0;
  const int64_t person = std::wcstoll(node.id.c_str(), nullptr, 10);
  LOG(INFO) << "COvMainWnd::OnOpenOrgItem person " << person << " company " << company;
  return COvUIMain::GetInstance().CreateSession(person, 1, company);
}

// ---- the search

int COvMainWnd::OnSearchContent(std::unique_ptr<std::wstring> text) {
  if (!text) {
    LOG(ERROR) << "COvMainWnd OnSearchContent Failed! code: -1";
    return -1;
  }
  COvAPI& api = COvAPI::GetInstance();
  const std::vector<CRecentSessionItem> rows =
      SearchLocal(*text, api.ContactCache().SnapshotUsers(), CRecentSessionList::GetInstance().GetSnapshot(),
                  [&api](UserInfoItem& user) { (void)api.CheckHeadIconFiles(user.head_icon); });
  SetSearchResult(rows);
  return 0;
}

}  // namespace orv::winclient::ui::ctrl
