// A program that crashes on purpose, run as a child process by the crash tests.
// crash_helper <mode> <dump folder, or - for none> <version part> <company part>
//              <report writer> <time limit in ms>
// crash_helper minidump <data folder> <version name> <company part> - -
#include <fcntl.h>
#include <fenv.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/log_manager.h"
#include "common/minidump.h"
#include "platform/crash/alt_stack.h"
#include "platform/crash/crash_handler.h"
#include "platform/debugview/debug_output.h"

// Unchecked by the sanitizers: each of these faults on purpose, and in the
// two-thread mode both threads write the same bad address at once.
#define CRASH_FN extern "C" __attribute__((noinline, no_sanitize("undefined", "thread")))

volatile int* volatile g_null = nullptr;
volatile int g_zero = 0;

CRASH_FN void NullWrite() { *g_null = 42; }

#pragma GCC diagnostic ignored "-Winfinite-recursion"
CRASH_FN int Recurse(int depth) {
  volatile char pad[512];
  pad[depth % 512] = static_cast<char>(depth);
  return Recurse(depth + 1) + pad[(depth + 7) % 512];
}

CRASH_FN int DivideByZero() { return 100 / g_zero; }

CRASH_FN void IllegalInstruction() { __builtin_trap(); }

volatile double g_zero_double = 0.0;
CRASH_FN double FloatDivide() {
  feenableexcept(FE_DIVBYZERO);
  return 1.0 / g_zero_double;
}

// Reads a mapped page beyond the end of its file.
CRASH_FN int BusError(const char* folder) {
  const std::string path = std::string(folder) + "/bus.bin";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, 4096) != 0) return -1;
  volatile char* page = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
  unlink(path.c_str());
  return page[4096];
}

__attribute__((noinline)) void ThrowingFunction() { throw std::runtime_error("not handled"); }
extern "C" __attribute__((noinline)) void CallsTerminate() {
  std::terminate();
}

namespace {

std::atomic<int> g_ready{0};

void WorkerThen(void (*what)()) {
  std::thread worker([what] {
    platform::InstallAltSignalStack();
    what();
  });
  worker.join();
}

void TwoThreads() {
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([] {
      platform::InstallAltSignalStack();
      g_ready.fetch_add(1);
      while (g_ready.load() < 2) {
      }
      NullWrite();
    });
  for (auto& t : threads) t.join();
}

// Another thread holds the logger's lock for good (its debug-view sink never
// returns) and others keep the allocator busy while the main thread crashes.
void LocksHeld() {
  std::atomic<bool> in_sink{false};
  platform::SetDebugOutputSinkForTesting([&](std::string_view) {
    in_sink = true;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  SetLogToDebugView(true);
  std::thread holder([] { WriteLevelLog(0, "%s", "blocks inside the log lock"); });
  holder.detach();  // the process ends by the crash
  for (int i = 0; i < 3; ++i) {
    std::thread busy([] {
      for (;;) {
        std::vector<std::string> v(64, std::string(100, 'x'));
        (void)v;
      }
    });
    busy.detach();
  }
  while (!in_sink) std::this_thread::yield();
  NullWrite();
}

}  // namespace

std::wstring Wide(const char* s) { return std::wstring(s, s + std::strlen(s)); }

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const std::string mode = argv[1];
  if (mode == "minidump") {
    // The client's own start-up: the report writer is found beside the program;
    // argv[2] is the data folder, argv[3] the version name.
    SetUpMiniDump(Wide(argv[2]), Wide(argv[3]));
    CMiniDump::SetCompanyPart(Wide(argv[4]));
    NullWrite();
    return 4;
  }
  platform::CrashHandlerOptions options;
  options.report_writer = argv[5];
  options.report_timeout_ms = std::atoi(argv[6]);
  if (!platform::InstallCrashHandler(options)) return 3;
  if (std::string(argv[2]) != "-") platform::SetCrashDumpFolder(argv[2]);
  platform::SetCrashVersionPart(argv[3]);
  platform::SetCrashCompanyPart(argv[4]);

  if (mode == "null-write") NullWrite();
  if (mode == "recurse-main") Recurse(0);
  if (mode == "recurse-worker") WorkerThen([] { Recurse(0); });
  if (mode == "throw") ThrowingFunction();
  if (mode == "throw-worker") WorkerThen(ThrowingFunction);
  if (mode == "terminate") CallsTerminate();
  if (mode == "two-threads") TwoThreads();
  if (mode == "divide") std::printf("%d\n", DivideByZero());
  if (mode == "float") std::printf("%f\n", FloatDivide());
  if (mode == "illegal") IllegalInstruction();
  if (mode == "bus") std::printf("%d\n", BusError("."));
  if (mode == "abort") std::abort();
  if (mode == "locks-held") LocksHeld();
  return 4;
}
