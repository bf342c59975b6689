#include "view/html_formater.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/file_uri.h"
#include "platform/codepage/utf8.h"
#include "view/html_escape.h"

namespace orv::winclient::ui::view {

namespace {

// Entities are ASCII, so one text serves both the wide and the UTF-8 side.
struct Entity {
  const char* entity;
  const char* utf8;
  const wchar_t* wide;
  size_t entity_length;
  size_t utf8_length;
};

constexpr Entity Row(const char* entity, const char* utf8, const wchar_t* wide) {
  return {entity, utf8, wide, std::char_traits<char>::length(entity),
          std::char_traits<char>::length(utf8)};
}

// Table order decides: escaping takes the first row of a character,
// unescaping the first row of an entity.
constexpr Entity kEntities[] = {
    Row("&amp;", "&", L"&"),
    Row("&lt;", "<", L"<"),
    Row("&gt;", ">", L">"),
    Row("&quot;", "\"", L"\""),
    Row("&#39;", "'", L"'"),
    Row("&apos;", "'", L"'"),
    Row("&nbsp;", " ", L" "),
    Row("<br>", "\r\n", L"\r\n"),
    Row("<br>", "\r", L"\r"),
    Row("<br>", "\n", L"\n"),
    Row("&copy;", "\xC2\xA9", L"\u00A9"),
    Row("&reg;", "\xC2\xAE", L"\u00AE"),
    Row("&#8482;", "\xE2\x84\xA2", L"\u2122"),
    Row("&times;", "\xC3\x97", L"\u00D7"),
    Row("&divide;", "\xC3\xB7", L"\u00F7"),
};

const char kStartComment[] = "<!--StartFragment-->";
const char kEndComment[] = "<!--EndFragment-->";

constexpr size_t kRows = sizeof kEntities / sizeof kEntities[0];

// For each second character of an entity, the rows that begin with it, in
// table order (at most two differ; later rows of the same entity never win).
struct Candidates {
  unsigned char rows[128][2];
  unsigned char count[128];
};

constexpr Candidates MakeCandidates() {
  Candidates table{};
  for (size_t r = 0; r < kRows; ++r) {
    const auto second = static_cast<unsigned char>(kEntities[r].entity[1]);
    if (table.count[second] < 2) table.rows[second][table.count[second]++] = static_cast<unsigned char>(r);
  }
  return table;
}

constexpr Candidates kCandidates = MakeCandidates();

bool EntityAt(std::string_view text, size_t at, const Entity& row) {
  if (text.size() - at < row.entity_length) return false;
  for (size_t k = 0; k < row.entity_length; ++k)  // short: a loop beats a call
    if (text[at + k] != row.entity[k]) return false;
  return true;
}

// The first row of the table whose entity stands at text[at], or null.
const Entity* EntityRowAt(std::string_view text, size_t at) {
  if (at + 1 >= text.size()) return nullptr;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second >= 128) return nullptr;
  for (unsigned k = 0; k < kCandidates.count[second]; ++k) {
    const Entity& row = kEntities[kCandidates.rows[second][k]];
    if (EntityAt(text, at, row)) return &row;
  }
  return nullptr;
}

// Unescapes UTF-8 text in one pass from left to right.
void AppendUnescaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  size_t copied = 0;  // text before this is in out
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&' && text[i] != '<') continue;
    const Entity* row = EntityRowAt(text, i);
    if (row == nullptr) continue;
    out.append(text.data() + copied, i - copied);
    out.append(row->utf8, row->utf8_length);
    copied = i + row->entity_length;
    i = copied - 1;
  }
  out.append(text.data() + copied, text.size() - copied);
}

// ASCII letters only: tag and attribute names, the URI scheme.
template <class Char>
bool StartsWithNoCase(std::basic_string_view<Char> text, size_t at, const char* upper_prefix) {
  for (size_t i = 0; upper_prefix[i] != '\0'; ++i) {
    if (at + i >= text.size()) return false;
    Char c = text[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<Char>(c - 'a' + 'A');
    if (c != static_cast<Char>(upper_prefix[i])) return false;
  }
  return true;
}

template <class Char>
bool IsSpace(Char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// A header offset: digits only, spaces around them allowed; none for
// anything else (a sign, no digits, a number no text can reach).
std::optional<size_t> ParseOffset(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  size_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
    if (value > (size_t{1} << 48)) return std::nullopt;
    value = value * 10 + static_cast<size_t>(text[i] - L'0');
  }
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (digits == 0 || i != text.size()) return std::nullopt;
  return value;
}

std::wstring EightDigits(size_t value) {
  std::wstring digits = std::to_wstring(value);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), L'0');
  return digits;
}

std::wstring Slice(const std::string& bytes, size_t begin, size_t end) {
  return platform::Utf8ToWide(bytes.substr(begin, end - begin));
}

// A local file by its file address; anything else as given.
std::wstring ImageTag(const std::wstring& path) {
  std::wstring src = path;
  if (!path.empty() && path[0] == L'/') {
    std::wstring uri = PathToFileUri(path);
    if (!uri.empty()) src = std::move(uri);
  }
  return L"<IMG src=\"" + EscapeHtmlAttribute(src) + L"\" >";
}

// The value of an attribute (name in upper case) of a tag, unescaped; none
// when the tag has no such attribute or it is empty.
std::optional<std::string> AttributeValue(std::string_view tag, const char* upper_name) {
  const size_t name_length = std::char_traits<char>::length(upper_name);
  for (size_t at = 1; at + name_length < tag.size(); ++at) {
    if (!(IsSpace(tag[at - 1]) || tag[at - 1] == '/') || !StartsWithNoCase(tag, at, upper_name))
      continue;
    size_t i = at + name_length;
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size()) return std::nullopt;
    size_t end;
    if (tag[i] == '"' || tag[i] == '\'') {
      end = tag.find(tag[i], i + 1);
      ++i;
      if (end == std::string_view::npos) end = tag.size() - 1;  // up to the ">"
    } else {
      end = i;
      while (end < tag.size() && !IsSpace(tag[end]) && tag[end] != '>') ++end;
    }
    if (end <= i) return std::nullopt;
    std::string value;
    AppendUnescaped(value, tag.substr(i, end - i));
    return value;
  }
  return std::nullopt;
}

// Line ends of the markup are no text; what is left is unescaped.
void AddTextRun(std::string_view run, bool keep_empty, std::vector<ContentItem>& items) {
  std::string text;
  if (std::none_of(run.begin(), run.end(), [](char c) { return c == '\r' || c == '\n'; })) {
    AppendUnescaped(text, run);
  } else {
    std::string joined;
    joined.reserve(run.size());
    for (const char c : run)
      if (c != '\r' && c != '\n') joined.push_back(c);
    AppendUnescaped(text, joined);
  }
  if (text.empty() && !keep_empty) return;
  items.push_back({ContentItem::kText, platform::Utf8ToWide(text)});
}

// The walk over a fragment's UTF-8 bytes: "<" and ">" never sit inside a
// character's bytes, so every cut is between characters.
std::vector<ContentItem> ItemsFromUtf8(std::string_view fragment) {
  std::vector<ContentItem> items;
  size_t pos = 0;
  size_t text_end = fragment.size();
  while (pos < fragment.size()) {
    const size_t open = fragment.find('<', pos);
    if (open == std::string_view::npos) break;
    const size_t close = fragment.find('>', open);
    if (close == std::string_view::npos) {
      text_end = open;  // what follows an unclosed "<" is lost
      break;
    }
    AddTextRun(fragment.substr(pos, open - pos), false, items);
    const std::string_view tag = fragment.substr(open, close - open + 1);
    if (StartsWithNoCase(tag, 0, "<IMG")) {
      if (const std::optional<std::string> src = AttributeValue(tag, "SRC")) {
        std::wstring value = platform::Utf8ToWide(*src);
        std::optional<std::wstring> path;
        if (StartsWithNoCase(std::string_view(*src), 0, "FILE:")) path = FileUriToPath(value);
        items.push_back({ContentItem::kImage, path ? std::move(*path) : std::move(value)});
      }
    } else if (StartsWithNoCase(tag, 0, "<BR")) {
      items.push_back({ContentItem::kText, L"\r"});
    }
    pos = close + 1;
  }
  pos = std::min(pos, text_end);
  AddTextRun(fragment.substr(pos, text_end - pos), true, items);
  return items;
}

}  // namespace

std::wstring EscapeClipboardText(const std::wstring& text) {
  // One pass gives what the table's rows give one after the other: no row
  // writes a character that a later row replaces.
  std::wstring out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
      out += L"<br>";
      ++i;
      continue;
    }
    const Entity* row = nullptr;
    for (const Entity& entity : kEntities)
      if (entity.wide[0] == text[i] && entity.wide[1] == L'\0') {
        row = &entity;
        break;
      }
    if (row == nullptr) {
      out.push_back(text[i]);
    } else {
      out.append(row->entity, row->entity + row->entity_length);
    }
  }
  return out;
}

std::wstring UnescapeClipboardText(const std::wstring& text) {
  std::string out;
  AppendUnescaped(out, platform::WideToUtf8(text));
  return platform::Utf8ToWide(out);
}

bool CHtmlFormater::Parse(const std::wstring& text) { return ParseUtf8(platform::WideToUtf8(text)); }

bool CHtmlFormater::ParseUtf8(const std::string& bytes) {
  whole_.clear();
  parsed_html_start_ = std::string::npos;
  static const char* const kLabels[] = {"\r\nStartHTML:", "\r\nEndHTML:", "\r\nStartFragment:",
                                        "\r\nEndFragment:", "\r\n"};
  const size_t version = bytes.find("Version:");
  if (version == std::string::npos) return false;
  std::wstring values[5];
  size_t from = version + 8;
  for (int k = 0; k < 5; ++k) {
    const size_t end = bytes.find(kLabels[k], from);
    if (end == std::string::npos) return false;
    values[k] = Slice(bytes, from, end);
    from = end + std::char_traits<char>::length(kLabels[k]);
  }
  const size_t html_start = from;
  size_t close = bytes.rfind("</html>");
  if (close == std::string::npos || close < html_start) close = bytes.rfind("</HTML>");
  if (close == std::string::npos || close < html_start) return false;

  whole_ = bytes.substr(0, close + 7);
  version_ = std::move(values[0]);
  start_html_ = std::move(values[1]);
  end_html_ = std::move(values[2]);
  start_fragment_ = std::move(values[3]);
  end_fragment_ = std::move(values[4]);
  html_.clear();
  parsed_html_start_ = html_start;  // decoded only when asked for
  return true;
}

void CHtmlFormater::Format(std::wstring& text) const {
  text = L"Version:" + version_ + L"\r\nStartHTML:" + start_html_ + L"\r\nEndHTML:" + end_html_ +
         L"\r\nStartFragment:" + start_fragment_ + L"\r\nEndFragment:" + end_fragment_ + L"\r\n" +
         html();
}

std::wstring CHtmlFormater::html() const {
  if (parsed_html_start_ == std::string::npos) return html_;
  return Slice(whole_, parsed_html_start_, whole_.size());
}

void CHtmlFormater::SetFragment(const std::wstring& fragment) {
  parsed_html_start_ = std::string::npos;
  html_ = L"<html><body>\r\n<!--StartFragment--><DIV>\r\n" + fragment +
          L"\r\n</DIV><!--EndFragment-->\r\n</body>\r\n</html>";
  // The text before the fragment is ASCII: byte offsets are unit offsets there.
  const size_t start = ParseOffset(start_html_).value_or(97);
  const size_t length = platform::WideToUtf8(fragment).size();
  start_fragment_ = EightDigits(start + 14);
  end_fragment_ = EightDigits(start + length + 49);
  end_html_ = EightDigits(start + length + 85);
}

void CHtmlFormater::SetItems(const std::vector<ContentItem>& items) {
  std::wstring fragment;
  const auto item_html = [](const ContentItem& item) {
    return item.kind == ContentItem::kImage ? ImageTag(item.text) : EscapeClipboardText(item.text);
  };
  if (items.size() == 1) {
    fragment = item_html(items[0]);
  } else {
    for (const ContentItem& item : items) fragment += L"<span>" + item_html(item) + L"</span>";
  }
  SetFragment(fragment);
}

bool CHtmlFormater::FragmentRange(size_t& begin, size_t& end) const {
  if (whole_.empty()) return false;
  // Any program may have written the offsets: they are used only when they
  // lie in order within the text.
  const std::optional<size_t> start = ParseOffset(start_fragment_);
  const std::optional<size_t> stop = ParseOffset(end_fragment_);
  if (start && stop && *start <= *stop && *stop <= whole_.size()) {
    begin = *start;
    end = *stop;
    // An offset at the start comment (as this formatter writes it) skips the
    // comment; the published form points behind it already.
    if (whole_.compare(begin, 4, "<!--") == 0) {
      const size_t close = whole_.find("-->", begin + 4);
      if (close != std::string::npos && close + 3 <= end) begin = close + 3;
    }
    return true;
  }
  const size_t open = whole_.find(kStartComment);
  if (open == std::string::npos) return false;
  begin = open + sizeof(kStartComment) - 1;
  end = whole_.find(kEndComment, begin);
  return end != std::string::npos;
}

bool CHtmlFormater::GetFragment(std::wstring& fragment) const {
  fragment.clear();
  size_t begin = 0, end = 0;
  if (!FragmentRange(begin, end)) return false;
  fragment = Slice(whole_, begin, end);
  return true;
}

bool CHtmlFormater::GetItems(std::vector<ContentItem>& items) const {
  items.clear();
  size_t begin = 0, end = 0;
  if (!FragmentRange(begin, end)) return false;
  items = ItemsFromUtf8(std::string_view(whole_).substr(begin, end - begin));
  return true;
}

std::vector<ContentItem> CHtmlFormater::ItemsFromFragment(const std::wstring& fragment) {
  return ItemsFromUtf8(platform::WideToUtf8(fragment));
}

}  // namespace orv::winclient::ui::view
