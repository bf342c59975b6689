// The report writer: turns a crash record into the readable crash report.
// Runs in its own process (orv-crash-report), started by the crash handler.
#pragma once

#include <string>

namespace platform {

// Reads the record at `dump_path` and writes the report to `report_path`
// (through a temporary file and a rename). No report is written unless the
// first frame resolves to a module, a function and a source line.
// Returns 0 when a report was written, 1 when the rule left none, -1 when the
// record could not be read, -2 when the report could not be written.
int WriteCrashReport(const std::string& dump_path, const std::string& report_path);

}  // namespace platform
