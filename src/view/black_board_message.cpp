#include <json/json.h>

#include <memory>
#include <string>

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "view/display_message.h"
#include "view/html_escape.h"

namespace orv::winclient::ui::view {

namespace {

// The notice as one JSON value; false for broken JSON (nesting too deep
// included). Each thread keeps its reader.
bool ParseNotice(const std::string& body, Json::Value& root) {
  thread_local std::unique_ptr<Json::CharReader> reader;
  if (!reader) reader.reset(Json::CharReaderBuilder().newCharReader());
  std::string errors;
  try {
    return reader->parse(body.data(), body.data() + body.size(), &root, &errors);
  } catch (const std::exception&) {
    reader.reset();  // start the next parse afresh
    return false;
  }
}

// A member read as text: strings as they are, numbers and booleans written
// out, anything else (absent, null, arrays, objects) empty.
std::string MemberText(const Json::Value& object, const char* key) {
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  if (value == nullptr) return {};
  switch (value->type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return value->asString();
    default:
      return {};
  }
}

std::wstring MemberWide(const Json::Value& object, const char* key) {
  return platform::Utf8ToWide(MemberText(object, key));
}

}  // namespace

void CBlackBoardMessage::ParseContent(const std::wstring& notice) {
  Json::Value root;
  if (!ParseNotice(platform::WideToUtf8(notice), root) || !root.isObject() ||
      !root.isMember("model_type"))
    return;
  if (MemberText(root, "model_type") != "1") {
    content = EscapeHtmlText(notice);
    return;
  }
  title = MemberWide(root, "title");
  date = MemberWide(root, "date");
  if (root.isMember("img_url")) {
    content += L"<img src=\"";
    AppendEscapedHtmlAttribute(content, MemberWide(root, "img_url"));
    content += L"\" atl=\"Picture\" style=\"max-width: 100%; border-radius: 4px; "
               L"margin: 4px 0px 4px 0px;\"/><br/>";
  }
  AppendEscapedHtmlText(content, MemberWide(root, "summary"));
  if (MemberText(root, "has_more") == "1") {
    link_title = L"more_desc";
    link_url = COvUtils::UrlEncode(L"opennotify?cid=" + MemberWide(root, "cid") + L"?content=" +
                                   notice);
  }
}

}  // namespace orv::winclient::ui::view
