// orvane: the launcher. It holds no logic of its own: it passes its command
// line, joined with single spaces, to the client library. The portable
// starter starts it from the App folder.
//
// Exit status: 0 when the client ran (or woke the instance that runs
// already); 1 when it did not start (the command line refused, a folder or a
// start-up step failed), with the reason in one line on standard error, so
// that a start without windows says it too.
#include <signal.h>

#include <cstdio>
#include <string>

#include "control/ov_ui.h"
#include "platform/sanitizer_options.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return ORV_ASAN_DEFAULT_OPTIONS; }
#endif

int main(int argc, char** argv) {
  // A reader of our standard error that went away (`orvane ... | head`) must
  // not end a running client at its next log line. Programs it starts get
  // SIGPIPE back at its default (platform/shell/spawn).
  ::signal(SIGPIPE, SIG_IGN);
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  orv::winclient::ui::ctrl::COvUI ui;
  ui.SetResource(L"logo_color", 101);
  ui.SetResource(L"logo_grey", 102);
  ui.Init(nullptr, command_line);
  const int run = ui.Run();
  ui.UnInit();
  const std::string why = ui.StartFailure();
  if (run == 0 && why.empty()) return 0;
  std::fprintf(stderr, "orvane: %s\n", why.empty() ? "the client did not start" : why.c_str());
  return 1;
}
