// The crash handler. Everything reached from OnFatalSignal and OnTerminate up
// to the end of the process is async-signal-safe: fixed static buffers, raw
// system calls, no allocation, no locks. Texts it needs are prepared at
// installation or when a name part is set. What the record says of the
// process's modules and threads is read by detail/process_snapshot.h.
#include "platform/crash/crash_handler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include "platform/crash/alt_stack.h"
#include "platform/crash/crash_record.h"
#include "platform/crash/detail/process_snapshot.h"
#include "platform/crash/detail/signal_safe.h"
#include "platform/crash/detail/thread_stack.h"

extern char** environ;

namespace platform {
namespace {

using detail::ReadFileInto;
using detail::ReadOwnMemory;
using detail::Text;
using detail::WriteAll;

constexpr size_t kMaxFrames = 256;
constexpr size_t kStackCopy = 64 * 1024;
constexpr size_t kMapsBuffer = 512 * 1024;
constexpr size_t kThreadsBuffer = 64 * 1024;
constexpr size_t kModulesBuffer = 128 * 1024;
constexpr size_t kPathBuffer = 4096;
constexpr size_t kPartLimit = 1023;

// ---- texts prepared in normal context, read by the handler --------------

// A text that any thread may replace while the handler reads it: each value
// lives in storage that is never freed, and the pointer is swapped atomically.
struct PublishedText {
  std::atomic<const char*> text{""};
};
PublishedText g_folder;
PublishedText g_version_part;
PublishedText g_company_part;
PublishedText g_writer;
std::atomic<int> g_timeout_ms{10000};
std::atomic<int32_t> g_utc_offset{0};

std::mutex& PublishLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

int32_t LocalUtcOffset() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return static_cast<int32_t>(local.tm_gmtoff);
}

void Publish(PublishedText& slot, const std::string& value) {
  std::lock_guard<std::mutex> hold(PublishLock());
  static std::deque<std::string>* kept = new std::deque<std::string>;  // never freed
  kept->emplace_back(value.substr(0, kPartLimit));
  slot.text.store(kept->back().c_str(), std::memory_order_release);
  g_utc_offset.store(LocalUtcOffset(), std::memory_order_relaxed);
}

char g_os_text[256];
char g_user_name[128];
char g_program[512];

void PrepareTexts() {
  struct utsname u {};
  if (uname(&u) == 0) {
    const std::string os = std::string("OS-Version: ") + u.sysname + " " + u.release + " (" +
                           u.version + ") " + u.machine;
    std::snprintf(g_os_text, sizeof g_os_text, "%s", os.c_str());
  }
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) {
    std::snprintf(g_user_name, sizeof g_user_name, "%s", found->pw_name);
  } else if (const char* user = getenv("USER")) {
    std::snprintf(g_user_name, sizeof g_user_name, "%s", user);
  } else {
    std::snprintf(g_user_name, sizeof g_user_name, "%u", static_cast<unsigned>(geteuid()));
  }
  ssize_t n = readlink("/proc/self/exe", g_program, sizeof g_program - 1);
  g_program[n > 0 ? n : 0] = '\0';
}

// Beside the running program; in the build tree, where it was built.
std::string DefaultWriter() {
  std::string program = g_program;
  size_t slash = program.rfind('/');
  const std::string beside = (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) +
                             "/orv-crash-report";
#ifdef ORV_CRASH_REPORT_BUILT
  if (access(beside.c_str(), X_OK) != 0 && access(ORV_CRASH_REPORT_BUILT, X_OK) == 0)
    return ORV_CRASH_REPORT_BUILT;
#endif
  return beside;
}

// ---- async-signal-safe helpers -------------------------------------------

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void WriteSection(int fd, uint32_t type, const void* data, size_t size) {
  CrashSectionHeader h{type, 0, size};
  WriteAll(fd, &h, sizeof h);
  if (size) WriteAll(fd, data, size);
}

// Days from 1970-01-01 to a civil date, inverted (Howard Hinnant's algorithm).
void CivilFromDays(int64_t z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(yy + (*m <= 2));
}

// "%Y%m%d%H%M%S" of the local time.
void AddTimeStamp(Text& t, int64_t utc, int32_t offset) {
  const int64_t local = utc + offset;
  int64_t days = local / 86400;
  int64_t secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  int y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  t.AddNumber(static_cast<uint64_t>(y), 4);
  t.AddNumber(m, 2);
  t.AddNumber(d, 2);
  t.AddNumber(static_cast<uint64_t>(secs / 3600), 2);
  t.AddNumber(static_cast<uint64_t>(secs / 60 % 60), 2);
  t.AddNumber(static_cast<uint64_t>(secs % 60), 2);
}

// ---- record parts -----------------------------------------------------------

char g_maps[kMapsBuffer];
char g_modules[kModulesBuffer];
char g_threads[kThreadsBuffer];
unsigned char g_stack[kStackCopy];
char g_dump_path[kPathBuffer];
char g_report_path[kPathBuffer];
char g_report_temp[kPathBuffer + 8];  // the writer's temporary file

// ---- the stack walk ---------------------------------------------------------

struct Walk {
  uint64_t frames[kMaxFrames];
  size_t count = 0;
};

_Unwind_Reason_Code CollectFrame(struct _Unwind_Context* context, void* arg) {
  Walk* walk = static_cast<Walk*>(arg);
  int before = 0;
  const uint64_t ip = _Unwind_GetIPInfo(context, &before);
  if (ip == 0) return _URC_END_OF_STACK;
  walk->frames[walk->count++] = ip;
  return walk->count < kMaxFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

Walk g_walk;

// Walks from the handler and drops the frames before `first_ip`, so the walk
// starts at the faulting function. Without a match only the faulting
// instruction is kept.
void WalkFromFault(uint64_t first_ip, uint64_t* frames, size_t* count) {
  g_walk.count = 0;
  _Unwind_Backtrace(CollectFrame, &g_walk);
  size_t start = g_walk.count;
  for (size_t i = 0; i < g_walk.count; ++i) {
    if (g_walk.frames[i] == first_ip) {
      start = i;
      break;
    }
  }
  *count = 0;
  if (start == g_walk.count) {
    frames[(*count)++] = first_ip;
    return;
  }
  for (size_t i = start; i < g_walk.count; ++i) frames[(*count)++] = g_walk.frames[i];
}

// ---- ending the process --------------------------------------------------------

std::atomic<pid_t> g_owner{0};
std::atomic<int> g_crash_signal{0};

// Sets a plain handler (or SIG_DFL) for the signal and unblocks it in this thread.
void SetAndUnblock(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

[[noreturn]] void Die(int sig) {
  SetAndUnblock(sig, SIG_DFL);
  syscall(SYS_tgkill, getpid(), CurrentTid(), sig);
  _exit(128 + sig);
}

// Fires when the handler is stuck; ends the process by the crash signal anyway.
void OnWatchdog(int) {
  const int sig = g_crash_signal.load();
  Die(sig ? sig : SIGABRT);
}

void ArmWatchdog(int sig) {
  g_crash_signal.store(sig);
  SetAndUnblock(SIGALRM, OnWatchdog);
  alarm(static_cast<unsigned>(g_timeout_ms.load() / 1000 + 5));
}

// Claims the crash for the calling thread. A second crashing thread waits
// here for the first one to end the process; a fault inside the handler
// ends it at once.
void ClaimOrWait() {
  const pid_t me = CurrentTid();
  pid_t expected = 0;
  if (g_owner.compare_exchange_strong(expected, me)) return;
  if (expected == me) Die(g_crash_signal.load() ? g_crash_signal.load() : SIGABRT);
  for (;;) pause();
}

// ---- writing the files ----------------------------------------------------------

struct CrashFacts {
  int sig;
  int code;
  uint32_t error;
  uint64_t fault_address;
  uint64_t instruction;
  uint64_t stack_pointer;
  const ucontext_t* context;
};

void MakePaths(int64_t now) {
  Text dump(g_dump_path, sizeof g_dump_path);
  const char* folder = g_folder.text.load(std::memory_order_acquire);
  if (*folder) {
    dump.Add(folder);
    if (folder[std::strlen(folder) - 1] != '/') dump.AddChar('/');
  }
  dump.Add(g_version_part.text.load(std::memory_order_acquire));
  AddTimeStamp(dump, now, g_utc_offset.load(std::memory_order_relaxed));
  dump.Add(g_company_part.text.load(std::memory_order_acquire));
  Text report(g_report_path, sizeof g_report_path);
  report.Add(g_dump_path);
  dump.Add(".dmp");
  report.Add(".log");
  Text temp(g_report_temp, sizeof g_report_temp);
  temp.Add(g_report_path);
  temp.Add(".tmp");
}

void WriteRecord(const CrashFacts& f, int64_t now, const uint64_t* frames, size_t nframes) {
  int fd = open(g_dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  CrashRecordHeader h{};
  std::memcpy(h.magic, kCrashRecordMagic, sizeof h.magic);
  h.version = kCrashRecordVersion;
  h.header_size = sizeof h;
  h.signal = static_cast<uint32_t>(f.sig);
  h.signal_code = f.code;
  h.error_code = f.error;
  h.flags = 0;
  h.fault_address = f.fault_address;
  h.instruction = f.instruction;
  h.stack_pointer = f.stack_pointer;
  h.pid = getpid();
  h.tid = CurrentTid();
  h.time_utc = now;
  h.utc_offset = g_utc_offset.load(std::memory_order_relaxed);
  std::memcpy(h.os_text, g_os_text, sizeof h.os_text);
  std::memcpy(h.user_name, g_user_name, sizeof h.user_name);
  std::memcpy(h.program, g_program, sizeof h.program);
  WriteAll(fd, &h, sizeof h);

  if (f.context)
    WriteSection(fd, kSectionRegisters, f.context->uc_mcontext.gregs, sizeof(gregset_t));
  WriteSection(fd, kSectionFrames, frames, nframes * sizeof(uint64_t));

  // After a stack overflow the stack pointer lies in the guard page: start at
  // the first readable page above it.
  uint64_t stack_start = f.stack_pointer;
  size_t stack_len = 0;
  for (int page = 0; page < 16 && stack_len == 0; ++page) {
    stack_len = ReadOwnMemory(stack_start, g_stack, sizeof g_stack);
    if (stack_len == 0) stack_start = (stack_start + 4096) & ~uint64_t(4095);
  }
  if (stack_len == 0) {
    uintptr_t low = 0, high = 0;
    stack_start = f.stack_pointer;
    if (detail::CurrentThreadStackBounds(&low, &high) && f.stack_pointer >= low &&
        f.stack_pointer < high) {
      stack_len = high - f.stack_pointer < sizeof g_stack ? high - f.stack_pointer : sizeof g_stack;
      std::memcpy(g_stack, reinterpret_cast<const void*>(f.stack_pointer), stack_len);
    }
  }
  CrashSectionHeader sh{kSectionStack, 0, sizeof(uint64_t) + stack_len};
  WriteAll(fd, &sh, sizeof sh);
  WriteAll(fd, &stack_start, sizeof stack_start);
  WriteAll(fd, g_stack, stack_len);

  const size_t maps_len = ReadFileInto("/proc/self/maps", g_maps, sizeof g_maps);
  WriteSection(fd, kSectionMaps, g_maps, maps_len);
  WriteSection(fd, kSectionModules, g_modules, detail::BuildModules(g_maps, maps_len, g_modules, sizeof g_modules));
  WriteSection(fd, kSectionThreads, g_threads, detail::BuildThreads(g_threads, sizeof g_threads));
  WriteSection(fd, kSectionEnd, nullptr, 0);

  struct stat st {};
  const bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
  close(fd);
  if (empty) unlink(g_dump_path);
}

// The report writer starts on a stack of its own that shares our memory until
// it execs: like vfork, without allocation or copying, but without running on
// the crashed thread's stack.
alignas(16) char g_child_stack[64 * 1024];

struct SpawnArgs {
  const char* path;
  char* const* argv;
};

__attribute__((no_sanitize("address", "undefined"))) int ExecWriter(void* raw) {
  const SpawnArgs* a = static_cast<const SpawnArgs*>(raw);
  // The writer gets the standard streams only (the child has its own table).
  syscall(SYS_close_range, 3u, ~0u, 0u);
  syscall(SYS_execve, a->path, a->argv, environ);
  syscall(SYS_exit, 127);
  return 127;
}

// Runs the report writer on the record and waits for it, up to the limit.
void RunReportWriter() {
  const char* writer = g_writer.text.load(std::memory_order_acquire);
  if (!*writer) return;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, nullptr);
  char* argv[] = {const_cast<char*>(writer), g_dump_path, g_report_path, nullptr};
  SpawnArgs args{writer, argv};
  const pid_t child = clone(ExecWriter, g_child_stack + sizeof g_child_stack,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &args);
  if (child < 0) return;
  const int limit_ms = g_timeout_ms.load();
  for (int waited = 0;; waited += 10) {
    int status = 0;
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child || (r < 0 && errno != EINTR)) return;
    if (waited >= limit_ms) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      unlink(g_report_temp);  // a half-written report never stays
      return;
    }
    struct timespec ten_ms{0, 10 * 1000 * 1000};
    nanosleep(&ten_ms, nullptr);
  }
}

void WriteCrashFiles(const CrashFacts& f, const uint64_t* frames, size_t nframes) {
  const int64_t now = time(nullptr);
  MakePaths(now);
  WriteRecord(f, now, frames, nframes);
  RunReportWriter();
}

uint32_t ErrorCodeFor(int sig, const siginfo_t* info, uint64_t sp) {
  switch (sig) {
    case SIGSEGV: {
      const uint64_t addr = reinterpret_cast<uint64_t>(info->si_addr);
      uintptr_t low = 0, high = 0;
      const bool near_sp = addr + 65536 >= sp && addr <= sp + 4096;
      const bool in_guard = detail::CurrentThreadStackBounds(&low, &high) &&
                            addr + (1u << 20) >= low && addr < low + 65536;
      return near_sp || in_guard ? kCrashStackOverflow : kCrashAccessViolation;
    }
    case SIGBUS:
      return kCrashAccessViolation;
    case SIGFPE:
      return info->si_code == FPE_INTDIV ? kCrashIntDivide : kCrashFloat;
    case SIGILL:
      return kCrashIllegal;
    default:
      return kCrashAbort;
  }
}

uint64_t g_frames[kMaxFrames];

void OnFatalSignal(int sig, siginfo_t* info, void* raw_context) {
  ClaimOrWait();
  ArmWatchdog(sig);
  const ucontext_t* uc = static_cast<const ucontext_t*>(raw_context);
  CrashFacts f{};
  f.sig = sig;
  f.code = info ? info->si_code : 0;
  f.context = uc;
  f.instruction = uc ? static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
  f.stack_pointer = uc ? static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]) : 0;
  f.fault_address = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  f.error = info ? ErrorCodeFor(sig, info, f.stack_pointer) : kCrashAbort;
  size_t n = 0;
  WalkFromFault(f.instruction, g_frames, &n);
  WriteCrashFiles(f, g_frames, n);
  Die(sig);
}

// The first frame outside the runtime's throw machinery: the function that threw.
size_t FirstThrowerFrame(const uint64_t* frames, size_t count) {
  size_t after_throw = count;
  for (size_t i = 0; i < count; ++i) {
    Dl_info di{};
    if (dladdr(reinterpret_cast<void*>(frames[i] - 1), &di) && di.dli_sname &&
        (std::strcmp(di.dli_sname, "__cxa_throw") == 0 ||
         std::strcmp(di.dli_sname, "__cxa_rethrow") == 0 ||
         std::strcmp(di.dli_sname, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE") == 0))
      after_throw = i + 1;
  }
  if (after_throw < count) return after_throw;
  // Not thrown (std::terminate called directly, or a noexcept boundary):
  // skip our own frames, then the runtime's (the C++ library, the unwinder,
  // a sanitizer's interceptors).
  size_t i = 0;
  auto in_runtime = [&](size_t k) {
    Dl_info di{};
    if (!dladdr(reinterpret_cast<void*>(frames[k] - 1), &di) || !di.dli_fname) return false;
    return std::strstr(di.dli_fname, "libstdc++") || std::strstr(di.dli_fname, "libgcc_s") ||
           std::strstr(di.dli_fname, "libasan") || std::strstr(di.dli_fname, "libubsan");
  };
  while (i < count && !in_runtime(i)) ++i;
  if (i == count) return 0;
  while (i < count && in_runtime(i)) ++i;
  return i < count ? i : 0;
}

void OnTerminate() {
  ClaimOrWait();
  ArmWatchdog(SIGABRT);
  g_walk.count = 0;
  _Unwind_Backtrace(CollectFrame, &g_walk);
  const size_t first = FirstThrowerFrame(g_walk.frames, g_walk.count);
  size_t n = 0;
  for (size_t i = first; i < g_walk.count; ++i) g_frames[n++] = g_walk.frames[i];
  // The first frame is a return address; the call itself lies just before it
  // (and after a call that never returns, the next function may follow).
  if (n) --g_frames[0];
  static ucontext_t uc;
  getcontext(&uc);
  CrashFacts f{};
  f.sig = SIGABRT;
  // Without an exception in flight, std::terminate was called on purpose.
  f.error = std::current_exception() ? kCrashCppException : kCrashAbort;
  f.context = &uc;
  f.instruction = n ? g_frames[0] : static_cast<uint64_t>(uc.uc_mcontext.gregs[REG_RIP]);
  f.stack_pointer = static_cast<uint64_t>(uc.uc_mcontext.gregs[REG_RSP]);
  WriteCrashFiles(f, g_frames, n);
  Die(SIGABRT);
}

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

}  // namespace

bool InstallCrashHandler(const CrashHandlerOptions& options) {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    PrepareTexts();
    g_utc_offset.store(LocalUtcOffset());
    InstallAltSignalStack();
    installed = true;
    for (int sig : kFatalSignals) {
      struct sigaction sa {};
      sa.sa_sigaction = OnFatalSignal;
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&sa.sa_mask);
      if (sigaction(sig, &sa, nullptr) != 0) installed = false;
    }
    std::set_terminate(OnTerminate);
  });
  Publish(g_writer, options.report_writer.empty() ? DefaultWriter() : options.report_writer);
  g_timeout_ms.store(options.report_timeout_ms > 0 ? options.report_timeout_ms : 1);
  return installed;
}

void SetCrashDumpFolder(const std::string& folder) { Publish(g_folder, folder); }
void SetCrashVersionPart(const std::string& part) { Publish(g_version_part, part); }
void SetCrashCompanyPart(const std::string& part) { Publish(g_company_part, part); }

}  // namespace platform
