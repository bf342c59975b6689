// The business logger: one process-wide state under one non-recursive mutex.
// Lines go to the chosen file of the ring <base>/log/log1.log..log10.log and,
// when switched on, to the debugger output.
#include "common/log_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "common/code_page.h"
#include "common/local_file_size.h"
#include "platform/clock.h"
#include "platform/debugview/debug_output.h"
#include "platform/fs/private_folder.h"

namespace fs = std::filesystem;

namespace {

// Text limit of both the caller's text and the core's text (39,998 characters).
constexpr size_t kTextBuffer = 39999;
constexpr int kRingSize = 10;
constexpr int64_t kDefaultRoom = 0x1400000;  // 20 MiB: a file below this has room
constexpr unsigned kMaxDumpBytes = 1000;

const char* const kLevelTexts[] = {
    "INFO",
    "**************************WARNING*********************",
    "!!!!!!!!!!!!!!!!!!!!!!!!!!ERROR!!!!!!!!!!!!!!!!!!!!!!!",
    "++++++++++++++++++++++++++FATAL+++++++++++++++++++++++",
    "DEBUG",
};

struct LogState {
  std::mutex lock;
  bool debug_view = false;       // guarded by lock
  std::FILE* file = nullptr;     // guarded by lock
  std::string base;              // guarded by lock
  std::string folder;            // the log folder of the open file; guarded by lock
  int64_t room = kDefaultRoom;   // guarded by lock
  int64_t file_size = 0;         // bytes in the open file; guarded by lock
  // Size at which the ring moves on: the room, or for a file that was full
  // already when opened (it could not be deleted) one room more than it had.
  int64_t move_on_at = 0;        // guarded by lock
  // Mirrors "debug view on or file open", so a call with no output skips
  // formatting without taking the lock. Written only under the lock.
  std::atomic<bool> has_output{false};
};

LogState& State() {
  static LogState* state = new LogState;  // never destroyed: used until exit
  return *state;
}

void UpdateHasOutput(LogState& s) {
  s.has_output.store(s.debug_view || s.file != nullptr, std::memory_order_release);
}

// Caller holds the lock.
void CloseFileLocked(LogState& s) {
  if (s.file) {
    std::fclose(s.file);
    s.file = nullptr;
  }
  UpdateHasOutput(s);
}

bool FileWriteTime(const std::string& path, int64_t* nanos) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *nanos = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

std::string RingFile(const fs::path& folder, int number) {
  return (folder / ("log" + std::to_string(number) + ".log")).string();
}

// Writes the line as a text-mode stream would: each LF becomes CR LF.
// Returns the bytes it adds to the file.
int64_t WriteTextMode(std::FILE* f, const std::string& line) {
  int64_t bytes = 3;
  size_t start = 0;
  for (;;) {
    size_t lf = line.find('\n', start);
    if (lf == std::string::npos) {
      std::fwrite(line.data() + start, 1, line.size() - start, f);
      bytes += static_cast<int64_t>(line.size() - start);
      break;
    }
    std::fwrite(line.data() + start, 1, lf - start, f);
    std::fwrite("\r\n", 1, 2, f);
    bytes += static_cast<int64_t>(lf - start) + 2;
    start = lf + 1;
  }
  std::fwrite(" \r\n", 1, 3, f);
  std::fflush(f);
  return bytes;
}

// Opens a log file for appending, readable by this user only (the lines hold
// names and message ids). A file left by an older version keeps its content
// but loses the rights of others. nullptr when it cannot be opened.
std::FILE* OpenPrivateLogFile(const std::string& path, int64_t* size) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) (void)::fchmod(fd, st.st_mode & 0700);
  std::FILE* f = ::fdopen(fd, "a+");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  *size = static_cast<int64_t>(st.st_size);
  return f;
}

// Chooses the file of the ring in `folder` and opens it (see OpenLog); the
// chosen path, also when it could not be opened. Caller holds the lock.
std::string ChooseAndOpenLocked(LogState& s, const fs::path& folder) {
  CloseFileLocked(s);
  int pick = 0;
  int newest = 0;
  bool have_newest_time = false;
  int64_t newest_time = 0;
  for (int number = 1; number <= kRingSize; ++number) {
    const std::string path = RingFile(folder, number);
    if (util::GetLocalFileSize(path) < s.room) {
      pick = number;
      break;
    }
    int64_t t = 0;
    if (!FileWriteTime(path, &t)) {
      newest = number;  // unreadable time: taken as the newest
      break;
    }
    if (!have_newest_time || t > newest_time) {
      have_newest_time = true;
      newest_time = t;
      newest = number;
    }
  }
  if (pick == 0) {
    if (newest == 0) newest = 1;
    if (util::GetLocalFileSize(RingFile(folder, newest)) < s.room) {
      pick = newest;
    } else {
      pick = newest % kRingSize + 1;
      const std::string next = RingFile(folder, pick);
      ::unlink(next.c_str());  // a file that cannot be deleted is appended to
    }
  }
  const std::string chosen = RingFile(folder, pick);
  s.file = OpenPrivateLogFile(chosen, &s.file_size);  // a failure leaves no file open
  s.move_on_at = s.file_size < s.room ? s.room : s.file_size + s.room;
  s.folder = s.file ? folder.string() : std::string();
  UpdateHasOutput(s);
  return chosen;
}

std::string StartBanner(const std::string& chosen) {
  return "\n" + std::string(158, '#') + "\n" + std::string(74, '#') + "log start: chose log:" + chosen +
         std::string(61, '#') + "\n" + std::string(158, '#') + "\n";
}

std::string TimePrefix() {
  time_t now = static_cast<time_t>(platform::NowMillis() / 1000);
  struct tm local {};
  localtime_r(&now, &local);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d: ",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  return prefix;
}

// Writes one composed text as a line to the outputs. When the open file has
// passed its room, the ring moves on by the rule of OpenLog, so that a long
// run keeps at most the ring's size on disk. Caller holds the lock.
void WriteLineLocked(LogState& s, const char* text) {
  const std::string line = Utf8LineToAnsi(TimePrefix() + text);
  if (s.debug_view) platform::DebugOutput(line + " \r\n");
  if (!s.file) return;
  s.file_size += WriteTextMode(s.file, line);
  if (s.file_size < s.move_on_at) return;
  const std::string chosen = ChooseAndOpenLocked(s, s.folder);
  if (!s.file) return;
  const std::string banner = std::string(kLevelTexts[LOG_LEVEL_DEBUG]) + " : " + StartBanner(chosen);
  s.file_size += WriteTextMode(s.file, Utf8LineToAnsi(TimePrefix() + banner));
}

// The core: composes and writes one line under the log lock.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteLog(const char* format, ...) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.debug_view && !s.file) return;

  char text[kTextBuffer];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  WriteLineLocked(s, text);
}

// The level text; a level outside the table prints as its number.
const char* LogLevelText(int level, char* scratch, size_t scratch_size) {
  if (level >= 0 && level < static_cast<int>(sizeof kLevelTexts / sizeof kLevelTexts[0]))
    return kLevelTexts[level];
  std::snprintf(scratch, scratch_size, "%d", level);
  return scratch;
}

}  // namespace

void WriteLevelLog(int level, const char* format, ...) {
  LogState& s = State();
  // Nothing configured: the line would be dropped by the core anyway.
  if (!s.has_output.load(std::memory_order_acquire)) return;
  char text[kTextBuffer];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  char number[16];
  WriteLog("%s : %s", LogLevelText(level, number, sizeof number), text);
}

void WriteHexDumpLog(const char* message, const void* bytes, unsigned length) {
  if (!State().has_output.load(std::memory_order_acquire)) return;
  WriteLog("%s : %s MEM Dump(len = %d): \n", "DEBUG", message ? message : "",
           static_cast<int>(length));
  if (length > kMaxDumpBytes || !bytes) return;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  char hex[16 * 3 + 1 + 48 + 1];
  char chars[17];
  size_t hex_len = 0;
  size_t n = 0;
  for (unsigned i = 0; i < length; ++i) {
    const unsigned char c = p[i];
    std::snprintf(hex + hex_len, sizeof hex - hex_len, "%02X ", c);
    hex_len += 3;
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    chars[n++] = alnum ? static_cast<char>(c) : '.';
    if (n == 16) {
      chars[n] = '\0';
      WriteLog("%s        %s", hex, chars);
      hex_len = 0;
      n = 0;
    }
  }
  if (n > 0) {
    chars[n] = '\0';
    hex[hex_len++] = ' ';
    for (size_t k = 0; k < 3 * (16 - n); ++k) hex[hex_len++] = ' ';
    hex[hex_len] = '\0';
    WriteLog("%s       %s", hex, chars);
  }
}

void OpenLog() {
  std::string chosen;
  {
    LogState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    CloseFileLocked(s);
    const fs::path folder = fs::path(s.base) / "log";
    // The log folder is this user's only; an existing one is kept as it is.
    std::error_code ec;
    const bool exists = fs::exists(folder, ec);
    if (ec) return;
    if (!exists && platform::MakePrivateFolder(folder.string()) != 0) return;
    chosen = ChooseAndOpenLocked(s, folder);
  }
  // The banner goes through the public call, which takes the lock itself.
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s", StartBanner(chosen).c_str());
}

void CloseLog() {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  CloseFileLocked(s);
}

void SetLogToDebugView(bool on) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.debug_view = on;
  UpdateHasOutput(s);
}

void SetLogFileRoom(int64_t bytes) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.room = bytes > 0 ? bytes : kDefaultRoom;
}

void SetLogBaseDir(const std::string& folder) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.base = folder;
}

std::string Utf8LineToAnsi(const std::string& text) {
  // Invalid bytes are replaced, the text ends at its first NUL.
  return util::Utf8ToAnsiCopy(text);
}
