// The facade driver's record of what its waits look for: each slot line,
// each session-window manager line and each command's end, kept by kind
// ("slot 1", "manager AddMessages", "job 7") until a wait takes it. Each line
// is taken by one wait only, the oldest first. Thread-safe.
#pragma once

#include <string>

#include <json/value.h>

namespace cli {

class EventBoard {
 public:
  // The process's board.
  static EventBoard& Instance();

  // Keeps `line` under `kind` and wakes the waits for it.
  void Post(const std::string& kind, const Json::Value& line);
  // Takes the oldest line of `kind` no earlier wait took, waiting up to
  // timeout_ms: 0 and the line, -1 on time-out, -997 once Stop was called.
  int Take(const std::string& kind, long long timeout_ms, Json::Value* line);
  // Ends every wait, now and later (the program is ending).
  void Stop();

 private:
  EventBoard() = default;
};

}  // namespace cli
