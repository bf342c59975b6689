// Handing a document to the program that opens or prints it, and telling
// whether some program still holds the document. Linux has no share modes, so
// "held" means any of: the program started for it still runs, another
// process of this user has the file open, or an office suite's lock file
// ".~lock.<name>#" lies beside it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// A program started for a document, held by a pidfd so that asking whether it
// still runs never races with the reuse of its pid. One owner at a time; the
// child is reaped once it has ended.
class DocumentLaunch {
 public:
  // Starts `argv` (no shell; see SpawnProcess). 0, or -errno (-ENOENT when
  // the program is not found).
  [[nodiscard]] static int Start(const std::vector<std::string>& argv, std::unique_ptr<DocumentLaunch>* out);
  ~DocumentLaunch();
  DocumentLaunch(const DocumentLaunch&) = delete;
  DocumentLaunch& operator=(const DocumentLaunch&) = delete;

  // True while the program runs; reaps it once it has ended.
  bool IsRunning();
  // Waits up to `timeout_ms` for the program to end; true with its waitpid
  // status in *status when it has.
  bool WaitExit(int timeout_ms, int* status);
  // Ends the program: SIGTERM through the pidfd, SIGKILL after `grace_ms`
  // when it still runs, then reaps it. True once it has ended (at once when
  // it had). Never signals a bare pid: without a pidfd it only waits.
  bool Terminate(int grace_ms);
  // Sends SIGTERM through the pidfd and returns at once (nothing without
  // one, or once the program has ended): several programs asked first end
  // side by side under their Terminate.
  void RequestEnd();
  int pid() const { return pid_; }
  // Sends `signal` through the pidfd, so never to a process that took over
  // the pid; false once the program has ended, or without a pidfd. Safe
  // beside a WaitExit on another thread.
  bool Signal(int signal);

 private:
  DocumentLaunch(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  bool Reap(int timeout_ms);

  int pid_;
  int pidfd_;  // -1 where the kernel has no pidfds (waitpid is used then)
  bool ended_ = false;
  int status_ = 0;
};

// True when a process of this user other than this one has the file open
// (read through /proc/<pid>/fd, at most every 250 ms: a file opened since
// may be seen that much later). Blocks briefly on /proc; thread-safe.
bool IsFileOpenByOtherProcess(const std::string& path);

// The office lock file's path for a document: ".~lock.<name>#" in its folder.
std::string OfficeLockFilePath(const std::string& path);

// The "held" test above; `launch` may be null.
bool IsDocumentHeld(const std::string& path, DocumentLaunch* launch);

// Whether the desktop has an application for the file's type
// (`xdg-mime query filetype`, then `query default`): 1 yes, 0 no, -1 when it
// cannot be told (xdg-mime missing or failing). Blocks up to `timeout_ms`
// for each of the two queries.
int HasDefaultApplication(const std::string& path, int timeout_ms = 5000);

}  // namespace platform
