// orvane-cli as a process: its configuration commands, its JSON output,
// commands run in the order read with `quit` last, the checks of every
// command's words and values, a password that reaches it only through a
// descriptor or the prompt and never comes out again, and signals that cut a
// blocked command short.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "cli_commands.h"
#include "cli_process.h"
#include "pty_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CliProcess;
using testing_support::ReadAllFiles;
using testing_support::PtyProcess;

// Doubles a time limit when ORV_SANITIZED is exactly "1", so 5000 becomes 10000; unset or with
// another value it stays as given. The limits below go through it, so a slower program gets more
// time without each test knowing why.
int Scaled(int ms) {
  const char* s = std::getenv("ORV_SANITIZED");
  return s && std::strcmp(s, "1") == 0 ? ms * 2 : ms;
}

// A fresh temporary folder that lasts as long as the object. Tests declare it before the processes
// that use it, so that by C++'s reverse order of destruction the process objects go first and the
// folder last. It is not meant to be copied: each copy would remove the same path.
struct Home {
  Home() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp requires the name to end in six X's, so nothing may
    // be appended to the pattern.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_cli_XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it gets a writable copy. The range
    // copied from the string has no terminating zero, which is why one is pushed on next.
    std::vector<char> b(pattern.begin(), pattern.end());
    b.push_back('\0');
    path = mkdtemp(b.data());
  }
  ~Home() {
    // With an error code remove_all reports a failure here instead of throwing it; an exception
    // leaving a destructor would end the whole test run.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

// Fixed digests for an ASCII and a non-ASCII password, so a change in how the text becomes bytes
// shows up in the second even if the first still holds. PasswordNeverComesOutAgain searches for
// the digest of "secret" as a literal, so a new salt or formula has to be carried over there too.
TEST(ClientCli, DigestIsTheSaltedMd5OfTheLegacyBytes) {
  EXPECT_EQ(cli::MakePasswordDigest("PK3Vdhln", "secret"), "1be6b5f280b56fddb8ec96fcffc3bf49");
  EXPECT_EQ(cli::MakePasswordDigest("PK3Vdhln", "密码"), "ae9e38785cb32a9da4cfc192a8014a2a");
}

// Runs one script through the program and reads the results in the order of its lines. The refused
// commands in the middle must not stop the later ones, nor change the exit code from 0.
TEST(ClientCli, ScriptSetsAndReadsConfiguration) {
  Home home;
  // The script lies beside the home folder, not in it, so Home's destructor does not reach it and
  // the test removes it at its end.
  const std::string script = home.path + ".script";
  {
    // The inner block closes the stream, so the whole script is on disk before the program starts
    // to read it.
    std::ofstream s(script);
    // NOTE is set with a blank inside and one at the end; the value read back is "two words", so
    // the inner blank is kept and the last one dropped. The `status` after `quit` is there for the
    // count at the end.
    s << "config set SERVICENAME 127.0.0.1,\nconfig get SERVICENAME\nconfig set NOTE two words \n"
         "config get NOTE\nconfig get MISSING_KEY\nwait 100003 --timeout 99999999999999999999\n"
         "wait 100003 --timeout 9223372036854775807\nwait 100003 --timeout -1\nstatus\nbogus\nquit\nstatus\n";
  }
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path, "--script", script});
  ASSERT_TRUE(cli.started());
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "ready", "", Scaled(5000)));
  EXPECT_EQ(v["accounts"].asInt(), 0);
  // The three `config get` answers are told apart by order alone: each call goes on after the line
  // where the previous one stopped.
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_EQ(v["value"].asString(), "127.0.0.1,");
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_EQ(v["value"].asString(), "two words");
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_FALSE(v["found"].asBool());
  for (int i = 0; i < 3; ++i) {  // waits beyond any sensible time are refused, not overflowed
    // The first time-out does not fit in 64 bits; the second, 2^63 - 1, does, but would overflow
    // once turned into milliseconds; the third is negative.
    ASSERT_TRUE(cli.ReadUntil(v, "result", "wait", Scaled(5000)));
    EXPECT_EQ(v["code"].asInt(), -995);
  }
  ASSERT_TRUE(cli.ReadUntil(v, "result", "status", Scaled(5000)));
  // 3 is the status while nobody is signed in.
  EXPECT_EQ(v["status"].asInt(), 3);
  ASSERT_TRUE(cli.ReadUntil(v, "result", "bogus", Scaled(5000)));
  EXPECT_EQ(v["code"].asInt(), -995);
  ASSERT_TRUE(cli.ReadUntil(v, "result", "quit", Scaled(5000)));
  int code = -1;
  ASSERT_TRUE(cli.WaitExit(Scaled(2000), &code));
  EXPECT_EQ(code, 0);
  const std::string& t = cli.Transcript();
  const std::string status_result = "\"command\":\"status\"";
  // The first and last positions are equal only if the text occurs once; the status result read
  // above rules out that it is absent. The search relies on the JSON being written without a space
  // after the colon, and on the exit, after which no more output can come.
  EXPECT_EQ(t.find(status_result), t.rfind(status_result));  // nothing runs after quit
  fs::remove(script);
}

// The program's own arguments: each refusal is one line on standard error
// with its exit code, and comes before the home folder is made.
TEST(ClientCli, RefusedProgramArgumentsMakeNoHome) {
  Home home;
  // A path inside a folder that exists, so the program could create it; its absence afterwards
  // therefore means that it did not try.
  const std::string missing_home = home.path + "/home";
  struct Case {
    std::vector<std::string> args;  // after --home
    int code;
    // HOME stands for the test's temporary folder, whose name is known only at run time.
    const char* line;
  } cases[] = {
      {{"--accept-offers"}, 2, "orvane-cli: --accept-offers is an option of --facade\n"},
      {{"--facade", "--direct-port", "0"}, 2, "orvane-cli: --direct-port is not an option of --facade\n"},
      {{"--script", home.path}, 1, "orvane-cli: cannot read HOME: Is a directory\n"},
      {{"--script", home.path + "/none"}, 1, "orvane-cli: cannot read HOME/none: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--home", missing_home};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    // Kept beside missing_home, not in it, because that folder must not come into being.
    const std::string err_path = home.path + "/err.txt";
    CliProcess cli(ORV_CLI_BIN, args, nullptr, nullptr, {}, err_path);
    ASSERT_TRUE(cli.started());
    int code = -1;
    ASSERT_TRUE(cli.WaitExit(Scaled(5000), &code));
    EXPECT_EQ(code, c.code);
    std::string line = c.line;
    // Puts the real folder in place of each HOME: "HOME/none" becomes something like
    // "/tmp/orv_cli_ab12cd/none". The loop has no step of its own; it ends when find meets no
    // further HOME.
    for (size_t at; (at = line.find("HOME")) != std::string::npos;) line.replace(at, 4, home.path);
    std::stringstream err;
    err << std::ifstream(err_path).rdbuf();
    // Compares the first line with its newline. If there is no newline, npos + 1 wraps to 0 and
    // the text compared is empty, so an unfinished line fails the case.
    EXPECT_EQ(err.str().substr(0, err.str().find('\n') + 1), line);
    EXPECT_FALSE(fs::exists(missing_home));
  }
}

// Output that cannot be written (a full disk) is said once and ends with 1;
// a reader that stops reading (`| head -c 1`) is no fault.
TEST(ClientCli, OutputThatCannotBeWrittenIsSaidOnce) {
  // Writing to /dev/full fails with "no space left", which stands in for a full disk without
  // filling one.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Home home;
  // The command goes through a shell, so the paths are quoted against blanks in them.
  const std::string cli = std::string("'") + ORV_CLI_BIN + "'";
  const std::string h = " --home '" + home.path + "/h'";
  struct Case {
    std::string pipeline;  // the program's part; the status goes to "status"
    int status;
    std::string err;
  } cases[] = {
      {cli + " --help > /dev/full", 1, "orvane-cli: cannot write the output: No space left on device\n"},
      {"printf 'help\\nstatus\\n' | " + cli + h + " > /dev/full", 1,
       "orvane-cli: cannot write the output: No space left on device\n"},
      {"printf 'help\\n' | " + cli + " --facade" + h + " > /dev/full", 1,
       "orvane-cli: cannot write the output: No space left on device\n"},
      {"printf 'help\\nstatus\\n' | " + cli + h, 0, ""},
      {cli + " --help", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipeline);
    const std::string status = home.path + "/status", err = home.path + "/err";
    // The inner `$?` is the program's status, as the program comes last in the case's own
    // pipeline; it goes to a file because the outer pipeline reports only the status of `head`.
    // Where the case does not redirect its output, `head` takes one byte and closes the pipe,
    // which makes the reader that stops reading.
    const std::string command = "{ " + c.pipeline + " 2> '" + err + "'; echo $? > '" + status + "'; } | head -c 1 > /dev/null";
    // A zero here says only that `head` ended well; the program's own result is in the two files.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::stringstream got_status, got_err;
    got_status << std::ifstream(status).rdbuf();
    got_err << std::ifstream(err).rdbuf();
    EXPECT_EQ(got_status.str(), std::to_string(c.status) + "\n");
    EXPECT_EQ(got_err.str(), c.err);
  }
}

// Stores a secret through a script, then looks for its text in the output and in the files of the
// home. The script holds it in clear, so it is kept one level above the "/home" folder that is
// searched.
TEST(ClientCli, SecretSettingIsStoredSealedAndNeverShown) {
  Home home;
  // The child's key for sealed values lies in this test's own data folder.
  setenv("XDG_DATA_HOME", (home.path + "/xdg").c_str(), 1);
  const std::string secret = "crash-secret-0123456789abcdef";
  const std::string script = home.path + "/script";
  // The temporary stream is closed at the end of this statement, so the script is complete before
  // the program is started.
  std::ofstream(script) << "config set OSS_CRASH_ACCESS_KEY_SECRET " << secret
                        << "\nconfig get OSS_CRASH_ACCESS_KEY_SECRET\nquit\n";
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path + "/home", "--script", script});
  ASSERT_TRUE(cli.started());
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config set", Scaled(5000)));
  EXPECT_EQ(v["code"].asInt(), 0);
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_TRUE(v["found"].asBool());
  EXPECT_TRUE(v["secret"].asBool());
  // The value is left out altogether, not masked; "found" and "secret" are what tells the user
  // that it is set.
  EXPECT_FALSE(v.isMember("value"));
  int code = -1;
  ASSERT_TRUE(cli.WaitExit(Scaled(2000), &code));
  EXPECT_EQ(cli.Transcript().find(secret), std::string::npos);
  // The key was made in the test's folder, so the XDG_DATA_HOME set above did reach the child and
  // the user's own data folder was not used for it.
  EXPECT_TRUE(fs::exists(home.path + "/xdg/orvane/data_protection.key"));
  EXPECT_EQ(ReadAllFiles(home.path + "/home").find(secret), std::string::npos);  // databases and logs
}

// Makes a login that fails, then searches all that the program wrote, on its output and in its
// home, for the password and for its digest. A first run stores the settings, as they count only
// from the next start.
TEST(ClientCli, PasswordNeverComesOutAgain) {
  Home home;
  {
    std::ofstream s(home.path + ".script");
    // Timing settings take effect at the next start.
    s << "config set ENABLE_LOGGING 1\nconfig set CLIENT_LOGIN_RETRY_PAUSE_MS 10\n"
         "config set ENABLE_GET_SERVICE_LIST_FROM_SERVICE_DISTRIGBUTOR 0\n";
  }
  {
    // The script has no `quit`; the end of the file ends this run, and waiting for the exit makes
    // sure the settings are stored before the second start.
    CliProcess setup(ORV_CLI_BIN, {"--home", home.path, "--script", home.path + ".script"});
    int code;
    ASSERT_TRUE(setup.WaitExit(Scaled(5000), &code));
  }
  const std::string password = "secret";
  // The password is handed over on descriptor 3, the number that the login command names.
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path}, &password);
  cli.Send("login 13800000001 --password-fd 3");
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "result", "login", Scaled(10000)));
  EXPECT_NE(v["code"].asInt(), 0);  // no chat server here
  cli.Send("quit");
  int code = -1;
  ASSERT_TRUE(cli.WaitExit(Scaled(5000), &code));
  fs::remove(home.path + ".script");
  // Collected after the exit, so that output and files are complete and nothing written late
  // escapes the search.
  const std::string everything = cli.Transcript() + ReadAllFiles(home.path);
  EXPECT_EQ(everything.find("secret"), std::string::npos);
  // The digest is what a sign-in sends in place of the password, so it must stay as hidden as the
  // password itself.
  EXPECT_EQ(everything.find("1be6b5f280b56fddb8ec96fcffc3bf49"), std::string::npos);
}

// Every command read before `quit` runs, in order; the next start finds
// what they stored.
TEST(ClientCli, PipedCommandsBeforeQuitAllRun) {
  Home home;
  {
    CliProcess cli(ORV_CLI_BIN, {"--home", home.path});
    // One write holds all three commands, so `quit` may already have been read while the first is
    // still running; it must not overtake them.
    cli.Send("config set K V\nstatus\nquit");
    Json::Value v;
    ASSERT_TRUE(cli.ReadUntil(v, "result", "config set", Scaled(5000))) << cli.Transcript();
    EXPECT_EQ(v["code"].asInt(), 0);
    ASSERT_TRUE(cli.ReadUntil(v, "result", "status", Scaled(5000)));
    ASSERT_TRUE(cli.ReadUntil(v, "result", "quit", Scaled(5000)));
    int code = -1;
    ASSERT_TRUE(cli.WaitExit(Scaled(3000), &code));
    EXPECT_EQ(code, 0);
  }
  {
    std::string script;
    for (int i = 0; i < 20; ++i) script += "config set KEY_" + std::to_string(i) + " value " + std::to_string(i) + "\n";
    CliProcess cli(ORV_CLI_BIN, {"--home", home.path});
    // No result is read in this run: what counts is that all 20 values are found by the next
    // process, though `quit` was queued right behind them.
    cli.Send(script + "quit");
    int code = -1;
    ASSERT_TRUE(cli.WaitExit(Scaled(10000), &code));
  }
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path});
  cli.Send("config get K");
  for (int i = 0; i < 20; ++i) cli.Send("config get KEY_" + std::to_string(i));
  cli.CloseInput();
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_EQ(v["value"].asString(), "V");
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000))) << i;
    // The results must come in the order of the commands, so the key is compared as well as the
    // value.
    EXPECT_EQ(v["key"].asString(), "KEY_" + std::to_string(i));
    EXPECT_EQ(v["value"].asString(), "value " + std::to_string(i));
  }
}

// Every word a command does not know and every value out of range is
// refused with -995 and the command's usage; the output stays valid JSON.
TEST(ClientCli, WordsAndValuesAreChecked) {
  struct Case {
    const char* line;
    // The name in the result's "command" field. It is "config" alone when the second word is
    // missing or unknown, and "config get" or "config set" once that word is recognised.
    const char* command;
    const char* error;  // a part of the "error" text
  };
  // Some cases need care. 4294967299 is 2^32 + 3 and would pass as 3 if cut to 32 bits; 12345 is
  // within the range but not a listed type. The two bytes that are not UTF-8 each come back as the
  // replacement character U+FFFD, which keeps the output valid JSON, and the overlong last word is
  // cut to 64 characters.
  const Case cases[] = {
      {"wait 100003 2", "wait", "unexpected word '2'; usage: wait TYPE [--timeout SECONDS]"},
      {"wait 100003 --timout 2", "wait", "unknown option --timout"},
      {"wait 100003 --timeout", "wait", "--timeout needs a value"},
      {"wait 100003 --timeout 1.5", "wait", "--timeout must be a whole number from 0 to 31622400"},
      {"wait 100003 --timeout 99999999999999999999", "wait", "--timeout must be a whole number"},
      {"wait 100003 --timeout -1", "wait", "--timeout must be a whole number"},
      {"wait 4294967299", "wait", "TYPE must be a whole number from 1 to 2147483647"},
      {"wait 12345", "wait", "TYPE must be one of 13, 36,"},
      {"wait", "wait", "missing TYPE"},
      {"config", "config", "usage: config get KEY | config set KEY VALUE"},
      {"config frob K", "config", "unknown word 'frob'"},
      {"config get", "config get", "missing KEY; usage: config get KEY"},
      {"config get A B", "config get", "unexpected word 'B'"},
      {"config set", "config set", "missing KEY"},
      {"config set K", "config set", "missing VALUE"},
      {"login", "login", "missing ACCOUNT; usage: login ACCOUNT [--password-fd N]"},
      {"login 1 2", "login", "unexpected word '2'"},
      {"login 13800000000 --password-fd abc", "login", "--password-fd must be a whole number"},
      {"login 13800000000 --password-fd 99", "login", "cannot read descriptor 99: Bad file descriptor"},
      {"login 13800000000 --password-fd 1", "login", "cannot read descriptor 1: it is open for writing only"},
      {"status now", "status", "unexpected word 'now'"},
      {"quit now", "quit", "unexpected word 'now'"},
      {"frobnicate", "frobnicate", "unknown command"},
      {"\xff\xfe bad", "\xEF\xBF\xBD\xEF\xBF\xBD", "unknown command"},
      {"x234567890123456789012345678901234567890123456789012345678901234567890",
       "x234567890123456789012345678901234567890123456789012345678901234", "unknown command"},
  };
  Home home;
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path});
  // All lines are sent before an answer is read, and answers are paired with lines by position
  // only. A line that gave no result, or two, would shift all the cases after it.
  for (const Case& c : cases) cli.Send(c.line);
  cli.CloseInput();
  for (const Case& c : cases) {
    Json::Value v;
    // The empty command name accepts the next result whatever its command, so a wrong name is
    // reported by the comparison below and not as a time-out.
    ASSERT_TRUE(cli.ReadUntil(v, "result", "", Scaled(5000))) << c.line << "\n" << cli.Transcript();
    EXPECT_EQ(v["command"].asString(), c.command) << c.line;
    EXPECT_EQ(v["code"].asInt(), -995) << c.line;
    EXPECT_NE(v["error"].asString().find(c.error), std::string::npos) << c.line << ": " << v["error"].asString();
  }
  Json::Value v;
  // This result comes from the end of the input: the refused `quit now` in the table did not end
  // the program, as the cases after it were still answered.
  ASSERT_TRUE(cli.ReadUntil(v, "result", "quit", Scaled(5000)));
}

// The password descriptor is never the command input: not 0 when the
// commands come from standard input, nor a descriptor of the script's file.
TEST(ClientCli, PasswordDescriptorThatIsTheCommandInputIsRefused) {
  Home home;
  const std::string script = home.path + "/script";
  // If the login read its password from the script, it would swallow a command line; the `status`
  // result shows that none was lost.
  std::ofstream(script) << "login 13800000000 --password-fd 3\nstatus\n";
  const int same = open(script.c_str(), O_RDONLY);
  ASSERT_GE(same, 0);
  ASSERT_EQ(dup2(same, 3), 3);  // the child inherits it as descriptor 3
  close(same);
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path + "/home", "--script", script});
  // The child has its own copy by now. Left open here, the descriptor would also be passed on to
  // the second process below.
  close(3);
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "result", "login", Scaled(5000)));
  EXPECT_EQ(v["code"].asInt(), -995);
  EXPECT_NE(v["error"].asString().find("descriptor 3 is the command input"), std::string::npos);
  ASSERT_TRUE(cli.ReadUntil(v, "result", "status", Scaled(5000)));  // the next line is still a command

  CliProcess piped(ORV_CLI_BIN, {"--home", home.path + "/home"});
  // Taken as a password source, descriptor 0 would consume the `status` line that follows.
  piped.Send("login 13800000000 --password-fd 0");
  piped.Send("status");
  ASSERT_TRUE(piped.ReadUntil(v, "result", "login", Scaled(5000)));
  EXPECT_NE(v["error"].asString().find("descriptor 0 is the command input"), std::string::npos);
  ASSERT_TRUE(piped.ReadUntil(v, "result", "status", Scaled(5000)));
}

// A setting without a row shows the value the client uses, marked as the
// default, and showing it writes no row.
TEST(ClientCli, ConfigGetShowsTheDefaultWithoutWritingIt) {
  Home home;
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path});
  cli.Send("config get SERVICEPORT");
  cli.Send("config get CLIENT_KEEP_ALIVE_FLOOR_MS");
  cli.Send("config get LOGIN_PASSWORD_SALT");
  cli.Send("config set SERVICEPORT 9000");
  cli.Send("config get SERVICEPORT");
  cli.CloseInput();
  // In the order of the first three commands sent, since the loop pairs them by position. These
  // are the client's built-in values, so a changed default must be changed here too.
  const std::pair<const char*, const char*> defaults[] = {
      {"SERVICEPORT", "8884"}, {"CLIENT_KEEP_ALIVE_FLOOR_MS", "15000"}, {"LOGIN_PASSWORD_SALT", "PK3Vdhln"}};
  Json::Value v;
  for (const auto& [key, value] : defaults) {
    ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
    EXPECT_EQ(v["key"].asString(), key);
    EXPECT_EQ(v["code"].asInt(), 0);
    // "found" speaks of a stored row, not of a value: the command succeeds and gives a value
    // although there is no row.
    EXPECT_FALSE(v["found"].asBool());
    EXPECT_TRUE(v["default"].asBool());
    EXPECT_EQ(v["value"].asString(), value);
  }
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_TRUE(v["found"].asBool());
  // With a stored row the "default" member is absent, not false.
  EXPECT_FALSE(v.isMember("default"));
  EXPECT_EQ(v["value"].asString(), "9000");
  int code;
  // The first process must be gone before the next one opens the same home.
  ASSERT_TRUE(cli.WaitExit(Scaled(3000), &code));
  // A new process has only the stored data to go by, so a row written by the earlier `config get`
  // would show here as found.
  CliProcess again(ORV_CLI_BIN, {"--home", home.path});
  again.Send("config get CLIENT_KEEP_ALIVE_FLOOR_MS");
  again.CloseInput();
  ASSERT_TRUE(again.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_TRUE(v["default"].asBool());  // still no row
}

// SIGTERM while a command waits: that command and every queued one report
// -997 (one line each), and the program ends within 2 s.
TEST(ClientCli, SignalCancelsTheRunningAndTheQueuedCommands) {
  for (int signal : {SIGTERM, SIGINT}) {
    Home home;
    CliProcess cli(ORV_CLI_BIN, {"--home", home.path});
    // One write: once `status` has answered, the reader holds every line.
    cli.Send("status\nwait 100003 --timeout 60\nconfig set A B\nstatus");
    Json::Value v;
    // The wait that follows has 60 s to run, far beyond the limits below, so only the signal can
    // end it in time.
    ASSERT_TRUE(cli.ReadUntil(v, "result", "status", Scaled(5000)));
    const auto start = std::chrono::steady_clock::now();
    cli.Signal(signal);
    for (const char* command : {"wait", "config set", "status"}) {
      // Takes the next line whatever it is, where ReadUntil would pass over others; this proves
      // one line for each command, in order, with nothing in between.
      ASSERT_TRUE(cli.ReadJson(v, Scaled(2000))) << command << cli.Transcript();
      EXPECT_EQ(v["command"].asString(), command);
      EXPECT_EQ(v["code"].asInt(), -997) << command;
    }
    // The test sent no `quit`; the program adds this result itself to report the signal that ended
    // it.
    ASSERT_TRUE(cli.ReadUntil(v, "result", "quit", Scaled(2000)));
    EXPECT_EQ(v["code"].asInt(), -997);
    EXPECT_EQ(v["signal"].asInt(), signal);
    int code = -1;
    ASSERT_TRUE(cli.WaitExit(Scaled(2000), &code));
    // The shell's convention for an end by signal: 143 for SIGTERM (15) and 130 for SIGINT (2).
    EXPECT_EQ(code, 128 + signal);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Scaled(2000)));
    CliProcess check(ORV_CLI_BIN, {"--home", home.path});
    check.Send("config get A");
    check.CloseInput();
    ASSERT_TRUE(check.ReadUntil(v, "result", "config get", Scaled(5000)));
    EXPECT_FALSE(v["found"].asBool());  // the cancelled command stored nothing
  }
}

// At a terminal the password is asked for without echo and is taken from
// the terminal, not run as a command; the next line typed is a command again.
TEST(ClientCli, PromptTakesThePasswordAndNotTheNextCommand) {
  Home home;
  PtyProcess tty(ORV_CLI_BIN, {"--home", home.path});
  ASSERT_TRUE(tty.started());
  ASSERT_TRUE(tty.WaitFor("\"event\":\"ready\"", Scaled(5000)));
  // Enter sends a carriage return at a terminal, so lines typed here end in \r, not in \n.
  tty.Type("login 13800000000\r");
  ASSERT_TRUE(tty.WaitFor("Password for 13800000000: ", Scaled(5000))) << tty.Screen();
  termios asking{};
  // Read while the prompt is waiting and before the password is typed: from here on the terminal
  // must not show the keys.
  ASSERT_TRUE(tty.Settings(&asking));
  EXPECT_EQ(asking.c_lflag & ECHO, 0u);
  tty.Type("pass-word-typed\r");
  // The outcome of the login does not matter, only that it took the typed line and ended.
  ASSERT_TRUE(tty.WaitFor("\"command\":\"login\"", Scaled(5000))) << tty.Screen();
  tty.Type("status\r");
  ASSERT_TRUE(tty.WaitFor("\"command\":\"status\"", Scaled(5000))) << tty.Screen();
  termios after{};
  ASSERT_TRUE(tty.Settings(&after));
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  tty.Type("quit\r");
  int code = -1;
  ASSERT_TRUE(tty.WaitExit(Scaled(3000), &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(tty.Screen().find("pass-word-typed"), std::string::npos) << tty.Screen();
  // Had the password line been run as a command, it would have been answered with this error.
  EXPECT_EQ(tty.Screen().find("unknown command"), std::string::npos) << tty.Screen();
}

// Ctrl-C or the end of input at the prompt gives the terminal its echo back.
TEST(ClientCli, LeavingThePromptRestoresTheTerminal) {
  struct Case {
    const char* keys;
    const char* expect;
  };
  // \x03 is Ctrl-C, which raises SIGINT (2). Ctrl-D is needed twice because text has been typed:
  // the first hands "half" to the reader without ending the line, the second finds nothing pending
  // and so reads as the end of input.
  for (const Case& c : {Case{"\x03", "\"signal\":2"}, Case{"\x04\x04", "ended before a line"}}) {
    Home home;
    PtyProcess tty(ORV_CLI_BIN, {"--home", home.path});
    ASSERT_TRUE(tty.WaitFor("\"event\":\"ready\"", Scaled(5000)));
    tty.Type("login 13800000000\r");
    ASSERT_TRUE(tty.WaitFor("Password for", Scaled(5000)));
    // An unfinished line, so the prompt is left in the middle of a password and not at an empty
    // one.
    tty.Type("half");
    tty.Type(c.keys);
    ASSERT_TRUE(tty.WaitFor(c.expect, Scaled(5000))) << tty.Screen();
    termios after{};
    ASSERT_TRUE(tty.Settings(&after));
    EXPECT_NE(after.c_lflag & ECHO, 0u) << c.expect;
    tty.Type("\x04");  // ends the input after the prompt's
    int code = -1;
    ASSERT_TRUE(tty.WaitExit(Scaled(3000), &code)) << tty.Screen();
  }
}

// Closing the input acts as a `quit` placed after the last line: the queued commands still run and
// the program reports the `quit` itself. The get reads what the set before it stored, so both ran,
// and in order.
TEST(ClientCli, EndOfInputRunsWhatIsQueuedThenQuits) {
  Home home;
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path});
  cli.Send("config set K V");
  cli.Send("config get K");
  cli.CloseInput();
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_EQ(v["value"].asString(), "V");
  ASSERT_TRUE(cli.ReadUntil(v, "result", "quit", Scaled(5000)));
}

}  // namespace
