/*
 * Runs a headless client from text commands on two main threads: the calling thread becomes the UI
 * thread and serves its dispatcher, while a second one reads lines. Each line is split, matched
 * against the command table and prepared; the resulting job then runs on the reader itself or on a
 * worker. Results are printed as JSON lines and normally also posted to the event board, where the
 * wait commands find them. The end has a strict order: waits are released, the client is shut down
 * on the UI thread, the workers are joined, and only then is that thread told to quit.
 */
#include "facade_driver.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_commands.h"
#include "cli_verbs.h"
#include "cli_input.h"
#include "cli_jobs.h"
#include "cli_output.h"
#include "facade/headless_main_window.h"
#include "facade/ov_api.h"
#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "facade_board.h"
#include "facade_session.h"
#include "platform/threads/thread.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/headless_windows.h"

namespace cli {
namespace {

// Limits how much of an unknown first word is repeated in the refusal, since a line may be
// thousands of characters long.
constexpr size_t kEchoedCommand = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Puts the words in `words` and, for each, the offset just past it in `ends`. "wait  job 7" with
// two blanks gives ends 4, 9 and 11. There is no quoting, so a path with a blank in it becomes two
// words.
void SplitLine(const std::string& line, std::vector<std::string>* words, std::vector<size_t>* ends) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Trailing blanks end here; without this test they would add an empty word.
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    words->push_back(line.substr(start, i - start));
    ends->push_back(i);
  }
}

// The reading side of the facade mode: runs on a thread of its own and ends
// by posting the quit to the UI thread.
class FacadeDriver {
 public:
  FacadeDriver(std::string home, int input_fd, int signal_fd, platform::ThreadId ui_thread)
      : home_(std::move(home)), input_fd_(input_fd), signal_fd_(signal_fd), ui_thread_(ui_thread) {}

  void Run();

 private:
  // One line: its command run in turn, started on a worker, or refused.
  // True when it was `quit`.
  bool Handle(int id, const std::string& line);
  void StartJob(int id, const std::string& name, FacadeJob job);
  Json::Value RunningJobs();
  // Joins every worker, waiting up to limit_ms each round; false when some
  // were still running after `rounds` rounds (0: until they end).
  bool JoinJobs(int limit_ms, int rounds);
  // The end: waits stopped, COvAPI shut down on the UI thread, workers
  // joined; the quit result (when `id` > 0) and the UI thread's quit.
  void Finish(int id, int exit_code, bool wait_for_jobs_first);
  FacadeContext MakeContext(int id);

  const std::string home_;
  const int input_fd_;
  const int signal_fd_;
  const platform::ThreadId ui_thread_;
  // Workers hold a pointer to this flag through their contexts, so the driver must outlive them.
  // It is declared before jobs_ and thus destroyed after it.
  std::atomic<bool> stopping_{false};
  // The commands not run in turn; each prints its result when it ends.
  Jobs jobs_{&PrintFacadeResult};
};

// The id and home are copies, but the flag's pointer and the callback lead back to this driver, so
// a context must not be used after the driver is gone.
FacadeContext FacadeDriver::MakeContext(int id) {
  FacadeContext context;
  context.id = id;
  context.home = home_;
  context.stopping = &stopping_;
  context.running_jobs = [this] { return RunningJobs(); };
  return context;
}

// Takes over only the number and the name of each job, with the number renamed from "job" to "id"
// to match the result lines. With nothing running the result is an empty array, not null.
Json::Value FacadeDriver::RunningJobs() {
  Json::Value list(Json::arrayValue);
  for (const auto& job : jobs_.Running()) {
    Json::Value entry(Json::objectValue);
    entry["id"] = job["job"];
    entry["command"] = job["command"];
    list.append(entry);
  }
  return list;
}

// The worker gets its own copy of the context, because this function returns while the job runs.
// Its result is printed by jobs_; only when no thread could be started is one printed here, so the
// command still gets its answer.
void FacadeDriver::StartJob(int id, const std::string& name, FacadeJob job) {
  FacadeContext context = MakeContext(id);
  if (jobs_.Start(id, name, [context, job = std::move(job)]() mutable { return job(context); })) return;
  Outcome out;
  out.code = -1;
  out.fields["error"] = "no thread for the command";
  PrintFacadeResult(id, name, out);
}

bool FacadeDriver::JoinJobs(int limit_ms, int rounds) {
  for (int round = 0; rounds == 0 || round < rounds; ++round) {
    // A round that times out names the commands still running on stderr, then the next round
    // begins.
    if (jobs_.JoinAll(limit_ms)) return true;
    for (const auto& job : jobs_.Running())
      std::fprintf(stderr, "orvane-cli: command %d (%s) still running after %d ms\n", job["job"].asInt(),
                   job["command"].asString().c_str(), limit_ms);
  }
  return false;
}

// Expects a line with at least one word, which Run has made sure of. For quit it returns true
// without printing, since Finish prints that result once everything has stopped.
bool FacadeDriver::Handle(int id, const std::string& line) {
  std::vector<std::string> words;
  std::vector<size_t> ends;
  SplitLine(line, &words, &ends);
  VerbMatch match;
  const FacadeCommandSpec* desc = FindVerb(FacadeCommandTable(), words, &match);
  const size_t verb_words = match.verb_words;
  if (desc == nullptr) {
    Outcome out;
    out.code = kUsage;
    // The first word belongs to a two-word command but the pair does not match: `wait` alone is
    // missing a word, and `wait foo` has an unknown one.
    if (match.group) {
      const std::string what = words.size() > 1 ? "unknown word '" + words[1] + "'" : "missing a word";
      out.fields["error"] = what + "; usage: " + match.group_usage;
    } else {
      out.fields["error"] = "unknown command";
      out.fields["hint"] = "help lists the commands";
    }
    PrintFacadeResult(id, CutCharacters(ValidUtf8(words[0]), kEchoedCommand), out);
    return false;
  }
  Request request;
  request.line = line;
  request.input_fd = input_fd_;
  request.signal_fd = signal_fd_;
  // Both lists drop the verb's words, so arg_ends[i] still belongs to args[i]; the offsets keep
  // counting from the start of the whole line. For "wait job 7" the ends are 4, 8 and 10, which
  // leaves args {"7"}, arg_ends {10} and verb_end 8.
  request.args.assign(words.begin() + static_cast<long>(verb_words), words.end());
  request.arg_ends.assign(ends.begin() + static_cast<long>(verb_words), ends.end());
  request.verb_end = ends[verb_words - 1];
  FacadePrepared prepared = desc->prepare(request);
  // Has to come before the test for a job: quit has none either and would be printed as a refusal.
  if (prepared.quit) return true;
  if (!prepared.job) {
    Outcome out;
    out.code = prepared.code;
    std::string error = prepared.error;
    if (prepared.code == kUsage) error += "; usage: " + std::string(desc->usage);
    out.fields["error"] = error;
    PrintFacadeResult(id, desc->verb, out);
    return false;
  }
  // An in-turn command holds up the reader until it is done, so the next line sees its effects.
  // The others may finish in any order, and their ids tell the results apart.
  if (desc->in_turn) {
    FacadeContext context = MakeContext(id);
    PrintFacadeResult(id, desc->verb, prepared.job(context));
  } else {
    StartJob(id, desc->verb, std::move(prepared.job));
  }
  return false;
}

// An exit code above 128 stands for a signal, such as 143 for SIGTERM (128 + 15). An id of 0 means
// no command asked for the end, so no quit result is printed.
void FacadeDriver::Finish(int id, int exit_code, bool wait_for_jobs_first) {
  const int limit = FacadeShutdownWaitMs();
  if (wait_for_jobs_first) (void)JoinJobs(limit, 1);
  // Set before anything is released, so that a worker woken by the next steps already finds the
  // flag raised.
  stopping_.store(true);
  // Without this a pending wait could hold up the join below until its own timeout, which may be
  // as long as a year.
  EventBoard::Instance().Stop();
  // As quit does in the application: on the UI thread, which serves the
  // hand-overs of the threads it joins.
  CUIRunableObject handover;
  (void)handover.RunOnUIThread([this] { ShutdownFacade(home_); });
  // Commands blocked in a call have been released by the cancel.
  if (!JoinJobs(limit, exit_code > 128 ? 1 : 0)) {
    std::fprintf(stderr, "orvane-cli: a command did not end in time after signal %d\n", exit_code - 128);
    // _Exit neither flushes streams nor runs destructors, so results still in the buffer have to
    // be written out first.
    std::fflush(stdout);
    std::_Exit(exit_code);
  }
  if (id > 0) {
    Outcome out;
    if (exit_code > 128) {
      out.code = kCancelled;
      out.fields["signal"] = exit_code - 128;
    }
    PrintFacadeResult(id, "quit", out);
  }
  // Must be the last step: until here the UI thread has to keep serving its loop for the
  // shut-down.
  platform::PostQuitToThread(ui_thread_, exit_code);
}

void FacadeDriver::Run() {
  LineReader reader(input_fd_, signal_fd_);
  int id = 0;
  std::string line;
  for (;;) {
    const ReadResult r = reader.Next(&line);
    if (r == ReadResult::kStopped) {
      signalfd_siginfo info{};
      // Takes the pending signal's number from the descriptor; if no whole record can be read,
      // SIGTERM is assumed and the exit status is 143.
      const int signal = read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)
                             ? static_cast<int>(info.ssi_signo)
                             : SIGTERM;
      Finish(id + 1, 128 + signal, false);
      return;
    }
    if (r == ReadResult::kEnd || r == ReadResult::kError) {
      int code = 0;
      if (r == ReadResult::kError) {
        std::fprintf(stderr, "orvane-cli: cannot read the commands: %s\n", std::strerror(reader.error()));
        code = 1;
      }
      Finish(0, code, true);
      return;
    }
    if (r == ReadResult::kTooLong) {
      Outcome out;
      out.code = kUsage;
      out.fields["error"] = "line longer than 65536 bytes";
      // The overlong line still uses up a number, so later ids keep matching the input. Its
      // command is unknown, hence the "?".
      PrintFacadeResult(++id, "?", out);
      continue;
    }
    std::vector<std::string> words;
    std::vector<size_t> ends;
    SplitLine(line, &words, &ends);
    // Blank lines and lines whose first word begins with # get no number: "init", "# note",
    // "status" are commands 1 and 2.
    if (words.empty() || words[0][0] == '#') continue;
    ++id;
    if (Handle(id, line)) {
      Finish(id, 0, false);
      return;
    }
  }
}

}  // namespace

namespace {

void PrintResultLine(int id, const std::string& command, const Outcome& outcome, bool keep) {
  Json::Value line(Json::objectValue);
  line["event"] = "result";
  line["id"] = id;
  line["command"] = command;
  line["code"] = outcome.code;
  // Copied after the fixed keys, so an outcome field with one of their names would replace it.
  for (const auto& name : outcome.fields.getMemberNames()) line[name] = outcome.fields[name];
  PrintJson(line);
  // Posted after printing, so the line a `wait job` is waiting for appears before the wait's own
  // result.
  if (keep) EventBoard::Instance().Post("job " + std::to_string(id), line);
}

}  // namespace

void PrintFacadeResult(int id, const std::string& command, const Outcome& outcome) {
  PrintResultLine(id, command, outcome, true);
}

void PrintFacadeResultOnly(int id, const std::string& command, const Outcome& outcome) {
  PrintResultLine(id, command, outcome, false);
}

void PrintFacadeCall(int id, const char* name, const Json::Value& fields) {
  Json::Value line(Json::objectValue);
  line["event"] = "call";
  line["id"] = id;
  line["name"] = name;
  if (fields.isObject())
    for (const auto& key : fields.getMemberNames()) line[key] = fields[key];
  PrintJson(line);
}

namespace {

int ServeFacade(const std::string& home, int input_fd, int signal_fd, platform::ThreadId ui) {
  platform::Dispatcher dispatcher;
  const platform::WindowHandle main_window = CreateHeadlessMainWindow();
  if (ui == 0 || main_window == 0 || !RecordMainWindow(main_window)) {
    std::fprintf(stderr, "orvane-cli: cannot set up the UI thread\n");
    return 1;
  }
  // Until `init` the settings commands use the home's common database.
  if (!InstallHomeStore(home)) std::fprintf(stderr, "orvane-cli: cannot open the settings of %s\n", home.c_str());
  {
    Json::Value ready;
    ready["event"] = "ready";
    ready["home"] = home;
    ready["version"] = ProgramVersion();
    ready["mode"] = "facade";
    PrintJson(ready);
  }
  // The driver lives on this stack and the reader uses it by reference, so the function must not
  // return before that thread has ended.
  FacadeDriver driver(home, input_fd, signal_fd, ui);
  const platform::ThreadId reader = platform::StartThread([&driver] { driver.Run(); });
  if (reader == 0) {
    std::fprintf(stderr, "orvane-cli: cannot start the command reader\n");
    return 1;
  }
  const int exit_code = dispatcher.Run();
  // The reader posted the quit as its last step.
  while (!platform::WaitThread(reader, 10000)) std::fprintf(stderr, "orvane-cli: waiting for the command reader\n");
  CUIRunableObject::Close();
  platform::DefaultHeadlessWindows().DestroyWindow(main_window);
  UninstallHomeStore();
  return exit_code;
}

}  // namespace

// ServeFacade is a function of its own so that its dispatcher and driver are destroyed, on each of
// its return paths, before the thread is detached.
int RunFacadeMode(const std::string& home, int input_fd, int signal_fd) {
  const platform::ThreadId ui = platform::AttachCurrentThread();
  const int exit_code = ServeFacade(home, input_fd, signal_fd, ui);
  // The process's COvAPI ends at exit, after this thread's records would
  // have gone: the main thread stops being a client thread here.
  platform::DetachCurrentThread();
  return exit_code;
}

// "@12" gives id 12 and type 1, "34" gives id 34 and type 2, and "3_56" gives id 56 and type 3.
// The outputs are written only on success. An id of 0 passes, so callers that need more must check
// the range.
bool ParseSessionRef(const std::string& text, int64_t* id, int* type) {
  auto number = [](const std::string& digits, int64_t* out) {
    // Eighteen digits stay below 10^18 and fit in 64 bits, so the sum below cannot overflow. Signs
    // and blanks fail the digit test.
    if (digits.empty() || digits.size() > 18) return false;
    int64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
  };
  if (!text.empty() && text[0] == '@') {
    if (!number(text.substr(1), id)) return false;
    *type = 1;
    return true;
  }
  const size_t cut = text.find('_');
  if (cut == std::string::npos) {
    if (!number(text, id)) return false;
    *type = 2;
    return true;
  }
  int64_t t = 0;
  // The bound on the type makes the cast to int exact. The id is read last, so a bad type leaves
  // it untouched; a second underscore is refused as a non-digit.
  if (!number(text.substr(0, cut), &t) || t > 1000000 || !number(text.substr(cut + 1), id)) return false;
  *type = static_cast<int>(t);
  return true;
}

}  // namespace cli
