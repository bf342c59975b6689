/*
 * Gives the calling thread a 64 KiB heap block as its signal stack, owned by a thread_local whose
 * destructor takes it down at thread exit.
 */
#include "platform/threads/alt_signal_stack.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off;
    std::memset(&off, 0, sizeof off);
    off.ss_flags = SS_DISABLE;
    // Must precede the free, or a signal could still run on released memory.
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
};
thread_local AltStack t_alt_stack;

}  // namespace

void InstallThreadAltSignalStack() {
  if (t_alt_stack.memory) return;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // one is set
  const size_t size = 64 * 1024;  // well above SIGSTKSZ; room for a report
  void* memory = std::malloc(size);
  if (!memory) return;
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = memory;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) {
    std::free(memory);
    return;
  }
  // Recorded only on success, so the destructor never disables another owner's stack.
  t_alt_stack.memory = memory;
}

}  // namespace platform
