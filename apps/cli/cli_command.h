// How a command of orvane-cli is written. Each command has two halves:
//  - `prepare` runs on the thread that reads the commands, in the order they
//    are read. It checks the words (a refusal is printed with code -995 and
//    the command's usage) and reads what must come from the user at that
//    point, such as a password, so that no later line is taken for it.
//  - The job it returns runs on the command worker after every command read
//    before it. A job may block; it ends early once the context is cancelled
//    (SIGINT or SIGTERM) and then reports -997.
// A new command is one entry of the table in cli_command_table.cpp.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

namespace uiadaptor {
class UIAdaptor;
}

namespace cli {

// The code of a command cut short by SIGINT or SIGTERM.
constexpr int kCancelled = -997;
// The code of a command refused for its words or values.
constexpr int kUsage = -995;

// What a job reports: printed as {"event":"result","command":..,"code":..}
// followed by `fields`. `after` runs once that line is out, so that what it
// sets going is printed after the result, never before it.
struct Outcome {
  int code = 0;
  Json::Value fields = Json::Value(Json::objectValue);
  std::function<void()> after;
};

class Jobs;

// What a running job may use. Called on the command worker only.
class Context {
 public:
  Context(uiadaptor::UIAdaptor& adaptor, const std::atomic<bool>& cancelled, Jobs* jobs = nullptr)
      : adaptor_(adaptor), cancelled_(cancelled), jobs_(jobs) {}
  uiadaptor::UIAdaptor& adaptor() const { return adaptor_; }
  bool Cancelled() const { return cancelled_.load(); }
  // The driver's job threads (cli_jobs.h), null when there are none, and the
  // reading-order number of the running command.
  Jobs* jobs() const { return jobs_; }
  int number() const { return number_; }
  void set_number(int number) { number_ = number; }

 private:
  uiadaptor::UIAdaptor& adaptor_;
  const std::atomic<bool>& cancelled_;
  Jobs* jobs_;
  int number_ = 0;
};

using Job = std::function<Outcome(Context&)>;

// One command line, split at blanks, as `prepare` sees it.
struct Request {
  std::string line;               // as read, without its line end
  std::vector<std::string> args;  // the words after the verb
  std::vector<size_t> arg_ends;   // where each of `args` ends in `line`
  size_t verb_end = 0;            // where the verb ends in `line`
  int input_fd = -1;              // the descriptor the commands come from
  int signal_fd = -1;             // readable once the program is being stopped

  // The line after the first `n` args (0: after the verb), blanks at both
  // ends dropped.
  std::string RestAfter(size_t n) const;
};

// What `prepare` decides.
struct Prepared {
  Job job;            // set: the command runs
  std::string error;  // without a job: printed as "error" (the usage follows for kUsage)
  int code = kUsage;  // without a job: the code printed
  bool quit = false;  // `quit`: nothing after it is read
};

struct CommandSpec {
  const char* verb;     // one word, or two ("config get")
  const char* usage;    // "wait TYPE [--timeout SECONDS]"
  const char* summary;  // one line for `help`
  Prepared (*prepare)(const Request& request);
};

// Every command, in the order `help` lists them.
const std::vector<CommandSpec>& CommandTable();

// Shorthands for `prepare`.
inline Prepared Refuse(std::string why, int code = kUsage) {
  Prepared p;
  p.error = std::move(why);
  p.code = code;
  return p;
}
inline Prepared Run(Job job) {
  Prepared p;
  p.job = std::move(job);
  return p;
}

}  // namespace cli
