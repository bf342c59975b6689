/*
 * Turns command lines into queued entries on the calling thread and runs them one after another on
 * a worker thread, which prints their results. Run reads a line, Prepare matches its verb and
 * makes a job or a refusal of it, and Queue hands the entry over under mutex_. The worker stops at
 * the first entry with `quit` set and then signals done_fd_, so that WaitWorker can watch for its
 * end and for a stopping signal in one poll. Cancel sets cancelled_ and queues a last `quit`, and
 * the entries still ahead of that one are printed as cancelled without running.
 */
#include "cli_driver.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cli_input.h"
#include "cli_output.h"
#include "cli_verbs.h"
#include "platform/crash/alt_stack.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

// An unknown command is echoed at most this long (in characters).
constexpr size_t kEchoedCommand = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits at blanks, keeping where each word ends.
void SplitLine(const std::string& line, std::vector<std::string>* words, std::vector<size_t>* ends) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Only blanks were left; going on would add an empty word at the end of the line.
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    words->push_back(line.substr(start, i - start));
    ends->push_back(i);
  }
}

Outcome Refusal(const Prepared& p, const CommandSpec* desc) {
  Outcome out;
  out.code = p.code;
  std::string error = p.error;
  // The usage is added to usage errors only; a refusal with another code, such as a cancelled
  // password prompt, keeps its bare text.
  if (p.code == kUsage && desc != nullptr) error += "; usage: " + std::string(desc->usage);
  out.fields["error"] = error;
  return out;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string Request::RestAfter(size_t n) const {
  // The rest starts where argument n ends, or where the verb ends for n = 0. An n beyond the last
  // argument starts at the end of the line and gives an empty string.
  size_t first = n == 0 ? verb_end : (n <= arg_ends.size() ? arg_ends[n - 1] : line.size());
  while (first < line.size() && IsBlank(line[first])) ++first;
  size_t last = line.size();
  while (last > first && IsBlank(line[last - 1])) --last;
  return line.substr(first, last - first);
}

Driver::Driver(uiadaptor::UIAdaptor& adaptor, int input_fd, int signal_fd, Jobs* jobs)
    : adaptor_(adaptor), input_fd_(input_fd), signal_fd_(signal_fd), jobs_(jobs) {
  done_fd_ = eventfd(0, EFD_CLOEXEC);
  worker_ = std::thread([this] { Work(); });
}

Driver::~Driver() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The stop goes to the back of the queue, so entries queued earlier are still taken first. If
    // WaitWorker has already joined the worker, the entry stays unread and the join below is
    // skipped.
    Entry stop;
    stop.quit = true;
    queue_.push_back(std::move(stop));
    queued_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  if (done_fd_ >= 0) close(done_fd_);
}

void Driver::Queue(Entry entry) {
  std::lock_guard<std::mutex> hold(mutex_);
  queue_.push_back(std::move(entry));
  queued_.notify_all();
}

Driver::Entry Driver::Prepare(const std::string& line, bool* skip) {
  Request request;
  request.line = line;
  request.input_fd = input_fd_;
  request.signal_fd = signal_fd_;
  std::vector<std::string> words;
  std::vector<size_t> ends;
  SplitLine(line, &words, &ends);
  *skip = words.empty() || words[0][0] == '#';
  Entry entry;
  if (*skip) return entry;
  // Unknown and refused commands count too, blank and comment lines do not: after `# note` and
  // `foo`, a `download` has number 2, which is also its job number.
  entry.number = ++read_count_;

  // A two-word verb first ("config get"), then a one-word one.
  VerbMatch match;
  const CommandSpec* desc = FindVerb(CommandTable(), words, &match);
  const size_t verb_words = match.verb_words;
  if (desc == nullptr) {
    entry.name = CutCharacters(ValidUtf8(words[0]), kEchoedCommand);
    entry.refusal.code = kUsage;
    if (match.group) {
      const std::string what = words.size() > 1 ? "unknown word '" + words[1] + "'" : "missing a word";
      entry.refusal.fields["error"] = what + "; usage: " + match.group_usage;
    } else {
      entry.refusal.fields["error"] = "unknown command";
      entry.refusal.fields["hint"] = "help lists the commands";
    }
    return entry;
  }
  entry.name = desc->verb;
  request.args.assign(words.begin() + static_cast<long>(verb_words), words.end());
  request.arg_ends.assign(ends.begin() + static_cast<long>(verb_words), ends.end());
  // For `config get X` the ends are 6, 10 and 12: verb_end becomes 10 and arg_ends keeps 12, so
  // args and arg_ends share their indexes.
  request.verb_end = ends[verb_words - 1];
  Prepared prepared = desc->prepare(request);
  entry.quit = prepared.quit;
  if (prepared.job) {
    entry.job = std::move(prepared.job);
  } else if (!prepared.quit) {
    entry.refusal = Refusal(prepared, desc);
  }
  return entry;
}

void Driver::Work() {
  (void)platform::InstallAltSignalStack();  // a crash here is reported too
  Context context(adaptor_, cancelled_, jobs_);
  for (;;) {
    Entry entry;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return !queue_.empty(); });
      entry = std::move(queue_.front());
      queue_.pop_front();
    }
    if (entry.quit) break;
    Outcome out;
    if (cancelled_.load()) {
      out.code = kCancelled;
      out.fields["error"] = "cancelled";
    } else if (entry.job) {
      context.set_number(entry.number);
      out = entry.job(context);
    } else {
      out = entry.refusal;
    }
    PrintResult(entry.name, out.code, out.fields);
    // Runs after the result is printed, so whatever a command leaves for later cannot come before
    // its own result.
    if (out.after) out.after();
  }
  const uint64_t one = 1;
  (void)!write(done_fd_, &one, sizeof one);
}

int Driver::TakeSignal() {
  signalfd_siginfo info{};
  if (read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return SIGTERM;
  return static_cast<int>(info.ssi_signo);
}

void Driver::Cancel() {
  // Set before the waits and requests are broken off: when the running job returns because of
  // them, the worker already finds the flag at the next entry.
  cancelled_.store(true);
  StopWaits();
  adaptor_.CancelRequests();
  Entry stop;
  stop.quit = true;
  Queue(std::move(stop));
}

bool Driver::WaitWorker(int timeout_ms, bool watch_signals) {
  const int64_t until = NowMs() + timeout_ms;
  for (;;) {
    pollfd p[2] = {{done_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
    // Worked out anew on each pass, so a poll interrupted by EINTR does not extend the limit.
    const int left = timeout_ms < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, until - NowMs()));
    const int n = poll(p, watch_signals ? 2 : 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Looked at before the signal: when both are ready, the worker's normal end counts and Run
    // returns its ordinary exit code.
    if (p[0].revents & POLLIN) {
      worker_.join();
      return true;
    }
    if (watch_signals && (p[1].revents & POLLIN)) return false;
  }
}

int Driver::Run() {
  LineReader reader(input_fd_, signal_fd_);
  int exit_code = 0;
  bool signalled = false;
  std::string line;
  for (;;) {
    const ReadResult r = reader.Next(&line);
    if (r == ReadResult::kStopped) {
      signalled = true;
      break;
    }
    if (r == ReadResult::kEnd || r == ReadResult::kError) {
      if (r == ReadResult::kError) {
        std::fprintf(stderr, "orvane-cli: cannot read the commands: %s\n", std::strerror(reader.error()));
        exit_code = 1;
      }
      Entry quit;
      quit.quit = true;
      Queue(std::move(quit));
      break;
    }
    if (r == ReadResult::kTooLong) {
      Entry refused;
      refused.name = "?";
      refused.refusal.code = kUsage;
      refused.refusal.fields["error"] = "line longer than 65536 bytes";
      Queue(std::move(refused));
      continue;
    }
    bool skip = false;
    Entry entry = Prepare(line, &skip);
    if (skip) continue;
    // A stop that came while a password was read: the command is reported
    // as cancelled with the rest.
    signalled = !entry.job && entry.refusal.code == kCancelled;
    const bool quit = entry.quit;
    Queue(std::move(entry));
    if (signalled || quit) break;
  }

  // The worker ends after the quit, unless a signal comes first.
  if (!signalled && WaitWorker(-1, true)) return exit_code;
  const int signal = TakeSignal();
  Cancel();
  // Within the rest of the 2 s the program has after a signal.
  if (!WaitWorker(1200, false)) {
    std::fprintf(stderr, "orvane-cli: a command did not end in time after signal %d\n", signal);
    std::fflush(stdout);
    // _Exit runs no destructors, so ~Driver does not wait for the stuck worker; it need not flush
    // stdio either, hence the fflush above. SIGINT (2) gives exit code 130.
    std::_Exit(128 + signal);
  }
  return 128 + signal;
}

}  // namespace cli
