/*
 * Locates the skin folder from the path of the loaded module and hands it to the toolkit as its
 * resource path. One of the two Init functions must run before SkinPath gives paths inside that
 * folder, since SkinPath reads the toolkit's setting afresh on each call.
 */
#include "view/skin_resource.h"

#include <dlfcn.h>
#include <unistd.h>

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/skin_window.h"

namespace orv::winclient::ui::view {

namespace {

std::string Canonical(const std::string& path) {
  std::wstring w = platform::Utf8ToWide(path);
  COvUtils::CanonicalizePath(w);
  return platform::WideToUtf8(w);
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// For example, "/opt/app/libview.so" gives "/opt/app/skin/". The folder is not checked for
// existence.
std::string SkinFolderForModule(const std::string& module_file) {
  const size_t slash = module_file.rfind('/');
  if (slash == std::string::npos) return "";
  return WithSlash(Canonical(module_file.substr(0, slash + 1) + "skin"));
}

std::string CurrentModuleFile() {
  Dl_info info{};
  std::string file;
  if (dladdr(reinterpret_cast<void*>(&CurrentModuleFile), &info) != 0 && info.dli_fname) file = info.dli_fname;
  // The main program's own entry names it as it was started (relative or
  // empty): the kernel knows its real file.
  if (file.empty() || file[0] != '/') {
    char buf[4096];
    // readlink adds no terminating zero, so the returned length bounds the text.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    file.assign(buf, static_cast<size_t>(n));
  }
  return file;
}

bool InitSkinResource() {
  const std::string folder = SkinFolderForModule(CurrentModuleFile());
  if (folder.empty()) return false;
  platform::ui::SetResourcePath(folder);
  return true;
}

void InitSkinResourceAt(const std::string& folder) {
  platform::ui::SetResourcePath(WithSlash(Canonical(folder)));
}

// WithSlash adds nothing to a path set by the Init functions, which already ends in a slash.
std::string SkinPath(const std::string& relative) { return WithSlash(platform::ui::GetResourcePath()) + relative; }

}  // namespace orv::winclient::ui::view
