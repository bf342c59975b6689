/*
 * Carries out one typed line against the UI adaptor and prints its result. RunCommand splits the
 * line with SplitWords, picks a branch by the first words and answers through PrintResult; login
 * goes on to RunLogin, which reads the password, has MakePasswordDigest turn it into a digest and
 * wipes both strings after use. Blank lines and lines starting with '#' print nothing. Unknown
 * commands answer -995 and the caller goes on reading, as false is returned for quit alone.
 */
#include "cli_commands.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include <json/value.h>

#include "cli_output.h"
#include "common/ov_utils.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

// Reads one line from the descriptor (at most 1,024 bytes, the line end dropped).
bool ReadSecretLine(int fd, std::string& out) {
  out.clear();
  char c;
  // Reads one byte at a time so that nothing after the line end is taken from a descriptor that
  // may also carry commands. At end of input a last line without '\n' still counts if it holds
  // anything.
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !out.empty();
    if (c == '\n') return true;
    if (c != '\r') out.push_back(c);
    if (out.size() > 1024) return false;
  }
}

// Asks on the terminal with echo off.
bool PromptPassword(std::string& out) {
  // The terminal is opened by name, so the prompt works while standard input is redirected.
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  termios saved{};
  const bool have_termios = tcgetattr(tty, &saved) == 0;
  if (have_termios) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  static const char kPrompt[] = "Password: ";
  (void)!write(tty, kPrompt, sizeof kPrompt - 1);
  const bool ok = ReadSecretLine(tty, out);
  (void)!write(tty, "\n", 1);
  // Runs whether or not the read succeeded, so echo comes back after a failed one too.
  if (have_termios) tcsetattr(tty, TCSAFLUSH, &saved);
  close(tty);
  return ok;
}

// The writes go through a volatile pointer because plain stores to a string about to be cleared
// could be optimised away.
void Wipe(std::string& secret) {
  volatile char* p = secret.empty() ? nullptr : &secret[0];
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

// The whole text must be a number: "12x" leaves end at 'x' and is refused. value is overwritten
// even then, which is why RunLogin sets fd itself after a failure.
bool ParseNumber(const std::string& text, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno != ERANGE;
}

// A wait of more than a year is a typing error, not a wish.
constexpr long long kLongestWaitSeconds = 366LL * 24 * 3600;

void RunLogin(uiadaptor::UIAdaptor& adaptor, const std::vector<std::string>& words) {
  if (words.size() < 2) {
    Json::Value v;
    v["error"] = "usage: login ACCOUNT [--password-fd N]";
    PrintResult("login", -995, v);
    return;
  }
  const std::string& account = words[1];
  long long fd = -1;
  for (size_t i = 2; i + 1 < words.size(); ++i)
    if (words[i] == "--password-fd" && !ParseNumber(words[i + 1], fd)) fd = -2;
  std::string password;
  // fd tells the cases apart: 0 or more is read from, -1 (no option) prompts, and -2 (not a
  // number) ends without a password instead of prompting.
  const bool have = fd >= 0 ? ReadSecretLine(static_cast<int>(fd), password) : fd == -1 && PromptPassword(password);
  if (!have) {
    Json::Value v;
    v["error"] = "no password";
    PrintResult("login", -995, v);
    return;
  }
  std::string salt;
  if (!uiadaptor::UIAdaptor::GetConfiguration(salt, "LOGIN_PASSWORD_SALT") || salt.empty())
    salt = kDefaultPasswordSalt;
  std::string digest = MakePasswordDigest(salt, password);
  Wipe(password);
  uiadaptor::LoginRsp reply;
  const int code = adaptor.Login(reply, account, digest);
  Wipe(digest);
  Json::Value v;
  v["rcode"] = reply.m_rcode;
  v["rmsg"] = reply.m_rmsg;
  v["uid"] = reply.uid;
  v["name"] = reply.name;
  Json::Value companies(Json::arrayValue);
  for (const auto& c : reply.company_list) {
    Json::Value company;
    company["cid"] = c.cid;
    company["short_name"] = c.short_name;
    company["is_admin"] = c.is_admin;
    companies.append(company);
  }
  v["companies"] = companies;
  PrintResult("login", code, v);
}

}  // namespace

// The salt goes before the password; another order gives another digest.
std::string MakePasswordDigest(const std::string& salt, const std::string& password) {
  const std::wstring wide = COvUtils::NarrowToWide(salt + password, 65001);
  return COvUtils::WideToNarrow(COvUtils::GetStringMd5(wide), 65001);
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

bool RunCommand(uiadaptor::UIAdaptor& adaptor, const std::string& line) {
  const std::vector<std::string> words = SplitWords(line);
  if (words.empty() || words[0][0] == '#') return true;
  const std::string& verb = words[0];
  if (verb == "quit") return false;
  if (verb == "config" && words.size() >= 3 && words[1] == "get") {
    std::string value;
    const bool found = uiadaptor::UIAdaptor::GetConfiguration(value, words[2]);
    Json::Value v;
    v["key"] = words[2];
    v["found"] = found;
    // Tested before the plain found branch, so a secret setting reports that it exists without its
    // value.
    if (found && uiadaptor::IsSecretSetting(words[2])) {
      v["secret"] = true;  // stored sealed; never shown
    } else if (found) {
      v["value"] = value;
    }
    PrintResult("config get", found ? 0 : -1, v);
  } else if (verb == "config" && words.size() >= 3 && words[1] == "set") {
    // The value is the rest of the line after the key, as typed.
    const size_t key_at = line.find(words[2], line.find("set") + 3);
    std::string value = line.substr(key_at + words[2].size());
    const size_t first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    Json::Value v;
    v["key"] = words[2];
    PrintResult("config set", uiadaptor::UIAdaptor::SetConfiguration(words[2], value) ? 0 : -1, v);
  } else if (verb == "login") {
    RunLogin(adaptor, words);
  } else if (verb == "status") {
    Json::Value v;
    v["status"] = adaptor.GetLoginConnectionStatus();
    PrintResult("status", 0, v);
  } else if (verb == "wait" && words.size() >= 2) {
    long long type = 0, seconds = 30;
    // The upper limit also keeps seconds * 1000 far from overflow.
    const bool ok = ParseNumber(words[1], type) &&
                    (words.size() < 4 || words[2] != "--timeout" || ParseNumber(words[3], seconds)) &&
                    seconds >= 0 && seconds <= kLongestWaitSeconds;
    Json::Value v;
    v["type"] = static_cast<Json::Int64>(type);
    if (!ok) {
      PrintResult("wait", -995, v);
    } else {
      PrintResult("wait", WaitForNotification(static_cast<int>(type), seconds * 1000) ? 0 : -1, v);
    }
  } else {
    Json::Value v;
    v["error"] = "unknown command";
    PrintResult(verb, -995, v);
  }
  return true;
}

}  // namespace cli
