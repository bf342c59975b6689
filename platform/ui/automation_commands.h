#pragma once
// The automation command table: every command the socket answers, its
// arguments and its handler, in one registry that later parts of the client
// extend with RegisterCommand (never with a second syntax).
//
// A request is one JSON object: {"id": n, "cmd": "...", ...arguments}. The
// answer is {"id": n, "ok": true, ...results} or {"id": n, "ok": false,
// "error": code, "message": text}, the codes being kBadRequest,
// kUnknownCommand, kNoWindow, kNoControl, kNotAvailable and kTimeout.
//
// ParseRequest runs on the socket's thread, so a malformed line, an unknown
// command or a wrong argument is answered there and never reaches the UI
// thread. RunRequest runs on the UI thread.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui::automation {

inline constexpr const char* kBadRequest = "bad_request";
inline constexpr const char* kUnknownCommand = "unknown_command";
inline constexpr const char* kNoWindow = "no_window";
inline constexpr const char* kNoControl = "no_control";
inline constexpr const char* kNotAvailable = "not_available";
inline constexpr const char* kTimeout = "timeout";

// The limit a command that acts settles within before it answers.
inline constexpr int kDefaultSettleMs = 2000;

enum class ArgType {
  kWindow,     // a handle (number) or a layout name ("LoginWnd.xml", "SessionWnd.xml#1")
  kString,     // any text
  kInt,        // an integer within the rule's range
  kBool,
  kKey,        // a virtual-key code 1..255, or a key name ("enter", "f4", "a")
  kModifiers,  // an array of "shift", "ctrl", "alt"
  kArray,
  kObject,
  kAny,
};

struct ArgRule {
  std::string name;
  ArgType type = ArgType::kString;
  bool required = false;
  int64_t min = INT64_MIN, max = INT64_MAX;  // kInt only
};

struct Request {
  int64_t id = 0;
  std::string cmd;
  // The arguments as sent, checked against the row's rules; kKey and
  // kModifiers arguments are replaced by their numbers (the key code, the
  // kModShift | kModControl | kModAlt bits).
  Json::Value args{Json::objectValue};
};

struct Answer {
  bool ok = true;
  Json::Value fields{Json::objectValue};  // the results, beside "id" and "ok"
  std::string error, message;
  // Runs on the UI thread once the answer has been handed to the socket's
  // thread (block_ui sleeps there).
  std::function<void()> after;

  static Answer Ok(Json::Value fields = Json::Value(Json::objectValue));
  static Answer Fail(std::string error, std::string message);
};

// Runs on the UI thread.
using CommandHandler = std::function<Answer(const Request& request)>;

struct CommandRow {
  std::string name;
  std::vector<ArgRule> args;
  // False: arguments are passed on unchecked (a row whose part has not landed).
  bool check_args = true;
  // Acts as the user would: the handler's success is followed by one settle
  // within kDefaultSettleMs before the answer.
  bool acts = false;
  // Null: the command answers kNotAvailable with this message (the backend
  // lacks it, or the part of the client that serves it is not built in).
  CommandHandler handler;
  std::string unavailable;
};

// Adds a row, or replaces the row of that name. Any thread.
void RegisterCommand(CommandRow row);
// The row of that name; false when there is none. Any thread.
bool FindCommand(const std::string& name, CommandRow* row);
// Every row's name, sorted.
std::vector<std::string> CommandNames();

namespace detail {
// The rows the registry starts with (automation_table.cpp).
std::vector<CommandRow> TableRows();
}  // namespace detail

// One line (without its newline) to a request. False with an error code and
// message; *id then holds the line's id when one could be read (else null).
bool ParseRequest(std::string_view line, Request* request, Json::Value* id, std::string* error,
                  std::string* message);

// Runs a parsed request's handler on the UI thread (an exception becomes a
// kNotAvailable answer), settling after one that acts.
Answer RunRequest(const Request& request);

// Answer lines, without the newline.
std::string AnswerLine(int64_t id, const Answer& answer);
std::string ErrorLine(const Json::Value& id, const std::string& error, const std::string& message);

}  // namespace platform::ui::automation
