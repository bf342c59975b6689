// update: the updater, run by the starter as "update --update".
#include <string>
#include <vector>

#include "common/log_manager.h"
#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "updater.h"

int main(int argc, char** argv) {
  UpdaterOptions options;
  options.install_root = platform::WideToUtf8(COvUtils::GetModuleDir());
  // Lines go to standard error and, while an update runs, to the ring in the
  // installation's "log" folder.
  SetLogToDebugView(true);
  options.log_to_installation = true;
  return RunUpdater(std::vector<std::string>(argv + 1, argv + argc), options);
}
