// The message objects and the text of the page calls' arguments.
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>

#include "platform/codepage/utf8.h"
#include "view/im_display_ui.h"

namespace orv::winclient::ui::view {
namespace {

std::string U8(const std::wstring& text) { return platform::WideToUtf8(text); }

// A value outside the five cases yields an empty string, so the msgstate field is still present,
// just without a word in it.
const char* TextStateText(MessageState state) {
  switch (state) {
    case MessageState::kSending: return "sending";
    case MessageState::kFailed: return "failed";
    case MessageState::kSuccess: return "success";
    case MessageState::kInformational: return "info";
    case MessageState::kCancelled: return "cancel";
    default: return "";
  }
}

// A notice knows only the three states of sending.
const char* NoticeStateText(MessageState state) {
  switch (state) {
    case MessageState::kSending:
    case MessageState::kFailed:
    case MessageState::kSuccess: return TextStateText(state);
    default: return "";
  }
}

}  // namespace

// GetType drives both the field set and the cast. The identity fields come first; type 5 blanks
// them and counts as "other" even when own_message is set. An unknown type drops what was gathered
// and returns a null value, which JsonToText refuses, so AddMessage then makes no page call.
Json::Value CIMDisplayUI::MessagesToJson(const CMessageBase& message) {
  Json::Value o(Json::objectValue);
  const int type = message.GetType();
  const bool system = type == 5;
  o["msgid"] = system ? "" : U8(message.message_id);
  o["name"] = system ? "" : U8(message.sender_name);
  o["avatar"] = system ? "" : U8(message.sender_head_image);
  o["mtype"] = !system && message.own_message ? "me" : "other";
  switch (type) {
    case 1:
      o["msgtype"] = "1";
      o["content"] = U8(message.content);
      o["msgstate"] = TextStateText(message.state);
      break;
    case 3: {
      // static_cast checks nothing at run time: a message may report type 3 only if it really is a
      // CBrifMessage, and type 4 only if it is a CBlackBoardMessage.
      const auto& card = static_cast<const CBrifMessage&>(message);
      o["msgtype"] = "3";
      o["cardid"] = U8(card.card_id);
      o["title"] = U8(card.title);
      o["titletip"] = U8(card.title_tip);
      o["describe"] = U8(card.description);
      o["largeicon"] = U8(card.large_icon);
      o["smallicon"] = U8(card.small_icon);
      o["notes"] = U8(card.notes);
      // Slots count from 0 and page fields from 1: buttons[0] and commands[0] become btn1 and
      // cmd1, buttons[2] and commands[2] become btn3 and cmd3.
      for (int i = 0; i < 3; ++i) {
        o["btn" + std::to_string(i + 1)] = U8(card.buttons[i]);
        o["cmd" + std::to_string(i + 1)] = U8(card.commands[i]);
      }
      break;
    }
    case 4: {
      // The page numbers a notice 5 and a system line 4: the reverse of GetType.
      const auto& notice = static_cast<const CBlackBoardMessage&>(message);
      o["msgtype"] = "5";
      o["title"] = U8(notice.title);
      o["date"] = U8(notice.date);
      o["content"] = U8(notice.content);
      o["linktitle"] = U8(notice.link_title);
      o["linkurl"] = U8(notice.link_url);
      o["msgstate"] = NoticeStateText(message.state);
      break;
    }
    case 5:
      o["msgtype"] = "4";
      o["content"] = U8(message.content);
      break;
    default:
      return Json::Value();
  }
  return o;
}

// The text later becomes a script argument as it stands, so the writer's escaping is what keeps a
// quote or line break in a message inside its string. Parsing it back checks it before use; on
// failure text is left as "[]" and the callers' && skips the page call.
bool CIMDisplayUI::JsonToText(const Json::Value& value, std::wstring& text) {
  text = L"[]";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  const std::string written = writer.write(value);
#pragma GCC diagnostic pop
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value back;
  std::string errors;
  if (!reader->parse(written.data(), written.data() + written.size(), &back, &errors) || back.isNull()) return false;
  text = platform::Utf8ToWide(written);
  return true;
}

bool CIMDisplayUI::AddMessage(const DisplayMessagePtr& message) {
  if (!message) return false;
  std::wstring text;
  // True means the script was handed to the browser; it does not report what the page did with it.
  return JsonToText(MessagesToJson(*message), text) && CallJSFunction(L"sendMessage", text);
}

bool CIMDisplayUI::AddHistoryMessages(const DisplayMessageList& messages) {
  if (messages.empty()) return false;
  Json::Value list(Json::arrayValue);
  // Null pointers are skipped and the rest keep their order within a single script call.
  for (const DisplayMessagePtr& m : messages)
    if (m) list.append(MessagesToJson(*m));
  std::wstring text;
  return JsonToText(list, text) && CallJSFunction(L"historyMessage", text);
}

bool CIMDisplayUI::RemoveMessage(const std::wstring& message_id) {
  Json::Value o(Json::objectValue);
  o["msgid"] = U8(message_id);
  std::wstring text;
  return JsonToText(o, text) && CallJSFunction(L"removeMessage", text);
}

bool CIMDisplayUI::UpdateImage(const std::wstring& image_id, const std::wstring& source, const std::wstring& link) {
  Json::Value o(Json::objectValue);
  o["imgid"] = U8(image_id);
  o["src"] = U8(source);
  o["href"] = U8(link);
  std::wstring text;
  return JsonToText(o, text) && CallJSFunction(L"updateImage", text);
}

bool CIMDisplayUI::UpdateMsgState(const std::wstring& message_id, int status) {
  Json::Value o(Json::objectValue);
  o["msgid"] = U8(message_id);
  // Status 2 gives "failed"; a number outside 1 to 3, such as 0, still makes the call, with an
  // empty msgstate.
  o["msgstate"] = status == 1 ? "sending" : status == 2 ? "failed" : status == 3 ? "success" : "";
  std::wstring text;
  return JsonToText(o, text) && CallJSFunction(L"updateMsgState", text);
}

// Position decides the field: parts[i] belongs to kFields[i], and its link serves as a flag, where
// only L"true" lets the text through. With seven parts and only parts[6] flagged, the object holds
// msgid, cardid and btn1. Unflagged fields are left out rather than sent empty.
bool CIMDisplayUI::ModifyCardInfo(const CSessionMessage& change) {
  // Reordering these names changes which part fills which field, and the loop's 12 must match
  // their number.
  static const char* const kFields[] = {"title", "titletip", "describe", "largeicon", "smallicon", "notes",
                                        "btn1",  "btn2",     "btn3",     "cmd1",      "cmd2",      "cmd3"};
  Json::Value o(Json::objectValue);
  o["msgid"] = U8(change.marks.local_id);
  o["cardid"] = change.parts.empty() ? "" : U8(change.parts[0].id);
  for (size_t i = 0; i < 12 && i < change.parts.size(); ++i)
    if (change.parts[i].link == L"true") o[kFields[i]] = U8(change.parts[i].text);
  std::wstring text;
  return JsonToText(o, text) && CallJSFunction(L"modifyCardInfo", text);
}

bool CIMDisplayUI::ShowHistoryButton(bool show) { return CallJSFunction(show ? L"showHisButton" : L"hideHisButton", L""); }

}  // namespace orv::winclient::ui::view
