// The address an OA page is opened with, and the page that leads the browser
// there. Pure functions, shared by the OA launcher and its fuzz target.
#pragma once

#include <string>

namespace orv::winclient::ui::ctrl {

// The company's OA address as the launcher opens it (UTF-8): one without
// "://" gets "http://" in front, unless it starts with a scheme of its own
// ("javascript:x"; "host:8080/..." is a host and port). False (out cleared)
// unless the scheme is then http or https, a host follows, and no control
// character or blank is in it.
bool NormaliseOAUrl(const std::string& address, std::string* out);

// What OAExecuteProc opens: "<oa>?im=true&cid=<id>&user=<account>
// [&password=<digest>]&port=<port>&version=<version>", the three texts
// percent-encoded. Without `with_password` the password is left out.
std::string BuildOAAddress(const std::string& oa_url, long company_id, const std::string& account,
                           bool with_password, const std::string& digest, long port, const std::string& version);

// scheme://host[:port] of a normalised OA address, in lower case.
std::string OriginOfUrl(const std::string& url);

// A page that sends the browser on to `target` at once without passing its
// own address on as referrer; `target` is written as a JavaScript string
// literal that no text can leave.
std::string RedirectPage(const std::string& target);

// `text` as a JSON string literal (quotes included) that is also safe inside
// an HTML <script>: "<", ">", "&", U+2028 and U+2029 are escaped too.
std::string ScriptStringLiteral(const std::string& text);

}  // namespace orv::winclient::ui::ctrl
