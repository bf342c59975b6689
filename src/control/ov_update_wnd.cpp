/*
 * Checks for a newer program version, downloads its package, verifies it by MD5 and starts it,
 * showing each stage in the update window. Init asks the facade and fills the view; DownloadProc
 * then runs on a runner_ worker, while progress reports arrive through OnUpdateProgress and end in
 * FinishDownload or DownloadFailed. The operate button's caption is the state: OnOperate picks the
 * action from the text last shown. mu_ guards the offer, the package path, the install folder and
 * the end-of-download flag shared by these threads. Closing stops the download and its worker
 * before the view goes.
 */
#include "control/ov_update_wnd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <glog/logging.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "common/md5_util.h"
#include "common/ov_utils.h"
#include "control/delete_later.h"
#include "control/ov_setting_manager.h"
#include "control/ui_thread_call.h"
#include "facade/transfer_records.h"
#include "platform/codepage/utf8.h"
#include "platform/ini/ini_profile.h"
#include "platform/shell/spawn.h"
#include "platform/ui/attention.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "view/update_wnd.h"

namespace orv::winclient::ui::ctrl {
namespace {

namespace pui = platform::ui;
using platform::Utf8ToWide;
using platform::WideToUtf8;

// One download at a time in the process.
std::atomic<bool> g_downloading{false};

// Changes ASCII letters only, so the result does not depend on the locale: an offered "AB12"
// becomes "ab12".
std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

}  // namespace

// What the view's window hook reaches the controller through; cleared by
// the controller's destructor, so a late message finds nobody.
struct UpdateWndCell {
  // The hook shares ownership of the cell, not of the controller, so the cell stays valid
  // whichever of the two goes first.
  std::atomic<COvUpdateWnd*> controller{nullptr};
};

COvUpdateWnd::COvUpdateWnd() : COvViewController("UpdateWnd.xml"), cell_(std::make_shared<UpdateWndCell>()) {
  cell_->controller.store(this);
  // The install folder is the parent of the module's folder: /opt/app/bin gives /opt/app. If the
  // path cannot be resolved, install_folder_ stays empty until SetInstallFolder is called.
  std::wstring module = COvUtils::GetModuleDir() + L"/..";
  if (COvUtils::CanonicalizePath(module)) install_folder_ = WideToUtf8(module);
}

COvUpdateWnd::~COvUpdateWnd() {
  // The initialisation works on this object, so it is joined before anything is taken down.
  // Clearing the cell before the view closes makes a close message handled from then on find null.
  JoinInit();
  cell_->controller.store(nullptr);
  CloseView();
  (void)runner_.ShutdownServing(CDelegateManager::kDefaultShutdownTimeoutMs);
}

// The static_casts in the setters below rely on the view being of this type.
view::CXMLWnd* COvUpdateWnd::MakeView() { return new view::CUpdateWnd(); }

bool COvUpdateWnd::Create() {
  if (!COvViewController::Create()) return false;
  view::CXMLWnd* v = View();
  if (!v) return false;
  std::shared_ptr<UpdateWndCell> cell = cell_;
  (void)v->AddProcedureHook([cell](platform::WindowMessage& m, const pui::ProcedureNext& next) -> int64_t {
    // The close message ends here with 0 even when the controller has gone; other messages go on
    // down the chain.
    if (m.code != kCloseSelfMessage) return next(m);
    if (COvUpdateWnd* self = cell->controller.load()) self->CloseAndDelete();
    return 0;
  });
  return true;
}

// Init and the download worker read these flags, so they are to be set before the check starts. A
// non-zero auto_download starts the download without a click.
void COvUpdateWnd::SetFlags(int silent, int auto_download) {
  silent_.store(silent);
  auto_download_.store(auto_download);
}

void COvUpdateWnd::SetInstallFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mu_);
  install_folder_ = folder;
}

// ---- the view setters

void COvUpdateWnd::ShowPage(int page) {
  // The lambda borrows the arguments by reference, so the hand-over must finish before the setter
  // returns. View() is tested inside it, on the UI thread, because the view may have closed
  // meanwhile.
  RunOnUiThread([&] {
    if (auto* v = static_cast<view::CUpdateWnd*>(View())) v->ShowPage(page);
  });
}

// This text is also a command: a caption that OnOperate does not compare against makes the button
// do nothing.
void COvUpdateWnd::SetOperateText(const std::wstring& text) {
  RunOnUiThread([&] {
    if (auto* v = static_cast<view::CUpdateWnd*>(View())) v->SetOperateText(text);
  });
}

void COvUpdateWnd::SetField(const char* name, const std::wstring& text) {
  RunOnUiThread([&] {
    if (auto* v = static_cast<view::CUpdateWnd*>(View())) (void)v->SetFieldText(name, text);
  });
}

void COvUpdateWnd::SetNewVersion(const std::wstring& text) { SetField("lb_new_version", text); }
void COvUpdateWnd::SetCurrentVersion(const std::wstring& text) { SetField("lb_current_version", text); }
void COvUpdateWnd::SetTransferInfo(const std::wstring& text) { SetField("lb_transfer_info", text); }
void COvUpdateWnd::SetProgressInfo(const std::wstring& text) { SetField("lb_progress_info", text); }
void COvUpdateWnd::SetDefaultInfo(const std::wstring& text) { SetField("lb_default_info", text); }
void COvUpdateWnd::SetDescribe(const std::wstring& text) { SetField("rcedt_describe", text); }

void COvUpdateWnd::SetProgress(int value) {
  RunOnUiThread([&] {
    if (auto* v = static_cast<view::CUpdateWnd*>(View())) v->SetProgress(value);
  });
}

void COvUpdateWnd::ShowProgress(int show) {
  RunOnUiThread([&] {
    if (auto* v = static_cast<view::CUpdateWnd*>(View())) v->ShowProgress(show);
  });
}

// ---- the check

void COvUpdateWnd::Init() {
  if (!HasView()) return;
  COvAPI& api = COvAPI::GetInstance();
  const ::OvVersionInfo current = api.GetVersionInfo();
  ShowPage(0);
  SetCurrentVersion(current.version_name);
  SetOperateText(L"");
  SetDefaultInfo(L"正在检查版本更新...");

  ::OvVersionInfo offer;
  // With false the facade only checks; DownloadProc passes true to fetch. 0 means up to date and 1
  // an offer still to be downloaded, while the last branch below takes a package already on disk.
  const int result = api.CheckUpgrade(false, &offer);
  {
    std::lock_guard<std::mutex> lock(mu_);
    record_ = offer;
  }
  if (result == 0) {
    SetDefaultInfo(L"当前已是最新版本！");
    return;
  }
  ShowPage(1);
  SetNewVersion(offer.version_name + L"（New）");
  SetDescribe(offer.change_notes);
  ShowProgress(0);
  // With silent 1 and auto_download 0 the window appears only now that there is an offer. With
  // both set it stays hidden, and DownloadProc closes it at the end.
  if (silent_.load() && !auto_download_.load()) ShowView(true);
  if (auto_download_.load()) {
    StartDownload();
    return;
  }
  if (result == 1) {
    SetOperateText(L"立即下载");
    SetTransferInfo(L"00.0MB/00.0MB");
    SetProgressInfo(L"0%");
    SetProgress(0);
  } else {
    SetOperateText(L"立即更新");
    SetTransferInfo(L"更新文件已下载。");
    SetProgressInfo(L"完成!");
    SetProgress(100);
    std::lock_guard<std::mutex> lock(mu_);
    package_path_ = offer.package_path;
  }
}

// ---- the download

int COvUpdateWnd::DownloadThunk(void* self, int) { return static_cast<COvUpdateWnd*>(self)->DownloadProc(); }

// Using runner_ keeps the UI thread free and lets CloseView wait for the worker.
void COvUpdateWnd::StartDownload() {
  if (runner_.Invoke(CDelegate{this, &COvUpdateWnd::DownloadThunk}, 0, true) != 0)
    LOG(ERROR) << "[COvUpdateWnd] the download thread did not start";
}

int COvUpdateWnd::DownloadProc() {
  // g_downloading covers the whole process, so a second window's request ends here with 0;
  // downloading_ belongs to this window and is what its buttons and CloseView test.
  if (g_downloading.exchange(true)) return 0;
  downloading_.store(true);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Reset before the handler is installed, so that this download's own end report cannot be
    // wiped out.
    ended_ = false;
  }
  SetOperateText(L"取消");
  ShowProgress(1);
  COvAPI& api = COvAPI::GetInstance();
  // Handler and flag are set on the UI thread, where CloseView also clears them, so handler_set_
  // needs no lock.
  RunOnUiThread([&] {
    api.UpdateProgressHandler.Set([this](const MessageDataItem& item) { (void)OnUpdateProgress(item); });
    handler_set_ = true;
  });

  ::OvVersionInfo offer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied so that mu_ is free during the download; the progress reports take the same mutex.
    offer = record_;
  }
  const int result = api.CheckUpgrade(true, &offer);
  if (result == 1) {
    // The report of the end runs on the facade's event loop and may come
    // after the call has returned.
    std::unique_lock<std::mutex> lock(mu_);
    // A report that came before this wait satisfies the predicate at once. The time limit keeps a
    // lost report from holding the worker for good.
    if (!ended_cv_.wait_for(lock, std::chrono::milliseconds(kEndReportWaitMs), [this] { return ended_; }))
      LOG(WARNING) << "[COvUpdateWnd] the download ended without its last report";
  }
  downloading_.store(false);

  if (auto_download_.load() && !IsViewShown()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSilentCloseDelayMs));
    // Posted instead of closing directly: CloseView shuts down the runner this very thread belongs
    // to, and would be waiting for itself.
    StartClose();
  } else {
    RunOnUiThread([this] { (void)pui::FlashWindow(GetHWND(), true); });
  }
  g_downloading.store(false);
  return 0;
}

// Rounds down, so 100 appears only when all is there: 5 of 8 bytes gives 62, 999 of 1000 gives 99.
// An unknown total of 0 gives 0, and done beyond total is capped at 100.
int COvUpdateWnd::Percent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  const double p = static_cast<double>(done) / static_cast<double>(total) * 100.0;
  return p >= 100.0 ? 100 : static_cast<int>(p);
}

int COvUpdateWnd::OnUpdateProgress(const MessageDataItem& item) {
  if (!HasView()) return 1;
  // States 2 and 3 carry running byte counts, 5 the finished file's path, and 6 a failure.
  switch (item.state) {
    case 2:
    case 3: {
      SetTransferInfo(COvUtils::FormatFileSize(item.done) + L"/" + COvUtils::FormatFileSize(item.total_size));
      const int percent = Percent(item.done, item.total_size);
      SetProgressInfo(std::to_wstring(percent) + L"%");
      SetProgress(percent);
      break;
    }
    case 5:
      FinishDownload(item.content.local_path);
      break;
    case 6:
      DownloadFailed();
      break;
    default:
      return 1;
  }
  // Signalled after FinishDownload or DownloadFailed has returned, so the waiting worker wakes to
  // a settled result.
  if (item.state == 5 || item.state == 6) {
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
    ended_cv_.notify_all();
  }
  return 1;
}

void COvUpdateWnd::DownloadFailed() {
  SetTransferInfo(L"下载失败！");
  // This caption makes the next click start the download again.
  SetOperateText(L"重新下载");
}

void COvUpdateWnd::FinishDownload(const std::wstring& source) {
  std::wstring md5;
  std::string install;
  {
    // Copied out so that hashing and renaming run without the lock.
    std::lock_guard<std::mutex> lock(mu_);
    md5 = Lower(record_.package_md5);
    install = install_folder_;
  }
  // Only the package the server named: its MD5 is checked before the file
  // is given its MD5 name, recorded for the updater, or run.
  std::string actual;
  const std::string from = WideToUtf8(source);
  // The length is tested first, so an offer without a full 32-digit MD5 is refused before the file
  // is read. Only the offered value was lowered, so the comparison counts on GetFileMd5Hex giving
  // lower-case digits.
  if (md5.size() != 32 || util::GetFileMd5Hex(from, actual) != util::kFileMd5Ok || Utf8ToWide(actual) != md5) {
    LOG(WARNING) << "[COvUpdateWnd] the downloaded package does not have the offered MD5; it is not recorded";
    DownloadFailed();
    return;
  }
  // The package stays in its folder and only its name changes; a file already bearing that name
  // skips the rename.
  const std::wstring target = COvUtils::GetParentPath(source) + L"/" + md5 + COvUtils::GetFileExtension(source);
  if (target != source && ::rename(from.c_str(), WideToUtf8(target).c_str()) != 0) {
    LOG(WARNING) << "[COvUpdateWnd] the package cannot be renamed to its MD5 name";
    DownloadFailed();
    return;
  }
  {
    // Stored only after check and rename, since RunPackage starts whatever stands here.
    std::lock_guard<std::mutex> lock(mu_);
    package_path_ = target;
  }
  struct stat st {};
  if (::stat(WideToUtf8(target).c_str(), &st) == 0) {
    (void)COvSettingManager::GetInstance().SetUpdateMD5(md5);
    COvAPI& api = COvAPI::GetInstance();
    ::OvVersionInfo own = api.GetVersionInfo();
    // InitSteps does the same at the next start from the saved setting; this keeps the running
    // facade in step until then.
    own.package_md5 = md5;
    api.SetVersionInfo(own);
    const std::string ini = install + "/update.ini";
    if (platform::IniWriteString(ini, L"Update", L"METHOD", L"SETUP") != 0 ||
        platform::IniWriteString(ini, L"Update", L"PATH", target) != 0)
      LOG(WARNING) << "[COvUpdateWnd] update.ini cannot be written in " << install;
  }
  SetProgressInfo(L"完成!");
  SetOperateText(L"立即更新");
}

// ---- the buttons and the close

int COvUpdateWnd::OnViewEvent(COvUIEvent& event) {
  // Once closing has begun the object is queued for deletion, so later clicks are dropped.
  if (closing_.load()) return 0;
  if (event.name == L"btn_close") {
    if (downloading_.load()) {
      const pui::BoxAnswer answer = pui::MessageBox(GetHWND(), L"正在下载更新中，您是否要退出？", L"提示",
                                                    pui::BoxIcon::kInformation, pui::BoxButtons::kOkCancel);
      if (answer != pui::BoxAnswer::kOk) return 0;
    }
    CloseAndDelete();
  } else if (event.name == L"btn_operate") {
    // The event carries the button's caption; without one there is no action to choose.
    const auto* text = static_cast<const std::wstring*>(event.data);
    if (text) (void)OnOperate(*text);
  }
  return 0;
}

int COvUpdateWnd::OnOperate(const std::wstring& text) {
  if (text == L"立即下载" || text == L"重新下载") {
    StartDownload();
  } else if (text == L"立即更新") {
    RunPackage();
    CloseAndDelete();
  } else if (text == L"确定") {
    CloseAndDelete();
  } else if (text == L"取消") {
    if (!downloading_.load()) return 0;
    const pui::BoxAnswer answer = pui::MessageBox(GetHWND(), L"您是否要取消下载更新？", L"提示",
                                                  pui::BoxIcon::kInformation, pui::BoxButtons::kOkCancel);
    if (answer != pui::BoxAnswer::kOk) return 0;
    // If the facade refuses to cancel, the window stays and the download goes on. Otherwise the
    // flag is dropped first, so that CloseView does not cancel a second time.
    if (COvAPI::GetInstance().CancleAppUpdate()) {
      downloading_.store(false);
      CloseAndDelete();
    }
  }
  return 0;
}

void COvUpdateWnd::RunPackage() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mu_);
    path = WideToUtf8(package_path_);
  }
  // An executable package runs itself; another goes to the desktop's opener.
  int rc = -ENOENT;
  if (!path.empty()) {
    if (path.find('/') != std::string::npos && !platform::FindProgram(path).empty()) rc = platform::SpawnDetached({path});
    else if (!platform::FindProgram("xdg-open").empty()) rc = platform::SpawnDetached({"xdg-open", path});
  }
  if (rc >= 0) return;
  LOG(WARNING) << "[COvUpdateWnd] ShellExecute update file failed! code=" << rc;
  (void)pui::MessageBox(GetHWND(), L"更新文件打开失败！", L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
}

void COvUpdateWnd::CloseView() {
  RunOnUiThread([this] {
    // Without a view only what a running download left is undone.
    const bool had_view = View() != nullptr;
    ClearProgressHandler();
    // The exchange lets a running download be cancelled once, even though the destructor calls
    // CloseView again.
    if (downloading_.exchange(false) && !COvAPI::GetInstance().CancleAppUpdate())
      LOG(WARNING) << "Close UpdateWnd, CancleAppUpdate Failed!";
    (void)runner_.ShutdownServing(CDelegateManager::kDefaultShutdownTimeoutMs);
    // A download that was installing its handler while the runner stopped.
    ClearProgressHandler();
    if (had_view) COvViewController::CloseView();
  });
}

void COvUpdateWnd::ClearProgressHandler() {
  // Only a handler this window installed is removed; one set by another update window stays.
  if (!handler_set_) return;
  // Returns once a progress call in flight has returned.
  COvAPI::GetInstance().UpdateProgressHandler.Clear();
  handler_set_ = false;
}

// Callable from a worker: the hook installed in Create receives the message and calls
// CloseAndDelete.
void COvUpdateWnd::StartClose() {
  if (!platform::PostWindowMessage(GetHWND(), kCloseSelfMessage, 0, 0))
    LOG(WARNING) << "[COvUpdateWnd] the window is gone; nothing to close";
}

void COvUpdateWnd::CloseAndDelete() {
  // Button, hook and worker may all ask to close; the first one wins, so the deletion is queued
  // once.
  if (closing_.exchange(true)) return;
  CloseView();
  // The caller is often a method of this object still on the stack, so deletion waits until the
  // current message is done. The controller must therefore live on the heap.
  DeleteAfterCurrentMessage(this);
}

}  // namespace orv::winclient::ui::ctrl
