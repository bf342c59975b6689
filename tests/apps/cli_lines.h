// What an end-to-end test reads from its orvane-cli processes: the result of
// each command it runs, and every other line (notifications, job lines) kept
// per process until the test asks for it, so that a line that came while a
// command ran is not lost.
#pragma once

#include <json/value.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli_process.h"

namespace testing_support {

using LinePredicate = std::function<bool(const Json::Value&)>;

// A notification of `type`.
LinePredicate OfType(int type);

class CliLines {
 public:
  // Sends `line` and reads to the result of `verb` (null after the scaled
  // `timeout_ms` without one); the lines before it are kept.
  Json::Value Command(CliProcess& cli, const std::string& line, const std::string& verb, int timeout_ms = 20000);
  // The next kept or further line that `pred` takes (kept ones first); null
  // after the scaled `timeout_ms` without one.
  Json::Value Next(CliProcess& cli, const LinePredicate& pred, int timeout_ms = 20000);
  // The next notification of `type` that `pred` takes.
  Json::Value Notification(CliProcess& cli, int type, const LinePredicate& pred, int timeout_ms = 20000);
  // The kept lines of a process, oldest first.
  std::vector<Json::Value>& Kept(CliProcess& cli) { return kept_[&cli]; }
  // Forgets a process's kept lines (before it goes).
  void Forget(CliProcess& cli) { kept_.erase(&cli); }

 private:
  std::map<CliProcess*, std::vector<Json::Value>> kept_;
};

}  // namespace testing_support
