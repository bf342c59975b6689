// orv-uictl: sends automation commands to a client program's socket
// (ORV_UI_AUTOMATION) and prints the answers, one JSON line each.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ui_automation_client.h"

namespace {

const char* const kUsage =
    "usage: orv-uictl [--timeout MS] SOCKET [REQUEST...]\n"
    "  Sends each REQUEST to the automation socket and prints its answer as one\n"
    "  JSON line. Without REQUESTs, reads them from standard input, one a line\n"
    "  (blank lines and lines starting with # are skipped).\n"
    "  A request is a JSON object ('{\"cmd\":\"list\"}'; an \"id\" is added when\n"
    "  missing) or words: COMMAND [NAME=VALUE...], a VALUE being JSON when it\n"
    "  reads as JSON (5, true, [\"ctrl\"]) and text otherwise:\n"
    "    orv-uictl $XDG_RUNTIME_DIR/orv-ui.sock click window=LoginWnd.xml target=btn_login\n"
    "  Exit status: 0 when every answer is ok, 1 when one is not, 2 when the\n"
    "  socket cannot be reached or a request cannot be read.\n";

// The line to send for one request; false with a reason when it cannot be made.
// `json`: the one word is a JSON request, sent as it is when it does not parse.
bool RequestLine(const std::vector<std::string>& words, bool json, int64_t id, std::string* line,
                 std::string* why) {
  if (words.empty()) return *why = "empty request", false;
  Json::Value request(Json::objectValue);
  if (json) {
    if (!ui_automation::ParseLine(words[0], &request)) {
      *line = words[0];  // sent as it is: the socket says what is wrong with it
      return true;
    }
    if (!request.isMember("id")) request["id"] = Json::Int64(id);
    *line = ui_automation::Compact(request);
    return true;
  }
  // Both are set before the other words are read, so a word such as id=7 replaces the value given
  // here.
  request["id"] = Json::Int64(id);
  request["cmd"] = words[0];
  for (size_t i = 1; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0)
      return *why = "\"" + words[i] + "\" is not NAME=VALUE", false;
    const std::string name = words[i].substr(0, eq), text = words[i].substr(eq + 1);
    Json::Value value;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    // In "count=5" the value becomes the number 5, while "target=btn_login" does not parse and
    // stays text. An empty value skips the parser and becomes an empty string.
    if (text.empty() || !reader->parse(text.data(), text.data() + text.size(), &value, &errors)) value = text;
    request[name] = value;
  }
  *line = ui_automation::Compact(request);
  return true;
}

std::vector<std::string> Words(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  // A JSON line is kept whole from its brace on, since splitting it at spaces would break it
  // apart.
  if (first != std::string::npos && line[first] == '{') return {line.substr(first)};
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    // The cast matters because isspace is undefined for most negative values, which bytes of UTF-8
    // text can be where char is signed. There is no quoting, so a NAME=VALUE word read from
    // standard input cannot contain spaces, unlike one given as an argument.
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  int timeout_ms = 30000;
  int arg = 1;
  if (arg < argc && (std::string(argv[arg]) == "--help" || std::string(argv[arg]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arg + 1 < argc && std::string(argv[arg]) == "--timeout") {
    char* end = nullptr;
    const long ms = std::strtol(argv[arg + 1], &end, 10);
    // *end catches trailing text as in "50x"; an empty argument gives 0 and fails the lower limit.
    // The upper limit also keeps the cast to int in range.
    if (!end || *end || ms <= 0 || ms > 3600000) {
      std::fprintf(stderr, "orv-uictl: --timeout takes milliseconds from 1 to 3600000\n");
      return 2;
    }
    timeout_ms = static_cast<int>(ms);
    arg += 2;
  }
  if (arg >= argc || argv[arg][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string path = argv[arg++];
  ui_automation::Client client;
  // Connecting has its own limit of 2000; --timeout applies to the wait for each answer.
  if (!client.Connect(path, 2000)) {
    std::fprintf(stderr, "orv-uictl: cannot reach the automation socket %s (is ORV_UI_AUTOMATION set for the program?)\n",
                 path.c_str());
    return 2;
  }
  int status = 0;
  int64_t id = 1;
  // Returns whether to go on: a request that cannot be made is reported and the next one still
  // runs, but a failed send or a missing answer stops the run, as a late answer could be taken for
  // that of the next request. Once status is 2 it stays 2, while 1 is only set over 0.
  auto run = [&](const std::vector<std::string>& words, bool json) {
    std::string line, why;
    if (!RequestLine(words, json, id++, &line, &why)) {
      std::fprintf(stderr, "orv-uictl: %s\n", why.c_str());
      status = 2;
      return true;
    }
    std::string answer;
    if (!client.SendLine(line) || !client.ReadLine(&answer, timeout_ms)) {
      std::fprintf(stderr, "orv-uictl: no answer from %s\n", path.c_str());
      status = 2;
      return false;
    }
    std::printf("%s\n", answer.c_str());
    // Flushed at once so that a program reading through a pipe gets each answer before the next
    // request is sent.
    std::fflush(stdout);
    Json::Value v;
    // An answer without "ok" gives a null value here, which counts as false.
    if (status == 0 && (!ui_automation::ParseLine(answer, &v) || !v["ok"].asBool())) status = 1;
    return true;
  };
  if (arg < argc) {
    // Each argument that starts with '{' is one request; otherwise all the words are one.
    std::vector<std::string> words(argv + arg, argv + argc);
    // The first word decides for all: when it starts with '{', each later word is sent as a
    // request of its own too.
    if (words[0].size() && words[0][0] == '{') {
      for (const std::string& w : words)
        if (!run({w}, true)) break;
    } else {
      run(words, false);
    }
    return status;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string> words = Words(line);
    // Words returns no empty words, so words[0][0] exists. Indented comment lines are skipped too,
    // because the leading blanks are gone by now.
    if (words.empty() || words[0][0] == '#') continue;
    if (!run(words, words.size() == 1 && words[0][0] == '{')) break;
  }
  return status;
}
