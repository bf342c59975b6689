/*
 * Opens a shared library once, whichever thread asks first, and looks up symbols through the kept
 * handle.
 */
#include "platform/late_library.h"

#include <dlfcn.h>

namespace platform {

bool LateLibrary::Load(std::string* error) {
  std::call_once(once_, [this] {
    handle_ = ::dlopen(file_, RTLD_NOW | (global_ ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!handle_) {
      // dlerror forgets its message once read, so failure_ keeps it for later calls.
      const char* why = ::dlerror();
      failure_ = std::string("cannot load ") + file_ + ": " + (why ? why : "unknown error");
    }
  });
  if (!handle_ && error) *error = failure_;
  return handle_ != nullptr;
}

void* LateLibrary::Symbol(const char* name) { return Load() ? ::dlsym(handle_, name) : nullptr; }

}  // namespace platform
