/*
 * Makes a message body fit for a log line. A body that parses as an object or array is rewritten
 * on one line after Strip has removed credential members; another body is searched as text and
 * withheld if a credential word occurs in it. What remains is cut to a fixed length.
 */
#include "uiadaptor/web_log_text.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace uiadaptor {
namespace {

constexpr size_t kMaxShown = 1024;
// Entries must be lower case, as they are compared with lowered text.
const char* const kCredentialKeys[] = {"pwd", "password", "user", "token", "passwd"};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsCredentialKey(const std::string& key) {
  const std::string lower = Lower(key);
  return std::find(std::begin(kCredentialKeys), std::end(kCredentialKeys), lower) != std::end(kCredentialKeys);
}

void Strip(Json::Value& value, int depth) {
  if (depth > 16) return;
  if (value.isObject()) {
    // getMemberNames returns a copy, so members can be removed during the loop.
    for (const std::string& key : value.getMemberNames()) {
      if (IsCredentialKey(key)) value.removeMember(key);
      else Strip(value[key], depth + 1);
    }
  } else if (value.isArray()) {
    for (Json::Value& item : value) Strip(item, depth + 1);
  }
}

}  // namespace

std::string LoggableBody(const std::string& body) {
  Json::CharReaderBuilder reader;
  Json::Value value;
  std::string errors;
  std::istringstream in(body);
  std::string shown;
  bool parsed = false;
  try {
    parsed = !body.empty() && Json::parseFromStream(reader, in, &value, &errors);
  } catch (const std::exception&) {
    parsed = false;  // nested deeper than the reader's stack limit: shown as text
  }
  if (parsed && (value.isObject() || value.isArray())) {
    Strip(value, 0);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    shown = Json::writeString(writer, value);
  } else {
    const std::string lower = Lower(body);
    // Here a part of a word is enough: "username" contains "user" and withholds the text, whereas
    // as a JSON key it would stay.
    for (const char* key : kCredentialKeys)
      if (lower.find(key) != std::string::npos) return "<" + std::to_string(body.size()) + " bytes withheld>";
    shown = body;
  }
  if (shown.size() > kMaxShown) shown = shown.substr(0, kMaxShown) + "...";
  return shown;
}

}  // namespace uiadaptor
