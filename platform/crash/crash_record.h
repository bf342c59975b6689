// The crash record (".dmp"): our own dump format, written by the crash handler
// with plain write(2) calls and read by the report writer and by developers.
//
// Layout (x86-64, little-endian, no padding beyond what is shown):
//   CrashRecordHeader                      fixed size, see below
//   then sections, each a CrashSectionHeader followed by `size` bytes:
//     kSectionRegisters  the faulting thread's general registers: the kernel's
//                        mcontext gregs (23 x uint64, REG_R8 .. REG_CR2 order)
//     kSectionFrames     uint64 code addresses of the call stack, in walk order;
//                        the first is the faulting instruction (or, for an
//                        uncaught exception, the call site in the function that
//                        threw); the others are return addresses
//     kSectionStack      uint64 start address, then the raw stack bytes from
//                        the stack pointer upward (at most 64 KiB)
//     kSectionMaps       the text of /proc/self/maps at the time of the crash
//     kSectionModules    repeated CrashModule entries, each followed by its
//                        build id bytes and its path bytes (no terminator)
//     kSectionThreads    text, one line per thread of the process:
//                        "<tid> <state> <name>\n"
//     kSectionEnd        size 0; nothing follows
// Readers skip sections they do not know.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr char kCrashRecordMagic[8] = {'O', 'R', 'V', 'D', 'U', 'M', 'P', '\0'};
constexpr uint32_t kCrashRecordVersion = 1;

// Error codes of the report, as the client's crash reports have always named them.
constexpr uint32_t kCrashAccessViolation = 0xC0000005;  // SIGSEGV, SIGBUS
constexpr uint32_t kCrashStackOverflow = 0xC00000FD;    // SIGSEGV in the stack guard
constexpr uint32_t kCrashIntDivide = 0xC0000094;        // SIGFPE, integer division
constexpr uint32_t kCrashFloat = 0xC0000090;            // other SIGFPE
constexpr uint32_t kCrashIllegal = 0xC000001D;          // SIGILL
constexpr uint32_t kCrashCppException = 0xE06D7363;     // uncaught C++ exception
constexpr uint32_t kCrashAbort = 0x40000015;            // other SIGABRT

struct CrashRecordHeader {
  char magic[8];
  uint32_t version;
  uint32_t header_size;       // sizeof(CrashRecordHeader)
  uint32_t signal;            // the signal the process dies of
  int32_t signal_code;        // si_code, 0 for an uncaught exception
  uint32_t error_code;        // one of the kCrash* codes
  uint32_t flags;             // always 0
  uint64_t fault_address;     // si_addr: the data address of a memory fault
  uint64_t instruction;       // the faulting instruction
  uint64_t stack_pointer;
  int32_t pid;
  int32_t tid;
  int64_t time_utc;           // seconds since 1970-01-01 UTC
  int32_t utc_offset;         // seconds east of UTC used for the file names
  uint32_t reserved;
  char os_text[256];          // "OS-Version: ..." (NUL-terminated)
  char user_name[128];        // the account name (NUL-terminated)
  char program[512];          // the program's path (NUL-terminated)
};
static_assert(sizeof(CrashRecordHeader) == 80 + 256 + 128 + 512, "record header layout");

enum CrashSectionType : uint32_t {
  kSectionEnd = 0,
  kSectionRegisters = 1,
  kSectionFrames = 2,
  kSectionStack = 3,
  kSectionMaps = 4,
  kSectionModules = 5,
  kSectionThreads = 6,
};

struct CrashSectionHeader {
  uint32_t type;
  uint32_t reserved;
  uint64_t size;
};
static_assert(sizeof(CrashSectionHeader) == 16, "section header layout");

struct CrashModule {
  uint64_t start;         // first mapped address of the file
  uint64_t end;           // end of its last mapping
  uint64_t load_bias;     // address of the file's virtual address 0
  uint32_t build_id_size;
  uint32_t path_size;
};
static_assert(sizeof(CrashModule) == 32, "module entry layout");

}  // namespace platform
