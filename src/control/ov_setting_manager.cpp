/*
 * Keeps the client's options as text in two INI files and turns them into strings, flags and
 * numbers. The load methods come first: each binds a path and fills a file that lacks its marker
 * key from a table of defaults. Getters and setters then take a copy of the binding under the
 * mutex and work on the file through that copy, so their file access runs outside the lock. The
 * desktop autostart entry is handled apart from both files and needs no load call.
 */
#include "control/ov_setting_manager.h"

#include <glog/logging.h>

#include <cerrno>
#include <climits>
#include <iterator>
#include <cwctype>
#include <utility>
#include <vector>

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "platform/shell/autostart.h"

#ifndef ORV_DEFAULT_SERVER_HOST
#error "ORV_DEFAULT_SERVER_HOST names the built-in chat server host"
#endif

namespace orv::winclient::ui::ctrl {

namespace {

constexpr const wchar_t* kTrue = L"TRUE";
constexpr const wchar_t* kFalse = L"FALSE";
constexpr const wchar_t* kDefaultMarker = L"DEFAULT";

namespace key {
// These are the names stored on disk. After a rename, the value in an existing file would stay
// unread and its getter would see the key as missing.
constexpr const wchar_t* kInit = L"INIT";
constexpr const wchar_t* kUpdateMd5 = L"UPDATE_MD5";
constexpr const wchar_t* kServer = L"SERVER";
constexpr const wchar_t* kPort = L"PORT";
constexpr const wchar_t* kOa = L"OA";
constexpr const wchar_t* kAutoUpdate = L"AUTO_UPDATE";
constexpr const wchar_t* kAutoReportError = L"AUTO_REPORT_ERROR";
constexpr const wchar_t* kLog = L"LOG";
constexpr const wchar_t* kUseMinidump = L"USE_MINIDUMP";
constexpr const wchar_t* kSavePassword = L"SAVE_PASSWORD";
constexpr const wchar_t* kAutoLogin = L"AUTO_LOGIN";
constexpr const wchar_t* kHideShot = L"HIDE_SHOT";
constexpr const wchar_t* kEnterSend = L"ENTER_SEND";
constexpr const wchar_t* kAutorunOa = L"AUTORUN_OA";
constexpr const wchar_t* kAutoCloseOa = L"AUTO_CLOSE_OA";
constexpr const wchar_t* kAskQuit = L"ASK_QUIT";
constexpr const wchar_t* kSessionWndSize = L"SESSION_WND_SIZE";
constexpr const wchar_t* kMainWndRect = L"MAIN_WND_RECT";
}  // namespace key

struct Default {
  const wchar_t* key;
  const wchar_t* value;
};

// Written, in this order, into an application file without SERVER.
constexpr Default kFirstRunDefaults[] = {
    {key::kInit, kTrue},          {key::kUpdateMd5, kDefaultMarker}, {key::kServer, kDefaultMarker},
    {key::kPort, kDefaultMarker}, {key::kOa, kDefaultMarker},        {key::kAutoUpdate, kTrue},
    {key::kAutoReportError, kTrue}, {key::kLog, kTrue},              {key::kUseMinidump, kTrue},
};

// Written, in this order, into a per-user file without SAVE_PASSWORD.
constexpr Default kUserDefaults[] = {
    {key::kSessionWndSize, L"610,580"}, {key::kMainWndRect, L"0,0,0,0"}, {key::kSavePassword, kFalse},
    {key::kAutoLogin, kFalse},          {key::kHideShot, kTrue},         {key::kEnterSend, kTrue},
    {key::kAutorunOa, kTrue},           {key::kAutoCloseOa, kTrue},      {key::kAskQuit, kTrue},
};

bool Read(const CIniFile& file, const wchar_t* name, std::wstring& value) {
  return file.ReadString(name, value) > 0;
}

// The value, or `fallback` for a missing key and for "DEFAULT"; nothing written.
bool ReadWithFallback(const CIniFile& file, const wchar_t* name, const std::wstring& fallback,
                      std::wstring& out) {
  std::wstring value;
  const bool present = Read(file, name, value);
  // The stored text wins only when it was found and is not the marker. A stored DEFAULT still
  // returns true below, although `out` then holds the fallback.
  out = present && value != kDefaultMarker ? value : fallback;
  return present;
}

// Takes the file by value so that a getter can pass the copy from App() or User() directly and
// this function can still write to it. A missing key with a default of true gives 1, stores TRUE
// and returns false.
bool ReadBool(CIniFile file, const wchar_t* name, bool default_value, int& out) {
  std::wstring value;
  if (Read(file, name, value)) {
    // Any other text gives 0 even where the default is true, so "true" or "1" switches the option
    // off.
    out = value == kTrue ? 1 : 0;
    return true;
  }
  file.WriteString(name, default_value ? kTrue : kFalse);
  out = default_value ? 1 : 0;
  return false;
}

int WriteBool(CIniFile file, const wchar_t* name, bool on) {
  return file.WriteString(name, on ? kTrue : kFalse);
}

// The integer at the start of `text` as the C runtime's wide atoi reads it:
// blanks, a sign, digits; 0 without digits; clamped to the int range.
int WideToInt(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // One above INT_MAX must still pass, as it is the magnitude of INT_MIN: "-2147483648" collects
    // 2147483648 and comes out exact, while "2147483648" is cut to 2147483647 below. Stopping at
    // the first larger value also keeps `value` from overflowing, however many digits follow.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The integer of at most 10 characters from `from`.
int TailToInt(const std::wstring& text, size_t from) { return WideToInt(text.substr(from, 10)); }

}  // namespace

COvSettingManager& COvSettingManager::GetInstance() {
  static COvSettingManager instance;
  return instance;
}

CIniFile COvSettingManager::App() const {
  std::lock_guard<std::mutex> lock(mu_);
  return app_;
}

CIniFile COvSettingManager::User() const {
  std::lock_guard<std::mutex> lock(mu_);
  return user_;
}

CIniFile COvSettingManager::Bind(CIniFile* binding, const std::wstring& path) {
  // The copy is set up completely before the lock is taken, so another thread gets the old binding
  // or the finished new one, never a path without its section.
  CIniFile file;
  file.SetFileName(path);
  file.SetSection(kSection);
  std::lock_guard<std::mutex> lock(mu_);
  *binding = file;
  return file;
}

// Writes `defaults` in order when `marker` is missing (one write of the
// file); true when it was there.
static bool FillDefaults(CIniFile file, const wchar_t* marker, const Default* defaults, size_t count) {
  std::wstring value;
  // The marker alone decides. A file that has it is left as it is even if other keys are missing;
  // otherwise the whole table is written, with no look at which other keys exist.
  if (Read(file, marker, value)) return true;
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  for (size_t i = 0; i < count; ++i) entries.emplace_back(defaults[i].key, defaults[i].value);
  file.WriteStrings(entries);
  return false;
}

// The result tells a first run from a later one: 0 means that SERVER was missing, and is not an
// error code.
int COvSettingManager::LoadAppSetting(const std::wstring& path) {
  const CIniFile file = Bind(&app_, path);
  return FillDefaults(file, key::kServer, kFirstRunDefaults, std::size(kFirstRunDefaults)) ? 1 : 0;
}

int COvSettingManager::LoadUserSetting(const std::wstring& path) {
  const CIniFile file = Bind(&user_, path);
  FillDefaults(file, key::kSavePassword, kUserDefaults, std::size(kUserDefaults));
  return 1;
}

bool COvSettingManager::GetServer(std::wstring& out) {
  // The file keeps DEFAULT instead of a host name, so such a file follows the host the program was
  // built with.
  return ReadWithFallback(App(), key::kServer, platform::Utf8ToWide(ORV_DEFAULT_SERVER_HOST), out);
}
bool COvSettingManager::GetPort(std::wstring& out) { return ReadWithFallback(App(), key::kPort, L"8883", out); }
bool COvSettingManager::GetOA(std::wstring& out) { return ReadWithFallback(App(), key::kOa, L"127.0.0.1", out); }

bool COvSettingManager::GetUpdateMD5(std::wstring& out) {
  CIniFile file = App();
  std::wstring value;
  if (Read(file, key::kUpdateMd5, value)) {
    out = value;
    return true;
  }
  // Unlike the server, port and OA getters, this one hands the DEFAULT marker to the caller as it
  // stands, whether read or just written.
  file.WriteString(key::kUpdateMd5, kDefaultMarker);
  out = kDefaultMarker;
  return false;
}

// INIT, LOG and USE_MINIDUMP have two defaults: the first-run table stores TRUE, but a key missing
// from a file that already has SERVER reads as false and is stored as FALSE.
bool COvSettingManager::GetInit(int& out) { return ReadBool(App(), key::kInit, false, out); }
bool COvSettingManager::GetLog(int& out) { return ReadBool(App(), key::kLog, false, out); }
bool COvSettingManager::GetUseMinidump(int& out) { return ReadBool(App(), key::kUseMinidump, false, out); }
bool COvSettingManager::GetAutoUpdate(int& out) { return ReadBool(App(), key::kAutoUpdate, true, out); }
bool COvSettingManager::GetAutoReportError(int& out) { return ReadBool(App(), key::kAutoReportError, true, out); }

bool COvSettingManager::GetSavePassword(int& out) { return ReadBool(User(), key::kSavePassword, false, out); }
bool COvSettingManager::GetAutoLogin(int& out) { return ReadBool(User(), key::kAutoLogin, false, out); }
bool COvSettingManager::GetHideShot(int& out) { return ReadBool(User(), key::kHideShot, true, out); }
bool COvSettingManager::GetEnterSend(int& out) { return ReadBool(User(), key::kEnterSend, true, out); }
bool COvSettingManager::GetAutorunOA(int& out) { return ReadBool(User(), key::kAutorunOa, true, out); }
bool COvSettingManager::GetAutoCloseOA(int& out) { return ReadBool(User(), key::kAutoCloseOa, true, out); }
bool COvSettingManager::GetAskQuit(int& out) { return ReadBool(User(), key::kAskQuit, true, out); }

bool COvSettingManager::GetSessionWndSize(int& width, int& height) {
  CIniFile file = User();
  std::wstring value;
  if (!Read(file, key::kSessionWndSize, value)) {
    // This call does not hand out the default it stores: `width` and `height` stay as the caller
    // set them.
    file.WriteString(key::kSessionWndSize, L"610,580");
    return false;
  }
  const size_t comma = value.find(L',');
  if (comma == std::wstring::npos) return false;
  // For "610,580" the comma is at 3, so the width comes from "610" and the height from index 4 on.
  // With a comma at the very end, the height's text is empty and reads as 0.
  width = WideToInt(value.substr(0, comma));
  height = TailToInt(value, comma + 1);
  return true;
}

bool COvSettingManager::GetMainWndRect(int rect[4]) {
  CIniFile file = User();
  std::wstring value;
  if (!Read(file, key::kMainWndRect, value)) {
    file.WriteString(key::kMainWndRect, L"0,0,0,0");
    return false;
  }
  return ParseMainWndRect(value, rect);
}

// The first three numbers each end at a comma and the fourth takes what follows. "10,20,300" sets
// rect[0] to 10 and rect[1] to 20, then finds no third comma and returns false with rect[2] and
// rect[3] untouched.
bool COvSettingManager::ParseMainWndRect(const std::wstring& value, int rect[4]) {
  size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = value.find(L',', from);
    if (comma == std::wstring::npos) return false;
    rect[i] = WideToInt(value.substr(from, comma - from));
    from = comma + 1;
  }
  rect[3] = TailToInt(value, from);
  return true;
}

int COvSettingManager::SetUpdateMD5(const std::wstring& md5) { return App().WriteString(key::kUpdateMd5, md5); }
// The key is set to FALSE and not removed, so a later GetInit finds it and gives 0.
int COvSettingManager::ClearInit() { return WriteBool(App(), key::kInit, false); }
int COvSettingManager::SetAutoUpdate(bool on) { return WriteBool(App(), key::kAutoUpdate, on); }
int COvSettingManager::SetAutoReportError(bool on) { return WriteBool(App(), key::kAutoReportError, on); }
int COvSettingManager::SetSavePassword(bool on) { return WriteBool(User(), key::kSavePassword, on); }
int COvSettingManager::SetAutoLogin(bool on) { return WriteBool(User(), key::kAutoLogin, on); }
int COvSettingManager::SetHideShot(bool on) { return WriteBool(User(), key::kHideShot, on); }
int COvSettingManager::SetEnterSend(bool on) { return WriteBool(User(), key::kEnterSend, on); }
int COvSettingManager::SetAutorunOA(bool on) { return WriteBool(User(), key::kAutorunOa, on); }
int COvSettingManager::SetAutoCloseOA(bool on) { return WriteBool(User(), key::kAutoCloseOa, on); }
int COvSettingManager::SetAskQuit(bool on) { return WriteBool(User(), key::kAskQuit, on); }

int COvSettingManager::SetSessionWndSize(int width, int height) {
  return User().WriteString(key::kSessionWndSize, std::to_wstring(width) + L"," + std::to_wstring(height));
}

int COvSettingManager::SetMainWndRect(int a, int b, int c, int d) {
  return User().WriteString(key::kMainWndRect, std::to_wstring(a) + L"," + std::to_wstring(b) + L"," +
                                                   std::to_wstring(c) + L"," + std::to_wstring(d));
}

std::string COvSettingManager::AutorunCommand() {
  std::wstring portable = COvUtils::GetModuleDir() + L"/../portable";
  COvUtils::CanonicalizePath(portable);
  // The argument stays outside the quotes, which cover only the path; inside them it would become
  // part of the program's name.
  return platform::DesktopExecQuote(platform::WideToUtf8(portable)) + " /start";
}

int COvSettingManager::SetAutorun(bool enable) {
  if (platform::AutostartEntryPath(kAutorunName).empty()) {
    LOG(ERROR) << "SetAutorun RegOpenKeyEx Failed! code = " << ENOENT;
    return 0;
  }
  if (!enable) return platform::RemoveAutostartEntry(kAutorunName) == 0 ? 1 : 0;
  const int rc = platform::WriteAutostartEntry(kAutorunName, kAutorunName, AutorunCommand());
  if (rc != 0) {
    // The code is taken to be a negated errno value, so its sign is turned back for the log.
    LOG(ERROR) << "SetAutorun RegOpenKeyEx Failed! code = " << -rc;
    return 0;
  }
  return 1;
}

void COvSettingManager::GetIsAutorun(int& out) {
  if (platform::AutostartEntryPath(kAutorunName).empty()) {
    LOG(ERROR) << "GetIsAutorun RegOpenKeyEx Failed! code = " << ENOENT;
    out = 0;
    return;
  }
  // The entry is looked up by name; its command is not compared with AutorunCommand() here.
  out = platform::AutostartEntryExists(kAutorunName) ? 1 : 0;
}

}  // namespace orv::winclient::ui::ctrl
