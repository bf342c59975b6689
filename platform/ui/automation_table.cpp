// The rows of the automation command table. A part of the client that is not
// built into the core fills its row with RegisterCommand (the GTK backend's
// screenshot); until then the row answers not_available. README.md lists them.
#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "platform/ui/automation.h"
#include "platform/ui/automation_commands.h"
#include "platform/ui/loop.h"
#include "platform/ui/service_commands.h"
#include "platform/ui/trace.h"
#include "platform/uithread/last_input.h"

namespace platform::ui::automation::detail {
namespace {

const char* Explain(const std::string& code) {
  if (code == kNoWindow) return "no such window";
  if (code == kNoControl) return "no such control";
  if (code == kBadRequest) return "malformed name";
  return "the window or control takes no input (hidden, disabled, covered or minimised)";
}

// An empty code means the callee gave no reason: it goes out as kNotAvailable, and Explain,
// matching none of its three names, supplies the "takes no input" sentence. Any other code is
// passed on unchanged, so the caller can tell the cases apart without reading the text.
Answer FromError(const std::string& code, const std::string& what) {
  return Answer::Fail(code.empty() ? kNotAvailable : code, std::string(Explain(code)) + ": " + what);
}

// The request's window, or null with *fail set.
Window* WindowOf(const Request& r, Answer* fail) {
  // An absent argument reads as JSON null here and becomes an empty name; it does not throw.
  const std::string name = r.args["window"].asString();
  std::string error;
  Window* w = FindWindow(name, &error);
  if (!w) *fail = FromError(error, name);
  return w;
}

// The window and the control its "target" names.
bool Resolve(const Request& r, Window** window, Control** target, Answer* fail) {
  *window = WindowOf(r, fail);
  if (!*window) return false;
  // Only a SkinWindow has a paint manager to search. For another kind of window the cast gives
  // null, Select is not called, and the kNoControl set below is what the client gets.
  auto* skin = dynamic_cast<SkinWindow*>(*window);
  const std::string selector = r.args["target"].asString();
  // Set beforehand so that a failed lookup has a code even when Select is never reached; Select
  // can replace it with a more exact one.
  std::string error = kNoControl;
  *target = skin ? Select(skin->GetPaintManager(), selector, &error) : nullptr;
  if (!*target) *fail = FromError(error, selector);
  return *target != nullptr;
}

using TargetAction = std::function<bool(Window&, Control*, const Request&, std::string*)>;
using Action = bool (*)(Window&, Control*, std::string*);

// A command on the control a "target" names.
CommandHandler OnTarget(TargetAction act) {
  // The action is copied into the handler, which outlives this call. Window and control are looked
  // up afresh for each request and not kept, since either may be gone by the next command.
  return [act](const Request& r) {
    Window* w = nullptr;
    Control* c = nullptr;
    Answer fail;
    if (!Resolve(r, &w, &c, &fail)) return fail;
    std::string error;
    if (!act(*w, c, r, &error)) return FromError(error, r.args["target"].asString());
    return Answer::Ok();
  };
}

CommandHandler OnTarget(Action act) {
  // Adapts the input functions that need nothing but the window and control: the request is
  // dropped and the error pointer passed through. Commands with further arguments, such as "type"
  // and "wheel", use the other overload and read them from the request.
  return OnTarget(TargetAction([act](Window& w, Control* c, const Request&, std::string* e) { return act(w, c, e); }));
}

// Made on use, not as globals: the first RegisterCommand, which builds this
// table, may come from another file's static initialiser.
ArgRule WindowArg() { return ArgRule{"window", ArgType::kWindow, true}; }
ArgRule TargetArg() { return ArgRule{"target", ArgType::kString, true}; }

// Builds a row that works at once. check_args and unavailable keep their defaults, so the rules
// given here must agree with what the handler reads from r.args.
CommandRow Row(std::string name, std::vector<ArgRule> args, bool acts, CommandHandler handler) {
  CommandRow row;
  row.name = std::move(name);
  row.args = std::move(args);
  row.acts = acts;
  row.handler = std::move(handler);
  return row;
}

// Builds a row with no handler, only the text that says why. Its rule list is empty, so check_args
// is turned off: the rules of a handler supplied afterwards are not known here.
CommandRow Later(std::string name, std::string unavailable) {
  CommandRow row;
  row.name = std::move(name);
  row.check_args = false;
  row.unavailable = std::move(unavailable);
  return row;
}

CommandRow Service(const std::string& name, bool acts) {
  CommandRow row = Later(name, "no " + name + " service in this client");
  row.acts = acts;
  // Looked up once, while the table is built. If nothing is found the row stays as Later made it,
  // for example with "no menu service in this client"; a service that appears afterwards does not
  // change a row already built.
  if (ServiceCommand fn = FindServiceCommand(name)) {
    row.handler = [fn, name](const Request& r) {
      Json::Value results(Json::objectValue);
      std::string error;
      // The service reports failure by returning false with a code in error. Two codes are kept
      // and explained; whatever else it sets, or leaves empty, becomes kNotAvailable. On failure
      // the results gathered so far are dropped.
      if (!fn(r.args, &results, &error)) {
        if (error == kBadRequest) return Answer::Fail(error, "malformed arguments of " + name + " (see platform/ui/README.md)");
        if (error == kNoWindow) return Answer::Fail(error, "no such window: " + r.args["window"].asString());
        return Answer::Fail(kNotAvailable, "nothing " + name + " could act on: none open, or no such enabled item");
      }
      return Answer::Ok(results);
    };
  }
  return row;
}

}  // namespace

// Each call builds a new vector, so the service lookups are repeated and callers share no rows.
std::vector<CommandRow> TableRows() {
  std::vector<CommandRow> rows;
  rows.push_back(Row("list", {}, false, [](const Request&) {
    Json::Value v(Json::objectValue);
    v["windows"] = ListWindowsJson();
    return Answer::Ok(v);
  }));
  rows.push_back(Row("dump", {WindowArg()}, false, [](const Request& r) {
    Answer fail;
    Window* w = WindowOf(r, &fail);
    if (!w) return fail;
    Json::Value v(Json::objectValue);
    v["dump"] = Dump(*w);
    return Answer::Ok(v);
  }));
  rows.push_back(Row("click", {WindowArg(), TargetArg()}, true, OnTarget(&Click)));
  rows.push_back(Row("dclick", {WindowArg(), TargetArg()}, true, OnTarget(&DoubleClick)));
  rows.push_back(Row("rclick", {WindowArg(), TargetArg()}, true, OnTarget(&RightClick)));
  rows.push_back(Row("hover", {WindowArg(), TargetArg()}, true, OnTarget(&Hover)));
  rows.push_back(Row("focus", {WindowArg(), TargetArg()}, true, OnTarget(&Focus)));
  rows.push_back(Row("type", {WindowArg(), TargetArg(), {"text", ArgType::kString, true}}, true,
                     OnTarget(TargetAction([](Window& w, Control* c, const Request& r, std::string* e) {
                       return Type(w, c, r.args["text"].asString(), e);
                     }))));
  rows.push_back(Row("key", {WindowArg(), {"key", ArgType::kKey, true}, {"modifiers", ArgType::kModifiers}}, true,
                     [](const Request& r) {
                       Answer fail;
                       Window* w = WindowOf(r, &fail);
                       if (!w) return fail;
                       std::string error;
                       // "modifiers" is the one optional argument and counts as 0 when left out. A
                       // key goes to the window and not to a control, so the error names the
                       // window.
                       if (!Key(*w, r.args["key"].asUInt(), r.args.get("modifiers", 0).asUInt(), &error))
                         return FromError(error, r.args["window"].asString());
                       return Answer::Ok();
                     }));
  // The last two numbers of a rule are its bounds, here -100 to 100 notches; the sign is handed to
  // Wheel as it came.
  rows.push_back(Row("wheel", {WindowArg(), TargetArg(), {"notches", ArgType::kInt, true, -100, 100}}, true,
                     OnTarget(TargetAction([](Window& w, Control* c, const Request& r, std::string* e) {
                       return Wheel(w, c, r.args["notches"].asInt(), e);
                     }))));
  rows.push_back(Row("settle", {{"limit", ArgType::kInt, false, 0, 600000}}, false, [](const Request& r) {
    // The same number is the bound for Settle and the figure in the error text, so a client that
    // gave no limit still learns how long was waited.
    const int limit = r.args.get("limit", kDefaultSettleMs).asInt();
    if (!Settle(limit)) return Answer::Fail(kTimeout, "still busy after " + std::to_string(limit) + " ms");
    return Answer::Ok();
  }));
  rows.push_back(Row("trace_mark", {{"text", ArgType::kString, true}}, false, [](const Request& r) {
    // Checked first, so that a client is told its mark went nowhere instead of getting an Ok.
    if (!trace::Active()) return Answer::Fail(kNotAvailable, "no trace is written (ORV_UI_TRACE is not set)");
    Json::Value v(Json::objectValue);
    v["event"] = "mark";
    v["text"] = r.args["text"];
    trace::Write(v);
    return Answer::Ok();
  }));
  // Test-only: the watchdog's tests make the UI thread hang on purpose.
  rows.push_back(Row("block_ui", {{"ms", ArgType::kInt, true, 0, 120000}}, false, [](const Request& r) {
    Answer a = Answer::Ok();
    const int ms = r.args["ms"].asInt();
    // The sleep is stored in the answer's `after` step and not run in the handler, so the answer
    // is complete before the UI thread is held up. ms is captured by value because the request may
    // be gone by then.
    a.after = [ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return a;
  }));
  // Test-only: the idle reckoning as if the user's last input was `ms` ago
  // (the away rule waits for minutes without input).
  rows.push_back(Row("set_idle", {{"ms", ArgType::kInt, true, 0, 86400000}}, false, [](const Request& r) {
    const uint64_t back = static_cast<uint64_t>(r.args["ms"].asInt());
    const uint64_t now = platform::TickMillis();
    // The ticks are unsigned, so a plain subtraction would wrap to a huge value when asked to go
    // back further than the clock reaches. With now at 90000, an ms of 60000 gives 30000; with now
    // at 5000 it gives 0.
    platform::SetLastInputTick(now > back ? now - back : 0);
    return Answer::Ok();
  }));
  // The services read their own arguments (service_commands.h).
  rows.push_back(Service("menu", true));
  rows.push_back(Service("box", false));
  rows.push_back(Service("file", false));
  rows.push_back(Service("drop", true));
  rows.push_back(Service("tray", true));
  rows.push_back(Service("hotkey", true));
  rows.push_back(Service("clipboard", false));
  rows.push_back(Later("screenshot", "screenshots need the GTK backend"));
  return rows;
}

}  // namespace platform::ui::automation::detail
