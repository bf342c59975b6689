// orvane-cli: runs the client without windows. Reads commands from a script
// or from standard input and prints one JSON object per line for every result
// and every notification.
//
//   orvane-cli [--facade] --home DIR [--script FILE] [--direct-address IP[,IP...]] [--direct-port PORT]
//              [--accept-offers]   (facade mode: every direct offer waits for `accept`)
//   orvane-cli --version | --help
//
// With --facade the client runs over COvAPI with a headless UI thread and
// its own set of commands (see facade_driver.h).
//
// Commands run in the order read; `quit` and the end of the input end the
// program after the commands before them. SIGINT, SIGTERM or SIGHUP cancels
// the running command, reports the queued ones as cancelled and ends within
// 2 s (exit status 128 + the signal).
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <json/value.h>

#include "cli_commands.h"
#include "cli_driver.h"
#include "facade_driver.h"
#include "facade_session.h"
#include "cli_jobs.h"
#include "cli_output.h"
#include "bussiness/direct_address_filter.h"
#include "uiadaptor/client_description.h"
#include "bussiness/background_thread_util.h"
#include "bussiness/chat_message_routines.h"
#include "protocol/service_manager.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

// How long the end of the program waits for running jobs: after `quit` or
// the end of the input, and after a stopping signal (within its 2 s).
constexpr long long kQuitJobLimitMs = 10000;
constexpr long long kSignalJobLimitMs = 600;

constexpr char kUsageText[] =
    "usage: orvane-cli [--facade] --home DIR [--script FILE] [--direct-address IP[,IP...]] [--direct-port PORT]\n"
    "                  [--accept-offers]\n"
    "       orvane-cli --version | --help\n";

int Usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "orvane-cli: %s\n", why);
  std::fputs(kUsageText, stderr);
  return 2;
}

// The end of --help and --version: 1 when their text could not be written
// (a full disk; a closed pipe is the reader's choice).
int Written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  if (errno == EPIPE) return 0;
  std::fprintf(stderr, "orvane-cli: cannot write the output: %s\n", std::strerror(errno));
  return 1;
}

void PrintHelp() {
  std::fputs(kUsageText, stdout);
  std::fputs("\nCommands, one per line (results are JSON lines):\n", stdout);
  for (const cli::CommandSpec& desc : cli::CommandTable())
    std::printf("  %-36s %s\n", desc.usage, desc.summary);
  std::fputs("\nCommands with --facade:\n", stdout);
  for (const cli::FacadeCommandSpec& desc : cli::FacadeCommandTable())
    std::printf("  %-36s %s\n", desc.usage, desc.summary);
}

}  // namespace

int main(int argc, char** argv) {
  // The stopping signals are taken from a descriptor by the reading thread;
  // blocked before any thread starts, so that every thread inherits the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string home, script;
  bool facade = false;
  bool accept_offers = false;
  int direct_port = -1;  // the first port direct transfers listen on; -1: the usual one
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--facade") {
      facade = true;
    } else if (arg == "--home" || arg == "--script") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage((arg + " needs a value").c_str());
      (arg == "--home" ? home : script) = argv[++i];
    } else if (arg == "--direct-address") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage("--direct-address needs IP[,IP...]");
      std::vector<std::string> addresses;
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) addresses.push_back(item);
      if (addresses.empty() || !bussiness::SetDirectAddressFilter(addresses))
        return Usage(("--direct-address: '" + std::string(argv[i]) + "' is not a list of IP addresses").c_str());
    } else if (arg == "--direct-port") {
      if (i + 1 >= argc) return Usage("--direct-port needs a port (0: any free one)");
      char* end = nullptr;
      errno = 0;
      const long port = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || errno != 0 || port < 0 || port > 65535)
        return Usage(("--direct-port: '" + std::string(argv[i]) + "' is not a port from 0 to 65535").c_str());
      direct_port = static_cast<int>(port);
    } else if (arg == "--accept-offers") {
      accept_offers = true;
    } else if (arg == "--version") {
      std::printf("orvane-cli %s\n", cli::ProgramVersion());
      return Written();
    } else if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return Written();
    } else {
      return Usage(("unknown argument '" + arg + "'").c_str());
    }
  }
  if (home.empty()) return Usage("--home DIR is needed");
  // Every refusal comes before the home folder is made.
  if (accept_offers && !facade) return Usage("--accept-offers is an option of --facade");
  if (direct_port >= 0 && facade) return Usage("--direct-port is not an option of --facade");
  int input_fd = 0;
  if (!script.empty()) {
    input_fd = open(script.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (input_fd >= 0 && fstat(input_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(input_fd);
      input_fd = -1;
      errno = EISDIR;
    }
    if (input_fd < 0) {
      std::fprintf(stderr, "orvane-cli: cannot read %s: %s\n", script.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  if (ec) {
    std::fprintf(stderr, "orvane-cli: cannot create %s: %s\n", home.c_str(), ec.message().c_str());
    return 1;
  }
  const int signal_fd = signalfd(-1, &stops, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::fprintf(stderr, "orvane-cli: cannot watch for signals: %s\n", std::strerror(errno));
    return 1;
  }

  if (facade) {
    cli::SetAcceptOffers(accept_offers);
    const int exit_code = cli::RunFacadeMode(home, input_fd, signal_fd);
    close(signal_fd);
    if (input_fd != 0) close(input_fd);
    return exit_code == 0 && cli::OutputFailed() ? 1 : exit_code;
  }

  auto* adaptor = new uiadaptor::UIAdaptor(home, home);
  std::vector<uiadaptor::LogonUserData> logon_users;
  adaptor->Init(uiadaptor::DescribeClient(cli::ProgramVersion()), logon_users);
  if (direct_port >= 0 && adaptor->Routines()) {
    util::ServiceManagerLimits limits;
    limits.first_port = direct_port;
    adaptor->Routines()->SetDirectServiceLimits(limits);
  }
  const bool started = adaptor->SetNotificationtMessage(&cli::OnNotification);
  {
    Json::Value ready;
    ready["event"] = "ready";
    ready["home"] = home;
    ready["version"] = cli::ProgramVersion();
    ready["accounts"] = static_cast<int>(logon_users.size());
    ready["code"] = started ? 0 : -1;
    cli::PrintJson(ready);
  }

  int exit_code;
  cli::Jobs jobs;
  {
    cli::Driver driver(*adaptor, input_fd, signal_fd, &jobs);
    exit_code = driver.Run();
  }
  cli::StopWaits();
  // The business threads stop first (transfers end as cancelled at their
  // next block), then the jobs are waited for while their adaptor lives.
  if (adaptor->Threads()) adaptor->Threads()->Release();
  if (!jobs.JoinAll(exit_code > 128 ? kSignalJobLimitMs : kQuitJobLimitMs)) {
    std::fprintf(stderr, "orvane-cli: a job did not end in time\n");
    std::fflush(stdout);
    std::_Exit(exit_code > 128 ? exit_code : 1);
  }
  adaptor->Release();
  delete adaptor;
  Json::Value end;
  if (exit_code > 128) end["signal"] = exit_code - 128;
  cli::PrintResult("quit", exit_code > 128 ? cli::kCancelled : 0, end);
  close(signal_fd);
  if (input_fd != 0) close(input_fd);
  return exit_code == 0 && cli::OutputFailed() ? 1 : exit_code;
}
