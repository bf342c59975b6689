#include "platform/crash/alt_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "platform/crash/detail/thread_stack.h"

namespace platform {
namespace {

// Room for the crash handler's own work (stack walk, file writes, spawning
// the report writer), well above the system's minimum.
constexpr size_t kAltStackSize = 256 * 1024;

// Initial-exec so that the signal handler reads these without any lazy
// allocation of thread-local storage.
#define ORV_TLS_IE __attribute__((tls_model("initial-exec")))
thread_local uintptr_t t_stack_low ORV_TLS_IE = 0;
thread_local uintptr_t t_stack_high ORV_TLS_IE = 0;

// Owns the mapping; switches the alternate stack off before releasing it
// when the thread ends.
struct AltStack {
  void* base = nullptr;
  ~AltStack() {
    if (!base) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(base, kAltStackSize);
  }
};
thread_local AltStack t_alt_stack;

void RecordStackBounds() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
    t_stack_low = reinterpret_cast<uintptr_t>(addr);
    t_stack_high = t_stack_low + size;
  }
  pthread_attr_destroy(&attr);
}

}  // namespace

bool InstallAltSignalStack() {
  if (t_alt_stack.base) return true;
  if (!t_stack_low) RecordStackBounds();
  void* base = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return false;
  stack_t ss{};
  ss.ss_sp = base;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(base, kAltStackSize);
    return false;
  }
  t_alt_stack.base = base;
  return true;
}

namespace detail {
bool CurrentThreadStackBounds(uintptr_t* low, uintptr_t* high) {
  if (!t_stack_low) return false;
  *low = t_stack_low;
  *high = t_stack_high;
  return true;
}
}  // namespace detail

}  // namespace platform
