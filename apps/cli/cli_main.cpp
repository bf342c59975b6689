// orvane-cli: runs the client without windows. Reads commands from a script
// or from standard input and prints one JSON object per line for every result
// and every notification.
//
//   orvane-cli --home DIR [--script FILE]
//
// From a script the commands run strictly in order. From standard input they
// run in order on a worker, except `quit`, which takes effect at once: it
// cancels a command that is still running and shuts the client down. The end
// of the input runs what is queued and then quits.
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "cli_commands.h"
#include "cli_output.h"
#include "platform/crash/alt_stack.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: orvane-cli --home DIR [--script FILE]\n");
  return 2;
}

// Commands typed on standard input, run one by one on a worker thread.
class CommandWorker {
 public:
  explicit CommandWorker(uiadaptor::UIAdaptor& adaptor) : adaptor_(adaptor), thread_([this] { Run(); }) {}
  ~CommandWorker() { Join(); }

  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
    condition_.notify_all();
  }
  // No further commands: the worker ends after the queued ones (or at once on abort).
  void Finish(bool abort) {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
    if (abort) lines_.clear();
    condition_.notify_all();
  }
  // True when the worker reached a quit or the end of its commands.
  bool WaitDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [&] { return done_; });
    return true;
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    (void)platform::InstallAltSignalStack();  // a crash here is reported too
    for (;;) {
      std::string line;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [&] { return finished_ || !lines_.empty(); });
        if (lines_.empty()) break;
        line = lines_.front();
        lines_.pop_front();
      }
      if (!cli::RunCommand(adaptor_, line)) break;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    done_ = true;
    condition_.notify_all();
  }

  uiadaptor::UIAdaptor& adaptor_;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::deque<std::string> lines_;
  bool finished_ = false;
  bool done_ = false;
  std::thread thread_;
};

bool IsQuit(const std::string& line) {
  const std::vector<std::string> words = cli::SplitWords(line);
  return !words.empty() && words[0] == "quit";
}

}  // namespace

int main(int argc, char** argv) {
  std::string home, script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      home = argv[++i];
    } else if (arg == "--script" && i + 1 < argc) {
      script = argv[++i];
    } else {
      return Usage();
    }
  }
  if (home.empty()) return Usage();
  signal(SIGPIPE, SIG_IGN);
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  if (ec) {
    std::fprintf(stderr, "orvane-cli: cannot create %s: %s\n", home.c_str(), ec.message().c_str());
    return 1;
  }
  std::ifstream script_file;
  if (!script.empty()) {
    script_file.open(script);
    if (!script_file) {
      std::fprintf(stderr, "orvane-cli: cannot read %s\n", script.c_str());
      return 1;
    }
  }

  auto* adaptor = new uiadaptor::UIAdaptor(home, home);
  uiadaptor::ClientInfo client;
  std::vector<uiadaptor::LogonUserData> logon_users;
  adaptor->Init(client, logon_users);
  const bool started = adaptor->SetNotificationtMessage(&cli::OnNotification);
  {
    Json::Value ready;
    ready["event"] = "ready";
    ready["home"] = home;
    ready["accounts"] = static_cast<int>(logon_users.size());
    ready["code"] = started ? 0 : -1;
    cli::PrintJson(ready);
  }

  if (script_file.is_open()) {
    std::string line;
    while (std::getline(script_file, line))
      if (!cli::RunCommand(*adaptor, line)) break;
  } else {
    CommandWorker worker(*adaptor);
    std::string line;
    bool quit = false;
    while (std::getline(std::cin, line)) {
      if (IsQuit(line)) {
        quit = true;
        break;
      }
      worker.Add(line);
    }
    if (quit) {
      // A running command is cut short: its request is cancelled.
      worker.Finish(true);
      cli::StopWaits();
      adaptor->CancelRequests();
    } else {
      worker.Finish(false);
    }
    worker.WaitDone();
    worker.Join();
  }
  cli::StopWaits();
  adaptor->Release();
  delete adaptor;
  cli::PrintResult("quit", 0);
  return 0;
}
