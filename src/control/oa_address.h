// The address an OA page is opened with, and the page that leads the browser
// there. Pure functions, shared by the OA launcher and its fuzz target.
#pragma once

#include <string>

#include "common/oa_url.h"

namespace orv::winclient::ui::ctrl {

// NormaliseOAUrl and OriginOfUrl are the common ones (common/oa_url.h), which
// the facade uses for the bridge too.
using ::NormaliseOAUrl;
using ::OriginOfUrl;

// What OAExecuteProc opens: "<oa>?im=true&cid=<id>&user=<account>
// [&password=<digest>]&port=<port>&version=<version>", the three texts
// percent-encoded. Without `with_password` the password is left out.
std::string BuildOAAddress(const std::string& oa_url, long company_id, const std::string& account,
                           bool with_password, const std::string& digest, long port, const std::string& version);

// A page that sends the browser on to `target` at once without passing its
// own address on as referrer; `target` is written as a JavaScript string
// literal that no text can leave.
std::string RedirectPage(const std::string& target);

// `text` as a JSON string literal (quotes included) that is also safe inside
// an HTML <script>: "<", ">", "&", U+2028 and U+2029 are escaped too.
std::string ScriptStringLiteral(const std::string& text);

}  // namespace orv::winclient::ui::ctrl
