// A temporary installation of the client for whole-program tests: the real
// portable starter at the root, the launcher and the client library in App/
// (the tests' build, whose boxes ORV_DIALOG_ANSWER answers) with the skin and
// the chat page beside them, and a private HOME, XDG and runtime folder and
// TMPDIR. The client runs headless with the automation socket and the trace
// in the tree. The tree ends exactly the processes it started.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class ClientTree {
 public:
  ClientTree();   // a fresh tree from mkdtemp
  ~ClientTree();  // ends what it started (SIGKILL after a grace), removes the tree
  ClientTree(const ClientTree&) = delete;
  ClientTree& operator=(const ClientTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string Home() const { return Path("home"); }
  std::string Socket() const { return Path("run/ui.sock"); }
  std::string Trace() const { return Path("trace.jsonl"); }

  // The environment of a client started here (NAME=value), with `extra`
  // added or overriding; "NAME=" removes NAME.
  std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const;

  // Starts App/orvane with `args`; its standard error goes to ErrPath(pid).
  pid_t StartClient(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});
  // Starts the program at `path` of the tree (the portable starter).
  pid_t StartProgram(const std::string& relative, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env = {});
  // The exit code, -2 for a signal, or -1 when it did not end within timeout_ms.
  int Wait(pid_t pid, int timeout_ms);
  std::string ErrPath(pid_t pid) const { return Path("err-" + std::to_string(pid) + ".txt"); }
  std::string ErrText(pid_t pid) const;

  void Write(const std::string& relative, const std::string& content) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  std::vector<std::string> List(const std::string& relative) const;  // sorted names

 private:
  std::string root_;
  std::vector<pid_t> started_;
};

// Waits until `predicate` holds, checking every 50 ms, for up to timeout_ms.
bool WaitUntil(const std::function<bool()>& predicate, int timeout_ms);
