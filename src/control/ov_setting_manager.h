// COvSettingManager: the client's settings in two INI files, section
// "SETTING": the application file (<user folder>/setting.ini) and the
// per-user file (<user folder>/<user id>/setting.ini), and the client's
// start with the desktop session (an XDG autostart entry named "Orvane").
//
// Nothing is cached: every getter reads its file, every setter writes at
// once. A getter returns true when its key was present; for a missing key
// (absent, empty or "__ERROR__") it gives the default and, for the keys that
// have one, writes that default back. Booleans are "TRUE" and "FALSE"; only
// the exact text "TRUE" reads as true. While a file is unbound (empty path)
// nothing is written to it and nothing is found in it.
//
// Any thread; writes of the process to one file are serialised and each
// replaces the file atomically (the INI layer's temporary file and rename).
#pragma once

#include <mutex>
#include <string>

#include "common/ini_file.h"

namespace orv::winclient::ui::ctrl {

class COvSettingManager {
 public:
  static constexpr const wchar_t* kSection = L"SETTING";
  static constexpr const char* kAutorunName = "Orvane";

  static COvSettingManager& GetInstance();

  // Binds the application file; a file without SERVER gets the first-run
  // defaults and 0 is returned, else 1.
  int LoadAppSetting(const std::wstring& path);
  // Binds the per-user file; a file without SAVE_PASSWORD gets the per-user
  // defaults. Returns 1.
  int LoadUserSetting(const std::wstring& path);

  // Application settings.
  bool GetServer(std::wstring& out);     // "DEFAULT" or missing: the built-in host
  bool GetPort(std::wstring& out);       // "DEFAULT" or missing: "8883"
  bool GetOA(std::wstring& out);         // "DEFAULT" or missing: "127.0.0.1"
  bool GetUpdateMD5(std::wstring& out);  // missing: "DEFAULT", written
  bool GetInit(int& out);
  bool GetLog(int& out);
  bool GetUseMinidump(int& out);
  bool GetAutoUpdate(int& out);
  bool GetAutoReportError(int& out);

  // Per-user settings.
  bool GetSavePassword(int& out);
  bool GetAutoLogin(int& out);
  bool GetHideShot(int& out);
  bool GetEnterSend(int& out);
  bool GetAutorunOA(int& out);
  bool GetAutoCloseOA(int& out);
  bool GetAskQuit(int& out);
  // "W,H": false for a missing key (then "610,580" is written) or one
  // without a comma; `width` and `height` are only set on success.
  bool GetSessionWndSize(int& width, int& height);
  // "A,B,C,D": false for a missing key ("0,0,0,0" written) or a missing
  // comma; the integers read before the missing comma are kept in `rect`.
  bool GetMainWndRect(int rect[4]);
  // The text's part of GetMainWndRect (each number read as _wtoi reads).
  static bool ParseMainWndRect(const std::wstring& value, int rect[4]);

  // Setters: the INI write's result, 1 written, 0 failed or unbound.
  int SetUpdateMD5(const std::wstring& md5);
  int ClearInit();
  int SetAutoUpdate(bool on);
  int SetAutoReportError(bool on);
  int SetSavePassword(bool on);
  int SetAutoLogin(bool on);
  int SetHideShot(bool on);
  int SetEnterSend(bool on);
  int SetAutorunOA(bool on);
  int SetAutoCloseOA(bool on);
  int SetAskQuit(bool on);
  int SetSessionWndSize(int width, int height);
  int SetMainWndRect(int a, int b, int c, int d);

  // Autorun: the entry starts "<module folder>/../portable" (canonical, in
  // double quotes) with " /start". Enabling writes it; disabling removes it
  // and gives 0 when there was none. 1 success, 0 failure.
  int SetAutorun(bool enable);
  // 1 when the entry exists, else 0.
  void GetIsAutorun(int& out);
  // The Exec value the entry gets (before desktop-entry string escaping).
  static std::string AutorunCommand();

  COvSettingManager() = default;
  COvSettingManager(const COvSettingManager&) = delete;
  COvSettingManager& operator=(const COvSettingManager&) = delete;

 private:
  CIniFile App() const;
  CIniFile User() const;
  // Sets `binding` (under the lock) to `path` with the section; returns a copy.
  CIniFile Bind(CIniFile* binding, const std::wstring& path);

  mutable std::mutex mu_;  // guards the two bindings
  CIniFile app_;
  CIniFile user_;
};

}  // namespace orv::winclient::ui::ctrl
