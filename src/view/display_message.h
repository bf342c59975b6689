// Display messages: what the chat page shows of one chat message, with its
// body already written as HTML. Built by the conversion from the client's chat
// message record and held by shared pointers in the lists handed to the page.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orv::winclient::ui::view {

enum class MessageState { kNone, kSending, kFailed, kSuccess, kInformational, kCancelled };

class CMessageBase {
 public:
  virtual ~CMessageBase() = default;
  // 0 here; 1 text, 3 card, 4 notice, 5 system in the kinds.
  virtual int GetType() const { return 0; }

  bool own_message = false;  // sent by the signed-in user
  MessageState state = MessageState::kNone;
  std::wstring message_id;  // the message's id in the page ("msgid")
  std::wstring content;     // the body as HTML
  std::wstring sender_name;
  std::wstring sender_head_image;
};

using DisplayMessagePtr = std::shared_ptr<CMessageBase>;
using DisplayMessageList = std::vector<DisplayMessagePtr>;

// Text, emotions and pictures.
class CTextMessage : public CMessageBase {
 public:
  int GetType() const override { return 1; }

  // Appends the text escaped, with its web addresses as links that the page
  // opens through the "openurl" action.
  void AppendText(const std::wstring& text);
  // Appends a picture (a link to its full-size file `link`) or, when the link
  // is "[emoj]", an emotion. `source` is the file shown; an absolute path is
  // written as its file address. The "raw" attribute keeps the local file
  // that a copy puts on the clipboard.
  void AppendImage(const std::wstring& source, const std::wstring& link, const std::wstring& id);
};

// A file card. Its texts go to the page as they are (they are no HTML).
class CBrifMessage : public CMessageBase {
 public:
  int GetType() const override { return 3; }

  std::wstring card_id;
  std::wstring title;
  std::wstring title_tip;
  std::wstring description;
  std::wstring large_icon;
  std::wstring small_icon;
  std::wstring notes;
  std::wstring buttons[3];   // labels
  std::wstring commands[3];  // "command?argument" texts of the buttons
};

// A notice of the service, read from its JSON.
class CBlackBoardMessage : public CMessageBase {
 public:
  int GetType() const override { return 4; }

  // Fills the fields and the content from the notice's JSON text. Broken JSON
  // or one without "model_type" leaves everything empty; a notice of another
  // model than "1" shows its text, escaped.
  void ParseContent(const std::wstring& notice);

  std::wstring title;
  std::wstring date;
  std::wstring link_title;  // "more_desc" when the notice has more to show
  std::wstring link_url;    // URL-encoded "opennotify?cid=...?content=..."
};

// A line of the system (members joined or left, a new name, a time
// separator); its content is the escaped text.
class CSystemMessage : public CMessageBase {
 public:
  int GetType() const override { return 5; }
};

}  // namespace orv::winclient::ui::view
