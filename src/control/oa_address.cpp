/*
 * Assembles the OA address and wraps an address in a small HTML page whose script moves the
 * browser on. RedirectPage relies on ScriptStringLiteral to keep the target inside its quotes.
 */
#include "control/oa_address.h"

#include <cstdio>

#include "common/url_coding.h"

namespace orv::winclient::ui::ctrl {

std::string BuildOAAddress(const std::string& oa_url, long company_id, const std::string& account,
                           bool with_password, const std::string& digest, long port, const std::string& version) {
  // The query is appended with "?", so `oa_url` must not bring a query of its own.
  std::string a = oa_url + "?im=true&cid=" + std::to_string(company_id) + "&user=" + UrlEncodeBytes(account);
  if (with_password) a += "&password=" + UrlEncodeBytes(digest);
  a += "&port=" + std::to_string(port) + "&version=" + UrlEncodeBytes(version);
  return a;
}

std::string ScriptStringLiteral(const std::string& text) {
  std::string out = "\"";
  char buf[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 (E2 80 A8 / A9) end a line in older script parsers.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Together with the loop's own step this passes all three bytes of the character.
      i += 2;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&' || c == '\'') {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// location.replace puts the target in this page's place in the history, so Back does not return
// here.
std::string RedirectPage(const std::string& target) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n<title>OA</title>\n"
         "<script>location.replace(" +
         ScriptStringLiteral(target) + ");</script>\n</head><body></body></html>\n";
}

}  // namespace orv::winclient::ui::ctrl
