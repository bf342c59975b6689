// The business logger: a levelled text log shared by the protocol, the store,
// the business layer and the UI adaptor. Free functions over one process-wide
// state; every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

// Levels: 0 INFO, 1 WARNING, 2 ERROR, 3 FATAL, 4 DEBUG.
enum LogLevel { LOG_LEVEL_INFO = 0, LOG_LEVEL_WARNING = 1, LOG_LEVEL_ERROR = 2,
                LOG_LEVEL_FATAL = 3, LOG_LEVEL_DEBUG = 4 };

// Writes one line: time prefix, level text, " : ", the formatted text.
// Nothing is produced while no file is open and the debug view is off.
void WriteLevelLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes a header line and, for up to 1,000 bytes, the bytes in lines of 16.
// Callers dump only frame headers and encrypted bodies, never plain bodies.
void WriteHexDumpLog(const char* message, const void* bytes, unsigned length);

// Chooses a file of the ring log1.log..log10.log under <base>/log and opens it.
// Never throws: on a folder error no file is open. The folder is made 0700 and
// the files 0600. When the open file passes its room while lines are written,
// the logger moves on to the next file of the ring by the same choice.
void OpenLog();
// The room of each file of the ring: 20 MiB unless set (tests set a small
// one); 0 or below restores the default. Takes effect when a file is chosen next.
void SetLogFileRoom(int64_t bytes);
void CloseLog();
void SetLogToDebugView(bool on);
void SetLogBaseDir(const std::string& folder);

// Converts a UTF-8 line to the ANSI code page (UTF-8 here), invalid bytes replaced.
std::string Utf8LineToAnsi(const std::string& text);
