/*
 * Builds the comma-joined text that a substring search runs over: each name passes through one
 * helper that adds its pinyin keys, and a member's contact fields follow unchanged.
 */
#include "records/search_string.h"

#include "records/pinyin_keys.h"

namespace util {

namespace {

// Not a hard cap: the key that takes the text past the limit is still kept whole.
constexpr unsigned kNameKeyLimit = 250;
constexpr unsigned kGeneratedNameKeyLimit = 500;

// name, ",", its full keys, ",", its initials.
void AppendNameWithKeys(const std::string& name, unsigned limit, std::string& out) {
  std::string full_keys;
  std::string initials;
  PinyinKeys(name, full_keys, initials, limit);
  out += name;
  out += ',';
  out += full_keys;
  out += ',';
  out += initials;
}

}  // namespace

std::string BuildUserSearchString(const uiadaptor::CompanyUserData& user) {
  std::string text;
  AppendNameWithKeys(user.username, kNameKeyLimit, text);
  // An empty field still adds its comma.
  for (const std::string* field :
       {&user.position, &user.phone, &user.ext_phone, &user.mobile, &user.short_phone}) {
    text += ',';
    text += *field;
  }
  return text;
}

std::string BuildSessionSearchString(const uiadaptor::SessionData& session) {
  std::string text;
  AppendNameWithKeys(session.name, kNameKeyLimit, text);
  // A generated name is indexed once.
  if (!session.name_is_generated) {
    AppendNameWithKeys(session.generated_name, kGeneratedNameKeyLimit, text);
  }
  return text;
}

}  // namespace util
