/*
 * Starts a program with pipes on its standard input and output and talks to it line by line. Send
 * writes a command, ReadJson cuts the output into lines through buffer_ and records each in
 * transcript_, and ReadUntil filters on top of it. pid_ is positive only while there is a child
 * left to wait for, which the waiting, signalling and closing code relies on.
 */
#include "cli_process.h"

#include "child_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>


#include <json/reader.h>

namespace testing_support {

CliProcess::CliProcess(const std::string& program, const std::vector<std::string>& args, const std::string* password,
                       const std::string* second_secret, const std::vector<std::string>& env,
                       const std::string& stderr_path) {
  int in[2], out[2], secret[2] = {-1, -1}, second[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the executed program, where a copy of the
  // input's write end would hide the end of input from it. The dup2 copies made below do not carry
  // the flag.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (password && pipe2(secret, O_CLOEXEC) != 0) return;
  if (second_secret && pipe2(second, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment is made before the fork (the child only execs).
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // The name is compared together with its "=": for our HOME=/a, an extra HOME=/b matches on
    // "HOME=" and replaces it, while HOMEX=1 does not.
    for (const std::string& extra : env) replaced = replaced || extra.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env_text.push_back(entry);
  }
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Standard input is placed first because in[0] may itself be descriptor 3, which the
    // password's dup2 overwrites.
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (password) dup2(secret[0], 3);
    if (second_secret) dup2(second[0], 4);
    if (!stderr_path.empty()) {
      const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (err >= 0) dup2(err, 2);
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve failed. _exit skips the exit handlers and stream buffers copied
    // from the parent; WaitExit then reports 127.
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, reading out_ would never come to the end of the output.
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
  const std::pair<const std::string*, int*> secrets[] = {{password, secret}, {second_secret, second}};
  for (const auto& [text, ends] : secrets) {
    if (!text) continue;
    close(ends[0]);
    (void)!write(ends[1], text->data(), text->size());
    (void)!write(ends[1], "\n", 1);
    // Closing gives the child an end of file right after the one line.
    close(ends[1]);
  }
}

// Closing the input lets a child that reads to its end finish by itself; one still running after 5
// seconds is killed and reaped.
CliProcess::~CliProcess() {
  CloseInput();
  int code;
  if (pid_ > 0 && !WaitExit(5000, &code)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

void CliProcess::Send(const std::string& line) {
  if (in_ < 0) return;
  const std::string text = line + "\n";
  (void)!write(in_, text.data(), text.size());
}

void CliProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// Bytes after a line break stay in buffer_ for the next call, and a line already buffered is
// returned even with a time-out of 0. A line that is not valid JSON also gives false, but it has
// been consumed and is in the transcript.
bool CliProcess::ReadJson(Json::Value& out, int timeout_ms) {
  const int64_t until = SteadyNowMs() + timeout_ms;
  for (;;) {
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      const std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      transcript_ += line + "\n";
      Json::CharReaderBuilder builder;
      std::string errors;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      return reader->parse(line.data(), line.data() + line.size(), &out, &errors);
    }
    const int64_t left = until - SteadyNowMs();
    if (left <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

// Lines that do not match are passed over and remain only in the transcript. All reads share one
// deadline, each getting the time that is left.
bool CliProcess::ReadUntil(Json::Value& out, const std::string& event, const std::string& command, int timeout_ms) {
  const int64_t until = SteadyNowMs() + timeout_ms;
  while (SteadyNowMs() < until) {
    if (!ReadJson(out, static_cast<int>(until - SteadyNowMs()))) return false;
    if (out["event"].asString() == event && (command.empty() || out["command"].asString() == command)) return true;
  }
  return false;
}

void CliProcess::Signal(int signal) {
  // After a successful wait pid_ is -1, and kill with -1 would signal every process the user may
  // signal.
  if (pid_ > 0) kill(pid_, signal);
}

bool CliProcess::WaitExit(int timeout_ms, int* code) { return WaitChildExit(&pid_, timeout_ms, code); }

std::string ReadAllFiles(const std::string& folder) {
  std::string all;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields no entries, so the result is
  // empty.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

}  // namespace testing_support
