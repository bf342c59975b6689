/*
 * Reads a crash record back, resolves its call stack to functions and source lines with libdwfl,
 * and writes the result as a text report. WriteCrashReport drives the steps in order: ReadRecord
 * fills a Record, Symbolise returns one Frame per recorded address, and the text goes to a
 * temporary file that is renamed once complete. A failed step ends the run with its own return
 * code.
 */
#include "platform/crash/report_writer.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/crash/crash_record.h"

namespace platform {
namespace {

// "N/A" marks what could not be resolved; WriteCrashReport compares against this exact text, so
// both must change together.
struct Frame {
  std::string module = "N/A";
  std::string function = "N/A";
  std::string file = "N/A";
  std::string line = "N/A";
};

struct ModuleEntry {
  uint64_t bias;
  std::string path;
};

struct Record {
  CrashRecordHeader header{};
  std::vector<uint64_t> frames;
  std::vector<ModuleEntry> modules;
};

// Fails only on a missing or bad header. A record cut off inside a section still succeeds with the
// sections before the cut.
bool ReadRecord(const std::string& path, Record* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < sizeof(CrashRecordHeader)) return false;
  std::memcpy(&out->header, bytes.data(), sizeof out->header);
  if (std::memcmp(out->header.magic, kCrashRecordMagic, sizeof kCrashRecordMagic) != 0 ||
      out->header.header_size < sizeof(CrashRecordHeader) || out->header.header_size > bytes.size())
    return false;
  out->header.os_text[sizeof out->header.os_text - 1] = '\0';
  out->header.user_name[sizeof out->header.user_name - 1] = '\0';
  // Starting at the recorded size rather than sizeof skips any fields a longer header may carry.
  size_t pos = out->header.header_size;
  while (pos + sizeof(CrashSectionHeader) <= bytes.size()) {
    CrashSectionHeader sh;
    std::memcpy(&sh, bytes.data() + pos, sizeof sh);
    pos += sizeof sh;
    // Comparing with the bytes left, instead of adding to pos, keeps a huge size from wrapping
    // around.
    if (sh.type == kSectionEnd || sh.size > bytes.size() - pos) break;
    const char* data = bytes.data() + pos;
    if (sh.type == kSectionFrames) {
      out->frames.resize(sh.size / sizeof(uint64_t));
      std::memcpy(out->frames.data(), data, out->frames.size() * sizeof(uint64_t));
    } else if (sh.type == kSectionModules) {
      size_t at = 0;
      while (at + sizeof(CrashModule) <= sh.size) {
        CrashModule m;
        std::memcpy(&m, data + at, sizeof m);
        const size_t body = sizeof m + m.build_id_size + m.path_size;
        if (body > sh.size - at) break;
        out->modules.push_back(
            {m.load_bias, std::string(data + at + sizeof m + m.build_id_size, m.path_size)});
        at += (body + 7) & ~size_t(7);
      }
    }
    pos += sh.size;
  }
  return true;
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<Frame> Symbolise(const Record& record) {
  // Static because the Dwfl session keeps a pointer to it.
  static const Dwfl_Callbacks callbacks = {
      nullptr, dwfl_standard_find_debuginfo, dwfl_offline_section_address, nullptr};
  std::vector<Frame> frames(record.frames.size());
  Dwfl* dwfl = dwfl_begin(&callbacks);
  if (!dwfl) return frames;
  dwfl_report_begin(dwfl);
  for (const ModuleEntry& m : record.modules)
    dwfl_report_elf(dwfl, BaseName(m.path).c_str(), m.path.c_str(), -1, m.bias, false);
  dwfl_report_end(dwfl, nullptr, nullptr);
  // Without the step back, a call that ends its function would be credited to whatever function
  // follows. Frame 0 is the faulting instruction itself and is used unchanged.
  for (size_t i = 0; i < frames.size(); ++i) {
    // Return addresses point after the call; look up the call itself.
    const Dwarf_Addr addr = record.frames[i] - (i > 0 ? 1 : 0);
    Dwfl_Module* mod = dwfl_addrmodule(dwfl, addr);
    if (!mod) continue;
    const char* name = dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (name && *name) frames[i].module = name;
    // Symbol and line lookups are independent: a module without debug information can still give a
    // function name while file and line stay "N/A".
    if (const char* sym = dwfl_module_addrname(mod, addr)) frames[i].function = Demangle(sym);
    if (Dwfl_Line* line = dwfl_module_getsrc(mod, addr)) {
      int lineno = 0;
      const char* src = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr);
      if (src && lineno > 0) {
        frames[i].file = src;
        frames[i].line = std::to_string(lineno);
      }
    }
  }
  // Frees the strings libdwfl returned, so the frames must hold their own copies by now.
  dwfl_end(dwfl);
  return frames;
}

}  // namespace

int WriteCrashReport(const std::string& dump_path, const std::string& report_path) {
  Record record;
  if (!ReadRecord(dump_path, &record)) return -1;
  const std::vector<Frame> frames = Symbolise(record);
  // The top frame alone decides: a crash in a library without line information returns 1 and
  // writes no report, even if its callers were resolved.
  if (frames.empty() || frames[0].module == "N/A" || frames[0].function == "N/A" ||
      frames[0].line == "N/A")
    return 1;

  const CrashRecordHeader& h = record.header;
  char head[1024];
  std::snprintf(head, sizeof head,
                "%s\t\r\nUserName: %s\r\n\r\nErrorCode: %08X\r\nAddress: %08llX\r\nFlags: %08X\r\n\r\n"
                "CallStack: \r\n",
                h.os_text, h.user_name, h.error_code, static_cast<unsigned long long>(h.instruction),
                h.flags);
  std::string text = head;
  for (const Frame& f : frames)
    text += " [" + f.module + "] " + f.file + " (" + f.line + "): " + f.function + "\r\n";

  // The report names the user and the program's state: readable by this user
  // only, like the record beside it.
  const std::string temp = report_path + ".tmp";
  ::unlink(temp.c_str());  // a half-written report of an earlier crash
  // O_EXCL guarantees a newly created file, so mode 0600 applies; an existing file would keep its
  // old permissions.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -2;
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, which prevents an endless loop; a partial write
    // continues from done.
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  // Closed even after a failed write, and checked because close can report a delayed write error.
  // The rename runs only if both succeeded, so an earlier report is replaced by a complete one or
  // left alone.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temp.c_str(), report_path.c_str()) != 0) {
    std::remove(temp.c_str());
    return -2;
  }
  return 0;
}

}  // namespace platform
