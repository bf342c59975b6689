/*
 * Shows one person's details and company in a window, and runs its loading, picture and signature
 * work on task threads. Each load fetches on its own thread and hands the result to the UI thread,
 * where a generation number decides whether it is still wanted. The window's lifetime rests on
 * running_ and disposed_, both guarded by tasks_mu_: Dispose closes the view and bars new tasks,
 * and the object is freed once no task or hold remains. Code that outlives a Dispose must
 * therefore be counted by StartTask or BeginHold.
 */
#include "control/ov_per_info_wnd.h"

#include <glog/logging.h>

#include <algorithm>

#include "common/interface_trace.h"
#include "control/delete_later.h"
#include "control/ov_per_info_wnd_manager.h"
#include "control/ui_thread_call.h"
#include "facade/ov_api.h"
#include "platform/ui/message_box.h"
#include "platform/uithread/waiting.h"
#include "view/per_info_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {

// One round of waiting, not a limit: the destructor logs after each round and waits again.
constexpr int kJoinRoundMs = 10000;

// Counts objects, not visible windows: a disposed one stays in the count until its destructor has
// joined its tasks.
std::atomic<int> g_live{0};

// The person's name, with the e-mail in full-width brackets when there is one.
std::wstring NameText(const UserInfoItem& info) {
  if (info.email.empty()) return info.name;
  return info.name + L"（" + info.email + L"）";
}

// Frees a window on the UI thread once the current message is done.
void DeleteOnUiThread(COvPerInfoWnd* wnd) {
  // Set by reference from the lambda, so it still reads false after the call when the lambda was
  // not run.
  bool queued = false;
  RunOnUiThread([&] {
    DeleteAfterCurrentMessage(wnd);
    queued = true;
  });
  if (!queued) LOG(ERROR) << "COvPerInfoWnd: the UI thread takes no more work; a closed window stays";
}

}  // namespace

COvPerInfoWnd::COvPerInfoWnd() : COvViewController("PerInfoWnd.xml") { ++g_live; }

int COvPerInfoWnd::LiveCount() { return g_live.load(); }

COvPerInfoWnd::~COvPerInfoWnd() {
  std::vector<platform::ThreadId> tasks;
  {
    std::lock_guard<std::mutex> lock(tasks_mu_);
    // The ids are moved out so that the joins run without tasks_mu_, which an ending task needs in
    // EndTask.
    tasks.swap(tasks_);
  }
  const platform::ThreadId self = platform::CurrentThreadId();
  for (platform::ThreadId id : tasks) {
    // A thread waiting for its own end would never return.
    if (id == self) continue;
    // Only tasks that have ended or are ending are left here.
    while (!platform::JoinServing(id, kJoinRoundMs))
      LOG(ERROR) << "COvPerInfoWnd: a task is still running after " << kJoinRoundMs << " ms";
  }
  JoinInit();
  --g_live;
}

view::CXMLWnd* COvPerInfoWnd::MakeView() { return new view::CPerInfoWnd(); }

view::CPerInfoWnd* COvPerInfoWnd::InfoView() { return static_cast<view::CPerInfoWnd*>(View()); }

bool COvPerInfoWnd::Create() {
  if (HasView()) return true;
  if (!COvViewController::Create()) return false;
  // A view made again has a new handle, so the old holder is replaced before a shadow is made for
  // it.
  shadow_ = CShadowHolder();
  if (!shadow_.Create(GetHWND())) LOG(WARNING) << "COvPerInfoWnd: no shadow around the window";
  return true;
}

bool COvPerInfoWnd::IsOwnWindow() const {
  const int64_t own = COvAPI::GetInstance().GetOwnUid();
  // An own uid of 0 matches nobody, not even a window whose user_id_ is still 0.
  return own != 0 && own == user_id_.load();
}

// ---- UI-thread operations

void COvPerInfoWnd::SetUserId(int64_t uid) {
  user_id_.store(uid);
  OnUiThread([&] {
    // The view is looked up inside the lambda, on the UI thread, because it may have closed since
    // the call was made; the other setters do the same.
    if (view::CPerInfoWnd* v = InfoView()) v->SetUserId(uid);
  });
}

void COvPerInfoWnd::SetHeadImage(const std::wstring& path) {
  OnUiThread([&] {
    if (view::CPerInfoWnd* v = InfoView()) v->SetHeadImage(path);
  });
}

void COvPerInfoWnd::SetSignature(const std::wstring& text) {
  OnUiThread([&] {
    if (view::CPerInfoWnd* v = InfoView()) v->SetSignature(text);
  });
}

void COvPerInfoWnd::SetEditable(int mode) {
  OnUiThread([&] {
    if (view::CPerInfoWnd* v = InfoView()) v->SetEditable(mode);
  });
}

void COvPerInfoWnd::SetFieldText(const char* name, const std::wstring& text) {
  OnUiThread([&] {
    if (view::CPerInfoWnd* v = InfoView()) (void)v->SetFieldText(name, text);
  });
}

void COvPerInfoWnd::InfoBox(const wchar_t* text) {
  // Workers' boxes are shown on the UI thread, owned by this window (none
  // once it has gone).
  OnUiThread([&] {
    const platform::WindowHandle owner = InfoView() ? GetHWND() : 0;
    (void)pui::MessageBox(owner, text, L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
  });
}

// ---- tasks

bool COvPerInfoWnd::StartTask(const char* what, std::function<void()> work) {
  // Held until the new id is listed: a task that finishes at once blocks in EndTask, so it cannot
  // free the window while this method still uses it.
  std::lock_guard<std::mutex> lock(tasks_mu_);
  if (disposed_) return false;
  // Threads whose body has returned need no join later.
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [](platform::ThreadId id) {
                 return !platform::IsThreadAlive(id);
               }), tasks_.end());
  ++running_;
  const platform::ThreadId id = platform::StartThread([this, work = std::move(work)] {
    work();
    EndTask();
  });
  if (id == 0) {
    // Undone by hand, as EndTask would lock tasks_mu_ a second time; disposed_ is known to be
    // false here, so no deletion can be due.
    --running_;
    LOG(ERROR) << "COvPerInfoWnd: the " << what << " task did not start";
    return false;
  }
  tasks_.push_back(id);
  return true;
}

// Counts the caller as a task without a thread, keeping the window allocated across a call during
// which it may be disposed. Each true result needs one EndTask; after false there must be none.
bool COvPerInfoWnd::BeginHold() {
  std::lock_guard<std::mutex> lock(tasks_mu_);
  if (disposed_) return false;
  ++running_;
  return true;
}

void COvPerInfoWnd::EndTask() {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(tasks_mu_);
    // With two tasks running at Dispose, the first to end leaves 1 and does nothing, the second
    // reaches 0 and frees the window. The deletion waits until the lock is released, since the
    // destructor takes the same mutex.
    last = --running_ == 0 && disposed_;
  }
  // Nothing of this window is touched after the hand-over of its deletion.
  if (last) DeleteOnUiThread(this);
}

int COvPerInfoWnd::RunningTasks() {
  std::lock_guard<std::mutex> lock(tasks_mu_);
  return running_;
}

void COvPerInfoWnd::Dispose(COvPerInfoWnd* wnd) {
  if (!wnd) return;
  wnd->CloseView();
  bool now = false;
  {
    std::lock_guard<std::mutex> lock(wnd->tasks_mu_);
    wnd->disposed_ = true;
    // Read in the same hold that sets disposed_, so either this call or the last EndTask sees both
    // conditions, not both of them. The caller must not use wnd afterwards.
    now = wnd->running_ == 0;
  }
  if (now) DeleteOnUiThread(wnd);
}

// ---- loading

void COvPerInfoWnd::StartInit(bool async) {
  if (!async) {
    Init();
    return;
  }
  if (!StartTask("load", [this] { Init(); })) LOG(WARNING) << "COvPerInfoWnd: the window was not loaded";
}

void COvPerInfoWnd::Init() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvPerInfoWnd::Init");
  // Taken before the ids are read: otherwise a load holding old ids could draw the higher number
  // and win. If load 2 starts while load 1 is fetching, load 1's results carry 1, no longer match
  // and are dropped.
  const uint64_t generation = ++load_generation_;
  const int64_t uid = GetUserId();
  const int64_t company = GetCompanyId();
  // The layout's head tooltip is the read-only one; the own window says
  // that a click changes the picture.
  SetEditable(IsOwnWindow() ? 1 : 0);
  FillInfo(uid, company, 2, generation);
  FillInfo(uid, company, 3, generation);
}

void COvPerInfoWnd::FillInfo(int64_t uid, int64_t company_id, int mode, uint64_t generation) {
  COvAPI& api = COvAPI::GetInstance();
  UserInfoItem info;
  if (!api.GetUserInfo(uid, company_id, info, mode)) return;
  CompanyInfoItem company;
  // A person without departments gets no company lookup, and ApplyInfo then leaves the company
  // fields as they are.
  const bool has_company = !info.department_ids.empty() && api.ContactCache().GetCompanyInfo(company_id, &company);
  // The lookups above run on the calling thread; only the filling of fields is left to the UI
  // thread.
  OnUiThread([&] { ApplyInfo(info, has_company ? &company : nullptr, generation); });
}

void COvPerInfoWnd::ApplyInfo(const UserInfoItem& info, const CompanyInfoItem* company, uint64_t generation) {
  // A newer load (another company) has started: its results fill the window.
  if (generation != load_generation_.load()) return;
  view::CPerInfoWnd* v = InfoView();
  if (!v) return;
  (void)v->SetFieldText("edt_user_name", NameText(info));
  v->SetSignature(info.signature);
  v->SetHeadImage(info.head_icon.large);
  (void)v->SetFieldText("edt_user_department", info.department_path);
  (void)v->SetFieldText("edt_user_position", info.position);
  (void)v->SetFieldText("edt_user_homephone", info.phone);
  (void)v->SetFieldText("edt_user_telephone", info.mobile);
  (void)v->SetFieldText("edt_user_shortphone", info.short_phone);
  (void)v->SetFieldText("edt_user_extphone", info.extension);
  (void)v->SetFieldText("edt_user_email", info.email);
  if (!company) return;
  const std::pair<const char*, const std::wstring*> fields[] = {
      {"edt_com_fullname", &company->full_name}, {"edt_com_shortname", &company->short_name},
      {"edt_com_country", &company->country},    {"edt_com_province", &company->province},
      {"edt_com_city", &company->city},          {"edt_com_address", &company->address},
      {"edt_com_postcode", &company->postcode},  {"edt_com_phone", &company->phone},
      {"edt_com_fax", &company->fax},            {"edt_com_email", &company->email},
      {"edt_com_website", &company->web_address},
  };
  for (const auto& field : fields) (void)v->SetFieldText(field.first, *field.second);
}

// ---- events

int COvPerInfoWnd::OnViewEvent(COvUIEvent& event) {
  const std::wstring& name = event.name;
  if (name == L"btn_close") {
    // Nothing of this object is used after the call.
    COvPerInfoWndManager::GetInstance().ClosePerInfoWnd(GetUserId());
    return 0;
  }
  if (name == L"btn_user_headicon") {
    if (!IsOwnWindow()) {
      (void)StartTask("open head image", [this] { OpenHeadImage(); });
      return 0;
    }
    // Keeps the window allocated while the user chooses a file, even if it is disposed meanwhile.
    if (!BeginHold()) return 0;
    const std::optional<std::wstring> chosen = ChooseImageFile();
    // The upload is counted before the hold ends, so running_ goes 1, 2, 1 and not through 0.
    // After a Dispose, StartTask refuses and the choice is dropped.
    if (chosen) (void)StartTask("upload head image", [this, path = *chosen] { UploadHeadImage(path); });
    EndTask();  // may free this window: nothing of it is used afterwards
    return 0;
  }
  if (name == L"save_user_info") {
    // The event hands over a heap string: it is owned here from now on, and the event's pointer is
    // cleared so that it does not dangle. The task gets its own copy, as this one is freed on
    // return.
    std::unique_ptr<std::wstring> text(static_cast<std::wstring*>(event.data));
    event.data = nullptr;
    if (text) (void)StartTask("save signature", [this, signature = *text] { SaveSignature(signature); });
    return 0;
  }
  return 0;
}

}  // namespace orv::winclient::ui::ctrl
