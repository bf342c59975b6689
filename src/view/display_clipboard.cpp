/*
 * Converts between clipboard HTML and a flat list of text and picture items.
 * RewritePageClipboardHtml is the full round trip: PageClipboardItems cuts the fragment out by its
 * offsets and walks its tags, then CHtmlFormater writes the items back as clipboard HTML. The
 * other two HTML functions start from a ready fragment or a picture path and use the same
 * formatter. Text is UTF-8 on the clipboard side and wide inside.
 */
#include "view/display_clipboard.h"

#include <cctype>
#include <cwctype>

#include "common/file_uri.h"
#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "view/display_action_link.h"

namespace orv::winclient::ui::view {
namespace {

// The decimal number right after `key` (up to its line end), and where the
// key ended; nothing when the key is missing or no plain number follows.
std::optional<size_t> NumberAfter(const std::string& text, const char* key, size_t from, size_t* key_end) {
  const size_t at = text.find(key, from);
  if (at == std::string::npos) return std::nullopt;
  size_t i = at + std::char_traits<char>::length(key);
  *key_end = i;
  size_t value = 0, digits = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // Leading zeros count as digits: "0000000141" is 141 from 10 digits, while a thirteenth digit
  // makes the number invalid.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    if (digits == 12) return std::nullopt;  // no clipboard text is that long
    value = value * 10 + static_cast<size_t>(text[i] - '0');
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // After the number and its spaces only a line end or the end of the text may follow, so "12a"
  // gives nothing instead of 12.
  if (digits == 0 || (i < text.size() && text[i] != '\r' && text[i] != '\n')) return std::nullopt;
  return value;
}

// Only the text is lowered, so the prefix must be passed in lower case.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[i]))) != prefix[i]) return false;
  return true;
}

// The value of the tag's raw="..." attribute (an attribute of its own, not
// the end of another name).
std::optional<std::wstring> RawAttribute(const std::wstring& tag) {
  for (size_t at = tag.find(L"raw=\""); at != std::wstring::npos; at = tag.find(L"raw=\"", at + 1)) {
    // White space must come before the name, so the match inside draw="..." is passed over and the
    // search goes on one character later.
    if (at == 0 || !std::iswspace(static_cast<wint_t>(tag[at - 1]))) continue;
    const size_t begin = at + 5, end = tag.find(L'"', begin);
    if (end == std::wstring::npos) return std::nullopt;
    return UnescapeClipboardText(tag.substr(begin, end - begin));
  }
  return std::nullopt;
}

void AddText(std::vector<ContentItem>& items, std::wstring text) {
  std::wstring kept;
  // Line ends go before the entities are decoded, so only those in the HTML source are dropped,
  // not characters that the decoding yields.
  for (wchar_t c : text)
    if (c != L'\r' && c != L'\n') kept.push_back(c);
  kept = UnescapeClipboardText(kept);
  if (!kept.empty()) items.push_back(ContentItem{ContentItem::kText, kept});
}

}  // namespace

std::optional<std::wstring> CopiedAddressPath(const std::wstring& address) {
  // A file URI is passed on undecoded because FileUriToPath decodes it itself; decoding here as
  // well would damage a name that contains a literal "%20".
  if (StartsWithNoCase(address, L"file:")) return FileUriToPath(address);
  const std::wstring image_prefix = std::wstring(kActionLinkPrefix) + L"openimage?";
  const std::wstring decoded = COvUtils::UrlDecode(address);
  // The size test makes an "openimage?" link without an argument give nothing instead of an empty
  // path.
  if (decoded.compare(0, image_prefix.size(), image_prefix) == 0 && decoded.size() > image_prefix.size())
    return decoded.substr(image_prefix.size());
  return std::nullopt;
}

std::string FragmentClipboardHtml(const std::wstring& fragment) {
  CHtmlFormater formater;
  formater.SetFragment(fragment);
  std::wstring text;
  formater.Format(text);
  return platform::WideToUtf8(text);
}

std::string PictureClipboardHtml(const std::wstring& path) {
  CHtmlFormater formater;
  formater.SetItems({ContentItem{ContentItem::kImage, path}});
  std::wstring text;
  formater.Format(text);
  return platform::WideToUtf8(text);
}

std::optional<std::vector<ContentItem>> PageClipboardItems(const std::string& html_format) {
  size_t after_start = 0, after_end = 0;
  const auto start = NumberAfter(html_format, "StartFragment:", 0, &after_start);
  if (!start) return std::nullopt;
  // The search starts behind the first key, so an "EndFragment:" that stands before it is not
  // used.
  const auto end = NumberAfter(html_format, "EndFragment:", after_start, &after_end);
  if (!end || *start > *end || *end > html_format.size()) return std::nullopt;
  // The offsets count UTF-8 bytes, so the cut must come before the conversion to wide characters.
  std::string bytes = html_format.substr(*start, *end - *start);
  std::string spaced;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A non-breaking space is the byte pair C2 A0 in UTF-8. It is replaced after the cut, because
    // the longer entity would shift the offsets.
    if (bytes[i] == '\xC2' && i + 1 < bytes.size() && bytes[i + 1] == '\xA0') {
      spaced += "&nbsp;";
      ++i;
    } else {
      spaced.push_back(bytes[i]);
    }
  }
  const std::wstring fragment = platform::Utf8ToWide(spaced);
  std::vector<ContentItem> items;
  size_t pos = 0;
  // Each round takes the text up to the next tag and then the tag itself: "a<br>b" gives "a",
  // "\r\n" and "b". Text after the last tag is added before the loop ends.
  while (pos < fragment.size()) {
    const size_t lt = fragment.find(L'<', pos);
    AddText(items, fragment.substr(pos, lt == std::wstring::npos ? std::wstring::npos : lt - pos));
    if (lt == std::wstring::npos) break;
    const size_t gt = fragment.find(L'>', lt);
    if (gt == std::wstring::npos) break;  // an unclosed tag ends the walk
    const std::wstring tag = fragment.substr(lt, gt - lt + 1);
    if (StartsWithNoCase(tag, L"<img")) {
      // A picture without a raw attribute names no local file and is left out.
      if (auto raw = RawAttribute(tag)) items.push_back(ContentItem{ContentItem::kImage, *raw});
    } else if (StartsWithNoCase(tag, L"<br")) {
      items.push_back(ContentItem{ContentItem::kText, L"\r\n"});
    }
    pos = gt + 1;
  }
  return items;
}

std::optional<std::string> RewritePageClipboardHtml(const std::string& html_format) {
  const auto items = PageClipboardItems(html_format);
  if (!items || items->empty()) return std::nullopt;
  CHtmlFormater formater;
  formater.SetItems(*items);
  std::wstring text;
  formater.Format(text);
  return platform::WideToUtf8(text);
}

}  // namespace orv::winclient::ui::view
