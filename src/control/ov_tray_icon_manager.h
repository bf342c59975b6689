// COvTrayIconManager: the client's tray icon and the thread that makes every
// change of it. Callers on any thread post a request; the tray thread shows
// the normal logo, or flashes between no picture and a head image (or the
// logo when that file is gone) every `interval` ms. Mouse events on the icon
// reach the owner window as IM_TRAY_ICON_NOTIFY.
//
// Flashing counts 100 ms ticks that the tray thread posts to itself; one tick
// is outstanding at a time, so further requests while flashing do not speed
// it up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/delegate_manager.h"
#include "control/notify_icon.h"
#include "platform/threads/message.h"

namespace orv::winclient::ui::ctrl {

// Thread messages of the tray thread.
constexpr uint32_t TRAY_SET_ICON = 0x430;  // wParam 1: lParam the normal icon id; 0: payload the flash path
constexpr uint32_t TRAY_FLASH = 0x431;     // lParam the interval in ms, 0 stops
constexpr uint32_t TRAY_TICK = 0x530;      // posted by the tray thread to itself
constexpr uint32_t kTrayIconNotifyMessage = 0x1405;  // IM_TRAY_ICON_NOTIFY

// How the tray thread waits between ticks; tests give a virtual one.
class TrayPacer {
 public:
  virtual ~TrayPacer() = default;
  // Waits `ms`, or returns early once Interrupt was called.
  virtual void Sleep(int ms) = 0;
  // Ends the current and every later Sleep at once (the thread is stopping).
  virtual void Interrupt() = 0;
};

class COvTrayIconManager {
 public:
  static constexpr int kTickMs = 100;
  static constexpr int kStopTimeoutMs = 5000;

  static COvTrayIconManager& GetInstance();

  // `pacer` null: real time. The pacer must outlive the manager.
  explicit COvTrayIconManager(TrayPacer* pacer = nullptr);
  ~COvTrayIconManager();
  COvTrayIconManager(const COvTrayIconManager&) = delete;
  COvTrayIconManager& operator=(const COvTrayIconManager&) = delete;

  // Starts the tray thread and adds the icon (one retry); the result of
  // adding. 0 and nothing else when the icon was added already.
  int Init(platform::WindowHandle owner, int icon_id, const std::wstring& tooltip);
  // Any thread: post a change to the tray thread.
  void SetTrayIconStyle(int icon_id);
  void SetTrayIconStyle(const std::wstring& path);
  void FlashTrayIcon(int interval_ms);
  // Stops the tray thread, then deletes the icon: the result of deleting, 0
  // when it was never added (a second removal fails and only logs).
  int RemoveTrayIcon();
  // Deletes and adds the icon again with the current normal logo and no
  // tooltip (the tray host came back); the result of adding.
  int RecreateTrayIcon();

  platform::ThreadId TrayThreadId() const;

 private:
  class RealPacer;

  static int TrayThreadEntry(void* self, int);
  void TrayThreadProc();
  // Applies one message under the lock; true when a tick is to follow.
  bool Handle(platform::Message& message);
  bool Post(platform::Message message, const char* what);

  TrayPacer* pacer_;
  RealPacer* own_pacer_ = nullptr;  // when none was given

  mutable std::mutex mu_;  // every member below and every icon call
  platform::ThreadId tray_thread_ = 0;
  platform::WindowHandle owner_ = 0;
  uint32_t callback_message_ = kTrayIconNotifyMessage;
  CNotifyIcon icon_;
  int added_ = 0;
  int normal_icon_id_ = 0;
  std::string flash_path_;
  // Tray thread state (only that thread touches it, under mu_).
  int interval_ms_ = 0;
  int elapsed_ms_ = 0;
  bool phase_on_ = false;
  bool tick_pending_ = false;

  CDelegateManager runner_;  // last: stops the thread before the rest goes
};

}  // namespace orv::winclient::ui::ctrl
