/*
 * Sorts the JSON lines of child processes: Command and Next read from a process and put lines they
 * were not asked for into its kept_ list, which Next searches before it reads further.
 */
#include "cli_lines.h"

#include "client_session.h"

namespace testing_support {

LinePredicate OfType(int type) {
  return [type](const Json::Value& v) { return v["event"].asString() == "notification" && v["type"].asInt() == type; };
}

// Reads only fresh lines, so a result that an earlier Next has already kept is not found here.
Json::Value CliLines::Command(CliProcess& cli, const std::string& line, const std::string& verb, int timeout_ms) {
  cli.Send(line);
  Json::Value v;
  while (cli.ReadJson(v, ScaledMs(timeout_ms))) {
    if (v["event"].asString() == "result" && v["command"].asString() == verb) return v;
    kept_[&cli].push_back(v);
  }
  return Json::Value();
}

Json::Value CliLines::Next(CliProcess& cli, const LinePredicate& pred, int timeout_ms) {
  std::vector<Json::Value>& kept = kept_[&cli];
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (pred(*it)) {
      // Copied first, because the erase destroys the element.
      Json::Value v = *it;
      kept.erase(it);
      return v;
    }
  }
  Json::Value v;
  while (cli.ReadJson(v, ScaledMs(timeout_ms))) {
    if (pred(v)) return v;
    kept.push_back(v);
  }
  return Json::Value();
}

Json::Value CliLines::Notification(CliProcess& cli, int type, const LinePredicate& pred, int timeout_ms) {
  const LinePredicate of_type = OfType(type);
  return Next(cli, [&](const Json::Value& v) { return of_type(v) && pred(v); }, timeout_ms);
}

}  // namespace testing_support
