/*
 * Converts stored INI bytes to UTF-8 text and back, and finds or sets one key in that text. Lookup
 * and edit both cut lines with LineCursor and classify them with ParseLine, so they agree on what
 * a line means. A write goes through DecodeIniBytes, IniSetValue and EncodeIniBytes in that order,
 * with the encoding and odd tail carried along in IniText. Parsed names and values are views into
 * the text and hold only until it is changed.
 */
#include "platform/ini/ini_text.h"

#include <clocale>
#include <cstring>
#include <cwctype>

#include <locale.h>

#include "platform/codepage/utf8.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string_view Unquote(std::string_view v) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

enum class Kind { kNone, kSection, kKey };

struct ParsedLine {
  Kind kind = Kind::kNone;
  std::string_view name;
  std::string_view value;
};

// Blank lines, comments and a "[" without "]" come back as kNone, so they neither end a section
// nor match a key. The views in the result point into the given line.
ParsedLine ParseLine(std::string_view line) {
  ParsedLine p;
  const std::string_view t = Trim(line);
  if (t.empty() || t[0] == ';') return p;
  if (t[0] == '[') {
    // The last "]" closes the name: "[a]b] x" names the section "a]b", and the rest is ignored.
    const size_t close = t.rfind(']');
    if (close == std::string_view::npos || close == 0) return p;
    p.kind = Kind::kSection;
    p.name = Trim(t.substr(1, close - 1));
    return p;
  }
  p.kind = Kind::kKey;
  // Only the first "=" splits: "a = b = c" has the name "a" and the value "b = c".
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) {
    p.name = t;
  } else {
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
  }
  return p;
}

// Walks the lines of a text: [begin, end) is the line without its "\n" and
// a "\r" before it; next is where the following line starts.
struct LineCursor {
  std::string_view text;
  size_t begin = 0, end = 0, next = 0;

  // For "a\r\nb" the first call gives begin 0, end 1, next 3, the second begin 3, end 4, next 4,
  // and the third returns false. A final "\n" therefore adds no empty line after it.
  bool Advance() {
    if (next >= text.size()) return false;
    begin = next;
    const void* nl = std::memchr(text.data() + begin, '\n', text.size() - begin);
    if (nl == nullptr) {
      end = next = text.size();
    } else {
      end = static_cast<size_t>(static_cast<const char*>(nl) - text.data());
      next = end + 1;
    }
    if (end > begin && text[end - 1] == '\r') --end;
    return true;
  }
  std::string_view Line() const { return text.substr(begin, end - begin); }
};

// A locale of its own keeps matching independent of what setlocale chose for the process. It is
// created once and kept; when the system lacks it, FoldCase leaves characters beyond ASCII
// unchanged.
locale_t UnicodeCtype() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t FoldCase(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  const locale_t loc = UnicodeCtype();
  if (loc == static_cast<locale_t>(0)) return cp;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
}

std::string WithoutLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// The first line end decides for the whole text; a text without one gets "\n".
std::string LineEndOf(std::string_view text) {
  const size_t nl = text.find('\n');
  if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') return "\r\n";
  return "\n";
}

}  // namespace

// The two positions move separately because letters that match may take different numbers of
// bytes.
bool IniNamesEqual(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[j]);
    if (x < 0x80 && y < 0x80) {
      if (x != y && FoldCase(x) != FoldCase(y)) return false;
      ++i, ++j;
      continue;
    }
    const size_t ai = i, bj = j;
    const long cx = DecodeUtf8At(a.data(), a.size(), &i);
    const long cy = DecodeUtf8At(b.data(), b.size(), &j);
    if (cx < 0 || cy < 0) {
      // Bytes that are not UTF-8 match only the same bytes.
      if (a.substr(ai, i - ai) != b.substr(bj, j - bj)) return false;
      continue;
    }
    if (cx != cy && FoldCase(static_cast<char32_t>(cx)) != FoldCase(static_cast<char32_t>(cy))) {
      return false;
    }
  }
  // Both names must be used up, otherwise a mere prefix would match.
  return i == a.size() && j == b.size();
}

IniText DecodeIniBytes(std::string_view bytes) {
  IniText out;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    out.encoding = IniEncoding::kUtf16Le;
    // The 2-byte mark is not counted: 7 bytes hold 2 units and one odd byte, which goes to
    // odd_tail.
    const size_t units = (bytes.size() - 2) / 2;
    if ((bytes.size() - 2) % 2 != 0) out.odd_tail = std::string(bytes.substr(bytes.size() - 1));
    out.utf8.reserve(units);
    auto unit_at = [&](size_t k) {
      return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 + 2 * k]) |
                                   (static_cast<unsigned char>(bytes[3 + 2 * k]) << 8));
    };
    for (size_t k = 0; k < units; ++k) {
      char32_t u = unit_at(k);
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half
      // without its partner is passed on alone.
      if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
        const char32_t lo = unit_at(k + 1);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          ++k;
        }
      }
      AppendUtf8(out.utf8, u);
    }
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    out.encoding = IniEncoding::kUtf8Bom;
    out.utf8 = std::string(bytes.substr(3));
  } else {
    out.utf8 = std::string(bytes);
  }
  return out;
}

std::string EncodeIniBytes(const IniText& text) {
  switch (text.encoding) {
    case IniEncoding::kPlain:
      return text.utf8;
    case IniEncoding::kUtf8Bom:
      return "\xEF\xBB\xBF" + text.utf8;
    case IniEncoding::kUtf16Le:
      break;
  }
  std::string out = "\xFF\xFE";
  out.reserve(2 + text.utf8.size() * 2 + text.odd_tail.size());
  auto put = [&out](char32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  const std::string& s = text.utf8;
  for (size_t pos = 0; pos < s.size();) {
    // A 3-byte surrogate form is an unpaired unit that came from the file.
    if (pos + 2 < s.size() && static_cast<unsigned char>(s[pos]) == 0xED &&
        (static_cast<unsigned char>(s[pos + 1]) & 0xE0) == 0xA0 &&
        (static_cast<unsigned char>(s[pos + 2]) & 0xC0) == 0x80) {
      // Rebuilds the single unit from its three bytes: ED A0 80 gives 0xD000 | 0x800 | 0 = 0xD800.
      put(0xD000 | ((static_cast<unsigned char>(s[pos + 1]) & 0x3F) << 6) |
          (static_cast<unsigned char>(s[pos + 2]) & 0x3F));
      pos += 3;
      continue;
    }
    const long decoded = DecodeUtf8At(s.data(), s.size(), &pos);
    // UTF-16 has no form for stray bytes, so they are stored as the replacement character.
    const char32_t cp = decoded < 0 ? 0xFFFD : static_cast<char32_t>(decoded);
    if (cp >= 0x10000) {
      // Splits what lies above 0x10000 into two 10-bit halves: 0x1F600 leaves 0xF600, stored as
      // D83D DE00.
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  out += text.odd_tail;
  return out;
}

bool IniFindValue(std::string_view text, std::string_view section, std::string_view key,
                  std::string_view* value) {
  LineCursor cur{text};
  // Keys above the first section header are never matched.
  bool in_section = false;
  while (cur.Advance()) {
    const ParsedLine p = ParseLine(cur.Line());
    if (p.kind == Kind::kSection) {
      // Assigned at every header, so a later section of the same name is searched too.
      in_section = IniNamesEqual(p.name, section);
    } else if (in_section && p.kind == Kind::kKey && IniNamesEqual(p.name, key)) {
      *value = Unquote(p.value);
      return true;
    }
  }
  return false;
}

// One pass looks for the key and meanwhile notes where a new line would go, so the text is changed
// only once, after the place is known.
void IniSetValue(std::string* text, std::string_view section, std::string_view key,
                 std::string_view value) {
  const std::string sec = WithoutLineBreaks(section);
  const std::string k = WithoutLineBreaks(key);
  const std::string v = WithoutLineBreaks(value);
  const std::string eol = LineEndOf(*text);
  const std::string_view tsec = Trim(sec);
  const std::string_view tkey = Trim(k);

  LineCursor cur{*text};
  bool in_section = false;
  bool in_first_section = false;
  // npos means that no matching section has been seen yet; the tests below rely on it.
  size_t insert_at = std::string::npos;
  while (cur.Advance()) {
    const ParsedLine p = ParseLine(cur.Line());
    if (p.kind == Kind::kSection) {
      in_section = IniNamesEqual(p.name, tsec);
      in_first_section = in_section && insert_at == std::string::npos;
      // A section without keys gets its new line directly under the header.
      if (in_first_section) insert_at = cur.next;
    } else if (in_section && p.kind == Kind::kKey) {
      if (IniNamesEqual(p.name, tkey)) {
        // The name keeps the spelling found in the file, while blanks and quotes around the old
        // value go: "Name = 1" set to 2 becomes "Name=2". The line is built before the replace
        // because p.name points into the text being changed.
        const std::string line = std::string(p.name) + "=" + v;
        text->replace(cur.begin, cur.end - cur.begin, line);
        return;
      }
      // Comments and blank lines below the last key stay below the new one: adding y to
      // "[a]\nx=1\n\n[b]\n" inserts at 8, before the blank line.
      if (in_first_section) insert_at = cur.next;
    }
  }
  const std::string entry = std::string(tkey) + "=" + v + eol;
  const bool ends_open = !text->empty() && text->back() != '\n';
  if (insert_at != std::string::npos) {
    // When the last line has no line end, one is added first; otherwise the entry would run on
    // from that line.
    text->insert(insert_at, (insert_at == text->size() && ends_open ? eol : "") + entry);
    return;
  }
  if (ends_open) *text += eol;
  *text += "[" + std::string(tsec) + "]" + eol + entry;
}

}  // namespace platform
