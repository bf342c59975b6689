// Reading a password for `login`, on the thread that reads the commands.
// The password is never echoed, printed or logged; the caller wipes it.
#pragma once

#include <memory>
#include <string>

namespace cli {

// A secret that is overwritten when it goes away.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  ~Secret() { Wipe(); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  const std::string& text() const { return text_; }
  std::string& text() { return text_; }
  void Wipe();

 private:
  std::string text_;
};

enum class SecretStatus { kRead, kStopped, kRefused };

// One line from descriptor `fd` (at most 1,024 bytes). Refused (with `why`)
// when `fd` is the command input `input_fd` (or the same file), cannot be
// read, or ends before a line. Stopped when `signal_fd` reports a signal first.
SecretStatus ReadSecretFromDescriptor(int fd, int input_fd, int signal_fd, Secret* out, std::string* why);

// Asks on the controlling terminal with echo off. The terminal's settings are
// put back on every way out: a line, the end of input, an error or a signal
// (which is left pending on `signal_fd` for the caller).
SecretStatus PromptSecret(const std::string& prompt, int signal_fd, Secret* out, std::string* why);

// The password of `login ACCOUNT`: one line from descriptor `password_fd`
// (its text as given after --password-fd) when there is one, else asked for
// on the terminal. Refused with `why` for a descriptor that is no number.
SecretStatus ReadLoginPassword(const std::string& account, const std::string* password_fd, int input_fd,
                               int signal_fd, Secret* out, std::string* why);

}  // namespace cli
