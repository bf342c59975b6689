// COvPerInfoWnd: the "资料" window of one person, with the profile of the
// company it was opened for on its second page. Opened for the signed-in
// user it also replaces the head image and saves the signature.
//
// Its manager (COvPerInfoWndManager) owns it. Loads, uploads, saves and
// refreshes run as tasks, each on a thread of its own, and reach the view
// only through the UI-thread operations below. A window the manager lets go
// (Dispose) leaves its view at once; it is freed on the UI thread after the
// current message once its last task has ended, so nobody ever waits for a
// task to let a window go.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/ov_view_controller.h"
#include "facade/contact_records.h"
#include "facade/shadow_holder.h"
#include "platform/threads/thread.h"

namespace orv::winclient::ui::view {
class CPerInfoWnd;
}

namespace orv::winclient::ui::ctrl {

class COvPerInfoWnd : public COvViewController {
 public:
  // The texts of the head image's upload.
  static constexpr const wchar_t* kUploadBusyText = L"上传头像失败，头像正在上传中！";
  static constexpr const wchar_t* kUploadFailedText = L"头像上传失败！";
  static constexpr const wchar_t* kUpdateFailedText = L"用户信息更新失败！";
  // The widths of the stored head image and of its two cached variants.
  static constexpr unsigned kStoredWidth = 1280;
  static constexpr unsigned kLargeWidth = 128;
  static constexpr unsigned kSmallWidth = 42;

  COvPerInfoWnd();
  // Joins the tasks that are still ending (serving hand-overs meanwhile).
  ~COvPerInfoWnd() override;

  const wchar_t* GetWindowClassName() override { return L"PerInfoWnd"; }
  // Once: the hidden view and its shadow. False when the layout gives none.
  bool Create() override;
  // async: Init as a task (a reload while a load runs is the newer one and
  // the older load's results are dropped); else Init now.
  void StartInit(bool async) override;
  // The two-stage load: the stored profile (mode 2), then the server's (mode 3).
  void Init() override;

  // The person shown; also written into the view (UI thread).
  void SetUserId(int64_t uid);
  int64_t GetUserId() const { return user_id_.load(); }
  void SetCompanyId(int64_t id) { company_id_.store(id); }
  int64_t GetCompanyId() const { return company_id_.load(); }
  bool IsOwnWindow() const;

  // UI-thread operations; each does nothing without a view.
  void SetHeadImage(const std::wstring& path);
  void SetSignature(const std::wstring& text);
  // mode 0: the read-only form of another user's window (no edit button,
  // the head's tooltip "点击查看头像"); 1: the own window's.
  void SetEditable(int mode);
  void SetFieldText(const char* name, const std::wstring& text);

  // UI thread: the open-file dialog of the head image, starting in the home
  // folder; nothing when the user cancelled.
  std::optional<std::wstring> ChooseImageFile();
  // Task bodies (any thread but the UI thread's).
  void UploadHeadImage(const std::wstring& path);
  void SaveSignature(const std::wstring& text);
  void OpenHeadImage();

  // Runs `work` as a task of this window; false when the window was let go
  // or no thread could be started (work not run).
  bool StartTask(const char* what, std::function<void()> work);
  // The manager lets the window go: its view goes at once; the controller is
  // freed after the current message on the UI thread once no task runs. The
  // window belongs to nobody afterwards. Any thread; no lock held.
  static void Dispose(COvPerInfoWnd* wnd);
  // Tasks running now, and the controllers alive in the process (for the tests).
  int RunningTasks();
  static int LiveCount();

  // Whether an upload of a head image runs in this process.
  static bool IsUploading();

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override;

 private:
  view::CPerInfoWnd* InfoView();
  void FillInfo(int64_t uid, int64_t company_id, int mode, uint64_t generation);
  // UI thread: the texts of one delivered profile, when `generation` is
  // still the latest load.
  void ApplyInfo(const UserInfoItem& info, const CompanyInfoItem* company, uint64_t generation);
  void InfoBox(const wchar_t* text);
  // A hold counts as a task without a thread: the file dialog's nested loop
  // may run the deletion of a window let go meanwhile. False once let go.
  bool BeginHold();
  void EndTask();

  CShadowHolder shadow_;
  std::atomic<int64_t> user_id_{0};
  std::atomic<int64_t> company_id_{-1};
  std::atomic<uint64_t> load_generation_{0};

  std::mutex tasks_mu_;
  int running_ = 0;                       // guarded by tasks_mu_
  bool disposed_ = false;                 // guarded by tasks_mu_
  std::vector<platform::ThreadId> tasks_; // guarded by tasks_mu_; started, joined by the destructor
};

}  // namespace orv::winclient::ui::ctrl
