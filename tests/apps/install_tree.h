// A temporary installation tree for the tests of the starter and the updater,
// and small helpers to fill it, look at it and run programs in it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class InstallTree {
 public:
  InstallTree();   // a fresh folder from mkdtemp
  ~InstallTree();  // removes it
  InstallTree(const InstallTree&) = delete;
  InstallTree& operator=(const InstallTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes a file (creating folders); `mode` as for chmod.
  void Write(const std::string& relative, const std::string& content, mode_t mode = 0644) const;
  std::string Read(const std::string& relative) const;  // empty when missing
  bool Exists(const std::string& relative) const;       // anything at the path
  // Copies a program (a built binary) into the tree, executable.
  void InstallProgram(const std::string& binary, const std::string& relative) const;
  // The names inside a folder, sorted; empty when missing.
  std::vector<std::string> List(const std::string& relative) const;

 private:
  std::string root_;
};

// Removes a folder and everything below it (test clean-up).
void RemoveAll(const std::string& path);

// The blocks of a stand-in's record file: one per start, each the lines
// between "run" and "end" (the "run" line first).
std::vector<std::vector<std::string>> ReadRecord(const std::string& record_path);
// Waits up to `timeout_ms` until the record holds `count` complete blocks.
bool WaitForRecord(const std::string& record_path, size_t count, int timeout_ms);

struct RunResult {
  int exit_code = -1;      // -1 when it did not end in time (it is killed then)
  std::string err;         // what it wrote to standard error
};

// Runs a program with `env` (NAME=value entries) added to and overriding the
// test's environment; entries "NAME=" without value remove NAME. Waits up to
// `timeout_ms`.
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int timeout_ms = 20000);

// Starts a program without waiting; returns its pid (the caller collects it).
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// Waits up to `timeout_ms` for a started program; its exit code or -1.
int WaitProgram(pid_t pid, int timeout_ms);
