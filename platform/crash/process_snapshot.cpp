/*
 * Turns the text of /proc/self/maps into packed module entries and lists the process's threads.
 * BuildModules merges a file's mappings into one entry and has ReadBuildId take the load bias and
 * build id from the ELF headers in memory, not from disk. BuildThreads works on its own through
 * direct kernel calls. No state survives a call, and what does not fit the caller's buffer is
 * dropped without a sign.
 */
#include "platform/crash/detail/process_snapshot.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/crash/crash_record.h"
#include "platform/crash/detail/signal_safe.h"

namespace platform {
namespace detail {
namespace {

// Leaves p on the first character that is no lowercase hex digit: "1f-2a" yields 31 with p on the
// dash.
uint64_t ParseHex(const char*& p, const char* end) {
  uint64_t v = 0;
  for (; p < end; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    v = v * 16 + static_cast<uint64_t>(digit);
  }
  return v;
}

}  // namespace

size_t ReadBuildId(uint64_t start, unsigned char* id, size_t cap, uint64_t* bias) {
  Elf64_Ehdr eh;
  *bias = start;
  // An unreadable page gives a short count here, where a direct read would fault inside the
  // handler. The bias stays at start when the headers are unusable.
  if (ReadOwnMemory(start, &eh, sizeof eh) != sizeof eh) return 0;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return 0;
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum > 64) return 0;
  Elf64_Phdr ph[64];
  const size_t ph_size = sizeof(Elf64_Phdr) * eh.e_phnum;
  if (ReadOwnMemory(start + eh.e_phoff, ph, ph_size) != ph_size) return 0;
  bool have_load = false;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    // Only the first PT_LOAD counts. Mapped at 0x5000 with p_vaddr 0x1234, its page address 0x1000
    // gives a bias of 0x4000; an ET_EXEC file runs at its own addresses, hence 0.
    if (ph[i].p_type == PT_LOAD && !have_load) {
      *bias = eh.e_type == ET_EXEC ? 0 : start - (ph[i].p_vaddr & ~uint64_t(4095));
      have_load = true;
    }
  }
  if (!have_load) return 0;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    if (ph[i].p_type != PT_NOTE) continue;
    unsigned char notes[2048];
    const size_t size = ph[i].p_memsz < sizeof notes ? ph[i].p_memsz : sizeof notes;
    const size_t got = ReadOwnMemory(*bias + ph[i].p_vaddr, notes, size);
    size_t pos = 0;
    while (pos + sizeof(Elf64_Nhdr) <= got) {
      Elf64_Nhdr nh;
      std::memcpy(&nh, notes + pos, sizeof nh);
      // Name and descriptor are each padded to four bytes: after the 12-byte header, a 4-byte name
      // puts the descriptor at pos + 16, and a 20-byte id puts the next note at pos + 36.
      const size_t name_at = pos + sizeof nh;
      const size_t desc_at = name_at + ((nh.n_namesz + 3) & ~3u);
      const size_t next = desc_at + ((nh.n_descsz + 3) & ~3u);
      if (next > got) break;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 &&
          std::memcmp(notes + name_at, "GNU", 4) == 0) {
        const size_t n = nh.n_descsz < cap ? nh.n_descsz : cap;
        std::memcpy(id, notes + desc_at, n);
        return n;
      }
      pos = next;
    }
  }
  return 0;
}

size_t BuildModules(const char* maps, size_t maps_len, char* modules, size_t cap) {
  size_t out = 0;
  CrashModule* current = nullptr;
  const char* current_path = nullptr;
  size_t current_path_len = 0;
  const char* end = maps + maps_len;
  for (const char* line = maps; line < end;) {
    const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!eol) eol = end;
    const char* p = line;
    const uint64_t lo = ParseHex(p, eol);
    if (p < eol) ++p;
    const uint64_t hi = ParseHex(p, eol);
    int field = 0;
    uint64_t offset = 0;
    const char* path = nullptr;
    while (p < eol) {  // fields: perms offset dev inode path
      while (p < eol && *p == ' ') ++p;
      if (p >= eol) break;
      ++field;
      if (field == 2) offset = ParseHex(p, eol);
      if (field == 5) {
        path = p;
        break;
      }
      while (p < eol && *p != ' ') ++p;
    }
    const size_t path_len = path ? static_cast<size_t>(eol - path) : 0;
    if (path && *path == '/') {
      const bool same = current && path_len == current_path_len &&
                        std::memcmp(path, current_path, path_len) == 0;
      // Mappings come in ascending address order, so the latest hi is the file's end. A new entry
      // needs offset 0, where the ELF header lies, and reserves 64 bytes because the id's length
      // is not known yet.
      if (same) {
        current->end = hi;
      } else if (offset == 0 &&
                 out + sizeof(CrashModule) + 64 + path_len <= cap) {
        current = reinterpret_cast<CrashModule*>(modules + out);
        current->start = lo;
        current->end = hi;
        unsigned char id[64];
        const size_t id_len = ReadBuildId(lo, id, sizeof id, &current->load_bias);
        current->build_id_size = static_cast<uint32_t>(id_len);
        current->path_size = static_cast<uint32_t>(path_len);
        std::memcpy(modules + out + sizeof(CrashModule), id, id_len);
        std::memcpy(modules + out + sizeof(CrashModule) + id_len, path, path_len);
        current_path = modules + out + sizeof(CrashModule) + id_len;
        current_path_len = path_len;
        // Sizes 32 + 20 + 17 = 69 round up to 72, which keeps the next CrashModule aligned as long
        // as the buffer itself is; the reader steps by the same rule.
        out += (sizeof(CrashModule) + id_len + path_len + 7) & ~size_t(7);
      }
    }
    line = eol + 1;
  }
  return out;
}

size_t BuildThreads(char* out, size_t cap) {
  Text t(out, cap);
  int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  alignas(8) char entries[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      struct Dirent64 {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const Dirent64* e = reinterpret_cast<const Dirent64*>(entries + pos);
      // Advancing before the filter lets continue move past "." and "..".
      pos += e->reclen;
      if (e->name[0] < '0' || e->name[0] > '9') continue;
      char path[64];
      Text p(path, sizeof path);
      p.Add("/proc/self/task/");
      p.Add(e->name);
      p.Add("/stat");
      char stat[512];
      const size_t len = ReadFileInto(path, stat, sizeof stat - 1);
      stat[len] = '\0';
      const char* open_paren = std::strchr(stat, '(');
      // A thread name may itself contain parentheses, so the last one ends it: "7 (a) b) S" gives
      // the name "a) b" and the state S.
      const char* close_paren = std::strrchr(stat, ')');
      t.Add(e->name);
      t.AddChar(' ');
      if (open_paren && close_paren && close_paren > open_paren && close_paren[1] == ' ') {
        t.AddChar(close_paren[2]);
        t.AddChar(' ');
        for (const char* c = open_paren + 1; c < close_paren; ++c) t.AddChar(*c);
      } else {
        t.Add("? ?");
      }
      t.AddChar('\n');
    }
  }
  close(dir);
  return t.len;
}

}  // namespace detail
}  // namespace platform
