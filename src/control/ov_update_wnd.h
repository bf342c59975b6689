// COvUpdateWnd: the update window's controller. It asks the server whether a
// newer client exists, shows the new version and its notes, downloads the
// package through the facade with its progress, checks the finished file's
// MD5 before it records it in update.ini for the updater, and starts it on
// request. The main panel makes one at a time and keeps only its window
// handle; the controller deletes itself once its window is closed (after the
// current message, never inside its own handler).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "common/delegate_manager.h"
#include "control/ov_view_controller.h"
#include "facade/ov_api.h"

struct MessageDataItem;

namespace orv::winclient::ui::ctrl {

struct UpdateWndCell;

class COvUpdateWnd : public COvViewController {
 public:
  // Posted to the view's window by StartClose: closes and deletes the
  // controller on the UI thread.
  static constexpr uint32_t kCloseSelfMessage = 0x1450;
  // A silent download closes its hidden window this long after it ended.
  static constexpr int kSilentCloseDelayMs = 500;
  // How long a finished download waits for the facade's report of its end.
  static constexpr int kEndReportWaitMs = 10000;

  COvUpdateWnd();
  // Joins a running Init first; then as CloseView.
  ~COvUpdateWnd() override;
  const wchar_t* GetWindowClassName() override { return L"VADidUdeziruvov"; }
  bool Create() override;

  // Set by the creator before Init: the check was started automatically;
  // download without asking.
  void SetFlags(int silent, int auto_download);

  // The update check and the pages (any thread; run by StartInit).
  void Init() override;
  // The download worker: blocks for the whole download.
  int DownloadProc();
  // The facade's progress handler while a download runs (its transfer
  // thread); 1.
  int OnUpdateProgress(const MessageDataItem& item);
  // "btn_operate" by the button's text (UI thread); 0.
  int OnOperate(const std::wstring& text);
  // Progress handler cleared (a running call has returned), a running
  // download cancelled, the workers joined, the view closed. UI thread.
  void CloseView();
  // Any thread: closes the window and deletes the controller on the UI
  // thread, later.
  void StartClose();
  // UI thread, once: CloseView, then the controller is deleted after the
  // current message (a logout forgets the window this way).
  void CloseAndDelete();
  // Set once the controller is owned by its queued deletion: nobody else
  // may delete it.
  bool IsClosing() const { return closing_.load(); }
  bool IsDownloading() const { return downloading_.load(); }
  // Where update.ini goes: the program's folder's parent unless set.
  void SetInstallFolder(const std::string& folder);

  // View setters, any thread; nothing without a view.
  void ShowPage(int page);
  void SetOperateText(const std::wstring& text);
  void SetNewVersion(const std::wstring& text);
  void SetCurrentVersion(const std::wstring& text);
  void SetTransferInfo(const std::wstring& text);
  void SetProgressInfo(const std::wstring& text);
  void SetDefaultInfo(const std::wstring& text);
  void SetDescribe(const std::wstring& text);
  void SetProgress(int value);
  void ShowProgress(int show);

  // "%d%%" of done/total truncated, 0 for a total of 0 (at most 100).
  static int Percent(uint64_t done, uint64_t total);

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override;

 private:
  static int DownloadThunk(void* self, int);
  void StartDownload();
  void FinishDownload(const std::wstring& source);
  void DownloadFailed();
  void RunPackage();
  void ClearProgressHandler();  // UI thread
  void SetField(const char* name, const std::wstring& text);

  std::mutex mu_;
  ::OvVersionInfo record_;     // guarded by mu_
  std::wstring package_path_;  // guarded by mu_
  std::string install_folder_;  // guarded by mu_
  bool ended_ = false;          // guarded by mu_: the last report of a download came
  std::condition_variable ended_cv_;
  bool handler_set_ = false;  // UI thread
  std::shared_ptr<UpdateWndCell> cell_;
  std::atomic<int> silent_{0}, auto_download_{0};
  std::atomic<bool> downloading_{false};
  std::atomic<bool> closing_{false};
  CDelegateManager runner_;
};

}  // namespace orv::winclient::ui::ctrl
