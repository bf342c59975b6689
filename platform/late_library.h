#pragma once
// A shared library opened when it is first needed instead of with the
// program: each library linked in is loaded, relocated and initialised in
// every start, before the first window, whether the start uses it or not.
// Opened once (RTLD_NOW), never closed: functions, types and threads of the
// library stay valid for the rest of the process.
#include <mutex>
#include <string>

namespace platform {

class LateLibrary {
 public:
  // `file` as dlopen takes it; `global`: its symbols serve libraries loaded
  // later (a library with plug-ins of its own).
  LateLibrary(const char* file, bool global) : file_(file), global_(global) {}
  LateLibrary(const LateLibrary&) = delete;
  LateLibrary& operator=(const LateLibrary&) = delete;

  // Opens it at the first call; false, with the loader's reason in *error,
  // when it cannot be opened (every later call says the same).
  bool Load(std::string* error = nullptr);
  // Its symbol of that name; nullptr when it is not loaded or has none.
  void* Symbol(const char* name);

 private:
  const char* const file_;
  const bool global_;
  std::once_flag once_;
  void* handle_ = nullptr;  // written once under once_
  std::string failure_;
};

}  // namespace platform
