/*
 * Passes the crash dump settings, held as wide text, to the platform's crash handler as narrow
 * text. SetUpMiniDump runs the start-up order: the handler is installed first, so it is already in
 * place while the folder is made and the name parts are set. It leaves the company part to a
 * separate call.
 */
#include "common/minidump.h"

#include <glog/logging.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "common/ov_utils.h"
#include "platform/crash/crash_handler.h"
#include "platform/fs/private_folder.h"

namespace {
std::string ToUtf8(const std::wstring& text) { return COvUtils::WideToNarrow(text, COvUtils::kSystemCodePage); }
}  // namespace

void CMiniDump::InitMinDump() {
  try {
    // A refused installation is only logged and start-up goes on; the INFO line follows in both
    // cases.
    if (!platform::InstallCrashHandler()) LOG(ERROR) << "CMiniDump::InitMinDump" << " handler not installed";
    LOG(INFO) << "after SetUnhandledExceptionFilter";
  } catch (...) {
    LOG(ERROR) << "CMiniDump::InitMinDump" << "::InitMinDump got exception";
  }
}

void CMiniDump::SetDumpFolder(const std::wstring& folder) { platform::SetCrashDumpFolder(ToUtf8(folder)); }

void CMiniDump::SetNamePrefix(const std::wstring& version_part) {
  platform::SetCrashVersionPart(ToUtf8(version_part));
}

void CMiniDump::SetCompanyPart(const std::wstring& company_part) {
  platform::SetCrashCompanyPart(ToUtf8(company_part));
}

std::wstring CMiniDump::MakeVersionPart(const std::wstring& version_name, const std::wstring& version) {
  // The name "Demo" with version "3.1" gives "[Demo-3.1]"; without a name the brackets are dropped
  // too.
  if (version_name.empty()) return std::wstring();
  return L"[" + version_name + L"-" + version + L"]";
}

void SetUpMiniDump(const std::wstring& data_folder, const std::wstring& version_name) {
  try {
    LOG(INFO) << "try CMiniDump::InitMinDump()!";
    CMiniDump::InitMinDump();
    LOG(INFO) << "CMiniDump::InitMinDump()! init finished";
    LOG(INFO) << "try create dump folder!";
    const std::wstring folder = data_folder + L"/dump";
    // Dumps hold the program's memory: the folder is this user's only.
    (void)platform::MakePrivateFolders(ToUtf8(folder));
    LOG(INFO) << "try set minidump folder!";
    // Set even when the folder could not be made, since that result is ignored.
    CMiniDump::SetDumpFolder(folder);
    LOG(INFO) << "setdumfilepath end!";
    CMiniDump::SetNamePrefix(CMiniDump::MakeVersionPart(version_name, kClientVersionText));
    LOG(INFO) << "CMiniDump Initization Finished!";
  } catch (const std::exception&) {
    // The exception ends here so that start-up continues; steps finished before it stay in effect.
    LOG(ERROR) << "init minidump exception catched!";
  }
}
