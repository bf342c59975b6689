// orvane: the launcher. It holds no logic of its own: it passes its command
// line, joined with single spaces, to the client library and always ends
// with 0. The portable starter starts it from the App folder.
#include <string>

#include "control/ov_ui.h"
#include "platform/sanitizer_options.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return ORV_ASAN_DEFAULT_OPTIONS; }
#endif

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  orv::winclient::ui::ctrl::COvUI ui;
  ui.SetResource(L"logo_color", 101);
  ui.SetResource(L"logo_grey", 102);
  ui.Init(nullptr, command_line);
  (void)ui.Run();
  ui.UnInit();
  return 0;
}
