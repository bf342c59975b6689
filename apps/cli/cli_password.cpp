/*
 * Obtains a password as one line, either from a numbered descriptor or from the controlling
 * terminal with echo off. ReadLoginPassword picks the source, and both paths end in
 * ReadSecretLine, which fills the caller's Secret and answers whether a line was read, a signal
 * stopped the wait or the input was refused with a reason. The descriptor path first rules out
 * descriptors that cannot serve; the prompt path keeps a TerminalEcho alive around the read, so
 * the settings go back before the terminal is closed.
 */
#include "cli_password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "cli_args.h"
#include "cli_input.h"

namespace cli {
namespace {

constexpr size_t kMaxSecret = 1024;

// Reads byte by byte up to the line end, so nothing after it is consumed.
// A last line without its end counts from a descriptor ("printf %s pw"), not
// at a terminal, where it means the user gave up.
SecretStatus ReadSecretLine(int fd, int signal_fd, Secret* out, std::string* why, const std::string& source,
                            bool whole_lines_only) {
  std::string& text = out->text();
  text.clear();
  for (;;) {
    bool stopped = false;
    if (!WaitReadable(fd, signal_fd, &stopped)) {
      if (stopped) return SecretStatus::kStopped;
      *why = "cannot read " + source + ": " + std::strerror(errno);
      return SecretStatus::kRefused;
    }
    char c;
    const ssize_t n = read(fd, &c, 1);
    // Goes back to WaitReadable rather than straight to read, so a signal that interrupted the
    // read can be noticed there.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      *why = "cannot read " + source + ": " + std::strerror(errno);
      out->Wipe();
      return SecretStatus::kRefused;
    }
    if (n == 0 || c == '\n') {
      // Drops one carriage return, so "pw\r\n" yields "pw" and a line holding only "\r" counts as
      // empty.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (n == 0 && whole_lines_only) text.clear();
      if (!text.empty()) return SecretStatus::kRead;
      *why = n == 0 ? "no password: " + source + " ended before a line" : "no password: an empty line";
      return SecretStatus::kRefused;
    }
    text.push_back(c);
    // Tested after the append: 1024 bytes pass and the 1025th refuses the line. A carriage return
    // counts as well, since it is only dropped at the line end.
    if (text.size() > kMaxSecret) {
      out->Wipe();
      *why = "no password: the line is longer than 1024 bytes";
      return SecretStatus::kRefused;
    }
  }
}

// Compares device and inode, so a duplicated descriptor matches although its number differs. A
// failed fstat counts as "not the same".
bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Puts the terminal's settings back when it goes out of scope.
class TerminalEcho {
 public:
  explicit TerminalEcho(int tty) : tty_(tty) {
    if (tcgetattr(tty_, &saved_) != 0) return;
    termios quiet = saved_;
    // ECHONL must go too: in canonical mode it echoes the line end even with ECHO off.
    // PromptSecret writes that newline itself.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    quiet.c_lflag |= ICANON;
    active_ = tcsetattr(tty_, TCSAFLUSH, &quiet) == 0;
  }
  ~TerminalEcho() {
    if (active_) tcsetattr(tty_, TCSAFLUSH, &saved_);
  }
  TerminalEcho(const TerminalEcho&) = delete;
  TerminalEcho& operator=(const TerminalEcho&) = delete;

 private:
  int tty_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

void Secret::Wipe() {
  // The volatile pointer keeps the compiler from dropping the zeroing as dead stores to a string
  // that is cleared right after.
  volatile char* p = text_.empty() ? nullptr : &text_[0];
  for (size_t i = 0; i < text_.size(); ++i) p[i] = 0;
  text_.clear();
}

SecretStatus ReadSecretFromDescriptor(int fd, int input_fd, int signal_fd, Secret* out, std::string* why) {
  const std::string source = "descriptor " + std::to_string(fd);
  if (fd == input_fd || (input_fd >= 0 && SameFile(fd, input_fd))) {
    *why = source + " is the command input: give the password on another descriptor or type it at the prompt";
    return SecretStatus::kRefused;
  }
  if (fd == signal_fd || fcntl(fd, F_GETFD) < 0) {
    *why = "cannot read " + source + ": " + std::strerror(EBADF);
    return SecretStatus::kRefused;
  }
  if (isatty(fd)) {
    *why = source + " is a terminal: leave out --password-fd to be asked without echo";
    return SecretStatus::kRefused;
  }
  const int mode = fcntl(fd, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) == O_WRONLY) {
    *why = "cannot read " + source + ": it is open for writing only";
    return SecretStatus::kRefused;
  }
  return ReadSecretLine(fd, signal_fd, out, why, source, false);
}

SecretStatus PromptSecret(const std::string& prompt, int signal_fd, Secret* out, std::string* why) {
  // Reaches the controlling terminal even when standard input is redirected.
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    *why = "no password: no terminal to ask on (give it with --password-fd N)";
    return SecretStatus::kRefused;
  }
  SecretStatus status;
  {
    TerminalEcho quiet(tty);
    (void)!write(tty, prompt.data(), prompt.size());
    status = ReadSecretLine(tty, signal_fd, out, why, "the terminal", true);
    (void)!write(tty, "\n", 1);
  }
  close(tty);
  return status;
}

SecretStatus ReadLoginPassword(const std::string& account, const std::string* password_fd, int input_fd,
                               int signal_fd, Secret* out, std::string* why) {
  if (password_fd == nullptr) return PromptSecret("Password for " + account + ": ", signal_fd, out, why);
  long long fd = -1;
  if (!ParseWholeNumber(*password_fd, 0, INT_MAX, "--password-fd", &fd, why)) return SecretStatus::kRefused;
  return ReadSecretFromDescriptor(static_cast<int>(fd), input_fd, signal_fd, out, why);
}

}  // namespace cli
