/*
 * Gives tests a throwaway directory to fill with files and programs, and ways to run those
 * programs and look at what they left behind. The constructor makes the directory and the
 * destructor deletes it, so the object must outlive whatever still uses paths inside it. Programs
 * go through one spawn helper, which merges environment changes and ties standard input to
 * /dev/null. A caller either starts a program and later waits on its pid, or runs it in one call
 * that also collects standard error. Record files are polled until enough finished blocks appear.
 */
#include "install_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Creates each directory above the last slash: "/a/b/c" tries "/a", then "/a/b", and leaves "c" to
// the caller. Starting at 1 skips the root slash. Results of mkdir are ignored because a parent
// that already exists is normal.
void MakeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& c : changes) {
    const size_t eq = c.find('=');
    const std::string name = c.substr(0, eq);
    // "NAME=" removes the variable instead of setting it to empty: for "A=", eq is 1 and the size
    // is 2. When a name occurs twice, the later change wins.
    if (eq == c.size() - 1) {
      vars.erase(name);
    } else {
      vars[name] = c.substr(eq + 1);
    }
  }
  std::vector<std::string> out;
  for (const auto& v : vars) out.push_back(v.first + "=" + v.second);
  return out;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int err_fd) {
  // The envp pointers point into these strings, so this vector must stay alive and unchanged until
  // posix_spawn has returned.
  std::vector<std::string> merged = MergedEnvironment(env);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : merged) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicate on descriptor 2 does not inherit close-on-exec, so it survives into the program
  // even when err_fd itself is closed there.
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = -1;
  // There is no PATH search, so args[0] must be a path to the program, and argv must not be empty.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

InstallTree::InstallTree() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_apps_XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real directory name
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

InstallTree::~InstallTree() { RemoveAll(root_); }

void InstallTree::Write(const std::string& relative, const std::string& content, mode_t mode) const {
  const std::string path = Path(relative);
  MakeParents(path);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

std::string InstallTree::Read(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// lstat looks at the link itself, so a dangling symbolic link counts as existing.
bool InstallTree::Exists(const std::string& relative) const {
  struct stat st;
  return ::lstat(Path(relative).c_str(), &st) == 0;
}

void InstallTree::InstallProgram(const std::string& binary, const std::string& relative) const {
  std::ifstream in(binary, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Write(relative, bytes.str(), 0755);
}

// A directory that can't be opened gives the same empty list as an empty one. Sorting makes the
// result independent of readdir order.
std::vector<std::string> InstallTree::List(const std::string& relative) const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(Path(relative).c_str());
  if (!dir) return names;
  while (struct dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// FTW_DEPTH visits contents before their directory, which must be empty to be removed. FTW_PHYS
// keeps the walk from following symbolic links out of the tree. Returning 0 keeps it going after a
// failed removal.
void RemoveAll(const std::string& path) {
  ::nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { ::remove(p); return 0; },
         16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::vector<std::string>> ReadRecord(const std::string& record_path) {
  std::vector<std::vector<std::string>> blocks;
  std::ifstream in(record_path);
  std::string line;
  std::vector<std::string> block;
  while (std::getline(in, line)) {
    // A new "run " line drops a block that never reached "end", then becomes the first line of the
    // new block. An unfinished block at the end of the file is not returned, so a record still
    // being written isn't counted.
    if (line.compare(0, 4, "run ") == 0) block.clear();
    if (line == "end") {
      blocks.push_back(block);
    } else {
      block.push_back(line);
    }
  }
  return blocks;
}

bool WaitForRecord(const std::string& record_path, size_t count, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ReadRecord(record_path).size() < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  return Spawn(argv, env, -1);
}

// Returns the exit code, or 128 plus the signal number, so death by SIGKILL (9) gives 137. On
// timeout the program is killed and reaped, and the result is -1, as it is when waitpid fails.
int WaitProgram(pid_t pid, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int timeout_ms) {
  RunResult result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  // The parent must close its own write end after this, or the read below would never see end of
  // file.
  const pid_t pid = Spawn(argv, env, pipe_fds[1]);
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return result;
  }
  // Read standard error until it closes or the time is up. A grandchild may
  // keep the pipe open, so the exit of the program itself also ends the read.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  bool ended = false;
  for (;;) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 10);
    bool closed = false;
    if (ready > 0) {
      char buffer[4096];
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n > 0) {
        result.err.append(buffer, static_cast<size_t>(n));
        // Drain waiting output before looking at the exit status.
        continue;
      }
      closed = true;
    }
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (ended && (closed || ready == 0)) break;  // ended, and nothing more is waiting
    if (std::chrono::steady_clock::now() >= until) break;
    // A closed pipe makes poll return at once, so without this pause the loop would spin until the
    // program exits.
    if (closed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(pipe_fds[0]);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // On timeout exit_code keeps its initial value, while err holds what was read so far.
    return result;
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
