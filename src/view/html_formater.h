// The "HTML Format" clipboard text: a header of byte offsets, then an HTML
// document that marks the copied fragment. Chat content travels in it between
// the chat page, the message input box and other programs, as text items and
// images given by local files.
#pragma once

#include <string>
#include <vector>

namespace orv::winclient::ui::view {

// One piece of copied content.
struct ContentItem {
  static constexpr int kText = 1;
  static constexpr int kImage = 2;

  int kind = kText;
  std::wstring text;  // the text, or the image's local path (or its address when not local)

  bool operator==(const ContentItem& other) const {
    return kind == other.kind && text == other.text;
  }
};

class IClipBoardFormater {
 public:
  virtual ~IClipBoardFormater() = default;
  // Reads a clipboard text; false when it is not in this format.
  virtual bool Parse(const std::wstring& text) = 0;
  // Writes the clipboard text of what was set.
  virtual void Format(std::wstring& text) const = 0;
};

// Not for use from several threads at once; each copy or paste makes its own.
class CHtmlFormater : public IClipBoardFormater {
 public:
  // The clipboard text as decoded from UTF-8. Its byte offsets count in its
  // UTF-8 form.
  bool Parse(const std::wstring& text) override;
  // The clipboard's bytes as they are, so that the offsets count exactly.
  bool ParseUtf8(const std::string& bytes);
  // Convert the result to UTF-8 for the clipboard: the offsets count its
  // UTF-8 bytes.
  void Format(std::wstring& text) const override;

  // Wraps the fragment (HTML) in a document and sets the four offsets.
  void SetFragment(const std::wstring& fragment);
  // Sets the fragment written from the items: escaped text, and images as
  // IMG tags whose source is the file address of a local path.
  void SetItems(const std::vector<ContentItem>& items);

  // The fragment of the parsed text: between the offsets the header gives
  // when they are sound, else between the "<!--StartFragment-->" and
  // "<!--EndFragment-->" comments; false when neither is there.
  bool GetFragment(std::wstring& fragment) const;
  // The items of the parsed text's fragment (empty without a fragment).
  bool GetItems(std::vector<ContentItem>& items) const;
  // The items of an HTML fragment: text runs without line ends, unescaped;
  // "\r" for each BR tag; an image for each IMG tag with a source, its file
  // address turned into a path; every other tag dropped. The text after the
  // last tag is an item even when empty; an unclosed "<" ends the walk.
  static std::vector<ContentItem> ItemsFromFragment(const std::wstring& fragment);

  const std::wstring& version() const { return version_; }
  const std::wstring& start_html() const { return start_html_; }
  const std::wstring& end_html() const { return end_html_; }
  const std::wstring& start_fragment() const { return start_fragment_; }
  const std::wstring& end_fragment() const { return end_fragment_; }
  // The document after the header: the one set, or the parsed text's.
  std::wstring html() const;

 private:
  // Where the fragment lies in whole_, in bytes.
  bool FragmentRange(size_t& begin, size_t& end) const;

  std::wstring version_ = L"0.9";
  std::wstring start_html_ = L"00000097";  // the fixed header's length
  std::wstring end_html_;
  std::wstring start_fragment_;
  std::wstring end_fragment_;
  std::wstring html_;  // set by SetFragment
  std::string whole_;  // the last parsed text (UTF-8), up to its closing html tag
  size_t parsed_html_start_ = std::string::npos;  // where whole_'s document starts, once parsed
};

// The clipboard's entity table, in both directions: escaping replaces
// "&", "<", ">", the double quote, "'", space, each line end ("<br>"), ©, ®,
// ™, × and ÷; unescaping reads the same entities (and "&apos;") in one pass
// from left to right, so "&amp;lt;" gives "&lt;".
std::wstring EscapeClipboardText(const std::wstring& text);
std::wstring UnescapeClipboardText(const std::wstring& text);

}  // namespace orv::winclient::ui::view
