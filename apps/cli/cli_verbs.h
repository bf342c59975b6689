// Finding a line's command in a table of verbs, shared by both driver modes.
#pragma once

#include <string>
#include <vector>

namespace cli {

// A verb of one word ("status") or two ("config get"): a two-word verb
// matching the line's first two words goes before a one-word one. `group` is
// set when the first word begins some two-word verb, whose usages
// `group_usage` then lists ("config get ... | config set ...").
struct VerbMatch {
  size_t verb_words = 0;
  bool group = false;
  std::string group_usage;
};

template <typename Row>
const Row* FindVerb(const std::vector<Row>& table, const std::vector<std::string>& words, VerbMatch* match) {
  const Row* found = nullptr;
  for (const Row& s : table) {
    const std::string verb = s.verb;
    const size_t blank = verb.find(' ');
    if (blank == std::string::npos) {
      if (verb == words[0] && match->verb_words < 1) found = &s, match->verb_words = 1;
      continue;
    }
    if (verb.compare(0, blank, words[0]) != 0 || blank != words[0].size()) continue;
    match->group = true;
    match->group_usage += (match->group_usage.empty() ? "" : " | ") + std::string(s.usage);
    if (words.size() > 1 && verb.substr(blank + 1) == words[1]) found = &s, match->verb_words = 2;
  }
  return found;
}

}  // namespace cli
