/*
 * Runs a file dialog as a modal step: the start folder is settled, the request recorded, the owner
 * disabled, and the answer taken from the installed host or, without one, from the headless host.
 * The host pointer is per thread, so a host serves just the thread that installed it, and it is
 * borrowed, not owned.
 */
#include "platform/ui/file_dialog.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/codepage/utf8.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/service_log.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

FileDialogHost*& InstalledHost() {
  thread_local FileDialogHost* host = nullptr;
  return host;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The text "a;;b" gives "a" from 0 to 1, drops the empty part at 2, takes "b" from 3 to 4, and
// stops as start becomes 5, past the size.
std::vector<std::wstring> SplitPatterns(const std::wstring& joined) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find(L';', start);
    if (end == std::wstring::npos) end = joined.size();
    if (end > start) out.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::wstring StartFolderFor(const std::wstring& folder) {
  if (IsFolder(WideToUtf8(folder))) return folder;
  const char* home = std::getenv("HOME");
  if (home && IsFolder(home)) return Utf8ToWide(home);
  return L"/";
}

std::optional<std::wstring> ShowFileDialog(FileDialogRequest request) {
  request.start_folder = StartFolderFor(request.start_folder);
  Json::Value e;
  e["owner"] = static_cast<Json::UInt64>(request.owner);
  e["save"] = request.save;
  e["filter"] = WideToUtf8(request.filter_name);
  Json::Value patterns(Json::arrayValue);
  for (const auto& p : request.patterns) patterns.append(WideToUtf8(p));
  e["patterns"] = patterns;
  e["folder"] = WideToUtf8(request.start_folder);
  e["name"] = WideToUtf8(request.initial_name);
  e["must_exist"] = request.must_exist;
  RecordServiceUse("file", "open", e);

  Window* w = Window::FromHandle(request.owner);
  // An owner that was already disabled is left alone, so closing this dialog does not enable a
  // window that something else keeps disabled.
  const bool disabled_here = w && w->IsEnabled();
  if (disabled_here) w->EnableWindow(false);
  FileDialogHost* host = InstalledHost();
  std::optional<std::wstring> chosen = host ? host->Run(request) : RunHeadlessFileDialog(request);
  // The owner may be destroyed while the dialog runs, so it is looked up again by handle; w could
  // dangle by now.
  if (disabled_here)
    if (Window* still = Window::FromHandle(request.owner)) still->EnableWindow(true);
  e["answer"] = chosen ? Json::Value(WideToUtf8(*chosen)) : Json::Value();
  RecordServiceUse("file", chosen ? "chosen" : "cancelled", e);
  return chosen;
}

void InstallFileDialogHost(FileDialogHost* host) { InstalledHost() = host; }

}  // namespace platform::ui
