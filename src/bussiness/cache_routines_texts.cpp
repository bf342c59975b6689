// The texts shown for system messages and the one-line summary of a session's
// latest message. Member lists are read piece by piece: a piece that is no id
// is skipped with a WARNING, never thrown.
#include <memory>

#include "bussiness/cache_routines.h"
#include "bussiness/fixed_texts.h"
#include "records/id_list.h"
#include "records/message_content_codec.h"

namespace bussiness {

namespace {

// Turns stored messages into display text: system messages get a sentence built from cached user
// names, and a session's latest message becomes a one-line summary. Both paths share one helper
// that turns a text of ids into names, and neither asks the server for a name it lacks. The
// results overwrite the fields they were read from, so each message or session should pass through
// once, on a record whose raw text is no longer needed.
constexpr int kMultiPersonSession = 2;

// The range test relies on the order of the type constants: a type numbered between text and
// multiple is accepted without being named here.
bool IsShownAsIs(int type) {
  return (type >= uiadaptor::MSG_TYPE_TEXT && type <= uiadaptor::MSG_TYPE_MULTIPLE) ||
         type == uiadaptor::MSG_TYPE_NOTICE || type == uiadaptor::MSG_TYPE_DIRECT_FILE;
}

// Sets the first item's text; a copy of the item, since copies of a message share items.
void SetFirstText(uiadaptor::MsgData& message, const std::string& text) {
  // The new item carries the text alone; whatever else the old first item held does not survive in
  // this message, while other copies of the message keep the old one.
  auto item = std::make_shared<uiadaptor::MessageContentBase>();
  item->text = text;
  if (message.contents.empty()) {
    message.contents.push_back(item);
  } else {
    message.contents.front() = item;
  }
}

}  // namespace

std::string CacheRoutines::NamesOfIdText(const std::string& text, const char* source) {
  std::string names;
  for (const util::IdPiece& piece : util::ParseIdPieces(text, source)) {
    std::string name;
    // An id with no cached name is left out rather than shown as a number.
    if (!GetUserNameFromCache(piece.id, name)) continue;
    if (piece.position > 0) names += texts::kListSeparator;
    names += name;
  }
  return names;
}

void CacheRoutines::FillSystemMessageText(uiadaptor::MsgData& message) {
  const int type = message.msg_type;
  if (type == uiadaptor::MSG_TYPE_SESSION_CREATED || type == uiadaptor::MSG_TYPE_MEMBERS_JOINED ||
      type == uiadaptor::MSG_TYPE_MEMBERS_LEFT) {
    // These sentences exist only for group sessions whose first item holds the ids. Anything else
    // returns unchanged, with its type kept.
    if (message.contents.empty() || !message.contents.front() || message.contents.front()->GetType() != 1 ||
        message.session_type != kMultiPersonSession) {
      return;
    }
    // Must be read before SetFirstText replaces the item. Once replaced, the item holds names, and
    // a second call would try to parse those as ids.
    std::string text = NamesOfIdText(message.contents.front()->text, "a system message");
    text += " ";
    text += type == uiadaptor::MSG_TYPE_MEMBERS_LEFT ? texts::kLeft : texts::kJoined;
    SetFirstText(message, text);
    return;
  }
  if (type == uiadaptor::MSG_TYPE_SESSION_RENAMED) {
    std::string text;
    // The own rename gets its own wording, so no name is looked up for it.
    if (message.msg_from_uid == GetCurrentLogonUser().uid) {
      text = texts::kYouRenamedGroup;
    } else {
      (void)GetUserNameFromCache(message.msg_from_uid, text);
      text += texts::kRenamedGroup;
    }
    // The new group name comes from the message body, placed between the opening text and the
    // closing quote.
    text += message.msg_body;
    text += texts::kCloseQuote;
    SetFirstText(message, text);  // a message without items gets one
    return;
  }
  // Types without a display of their own are relabelled as text, while their contents stay as they
  // came.
  if (!IsShownAsIs(type)) message.msg_type = uiadaptor::MSG_TYPE_TEXT;
}

void CacheRoutines::FillSystemMessageTexts(std::vector<uiadaptor::MsgData>& list) {
  for (uiadaptor::MsgData& message : list) FillSystemMessageText(message);
}

bool CacheRoutines::FillSessionDisplayData(uiadaptor::SessionData& session) {
  std::string prefix;
  // Only group summaries name the sender: "Ann" writing "hi" gives "Ann:hi". Without a sender id
  // or a cached name the prefix stays empty.
  if (session.session_type == kMultiPersonSession && session.last_message_from_uid > 0) {
    std::string name;
    if (GetUserNameFromCache(session.last_message_from_uid, name)) prefix = name + ":";
  }
  // A reference to the field that is overwritten at the end, so the summary is built in a separate
  // string and the raw text stays readable until then.
  const std::string& text = session.latest_message_text;
  std::string summary;
  switch (session.message_type) {
    case uiadaptor::MSG_TYPE_TEXT:
      summary = prefix + text;
      break;
    case uiadaptor::MSG_TYPE_VOICE:
      summary = prefix + texts::kVoice;
      break;
    case uiadaptor::MSG_TYPE_VIDEO:
      summary = prefix + texts::kVideo;
      break;
    case uiadaptor::MSG_TYPE_IMAGE:
    case uiadaptor::MSG_TYPE_MULTIPLE:
      summary = prefix + texts::kImage;
      break;
    case uiadaptor::MSG_TYPE_FILE:
    case uiadaptor::MSG_TYPE_DIRECT_FILE:
      summary = prefix + texts::kFile;
      break;
    case uiadaptor::MSG_TYPE_SESSION_CREATED:
      // The names come from the session's member list, not from the message text. In other session
      // types the summary stays empty.
      if (session.session_type == kMultiPersonSession) {
        const std::vector<int>& members = session.muti_persion_session_uid_list;
        for (size_t i = 0; i < members.size(); ++i) {
          std::string name;
          if (!GetUserNameFromCache(members[i], name)) continue;
          if (i > 0) summary += texts::kListSeparator;
          summary += name;
        }
        summary += texts::kJoined;
      }
      break;
    case uiadaptor::MSG_TYPE_MEMBERS_JOINED:
      summary = NamesOfIdText(text, "a session summary") + texts::kJoined;
      break;
    case uiadaptor::MSG_TYPE_MEMBERS_LEFT:
      summary = NamesOfIdText(text, "a session summary") + texts::kLeft;
      break;
    case uiadaptor::MSG_TYPE_SESSION_RENAMED:
      if (session.last_message_from_uid == GetCurrentLogonUser().uid) {
        summary = texts::kYouRenamedGroup;
      } else {
        (void)GetUserNameFromCache(session.last_message_from_uid, summary);
        summary += texts::kRenamedGroup;
      }
      summary += text;
      summary += texts::kCloseQuote;
      break;
    case uiadaptor::MSG_TYPE_NOTICE: {
      std::string title;
      // A notice whose title cannot be read, or is empty, falls back to the fixed text.
      summary = GetMessageTitle(text, title) && !title.empty() ? title : std::string(texts::kNotice);
      break;
    }
    default:
      summary = texts::kUnknownMessageType;
      break;
  }
  session.latest_message_text = std::move(summary);
  return true;
}

}  // namespace bussiness
