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
  // Lines go to standard error and to the ring in the installation's "log"
  // folder, where an update that keeps failing can be read up afterwards.
  SetLogToDebugView(true);
  SetLogBaseDir(options.install_root);
  OpenLog();
  const int code = RunUpdater(std::vector<std::string>(argv + 1, argv + argc), options);
  CloseLog();
  return code;
}
