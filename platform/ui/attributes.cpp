/*
 * Parses attribute texts without keeping any state. Rectangles and sizes go through ParseInts to
 * ParseInt; images go through ParseAttributeList and then the parser for each value. Single-value
 * parsers and ParseImage write their output only on success, so a caller's default survives a
 * refused text, while ParseAttributeList appends as it reads.
 */
#include "platform/ui/attributes.h"

#include <charconv>

namespace platform::ui {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits "a,b,c" into exactly `n` integers.
bool ParseInts(std::string_view text, int* out, int n) {
  // Every field but the last ends at a comma, and the last takes all that remains. With n = 2, "1"
  // fails for want of a comma, and "1,2,3" fails because ParseInt gets "2,3".
  for (int i = 0; i < n; ++i) {
    size_t comma = text.find(',');
    std::string_view part = i + 1 < n ? text.substr(0, comma) : text;
    if (i + 1 < n && comma == std::string_view::npos) return false;
    if (!ParseInt(part, &out[i])) return false;
    if (i + 1 < n) text.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

bool ParseInt(std::string_view text, int* out) {
  text = Trim(text);
  if (text.empty()) return false;
  int v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up: "12px" stops at the p and is refused, as is "2147483648",
  // which overflows a 32-bit int.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *out = v;
  return true;
}

// The order of the edges is not checked: "10,0,5,0" is accepted and has a width of -5.
bool ParseRect(std::string_view text, Rect* out) {
  int v[4];
  if (!ParseInts(text, v, 4)) return false;
  *out = Rect{v[0], v[1], v[2], v[3]};
  return true;
}

bool ParseSize(std::string_view text, Size* out) {
  int v[2];
  if (!ParseInts(text, v, 2)) return false;
  *out = Size{v[0], v[1]};
  return true;
}

bool ParseColor(std::string_view text, uint32_t* argb) {
  text = Trim(text);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  else return false;
  // Counted after the prefix. Eight hex digits just fill 32 bits; with six, the alpha is set to
  // FF, so "#102030" gives 0xFF102030.
  if (text.size() != 6 && text.size() != 8) return false;
  uint32_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *argb = text.size() == 6 ? (0xFF000000u | v) : v;
  return true;
}

bool ParseBool(std::string_view text, bool* out) {
  text = Trim(text);
  if (text == "true") *out = true;
  else if (text == "false") *out = false;
  else return false;
  return true;
}

bool ParseAttributeList(std::string_view text, std::vector<std::pair<std::string, std::string>>* out) {
  for (;;) {
    text = Trim(text);
    if (text.empty()) return true;
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view name = Trim(text.substr(0, eq));
    text.remove_prefix(eq + 1);
    text = Trim(text);
    if (name.empty() || text.empty() || (text.front() != '"' && text.front() != '\'')) return false;
    char quote = text.front();
    // Starts past the opening quote. There are no escapes, so a value holding one kind of quote
    // must be enclosed in the other.
    size_t close = text.find(quote, 1);
    if (close == std::string_view::npos) return false;
    out->emplace_back(std::string(name), std::string(text.substr(1, close - 1)));
    text.remove_prefix(close + 1);
  }
}

bool ParseImage(std::string_view text, ImageSpec* out) {
  ImageSpec desc;
  if (text.find('=') == std::string_view::npos) {
    desc.file = std::string(Trim(text));
    if (desc.file.empty()) return false;
    *out = desc;
    return true;
  }
  std::vector<std::pair<std::string, std::string>> items;
  if (!ParseAttributeList(text, &items)) return false;
  // An unknown name refuses the whole image, and a repeated name takes its last value.
  for (const auto& [name, value] : items) {
    bool ok = true;
    if (name == "file") desc.file = value;
    else if (name == "source") ok = desc.has_source = ParseRect(value, &desc.source);
    else if (name == "dest") ok = desc.has_dest = ParseRect(value, &desc.dest);
    else if (name == "corner") ok = ParseRect(value, &desc.corner);
    else if (name == "fade") ok = ParseInt(value, &desc.fade) && desc.fade >= 0 && desc.fade <= 255;
    else ok = false;
    if (!ok) return false;
  }
  if (desc.file.empty()) return false;
  *out = desc;
  return true;
}

}  // namespace platform::ui
