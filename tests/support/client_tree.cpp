/*
 * Builds a throwaway installation in a temporary folder, runs programs from it in a controlled
 * environment and lets tests read and write the files there. StartProgram takes its environment
 * from Env and records the child's pid in started_; Wait reaps a child and takes its pid out
 * again, so the list holds the children not yet reaped. WaitUntil is the polling loop beneath Wait
 * and is open to tests as well.
 */
#include "client_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

void Copy(const std::string& from, const std::string& to, bool executable) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  if (executable) ::chmod(to.c_str(), 0755);
}

}  // namespace

// The predicate runs before the clock is looked at, so it is tried at least once, even with a
// timeout of 0.
bool WaitUntil(const std::function<bool()>& predicate, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ClientTree::ClientTree() {
  std::string tmpl = (fs::temp_directory_path() / "orv-client-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  Copy(ORV_CLIENT_APP_DIR "/orvane", Path("App/orvane"), true);
  Copy(ORV_CLIENT_APP_DIR "/libUI.so", Path("App/libUI.so"), false);
  Copy(ORV_CLIENT_APP_DIR "/libORVImageMagick.so", Path("App/libORVImageMagick.so"), false);
  Copy(ORV_PORTABLE_BIN, Path("portable"), true);
  // Links to the build's folders, not copies. They need App/ to exist, which Copy has created as
  // the parent of its first target.
  fs::create_directory_symlink(ORV_BINARY_DIR "/skin", Path("App/skin"));
  fs::create_directory_symlink(ORV_BINARY_DIR "/module", Path("App/module"));
  if (::mkfifo(Path("stdin.fifo").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  for (const char* folder : {"home", "run", "tmp", "config"}) {
    fs::create_directories(Path(folder));
    ::chmod(Path(folder).c_str(), 0700);
  }
}

ClientTree::~ClientTree() {
  for (pid_t pid : started_) ::kill(pid, SIGTERM);
  for (pid_t pid : started_) {
    if (Wait(pid, 3000) == -1) {
      ::kill(pid, SIGKILL);
      (void)Wait(pid, 3000);
    }
  }
  // remove_all deletes the skin and module links without following them, so the build's folders
  // stay, and the error_code form keeps a failure from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::vector<std::string> ClientTree::Env(const std::vector<std::string>& extra) const {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Desktop settings of whoever runs the tests must not leak in; a test that wants one passes it
  // in `extra`, which is applied last.
  for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY", "ORV_DIALOG_ANSWER"})
    env.erase(name);
  env["HOME"] = Home();
  env["XDG_RUNTIME_DIR"] = Path("run");
  env["XDG_CONFIG_HOME"] = Path("config");
  env["TMPDIR"] = Path("tmp");
  env["ORV_UI_BACKEND"] = "headless";
  env["ORV_UI_AUTOMATION"] = Socket();
  env["ORV_UI_TRACE"] = Trace();
  for (const std::string& entry : extra) {
    // Splits at the first '=', so "A=b=c" gives A the value "b=c". For "HOME=" eq is 4 and the
    // size 5, so HOME is erased and not set empty; an entry with no '=' is ignored.
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (eq + 1 == entry.size()) env.erase(entry.substr(0, eq));
    else env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

pid_t ClientTree::StartProgram(const std::string& relative, const std::vector<std::string>& args,
                               const std::vector<std::string>& extra_env) {
  std::vector<std::string> argv = {Path(relative)};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> env = Env(extra_env);
  // These arrays only point into argv and env, which have to stay alive and unchanged until
  // posix_spawn returns.
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  // Standard error goes to a file named after the child, renamed once its pid is known.
  const std::string pending = Path("err-pending.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input never ends: a FIFO the child holds open for writing itself
  // (programs that end with their input, like the layout-only program, stay).
  posix_spawn_file_actions_addopen(&actions, 0, Path("stdin.fifo").c_str(), O_RDWR, 0);
  // The child's descriptor refers to the open file and not to its name, so output goes on into the
  // same file after the rename below.
  posix_spawn_file_actions_addopen(&actions, 2, pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int r = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return -1;
  ::rename(pending.c_str(), ErrPath(pid).c_str());
  started_.push_back(pid);
  return pid;
}

pid_t ClientTree::StartClient(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  return StartProgram("App/orvane", args, extra_env);
}

int ClientTree::Wait(pid_t pid, int timeout_ms) {
  int status = 0;
  // waitpid gives 0 while the child runs and -1 for a pid that is no longer a child, so a second
  // Wait on a reaped pid uses up the whole timeout and returns -1.
  const bool ended = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
  if (!ended) return -1;
  // A reaped pid can be reused by the system; dropping it keeps the destructor from signalling an
  // unrelated process.
  started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -2;
}

std::string ClientTree::ErrText(pid_t pid) const { return Read("err-" + std::to_string(pid) + ".txt"); }

void ClientTree::Write(const std::string& relative, const std::string& content) const {
  fs::create_directories(fs::path(Path(relative)).parent_path());
  std::ofstream(Path(relative), std::ios::binary) << content;
}

// A missing file reads as an empty string, just like an empty one; Exists tells them apart.
std::string ClientTree::Read(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ClientTree::Exists(const std::string& relative) const {
  struct stat st;
  return ::lstat(Path(relative).c_str(), &st) == 0;
}

std::vector<std::string> ClientTree::List(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec a missing folder gives an empty list and no exception. Directory order is unspecified,
  // hence the sort.
  for (const auto& e : fs::directory_iterator(Path(relative), ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
