// The object store's request signature: an HMAC-SHA1 over the verb, the
// Content-MD5 and Content-Type headers, the date, the "x-oss-" headers and the
// resource, in base64, sent as "Authorization: OSS <id>:<signature>".
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

using OssParams = std::vector<std::pair<std::string, std::string>>;

// "/bucket/key" (raw key bytes, nothing encoded or collapsed), "/bucket/" for
// an empty key, "/" without a bucket; then the signed sub-resources sorted by
// name, "?a&b=v" ("uploads" has no value).
std::string OssCanonicalResource(const std::string& bucket, const std::string& key,
                                 const OssParams& subresources);

// The text that is signed. `headers` are the request's headers as sent; their
// names are matched without regard to case, and the "x-oss-" ones are taken
// lower-cased, trimmed, sorted and joined as "name:value\n".
std::string OssStringToSign(const std::string& verb, const OssParams& headers,
                            const std::string& canonical_resource);

// base64(HMAC-SHA1(secret, text)).
std::string OssSign(const std::string& secret, const std::string& string_to_sign);

// The key percent-encoded for the request path: every byte but A-Z a-z 0-9
// "-_.~" and "/" becomes %XX, so "../" stays in the key as it is.
std::string OssEncodeKey(const std::string& key);

// A query value percent-encoded (also "/").
std::string OssEncodeQueryValue(const std::string& value);

}  // namespace platform
