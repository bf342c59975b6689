#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/image/image_engine.h"

namespace platform::image_engine {
namespace {

constexpr const char* kModuleName = "libORVImageMagick.so";

// The folder of the program or library this code is part of: an
// installation keeps the module beside it (App/libUI.so).
std::string OwnFolder() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return "";
  const std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

Engine* Load() {
  std::string why;
  // Beside this code first; then where the build made it (the test and
  // tool programs of a build folder).
  for (const std::string& file : {OwnFolder() + kModuleName, std::string(ORV_IMAGE_ENGINE_FILE)}) {
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);  // never closed
    if (!module) {
      const char* error = ::dlerror();
      why += std::string("\n  ") + (error ? error : file.c_str());
      continue;
    }
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(module, kEntryName));
    if (Engine* engine = entry ? entry() : nullptr) return engine;
    why += "\n  " + file + ": no " + kEntryName;
  }
  std::fprintf(stderr, "image: cannot load the image module %s:%s\n", kModuleName, why.c_str());
  return nullptr;
}

}  // namespace

Engine* TheEngine() {
  static Engine* const engine = Load();
  return engine;
}

}  // namespace platform::image_engine
