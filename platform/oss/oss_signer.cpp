/*
 * Builds the text the object store signs, signs it, and encodes keys and query values for the URL.
 * The caller passes the result of OssCanonicalResource to OssStringToSign and that text to
 * OssSign. Signing works on raw bytes while the URL carries encoded ones, so the two forms must be
 * kept apart.
 */
#include "platform/oss/oss_signer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Returns the first match, trimmed, or an empty string. The name passed in must be lower-case,
// since only the header's side is lowered.
std::string HeaderValue(const OssParams& headers, const char* name) {
  for (const auto& h : headers)
    if (Lower(h.first) == name) return Trim(h.second);
  return "";
}

std::string PercentEncode(const std::string& text, bool keep_slash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case, where each byte becomes three characters.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high four bits come first, then the low four: byte 0xE9 gives 14 and 9, so "%E9".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string OssCanonicalResource(const std::string& bucket, const std::string& key,
                                 const OssParams& subresources) {
  std::string out = "/";
  if (!bucket.empty()) out += bucket + "/" + key;
  // Sorted in a copy, so the caller's order stays: uploadId=X and partNumber=2 give
  // "?partNumber=2&uploadId=X".
  OssParams sorted = subresources;
  std::sort(sorted.begin(), sorted.end());
  char sep = '?';
  for (const auto& p : sorted) {
    out.push_back(sep);
    sep = '&';
    out += p.first;
    if (!p.second.empty()) out += "=" + p.second;
  }
  return out;
}

std::string OssStringToSign(const std::string& verb, const OssParams& headers,
                            const std::string& canonical_resource) {
  std::vector<std::pair<std::string, std::string>> oss;
  for (const auto& h : headers) {
    std::string name = Lower(Trim(h.first));
    if (name.compare(0, 6, "x-oss-") == 0) oss.emplace_back(name, Trim(h.second));
  }
  std::sort(oss.begin(), oss.end());
  // An absent header still leaves its empty line. A GET with just a date D gives "GET\n\n\nD\n",
  // followed by the "x-oss-" lines and the resource.
  std::string out = verb + "\n" + HeaderValue(headers, "content-md5") + "\n" +
                    HeaderValue(headers, "content-type") + "\n" + HeaderValue(headers, "date") + "\n";
  for (const auto& h : oss) out += h.first + ":" + h.second + "\n";
  out += canonical_resource;
  return out;
}

std::string OssSign(const std::string& secret, const std::string& string_to_sign) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(string_to_sign.data()), string_to_sign.size(), mac,
            &mac_len))
    return "";
  // The 20 bytes of an HMAC-SHA1 become 28 characters plus the NUL that EVP_EncodeBlock writes, so
  // 64 is enough; n does not count the NUL.
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, mac, static_cast<int>(mac_len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

std::string OssEncodeKey(const std::string& key) { return PercentEncode(key, true); }

std::string OssEncodeQueryValue(const std::string& value) { return PercentEncode(value, false); }

}  // namespace platform
