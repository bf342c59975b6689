/*
 * Runs the member picker from opening to self-deletion. Create registers the window's handle, Init
 * fills the view through setters that hop to the UI thread, and a confirmation event becomes a job
 * on a worker. The job tests a process-wide flag, runs or drops the work, then returns to the UI
 * thread to report and, if the picker was closed or is to close when done, release it. The
 * UI-thread fields open_, released_, running_ and queued_ decide together when the object may be
 * deleted.
 */
#include "control/ov_sel_person_wnd.h"

#include <glog/logging.h>

#include <map>
#include <mutex>
#include <utility>

#include "common/delegate_manager.h"
#include "control/delete_later.h"
#include "control/ov_org_tree_manager.h"
#include "control/ov_ui_main.h"
#include "control/ui_thread_call.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "facade/session_records.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/control.h"
#include "platform/ui/message_box.h"
#include "view/sel_person_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {

// The pickers open now, by window handle (UI thread).
std::map<platform::WindowHandle, COvSelPersonWnd*>& OpenPickers() {
  // Allocated once and never destroyed, so a picker that dies late in the process can still erase
  // its entry.
  static auto* table = new std::map<platform::WindowHandle, COvSelPersonWnd*>();
  return *table;
}

// One creation and one member change at a time in the process.
std::atomic<bool> g_creating{false};
// Separate from g_creating: a creation and a member change may overlap, two of the same kind may
// not.
std::atomic<bool> g_changing{false};
std::atomic<int> g_live{0};

std::mutex g_work_mu;
COvSelPersonWnd::Work g_create_work;  // guarded by g_work_mu; empty: the application's
COvSelPersonWnd::Work g_change_work;  // guarded by g_work_mu

// The function is copied under the lock and called after unlocking, so a long creation does not
// block SetWork and a replacement does not disturb the call in progress.
int RunCreate(const view::SelectionRecord& record) {
  COvSelPersonWnd::Work work;
  {
    std::lock_guard<std::mutex> lock(g_work_mu);
    work = g_create_work;
  }
  return work ? work(record) : COvUIMain::GetInstance().CreateSessionFromSelection(record);
}

int RunChange(const view::SelectionRecord& record) {
  COvSelPersonWnd::Work work;
  {
    std::lock_guard<std::mutex> lock(g_work_mu);
    work = g_change_work;
  }
  return work ? work(record) : COvUIMain::GetInstance().ChangeSessionMembers(record);
}

}  // namespace

// The parcel handed to a worker. It owns the record but not the picker, which stays alive because
// the job is counted in running_.
struct COvSelPersonWnd::Job {
  COvSelPersonWnd* picker = nullptr;
  bool create = true;
  std::unique_ptr<view::SelectionRecord> record;
};

COvSelPersonWnd::COvSelPersonWnd() : COvViewController("SelPersonWnd.xml") { ++g_live; }

COvSelPersonWnd::~COvSelPersonWnd() {
  // Init calls this object's setters: it ends first.
  JoinInit();
  // CloseAndRelease sets registered_ to 0, so this erases only for a picker destroyed without
  // passing through it.
  if (registered_ != 0) OpenPickers().erase(registered_);
  CloseView();
  --g_live;
}

view::CXMLWnd* COvSelPersonWnd::MakeView() { return new view::CSelPersonWnd(); }

view::CSelPersonWnd* COvSelPersonWnd::PickerView() { return static_cast<view::CSelPersonWnd*>(View()); }

bool COvSelPersonWnd::Create() {
  if (View()) return true;
  if (!COvViewController::Create()) return false;
  if (!shadow_.Create(GetHWND())) LOG(WARNING) << "COvSelPersonWnd: the picker has no drop shadow";
  // A picker whose view is gone can be created again; its former handle must leave the table
  // before the new one enters.
  if (registered_ != 0) OpenPickers().erase(registered_);
  registered_ = GetHWND();
  OpenPickers()[registered_] = this;
  open_ = true;
  return true;
}

COvSelPersonWnd* COvSelPersonWnd::FromHandle(platform::WindowHandle handle) {
  if (handle == 0) return nullptr;
  auto it = OpenPickers().find(handle);
  if (it == OpenPickers().end()) return nullptr;
  COvSelPersonWnd* picker = it->second;
  // "Still open" is the toolkit's answer: the window exists and shows this view.
  if (!picker->open_ || !picker->View()) return nullptr;
  return picker;
}

// ---- setters and getters

void COvSelPersonWnd::ShowView(bool show) { COvViewController::ShowView(show); }

void COvSelPersonWnd::SetTitle(const std::wstring& text) {
  OnUiThread([&] {
    if (view::CSelPersonWnd* v = PickerView())
      if (pui::Control* label = v->Find("lb_title")) label->SetText(platform::WideToUtf8(text));
  });
}

void COvSelPersonWnd::SetConfirmText(const std::wstring& text) {
  OnUiThread([&] {
    if (view::CSelPersonWnd* v = PickerView())
      if (pui::Control* button = v->Find("btn_confirm")) button->SetText(platform::WideToUtf8(text));
  });
}

// The view takes id and type as a pair, so each of the two setters sends the other's current value
// along. Without a view the new value is not kept either.
void COvSelPersonWnd::SetContextId(int64_t id) {
  OnUiThread([&] {
    if (view::CSelPersonWnd* v = PickerView()) {
      context_id_ = id;
      v->SetSession(context_id_, session_type_);
    }
  });
}

int64_t COvSelPersonWnd::GetContextId() {
  int64_t id = 0;
  OnUiThread([&] {
    if (PickerView()) id = context_id_;
  });
  return id;
}

void COvSelPersonWnd::SetSessionType(int type) {
  OnUiThread([&] {
    if (view::CSelPersonWnd* v = PickerView()) {
      session_type_ = type;
      v->SetSession(context_id_, session_type_);
    }
  });
}

int COvSelPersonWnd::GetSessionType() {
  int type = 0;
  OnUiThread([&] {
    if (PickerView()) type = session_type_;
  });
  return type;
}

void COvSelPersonWnd::SetCreateMode(bool create) {
  OnUiThread([&] {
    if (view::CSelPersonWnd* v = PickerView()) v->SetCreateMode(create);
  });
}

void COvSelPersonWnd::SetPersonNodes(const std::vector<OrgNodeItem>& nodes, bool clear) {
  OnUiThread([&] {
    if (view::CSelPersonWnd* v = PickerView()) (void)v->SetOrgNodes(nodes, clear);
  });
}

void COvSelPersonWnd::SetSelectedPersons(const std::vector<std::wstring>& person_ids) {
  OnUiThread([&] {
    if (view::CSelPersonWnd* v = PickerView()) v->SetSelectedPersons(person_ids);
  });
}

// ---- Init

void COvSelPersonWnd::Init() {
  // Runs off the UI thread. If the view closes midway, the remaining setters do nothing and the
  // getters give 0, so no check is needed between the steps.
  std::vector<OrgNodeItem> nodes;
  COvOrgTreeManager::GetInstance().CollectAllItems(nodes);
  SetPersonNodes(nodes, false);

  const int64_t context = GetContextId();
  const int type = GetSessionType();
  std::vector<std::wstring> chosen;
  COvAPI& api = COvAPI::GetInstance();
  if (type == SESSION_TYPE_TWO_PERSON) {
    // With own user 7 and context 9 the choice is "7", "9"; with context 7 it is "7" alone, so
    // nobody is listed twice.
    const int64_t own = api.GetOwnUid();
    if (own != context) chosen.push_back(std::to_wstring(own));
    chosen.push_back(std::to_wstring(context));
  } else if (type == SESSION_TYPE_MULTI_PERSON) {
    SessionInfoItem info;
    if (api.GetSessionInfo(context, SESSION_TYPE_MULTI_PERSON, info, 2))
      for (int64_t member : info.members) chosen.push_back(std::to_wstring(member));
    else
      LOG(WARNING) << "COvSelPersonWnd::Init() no members of session " << context;
  }
  // Any other type, such as the initial 5, arrives here with an empty list.
  SetSelectedPersons(chosen);
}

// ---- events

int COvSelPersonWnd::EventHandler(COvUIEvent& event) {
  if (event.name == L"btn_close") {
    CloseAndRelease();
    return 0;
  }
  const bool create = event.name == L"create_group";
  if (create || event.name == L"change_group") {
    // The event carries a raw pointer that this handler now owns; clearing event.data shows that
    // it was taken. The record is freed even when no job starts.
    std::unique_ptr<view::SelectionRecord> record(static_cast<view::SelectionRecord*>(event.data));
    event.data = nullptr;
    if (record) StartJob(create, std::move(record));
    return 0;
  }
  return 0;
}

void COvSelPersonWnd::StartJob(bool create, std::unique_ptr<view::SelectionRecord> record) {
  auto job = std::make_unique<Job>();
  job->picker = this;
  job->create = create;
  job->record = std::move(record);
  // Counted before the worker starts, so closing the picker from now on waits for it; a failed
  // start takes the count back.
  ++running_;
  // The worker receives the raw pointer and JobThunk becomes its owner. The unique_ptr gives it up
  // only on success, without touching the job, which may already be finished; on failure it frees
  // job and record here.
  const int rc = COvUIMain::GetInstance().Runner().Invoke(CDelegate{job.get(), &COvSelPersonWnd::JobThunk}, 0, true);
  if (rc != 0) {
    --running_;
    LOG(ERROR) << "COvSelPersonWnd: the " << (create ? "creation" : "member change") << " did not start (" << rc << ")";
    return;
  }
  (void)job.release();
}

int COvSelPersonWnd::JobThunk(void* raw, int) {
  std::unique_ptr<Job> job(static_cast<Job*>(raw));
  job->picker->RunJob(job->create, *job->record);
  return 0;
}

void COvSelPersonWnd::RunJob(bool create, const view::SelectionRecord& record) {
  // Bound to a global flag, not a member, because WorkEnded may queue this picker's deletion and
  // the flag is still written afterwards.
  std::atomic<bool>& running = create ? g_creating : g_changing;
  // The picker lives until WorkEnded has run: this worker counts in running_.
  const bool ran = !running.exchange(true);
  // A dropped job keeps result 0, so it shows no failure box, but it still goes through WorkEnded
  // to lower running_.
  int result = 0;
  if (ran) result = create ? RunCreate(record) : RunChange(record);
  else LOG(INFO) << "COvSelPersonWnd: a " << (create ? "creation" : "member change") << " runs already; dropped";
  RunOnUiThread([&] { WorkEnded(create, ran, result); });
  // Only the job that set the flag clears it, and only after WorkEnded; a confirmation arriving
  // while the failure box is up is therefore dropped.
  if (ran) running.store(false);
}

void COvSelPersonWnd::WorkEnded(bool create, bool ran, int result) {
  --running_;
  if (ran && create && result != 0) {
    // Owned by the picker while it is open; a picker closed meanwhile is not touched.
    const platform::WindowHandle owner = open_ ? GetHWND() : 0;
    (void)pui::MessageBox(owner, kCreateFailedText, L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
  }
  // The result is not looked at: a failed creation also closes the picker once its box is
  // dismissed. A dropped job does not, since the work it met is still running.
  if (ran && close_when_done_.load()) released_ = true;
  if (released_) CloseAndRelease();
}

// May be called repeatedly: by the close button, by Abandon and again at each job's end. open_ and
// registered_ make the closing steps happen once.
void COvSelPersonWnd::CloseAndRelease() {
  released_ = true;
  if (open_) {
    open_ = false;
    CloseView();
  }
  if (registered_ != 0) {
    OpenPickers().erase(registered_);
    registered_ = 0;
  }
  // With two jobs running at the close, the first end lowers running_ to 1 and returns here; the
  // second reaches 0 and queues the deletion. queued_ prevents a second one.
  if (running_ > 0 || queued_) return;  // the last worker's end frees it
  queued_ = true;
  DeleteAfterCurrentMessage(this);
}

void COvSelPersonWnd::Abandon() {
  ShowView(false);
  CloseAndRelease();
}

// Counts from constructor to destructor, so a closed picker still waiting for its worker is
// included.
int COvSelPersonWnd::LiveCount() { return g_live.load(); }
bool COvSelPersonWnd::IsCreating() { return g_creating.load(); }
bool COvSelPersonWnd::IsChanging() { return g_changing.load(); }

// Jobs that have already copied their function keep the old one; later jobs use the new.
void COvSelPersonWnd::SetWork(Work create, Work change) {
  std::lock_guard<std::mutex> lock(g_work_mu);
  g_create_work = std::move(create);
  g_change_work = std::move(change);
}

}  // namespace orv::winclient::ui::ctrl
