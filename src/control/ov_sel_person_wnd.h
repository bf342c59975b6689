// COvSelPersonWnd: the member picker's controller. It fills the picker
// (CSelPersonWnd) with the organisation and the people already in the
// conversation, and hands a confirmed choice to the application object on a
// worker: a new multi-person session (create mode), or member changes of the
// session it was opened for.
//
// Openers (the main panel, the chat windows) keep only the picker's window
// handle and reach the controller through FromHandle, which knows only
// pickers still open; handles are never reused. The controller deletes
// itself on the UI thread, after the current message, once its view is
// closed and no confirmed work of its own still runs: a worker that is
// running when its picker closes finishes, shows its result box without an
// owner, and then frees the controller.
//
// One group creation and one member change run at a time in the process
// (atomic test-and-set); a confirmation that comes while one runs is dropped.
//
// Threads: Create, the events, FromHandle and Abandon on the UI thread; the
// setters and getters from any thread (handed to the UI thread, waiting);
// Init on the init thread; the confirmed work on workers of the
// application object's runner.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ov_view_controller.h"
#include "facade/org_records.h"
#include "facade/shadow_holder.h"

namespace orv::winclient::ui::view {
class CSelPersonWnd;
struct SelectionRecord;
}  // namespace orv::winclient::ui::view

namespace orv::winclient::ui::ctrl {

class COvSelPersonWnd : public COvViewController {
 public:
  static constexpr const wchar_t* kCreateFailedText = L"会话创建失败！";

  // What a confirmation runs (the application object's operations by
  // default); a non-zero answer of a creation is a failure.
  using Work = std::function<int(const view::SelectionRecord&)>;

  COvSelPersonWnd();
  // Joins a running Init first; removes the view's callback and closes it.
  ~COvSelPersonWnd() override;
  const wchar_t* GetWindowClassName() override { return L"VADidUdeziruvov"; }

  // UI thread: the hidden view (owned by `parent` when not 0), its drop
  // shadow. False when the layout gives no window.
  bool Create(platform::WindowHandle parent) { return CreateOwned(parent); }
  bool Create() override;

  // Any thread; nothing (getters 0) without a view.
  void ShowView(bool show) override;
  void SetTitle(const std::wstring& text);        // "lb_title"
  void SetConfirmText(const std::wstring& text);  // "btn_confirm"
  void SetContextId(int64_t id);
  int64_t GetContextId();
  void SetSessionType(int type);
  int GetSessionType();
  // True: the view reports "create_group", false "change_group".
  void SetCreateMode(bool create);
  void SetPersonNodes(const std::vector<OrgNodeItem>& nodes, bool clear);
  void SetSelectedPersons(const std::vector<std::wstring>& person_ids);
  // Set by the opener: close and free the picker after its confirmed work.
  void SetCloseWhenDone(bool close) { close_when_done_.store(close); }
  bool GetCloseWhenDone() const { return close_when_done_.load(); }

  // The init thread: the organisation tree and the people pre-chosen (type
  // 1: the signed-in user unless it is the context id, then the context id;
  // type 2: the session's members).
  void Init() override;

  // UI thread: the open picker whose window `handle` is, or null.
  static COvSelPersonWnd* FromHandle(platform::WindowHandle handle);
  // UI thread, the opener's logout: the view hidden and closed; the
  // controller is freed after the current message, or by its running
  // worker's end. The caller forgets it.
  void Abandon();

  // UI thread: the view's events ("btn_close", "create_group",
  // "change_group"); the records they carry are taken over.
  int EventHandler(COvUIEvent& event) override;

  // Confirmed work still running (UI thread's count).
  int RunningWork() const { return running_; }
  // Whether a creation / a member change runs in the process now.
  // Pickers alive in the process (not yet freed).
  static int LiveCount();
  static bool IsCreating();
  static bool IsChanging();
  // The operations the confirmations run (tests put their own in place;
  // empty: the application object's).
  static void SetWork(Work create, Work change);

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override { return EventHandler(event); }

 private:
  struct Job;
  static int JobThunk(void* job, int);
  // The worker's body: `create` picks the flag and the operation.
  void RunJob(bool create, const view::SelectionRecord& record);
  // UI thread, after the work: the box, close-when-done, the free.
  void WorkEnded(bool create, bool ran, int result);
  void StartJob(bool create, std::unique_ptr<view::SelectionRecord> record);
  // UI thread: the view closed and forgotten; freed once no work runs.
  void CloseAndRelease();
  view::CSelPersonWnd* PickerView();

  CShadowHolder shadow_;  // UI thread
  int64_t context_id_ = 0;  // UI thread, as the view holds them
  int session_type_ = 5;    // UI thread
  std::atomic<bool> close_when_done_{false};
  bool open_ = false;     // UI thread: created and not closed
  bool released_ = false;  // UI thread: to be freed once no work runs
  int running_ = 0;       // UI thread: started workers not ended
  bool queued_ = false;   // UI thread: the deletion is queued
  platform::WindowHandle registered_ = 0;  // UI thread: this picker's key in the open table
};

}  // namespace orv::winclient::ui::ctrl
