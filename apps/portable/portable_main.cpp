// portable: the program the user's shortcut, the autorun entry and the
// client's restart start. Its own arguments are not read.
#include "common/log_manager.h"
#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "portable_starter.h"

int main() {
  SetLogToDebugView(true);
  return RunPortableStarter(platform::WideToUtf8(COvUtils::GetModuleDir()));
}
