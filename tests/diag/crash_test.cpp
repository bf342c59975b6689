// Crash handling, end to end: helper programs crash in chosen ways and the
// test reads the files they leave and the signal they died of.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash/crash_record.h"
#include "test_dir.h"

namespace {

using diag_test::ReadFile;
using diag_test::TempDir;
namespace fs = std::filesystem;

// What RunHelper learnt about one child. When the child is killed at the deadline, finished stays
// false and the signal and exit code keep their start values, so the SIGKILL sent by the test is
// not taken for a crash. The two times enclose the run in whole seconds, for checking the time in
// the file names.
struct ChildRun {
  bool finished = false;
  int term_signal = 0;  // 0 when it exited normally
  // 120 and 121 come from RunHelper's child when chdir or execve failed; 2 to 4 come from the
  // helper's own main.
  int exit_code = -1;
  time_t started = 0;
  time_t ended = 0;
};

// This process's environment for a crashing child: under the sanitizers the
// child's own signal handlers are the ones under test, so the checkers' go.
std::vector<std::string> ChildEnvironment() {
  // Only the presence of the variable counts; an empty value also turns this on.
  const bool sanitized = getenv("ORV_SANITIZED") != nullptr;
  std::vector<std::string> env;
  // The inherited ASAN_OPTIONS entry (13 characters with its equals sign) is left out here, so
  // that the one added below is the only one the child sees.
  for (char** e = environ; *e != nullptr; ++e)
    if (!sanitized || std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
  if (sanitized)
    env.emplace_back(
        "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:use_sigaltstack=0:"
        "detect_leaks=0");
  return env;
}

// Runs the helper in `cwd` and waits at most 30 s.
ChildRun RunHelper(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                   int timeout_ms = 5000, const std::string& writer = ORV_CRASH_WRITER) {
  ChildRun run;
  run.started = time(nullptr);
  // Arguments and environment are made before the fork: the child of a
  // threaded process must not allocate before it execs.
  std::vector<std::string> all = {program};
  // The helper insists on argc 7. Callers give four arguments (mode, folder, version part, company
  // part), and the writer and time limit are added here: 1 + 4 + 2 = 7.
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(writer);
  all.push_back(std::to_string(timeout_ms));
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, so that vector must not change or go away before
  // execve.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = ChildEnvironment();
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // No core file may appear: several tests count the files in the folder the child runs in.
    struct rlimit no_core {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // _exit skips the exit handlers and the stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    if (chdir(cwd.c_str()) != 0) _exit(120);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(121);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  // Polls with WNOHANG instead of blocking, so that a child that hangs can be given up at the
  // deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.finished = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!run.finished) {
    // SIGKILL cannot be handled or ignored, so the blocking waitpid that follows returns and
    // leaves no zombie.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFSIGNALED(status)) {
    run.term_signal = WTERMSIG(status);
  } else {
    run.exit_code = WEXITSTATUS(status);
  }
  // Taken after the child has been reaped, so a time stamped into a file name by the child cannot
  // be later than this.
  run.ended = time(nullptr);
  return run;
}

// Sorted because directory order is unspecified. The tests rely on it: for the same stem ".dmp"
// comes before ".log", so names[0] is the record and names[1] the report.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each line must be closed by CR LF. "a\r\nb\r\n" gives "a" and "b" and leaves start at 6, the
// size of the text; a tail without its CR LF fails the check and is not returned.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text does not end in CR LF";
  return lines;
}

// The parts of a crash record that the tests look at. For registers and stack only a fitting
// section size is noted, not the contents.
struct Record {
  platform::CrashRecordHeader header{};
  std::vector<uint64_t> frames;
  std::string threads;
  std::vector<std::pair<std::string, size_t>> modules;  // path, build id size
  bool registers = false;
  bool stack = false;
};

// Reads the fixed header, then walks the sections, each a small header followed by sh.size bytes,
// until the end section or the end of the data. A record too short for the fixed header fails the
// check and comes back empty.
Record ParseRecord(const std::string& bytes) {
  Record r;
  EXPECT_GE(bytes.size(), sizeof r.header);
  if (bytes.size() < sizeof r.header) return r;
  std::memcpy(&r.header, bytes.data(), sizeof r.header);
  EXPECT_EQ(std::memcmp(r.header.magic, platform::kCrashRecordMagic, 8), 0);
  // The start of the sections is taken from the size stored in the record, not from sizeof.
  size_t pos = r.header.header_size;
  while (pos + sizeof(platform::CrashSectionHeader) <= bytes.size()) {
    platform::CrashSectionHeader sh;
    // Copied out rather than read through a cast pointer, since nothing guarantees the alignment
    // of a position inside the string.
    std::memcpy(&sh, bytes.data() + pos, sizeof sh);
    pos += sizeof sh;
    if (sh.type == platform::kSectionEnd) break;
    const char* d = bytes.data() + pos;
    if (sh.type == platform::kSectionFrames) {
      r.frames.resize(sh.size / 8);
      std::memcpy(r.frames.data(), d, r.frames.size() * 8);
    }
    if (sh.type == platform::kSectionThreads) r.threads.assign(d, sh.size);
    // Exactly 184 bytes; with another size the registers count as absent.
    if (sh.type == platform::kSectionRegisters) r.registers = sh.size == 23 * 8;
    if (sh.type == platform::kSectionStack) r.stack = sh.size > 8;
    if (sh.type == platform::kSectionModules) {
      for (size_t at = 0; at + sizeof(platform::CrashModule) <= sh.size;) {
        platform::CrashModule m;
        std::memcpy(&m, d + at, sizeof m);
        // The path follows the build id and is taken by its stored length, so it needs no closing
        // NUL.
        r.modules.emplace_back(std::string(d + at + sizeof m + m.build_id_size, m.path_size),
                               m.build_id_size);
        // Entries are padded to a multiple of 8: a length of 61 moves on by 64, and a length of 64
        // stays 64.
        at += (sizeof m + m.build_id_size + m.path_size + 7) & ~size_t(7);
      }
    }
    // Sections of a type not handled above are stepped over by their size.
    pos += sh.size;
  }
  return r;
}

// "yyyymmddhhmmss" of a local time, for checking the file names.
std::string Stamp(time_t t) {
  // The digits have a fixed width and run from year to second, so comparing two such strings as
  // text also compares the times.
  struct tm local {};
  localtime_r(&t, &local);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &local);
  return buf;
}

// One way to crash and the traces it must leave. The mode has to match one that the helper's main
// knows; otherwise the helper exits with 4 and no signal.
struct Case {
  const char* mode;
  int signal;
  // Hexadecimal text: compared as a number with the record and letter by letter with the report.
  const char* error_code;
  const char* first_function;  // in the first frame of the report; null: not checked
};

// GoogleTest finds this by argument-dependent lookup and shows the mode in its messages instead of
// the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.mode; }

// The signal alone does not settle the code. A null write and endless recursion both end in
// SIGSEGV but need C0000005 and C00000FD, and an uncaught exception and a plain terminate both end
// in SIGABRT with different codes.
const Case kCases[] = {
    {"null-write", SIGSEGV, "C0000005", "NullWrite"},
    {"recurse-main", SIGSEGV, "C00000FD", "Recurse"},
    {"recurse-worker", SIGSEGV, "C00000FD", "Recurse"},
    {"throw", SIGABRT, "E06D7363", "ThrowingFunction"},
    {"throw-worker", SIGABRT, "E06D7363", "ThrowingFunction"},
    {"terminate", SIGABRT, "40000015", "CallsTerminate"},
    {"two-threads", SIGSEGV, "C0000005", "NullWrite"},
    {"divide", SIGFPE, "C0000094", "DivideByZero"},
    {"float", SIGFPE, "C0000090", "FloatDivide"},
    {"illegal", SIGILL, "C000001D", "IllegalInstruction"},
    {"bus", SIGBUS, "C0000005", "BusError"},
    // Faults inside the C library: a report only where its debugging symbols are installed.
    {"abort", SIGABRT, "40000015", nullptr},
    {"locks-held", SIGSEGV, "C0000005", "NullWrite"},
};

class CrashTest : public ::testing::TestWithParam<Case> {};

TEST_P(CrashTest, LeavesRecordAndReportAndDiesOfItsSignal) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string dump = dir / "dump";
  fs::create_directory(dump);
  // The two name parts go around the time, giving "[beta-3.1]", 14 digits, "-0-7" and the
  // extension.
  const ChildRun run = RunHelper(ORV_CRASH_HELPER_DBG, {c.mode, dump, "[beta-3.1]", "-0-7"}, dir.path());
  ASSERT_TRUE(run.finished) << c.mode;
  EXPECT_EQ(run.term_signal, c.signal) << c.mode << " exit " << run.exit_code;

  const auto names = FilesIn(dump);
  // A case with a named function must leave two files. For the others one or two will do: two
  // files ask for 2, while none or three ask for 1 and fail.
  ASSERT_EQ(names.size(), c.first_function ? 2u : names.size() == 2 ? 2u : 1u)
      << c.mode << ": one record and one report";
  std::smatch m;
  const std::regex form(R"(\[beta-3\.1\](\d{14})-0-7\.dmp)");
  ASSERT_TRUE(std::regex_match(names[0], m, form)) << names[0];
  EXPECT_GE(m[1].str(), Stamp(run.started));
  EXPECT_LE(m[1].str(), Stamp(run.ended));

  const Record rec = ParseRecord(ReadFile(dump + "/" + names[0]));
  EXPECT_EQ(rec.header.signal, static_cast<uint32_t>(c.signal));
  EXPECT_TRUE(rec.registers);
  EXPECT_TRUE(rec.stack);
  ASSERT_FALSE(rec.frames.empty());
  // The call stack must begin at the faulting instruction itself, not at its caller or inside the
  // signal handler.
  EXPECT_EQ(rec.frames[0], rec.header.instruction);
  bool helper_module = false;
  for (const auto& [path, id_size] : rec.modules)
    if (path == fs::canonical(ORV_CRASH_HELPER_DBG).string()) helper_module = id_size == 20;
  EXPECT_TRUE(helper_module) << "the helper with its build id is among the modules";
  if (std::string(c.mode) == "two-threads") {
    // The main thread waits in join while both workers crash, so at least three threads exist.
    EXPECT_GE(std::count(rec.threads.begin(), rec.threads.end(), '\n'), 3);
  }
  EXPECT_EQ(rec.header.error_code, std::stoul(c.error_code, nullptr, 16));
  // Without a named function there may be no report, and names[1] below would not exist.
  if (!c.first_function) return;

  EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 4) + ".log");

  const auto lines = SplitCrLf(ReadFile(dump + "/" + names[1]));
  // Eight fixed lines, 0 to 7, and at least one stack frame; the indexes below depend on it.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0].rfind("OS-Version: Linux ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].back(), '\t');
  EXPECT_EQ(lines[1].rfind("UserName: ", 0), 0u);
  // "UserName: " is 10 characters long, so a longer line means that the name is not empty.
  EXPECT_GT(lines[1].size(), 10u);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], std::string("ErrorCode: ") + c.error_code);
  EXPECT_TRUE(std::regex_match(lines[4], std::regex("Address: [0-9A-F]{8,16}"))) << lines[4];
  // The text after the 9 characters of "Address: " must be the same instruction address as in the
  // record.
  EXPECT_EQ(std::stoull(lines[4].substr(9), nullptr, 16), rec.header.instruction);
  EXPECT_EQ(lines[5], "Flags: 00000000");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "CallStack: ");
  // The groups are the module, the source file, the line number or N/A, and the function.
  const std::regex frame(R"( \[(.+)\] (.+) \((\d+|N/A)\): (.+))");
  ASSERT_TRUE(std::regex_match(lines[8], m, frame)) << lines[8];
  EXPECT_EQ(m[1].str(), "crash_helper_dbg");
  EXPECT_NE(m[2].str().find("crash_helper.cpp"), std::string::npos) << lines[8];
  // Only the beginning is compared, so the report may put more text after the function name.
  EXPECT_EQ(m[4].str().substr(0, std::strlen(c.first_function)), c.first_function) << lines[8];
  for (size_t i = 9; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], frame)) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           // GoogleTest allows no hyphen in a test name, so "null-write" becomes
                           // "null_write".
                           std::string name = info.param.mode;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The stripped program leaves the record but no report; empty name parts name
// the files by the time alone; without a folder they go to the current folder.
TEST(CrashFiles, NamesAndReportRule) {
  const struct {
    const char* program;
    bool folder;
    const char* company;
    // One pattern for each expected file, in the sorted order that FilesIn returns.
    std::vector<std::string> forms;
  } cases[] = {
      {ORV_CRASH_HELPER_STRIPPED, true, "", {R"(\d{14}\.dmp)"}},
      {ORV_CRASH_HELPER_DBG, false, "-0-1", {R"(\d{14}-0-1\.dmp)", R"(\d{14}-0-1\.log)"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // With "-" the helper sets no dump folder. The child also runs in dir, so in both cases the
    // files are looked for in the same place.
    const ChildRun run =
        RunHelper(c.program, {"null-write", c.folder ? dir.path() : "-", "", c.company}, dir.path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.term_signal, SIGSEGV);
    const auto names = FilesIn(dir.path());
    ASSERT_EQ(names.size(), c.forms.size()) << c.program;
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_TRUE(std::regex_match(names[i], std::regex(c.forms[i]))) << names[i];
  }
}

// The client's start-up finds the report writer beside the program, or, for a
// program copied out of the build tree, the built one.
TEST(CrashFiles, ClientStartUpNamesTheFilesInTheDumpFolder) {
  for (bool copied : {false, true}) {
    TempDir dir;
    std::string program = ORV_CRASH_HELPER_DBG;
    if (copied) {
      program = dir / "crash_helper_dbg";
      fs::copy_file(ORV_CRASH_HELPER_DBG, program);
    }
    // In this mode the helper ignores the last two arguments, and they only fill up the count. It
    // gets plain "beta", so the brackets and the number expected in the names below come from the
    // start-up code. The data folder is not made here either.
    const ChildRun run = RunHelper(program, {"minidump", dir / "data", "beta", "-0-7"}, dir.path(), 5000, "-");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.term_signal, SIGSEGV);
    const auto names = FilesIn(dir / "data/dump");
    ASSERT_EQ(names.size(), 2u) << "copied " << copied;
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\[beta-3\.1\]\d{14}-0-7\.dmp)"))) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(\[beta-3\.1\]\d{14}-0-7\.log)"))) << names[1];
    // The record, the report and their folder are this user's only.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "data/dump").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const std::string& name : names) {
      ASSERT_EQ(::stat((dir / "data/dump/" + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
  }
}

TEST(CrashFiles, HangingReportWriterIsStoppedAtTheTimeLimit) {
  TempDir dir;
  const std::string writer = dir / "hanging-writer";
  {
    // The inner block closes the script before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream script(writer);
    // Leaves an empty temporary file beside the path in its second argument, then hangs. Through
    // exec the sleep takes over the shell's process, so killing that one process stops it.
    script << "#!/bin/sh\n: > \"$2.tmp\"\nexec sleep 60\n";
  }
  fs::permissions(writer, fs::perms::owner_all);
  const std::string dump = dir / "dump";
  fs::create_directory(dump);
  const auto t0 = std::chrono::steady_clock::now();
  const ChildRun run = RunHelper(ORV_CRASH_HELPER_DBG, {"null-write", dump, "", ""}, dir.path(), 300, writer);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.term_signal, SIGSEGV);
  // The writer may take 300 ms but sleeps for 60 s. Ending within 10 s shows that the helper's
  // limit worked, not the 30 s limit of RunHelper.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  const auto names = FilesIn(dump);
  ASSERT_EQ(names.size(), 1u) << "no report and no half-written temporary file";
  EXPECT_NE(names[0].find(".dmp"), std::string::npos);
}

TEST(CrashFiles, MissingReportWriterStillEndsTheProcess) {
  TempDir dir;
  // Nothing creates this path, so starting the writer must fail; the record is still expected and
  // the signal must still be SIGSEGV.
  const std::string writer = dir / "no-such-writer";
  std::vector<std::string> env_text = ChildEnvironment();
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit no_core {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const char* argv[] = {ORV_CRASH_HELPER_DBG, "null-write", dir.path().c_str(), "", "", writer.c_str(), "1000", nullptr};
    execve(ORV_CRASH_HELPER_DBG, const_cast<char**>(argv), envp.data());
    _exit(121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto names = FilesIn(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0].find(".dmp"), std::string::npos);
}

}  // namespace
