// COvUI: the one class the client library exports. The launcher makes one,
// names its two icon resources, hands over its command line and runs it; all
// of the client stands behind it (COvUIMain).
#pragma once

#include <string>

#define ORV_UI_EXPORT __attribute__((visibility("default")))

namespace orv::winclient::ui::ctrl {

class ORV_UI_EXPORT COvUI {
 public:
  COvUI();
  ~COvUI();
  COvUI& operator=(const COvUI&);

  // Stores an icon resource id under a name, replacing an earlier one.
  void SetResource(const std::wstring& name, unsigned id);
  // Prepares the process: the toolkit, then the command line's check.
  // `instance` is the launcher's module (unused here, kept for the call's shape).
  void Init(void* instance, const std::string& command_line);
  // 0 after a session or when this process is not to run; -1 when start-up
  // failed or a session ran already.
  int Run();
  void UnInit();
  // Why the client did not run, in one line (the first step that refused or
  // failed); empty when it ran or woke the instance that runs already.
  std::string StartFailure() const;
};

}  // namespace orv::winclient::ui::ctrl
