// CMiniDump: the client's crash dumps. On a crash anywhere in the process the
// dump folder receives "<version part><yyyymmddhhmmss><company part>.dmp" (our
// own crash record) and, where debugging symbols allow, the readable report
// with ".log" (platform/crash/crash_handler.h has the details).
#pragma once

#include <string>

class CMiniDump {
 public:
  CMiniDump() = delete;

  // Installs the crash handler; logs "after SetUnhandledExceptionFilter".
  // Never throws: a failure is logged.
  static void InitMinDump();

  // The name parts. Each may be set at any time from any thread; a crash in
  // between uses the values set so far (until the folder is set, the current
  // folder).
  static void SetDumpFolder(const std::wstring& folder);
  static void SetNamePrefix(const std::wstring& version_part);
  static void SetCompanyPart(const std::wstring& company_part);

  // "[<version name>-<version>]", or empty when the version name is empty.
  static std::wstring MakeVersionPart(const std::wstring& version_name, const std::wstring& version);
};

// The start-up sequence of the application object (when USE_MINIDUMP is on):
// installs the handler, creates <data folder>/dump and sets the folder and the
// version part, logging each step to the UI log.
void SetUpMiniDump(const std::wstring& data_folder, const std::wstring& version_name);

// The client's version text, part of the crash-file names.
inline constexpr wchar_t kClientVersionText[] = L"3.1";
