// COvUIMain's screen capture: the installation's capture command on a worker
// of the runner, the picture onto the clipboard on the UI thread, and
// IM_SCREENSHOT_DONE to the window that asked (its view pastes the picture).
#include <glog/logging.h>

#include <string>

#include "control/ov_ui_main.h"
#include "control/screen_capture.h"
#include "facade/ov_messages.h"
#include "facade/ui_runable_object.h"
#include "platform/ui/clipboard.h"
#include "uiadaptor/installation_settings.h"
#include "uiadaptor/ui_adaptor.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {

// The command of the installation's setting; absent or empty: the default.
std::string CaptureCommand() {
  const std::string key = uiadaptor::setting_key::kScreenCaptureCommand;
  std::string command;
  if (uiadaptor::UIAdaptor::GetConfiguration(command, key) && !command.empty()) return command;
  (void)uiadaptor::InstallationSettingDefault(key, &command);
  return command;
}

// The argument of one capture call, made on the heap because StartCaptureScreen returns before the
// worker reads it. CaptureThunk frees it.
struct CaptureStart {
  COvUIMain* self;
  platform::WindowHandle window;
};

}  // namespace

// Copies the record and frees it before the blocking capture begins, so no later path has to
// remember it.
int COvUIMain::CaptureThunk(void* start, int) {
  const CaptureStart record = *static_cast<CaptureStart*>(start);
  delete static_cast<CaptureStart*>(start);
  return record.self->CaptureScreenProc(record.window);
}

void COvUIMain::StartCaptureScreen(platform::WindowHandle window) {
  auto* start = new CaptureStart{this, window};
  CDelegate call{start, &COvUIMain::CaptureThunk};
  // A non-zero result means the thunk will not run, so the record is still ours to delete. After a
  // success it belongs to the worker, which may already have freed it.
  if (runner_.Invoke(call, 0, true) != 0) {
    delete start;
    LOG(ERROR) << "COvUIMain: the screen capture did not start";
  }
}

// Sets the flag and stops the current capture under one lock, so a capture starting at the same
// moment is either stopped here or sees the flag in CaptureScreenProc.
void COvUIMain::StopScreenCapture() {
  std::lock_guard<std::mutex> lock(capture_mu_);
  capture_stopped_ = true;
  if (capture_) capture_->Stop();
}

int COvUIMain::CaptureScreenProc(platform::WindowHandle window) {
  std::shared_ptr<CScreenCapture> capture;
  {
    // Held only while the shared object is made and copied. Run blocks outside the lock, otherwise
    // StopScreenCapture would wait for the very command it has to end.
    std::lock_guard<std::mutex> lock(capture_mu_);
    if (!capture_) capture_ = std::make_shared<CScreenCapture>();
    if (capture_stopped_) capture_->Stop();
    capture = capture_;
  }
  pui::ClipboardImage picture;
  int result = capture->Run(CaptureCommand(), temp_folder_.empty() ? std::string("/tmp") : temp_folder_, &picture);
  if (result == 1) {
    bool offered = false;
    // The lambda uses `offered` and `picture` by reference, so this call must have finished before
    // `offered` is tested below.
    CUIRunableObject handover;
    (void)handover.RunOnUIThread([&] {
      std::unique_ptr<pui::ClipboardTransaction> clipboard = pui::OpenClipboard();
      if (!clipboard) return;
      clipboard->Empty();
      offered = clipboard->SetImage(std::move(picture));
      clipboard->Close();
    });
    // `offered` is still false when the clipboard did not open or refused the image. The result
    // then drops from 1 to 0, so that the window does not paste an older clipboard content.
    if (!offered) {
      LOG(WARNING) << "COvUIMain::CaptureScreenProc() the picture could not be put on the clipboard";
      result = 0;
    }
  }
  // Sent last, so the picture is already on the clipboard when the window handles a result of 1.
  if (window != 0) (void)platform::SendWindowMessage(window, IM_SCREENSHOT_DONE, 0, result);
  return result;
}

}  // namespace orv::winclient::ui::ctrl
