/*
 * Shows the client's tray icon and flashes it from a thread of its own. Style and flash calls
 * become posted messages; the tray thread takes them one at a time, and Handle changes the icon
 * and tells whether a further tick is due. Init has to come before those calls, since it starts
 * the thread. One mutex guards the icon and its state, and it is not held while the tray thread
 * sleeps between ticks.
 */
#include "control/ov_tray_icon_manager.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "platform/codepage/utf8.h"
#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"

namespace orv::winclient::ui::ctrl {

class COvTrayIconManager::RealPacer : public TrayPacer {
 public:
  void Sleep(int ms) override {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate keeps a spurious wake-up from shortening the wait. As `interrupted_` is never
    // reset, a Sleep that begins after Interrupt returns at once.
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return interrupted_; });
  }
  void Interrupt() override {
    std::lock_guard<std::mutex> lock(mu_);
    interrupted_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool interrupted_ = false;
};

namespace {

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace

COvTrayIconManager& COvTrayIconManager::GetInstance() {
  static COvTrayIconManager instance;
  return instance;
}

COvTrayIconManager::COvTrayIconManager(TrayPacer* pacer) : pacer_(pacer) {
  if (pacer_ == nullptr) {
    own_pacer_ = new RealPacer;
    pacer_ = own_pacer_;
  }
}

COvTrayIconManager::~COvTrayIconManager() {
  // Interrupt goes first so that a thread waiting in Sleep wakes and can end within the shutdown
  // timeout.
  pacer_->Interrupt();
  if (runner_.Shutdown(kStopTimeoutMs) != 0) {
    // The thread still uses this object: leaking it beats freeing it under the thread.
    LOG(ERROR) << "COvTrayIconManager: the tray thread did not end";
    return;
  }
  delete own_pacer_;
}

platform::ThreadId COvTrayIconManager::TrayThreadId() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tray_thread_;
}

int COvTrayIconManager::Init(platform::WindowHandle owner, int icon_id, const std::wstring& tooltip) {
  std::lock_guard<std::mutex> lock(mu_);
  if (added_ != 0) return 0;
  owner_ = owner;
  normal_icon_id_ = icon_id;
  callback_message_ = kTrayIconNotifyMessage;
  // The thread id outlives a failed Add, so a repeated Init tries the icon again without starting
  // a second thread.
  if (tray_thread_ == 0) {
    platform::ThreadId id = 0;
    const int rc = runner_.Invoke(CDelegate{this, &COvTrayIconManager::TrayThreadEntry}, 0, true, &id, true);
    if (rc == 0) tray_thread_ = id;
    else LOG(ERROR) << "COvTrayIconManager::Init: the tray thread could not be started (" << rc << ")";
  }
  int result = icon_.Add(owner_, callback_message_, normal_icon_id_, tooltip);
  if (result == 0) result = icon_.Add(owner_, callback_message_, normal_icon_id_, tooltip);
  added_ = result;
  return result;
}

bool COvTrayIconManager::Post(platform::Message message, const char* what) {
  platform::ThreadId id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = tray_thread_;
  }
  // A failed post frees the message and its payload.
  if (platform::PostThreadMessage(id, std::move(message))) return true;
  LOG(WARNING) << what << ": the tray thread is not running";
  return false;
}

void COvTrayIconManager::SetTrayIconStyle(int icon_id) {
  LOG(INFO) << "COvTrayIconManager::SetTrayIconStyle" << " uID=" << icon_id;
  Post(platform::Message(TRAY_SET_ICON, 1, icon_id), "COvTrayIconManager::SetTrayIconStyle");
}

void COvTrayIconManager::SetTrayIconStyle(const std::wstring& path) {
  const std::string ansi = platform::WideToUtf8(path);
  LOG(INFO) << "COvTrayIconManager::SetTrayIconStyle" << " lpPath=" << ansi;
  platform::Message message(TRAY_SET_ICON, std::make_unique<std::string>(ansi));
  message.wparam = 0;
  Post(std::move(message), "COvTrayIconManager::SetTrayIconStyle");
}

void COvTrayIconManager::FlashTrayIcon(int interval_ms) {
  LOG(INFO) << "COvTrayIconManager::FlashTrayIcon" << " uElapse=" << interval_ms << " nCount=" << -1;
  Post(platform::Message(TRAY_FLASH, 0, interval_ms), "COvTrayIconManager::FlashTrayIcon");
}

int COvTrayIconManager::RemoveTrayIcon() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (added_ == 0) return 0;
  }
  // The lock is free here because Handle needs it: holding it through Shutdown could leave the
  // tray thread waiting for the mutex until the timeout.
  pacer_->Interrupt();
  if (runner_.Shutdown(kStopTimeoutMs) != 0) LOG(ERROR) << "COvTrayIconManager::RemoveTrayIcon: the tray thread did not end";
  std::lock_guard<std::mutex> lock(mu_);
  return icon_.Delete();
}

int COvTrayIconManager::RecreateTrayIcon() {
  std::lock_guard<std::mutex> lock(mu_);
  icon_.Delete();
  added_ = icon_.Add(owner_, callback_message_, normal_icon_id_, L"");
  return added_;
}

int COvTrayIconManager::TrayThreadEntry(void* self, int) {
  static_cast<COvTrayIconManager*>(self)->TrayThreadProc();
  return 0;
}

void COvTrayIconManager::TrayThreadProc() {
  platform::MessageQueue* queue = platform::CurrentQueue();
  if (queue == nullptr) return;
  platform::Message message;
  while (queue->Get(&message) == platform::MessageQueue::GetResult::kMessage) {
    if (!Handle(message)) continue;
    pacer_->Sleep(kTickMs);
    platform::PostThreadMessage(platform::CurrentThreadId(), platform::Message(TRAY_TICK));
  }
}

bool COvTrayIconManager::Handle(platform::Message& message) {
  std::lock_guard<std::mutex> lock(mu_);
  switch (message.code) {
    case TRAY_SET_ICON:
      if (message.wparam == 1) {
        normal_icon_id_ = static_cast<int>(message.lparam);
        icon_.SetIcon(normal_icon_id_);
      } else if (std::unique_ptr<std::string> path = message.payload.Release<std::string>()) {
        // A repeated path does not load the picture again. Outside flashing, the code after the
        // switch puts the normal icon back, so the path is then only remembered for the next
        // flash.
        if (*path != flash_path_) {
          icon_.SetIcon(*path);
          flash_path_ = *path;
        }
      }
      break;
    case TRAY_FLASH:
      interval_ms_ = static_cast<int>(message.lparam);
      // A full count makes the first change happen within this same call. With an interval of 250
      // the count restarts at 0 and becomes 100 below; the ticks then find 100, 200 and 300, and
      // the third one changes the icon again. Intervals are thus rounded up to whole ticks, here
      // 300 ms.
      elapsed_ms_ = interval_ms_;
      break;
    case TRAY_TICK:
      tick_pending_ = false;
      break;
    default:
      break;
  }
  if (interval_ms_ <= 0) {
    interval_ms_ = 0;
    icon_.SetIcon(normal_icon_id_);
    return false;
  }
  if (elapsed_ms_ >= interval_ms_) {
    if (phase_on_) {
      // The file is tested at every showing, so a picture deleted during flashing gives way to the
      // normal icon.
      if (FileExists(flash_path_)) icon_.SetIcon(flash_path_);
      else icon_.SetIcon(normal_icon_id_);
    } else {
      icon_.SetIcon(0);
    }
    phase_on_ = !phase_on_;
    elapsed_ms_ = 0;
  }
  // Requests that arrive during the Sleep are queued ahead of its tick and end here, without
  // adding to the elapsed time or starting a second chain of ticks.
  if (tick_pending_) return false;
  tick_pending_ = true;
  elapsed_ms_ += kTickMs;
  return true;
}

}  // namespace orv::winclient::ui::ctrl
