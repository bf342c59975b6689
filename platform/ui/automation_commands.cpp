/*
 * Turns a line of JSON into a checked Request, and a Request into an Answer, around one
 * process-wide table of commands. ParseRequest looks the command up, puts its arguments into the
 * form handlers expect and refuses bad ones with a code and a message; RunRequest looks the row up
 * again and calls its handler. AnswerLine and ErrorLine turn the outcome back into text. The
 * table's mutex is held just for a lookup, an insert or a listing, so a handler runs unlocked and
 * may register or find commands itself.
 */
#include "platform/ui/automation_commands.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/trace.h"

namespace platform::ui::automation {
namespace {

// The longest line the socket takes; the parser holds to it too.
constexpr size_t kMaxLine = 1 << 20;

struct Registry {
  std::mutex mu;
  std::map<std::string, CommandRow> rows;  // guarded by mu
};

// Filled on first use without the lock, since no other thread gets past the static's
// initialisation until it is done. The registry is never deleted, so it stays usable while other
// statics are destroyed at exit.
Registry& Rows() {
  static Registry* registry = [] {
    auto* r = new Registry;
    for (CommandRow& row : detail::TableRows()) {
      // Copied before the row is moved from. Of two rows with the same name, the later one wins.
      std::string name = row.name;
      r->rows[name] = std::move(row);
    }
    return r;
  }();
  return *registry;
}

const Json::CharReaderBuilder& Reader() {
  static const Json::CharReaderBuilder* builder = [] {
    auto* b = new Json::CharReaderBuilder;
    // strictMode stores a stackLimit of its own, so the lower limit has to be set after it.
    Json::CharReaderBuilder::strictMode(&b->settings_);
    (*b)["stackLimit"] = 64;  // requests are flat; deep nesting is refused, not recursed into
    return b;
  }();
  return *builder;
}

// Completes CheckArg's sentence "argument ... must be ...", so each text has to read on from
// there.
const char* TypeName(ArgType type) {
  switch (type) {
    case ArgType::kWindow: return "a window handle or layout name";
    case ArgType::kString: return "a string";
    case ArgType::kInt: return "an integer";
    case ArgType::kBool: return "true or false";
    case ArgType::kKey: return "a key code (1-255) or key name";
    case ArgType::kModifiers: return "an array of \"shift\", \"ctrl\", \"alt\"";
    case ArgType::kArray: return "an array";
    case ArgType::kObject: return "an object";
    case ArgType::kAny: return "a value";
  }
  return "a value";
}

// True for 5 and 5.0, not for 5.5. It also accepts values above the signed range, so callers test
// isInt64 or isUInt64 before they convert.
bool IsInteger(const Json::Value& v) { return v.isIntegral() || (v.isDouble() && v.isInt64()); }

// Key names beside plain codes: what a script writes most.
int KeyByName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, int> kNames = {
      {"backspace", VK_BACK}, {"tab", VK_TAB},      {"enter", VK_RETURN},   {"return", VK_RETURN},
      {"escape", VK_ESCAPE},  {"esc", VK_ESCAPE},   {"space", VK_SPACE},    {"pageup", VK_PRIOR},
      {"pagedown", VK_NEXT},  {"end", VK_END},      {"home", VK_HOME},      {"left", VK_LEFT},
      {"up", VK_UP},          {"right", VK_RIGHT},  {"down", VK_DOWN},      {"insert", VK_INSERT},
      {"delete", VK_DELETE},  {"shift", VK_SHIFT},  {"ctrl", VK_CONTROL},   {"alt", VK_MENU},
  };
  if (auto it = kNames.find(name); it != kNames.end()) return it->second;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::toupper(static_cast<unsigned char>(name[0]));  // letters and digits are their capitals
  // The length limit leaves at most two digits for stoi, which therefore cannot overflow. "f4"
  // gives VK_F1 + 3, while "f0" and "f25" fall through to 0, the result for an unknown name.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24) return static_cast<int>(VK_F1) + n - 1;
  }
  return 0;
}

// Checks one argument; false with a message. *normal is what the handler sees.
bool CheckArg(const ArgRule& rule, const Json::Value& v, Json::Value* normal, std::string* message) {
  // Returns false so that a case can say "test || wrong()" and set the message only when the test
  // fails.
  auto wrong = [&] {
    *message = "argument \"" + rule.name + "\" must be " + TypeName(rule.type);
    return false;
  };
  *normal = v;
  switch (rule.type) {
    case ArgType::kWindow:
      if (v.isString() && !v.asString().empty()) return true;
      // Handlers get a window as text in both forms: the number 17 becomes "17". Zero and negative
      // numbers are refused.
      if (IsInteger(v) && v.isUInt64() && v.asUInt64() > 0) {
        *normal = std::to_string(v.asUInt64());
        return true;
      }
      return wrong();
    case ArgType::kString:
      return v.isString() || wrong();
    case ArgType::kInt:
      if (!IsInteger(v)) return wrong();
      // An unsigned value past the signed range is out of every rule's range.
      if (!v.isInt64() || v.asInt64() < rule.min || v.asInt64() > rule.max) {
        *message = "argument \"" + rule.name + "\" must be from " + std::to_string(rule.min) + " to " +
                   std::to_string(rule.max);
        return false;
      }
      *normal = Json::Int64(v.asInt64());
      return true;
    case ArgType::kBool:
      return v.isBool() || wrong();
    case ArgType::kKey: {
      int code = 0;
      // The number 5 is key code 5, but the string "5" is the digit key, code 53. A number out of
      // range leaves code at 0 and is refused below.
      if (IsInteger(v) && v.isInt64() && v.asInt64() >= 1 && v.asInt64() <= 255) code = static_cast<int>(v.asInt64());
      else if (v.isString()) code = KeyByName(v.asString());
      if (code == 0) return wrong();
      *normal = code;
      return true;
    }
    case ArgType::kModifiers: {
      if (!v.isArray()) return wrong();
      uint32_t bits = 0;
      // An empty array gives 0 and a repeated name changes nothing. Names are matched in lower
      // case only, unlike key names, and an element that is not a string becomes "" and is
      // refused.
      for (const Json::Value& m : v) {
        const std::string name = m.isString() ? m.asString() : std::string();
        if (name == "shift") bits |= kModShift;
        else if (name == "ctrl" || name == "control") bits |= kModControl;
        else if (name == "alt") bits |= kModAlt;
        else return wrong();
      }
      *normal = bits;
      return true;
    }
    case ArgType::kArray:
      return v.isArray() || wrong();
    case ArgType::kObject:
      return v.isObject() || wrong();
    case ArgType::kAny:
      return true;
  }
  return wrong();
}

}  // namespace

Answer Answer::Ok(Json::Value fields) {
  Answer a;
  // AnswerLine adds "id" and "ok" by key, which needs an object, so any other value is replaced by
  // an empty one.
  a.fields = fields.isObject() ? std::move(fields) : Json::Value(Json::objectValue);
  return a;
}

Answer Answer::Fail(std::string error, std::string message) {
  Answer a;
  a.ok = false;
  a.error = std::move(error);
  a.message = std::move(message);
  return a;
}

void RegisterCommand(CommandRow row) {
  if (row.name.empty()) return;
  Registry& r = Rows();
  std::lock_guard<std::mutex> lock(r.mu);
  std::string name = row.name;
  r.rows[name] = std::move(row);
}

// Hands out a copy, so a row replaced later does not change under the caller. A null row just asks
// whether the name exists.
bool FindCommand(const std::string& name, CommandRow* row) {
  Registry& r = Rows();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.rows.find(name);
  if (it == r.rows.end()) return false;
  if (row) *row = it->second;
  return true;
}

std::vector<std::string> CommandNames() {
  Registry& r = Rows();
  std::lock_guard<std::mutex> lock(r.mu);
  std::vector<std::string> names;
  for (const auto& [name, row] : r.rows) names.push_back(name);
  return names;
}

// The error starts as kBadRequest, so the early returns only fill in the message; an unknown
// command overrides the code and success clears both. After a failure the request may be partly
// filled and must not be run.
bool ParseRequest(std::string_view line, Request* request, Json::Value* id, std::string* error,
                  std::string* message) {
  *id = Json::Value();
  *error = kBadRequest;
  if (line.size() > kMaxLine) {
    *message = "line longer than 1 MiB";
    return false;
  }
  Json::Value root;
  std::string parse_error;
  const std::unique_ptr<Json::CharReader> reader(Reader().newCharReader());
  bool parsed = false;
  try {
    parsed = reader->parse(line.data(), line.data() + line.size(), &root, &parse_error);
  } catch (const std::exception& e) {  // the reader throws past its nesting limit
    parse_error = e.what();
  }
  if (!parsed) {
    // The reader's text is "* Line 1, Column 5\n  Syntax error: ...\n": one line of it.
    std::string why;
    for (char c : parse_error) {
      if (c == '\n' || c == '*') c = ' ';
      if (c != ' ' || (!why.empty() && why.back() != ' ')) why += c;
    }
    while (!why.empty() && why.back() == ' ') why.pop_back();
    *message = "not JSON:" + (why.empty() ? std::string() : " " + why);
    return false;
  }
  if (!root.isObject()) {
    *message = "a request is a JSON object";
    return false;
  }
  // Indexing a non-const value inserts null for a missing key, so an absent id fails the integer
  // test. The argument loop skips "id" and "cmd".
  const Json::Value& id_value = root["id"];
  if (!IsInteger(id_value) || !id_value.isInt64()) {
    *message = "\"id\" must be an integer";
    return false;
  }
  // Stored before the command is examined, so every later refusal can carry the id.
  request->id = id_value.asInt64();
  *id = Json::Int64(request->id);
  const Json::Value& cmd = root["cmd"];
  if (!cmd.isString() || cmd.asString().empty()) {
    *message = "\"cmd\" must name a command";
    return false;
  }
  request->cmd = cmd.asString();
  CommandRow row;
  if (!FindCommand(request->cmd, &row)) {
    *error = kUnknownCommand;
    *message = "no command \"" + request->cmd + "\"";
    return false;
  }
  request->args = Json::Value(Json::objectValue);
  for (const std::string& key : root.getMemberNames()) {
    if (key == "id" || key == "cmd") continue;
    if (!row.check_args) {
      request->args[key] = root[key];
      continue;
    }
    auto rule = std::find_if(row.args.begin(), row.args.end(), [&](const ArgRule& r) { return r.name == key; });
    if (rule == row.args.end()) {
      *message = request->cmd + " takes no argument \"" + key + "\"";
      return false;
    }
    Json::Value normal;
    if (!CheckArg(*rule, root[key], &normal, message)) return false;
    request->args[key] = std::move(normal);
  }
  // Runs after the copy loop, as only then is it known which arguments came. A row with check_args
  // false is not held to its required ones either.
  for (const ArgRule& rule : row.args) {
    if (row.check_args && rule.required && !request->args.isMember(rule.name)) {
      *message = request->cmd + " needs the argument \"" + rule.name + "\"";
      return false;
    }
  }
  error->clear();
  message->clear();
  return true;
}

// Works on its own copy of the row, so a handler that re-registers its own command does not
// destroy the function being run.
Answer RunRequest(const Request& request) {
  CommandRow row;
  if (!FindCommand(request.cmd, &row)) return Answer::Fail(kUnknownCommand, "no command \"" + request.cmd + "\"");
  if (!row.handler) return Answer::Fail(kNotAvailable, row.unavailable.empty() ? request.cmd + " is not available" : row.unavailable);
  Answer answer;
  try {
    answer = row.handler(request);
  } catch (const std::exception& e) {
    return Answer::Fail(kNotAvailable, request.cmd + " failed: " + e.what());
  } catch (...) {
    return Answer::Fail(kNotAvailable, request.cmd + " failed");
  }
  // Settle's result is dropped: running out of time does not turn a successful action into a
  // failure.
  if (answer.ok && row.acts) (void)Settle(kDefaultSettleMs);
  return answer;
}

// "id" and "ok" are written last and replace any fields of those names from the handler.
std::string AnswerLine(int64_t id, const Answer& answer) {
  if (!answer.ok) return ErrorLine(Json::Int64(id), answer.error, answer.message);
  Json::Value v = answer.fields;
  v["id"] = Json::Int64(id);
  v["ok"] = true;
  return trace::CompactJson(v);
}

std::string ErrorLine(const Json::Value& id, const std::string& error, const std::string& message) {
  Json::Value v(Json::objectValue);
  v["id"] = id;
  v["ok"] = false;
  v["error"] = error;
  v["message"] = message;
  return trace::CompactJson(v);
}

}  // namespace platform::ui::automation
