// Crash handling: fatal signals and uncaught C++ exceptions on any thread leave
// a crash record "<folder>/<version part><yyyymmddhhmmss><company part>.dmp"
// (see crash_record.h) and, when the faulting frame resolves to a module, a
// function and a source line, a text report of the same name with ".log".
//
// The handler itself only uses async-signal-safe calls: it never allocates
// and never takes a lock, so it finishes even when the crashing or another
// thread holds the allocator's or the logger's lock. It writes the record, runs
// the report writer (a separate program, orv-crash-report) in a child process,
// waits for it up to a time limit, and then lets the process die of the
// original signal (SIGABRT for an uncaught exception), so the exit status
// tells the truth. When several threads crash at once, the first one writes
// the files and ends the process; the others wait for it.
#pragma once

#include <string>

namespace platform {

struct CrashHandlerOptions {
  // Path of the report writer; empty: "orv-crash-report" beside the running
  // program (or, when there is none, the one of the build tree).
  std::string report_writer;
  // How long the handler waits for the report writer before killing it.
  int report_timeout_ms = 10000;
};

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and
// std::terminate, prepares the texts the report needs (OS text, user name)
// and gives the calling thread an alternate signal stack. Later calls only
// replace the options. Call from normal (not signal) context; returns false
// when a handler could not be installed.
bool InstallCrashHandler(const CrashHandlerOptions& options = CrashHandlerOptions());

// The name parts of the crash files, each settable at any time from any
// thread; the handler reads them without locking. Until the folder is set
// the files go into the current folder. Texts are UTF-8 and cut at 1,023 bytes.
void SetCrashDumpFolder(const std::string& folder);
void SetCrashVersionPart(const std::string& part);   // "[name-version]" or empty
void SetCrashCompanyPart(const std::string& part);   // empty by default

}  // namespace platform
