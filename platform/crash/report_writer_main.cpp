// orv-crash-report <record.dmp> <report.log>: run by the crash handler.
#include <signal.h>

#include "platform/crash/report_writer.h"

int main(int argc, char** argv) {
  // The crashed thread's signal mask is inherited across exec.
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  if (argc != 3) return 2;
  const int r = platform::WriteCrashReport(argv[1], argv[2]);
  return r < 0 ? 3 : 0;
}
