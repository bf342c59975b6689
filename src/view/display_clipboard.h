// What the chat display does with the clipboard after a copy from its page:
// the "HTML Format" of a copied picture, and the later rewrite of whatever
// HTML the page put there into plain items (text, line breaks, pictures by
// their local files), so that a paste gets content instead of the page's
// markup. The clipboard text comes from any program: every offset is checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "view/html_formater.h"

namespace orv::winclient::ui::view {

// The name of the registered clipboard format.
inline constexpr const char* kHtmlClipboardFormat = "HTML Format";

// The local path a copied address names: a file URI through FileUriToPath
// (decoded once), the decoded argument of an "openimage?" action link;
// nothing for any other address.
std::optional<std::wstring> CopiedAddressPath(const std::wstring& address);

// The "HTML Format" bytes (UTF-8) of a picture: the fragment
// <IMG src="FILE-URI" > wrapped in the clipboard format.
std::string PictureClipboardHtml(const std::wstring& path);
// The "HTML Format" bytes of an HTML fragment.
std::string FragmentClipboardHtml(const std::wstring& fragment);

// The items of the fragment of clipboard HTML: between the numbers after
// "StartFragment:" and the following "EndFragment:", which must satisfy
// 0 <= start <= end <= size (else nothing). Text between tags loses CR and LF
// and its entities; an IMG tag gives its raw="..." file, a BR tag "\r\n";
// other tags are dropped.
std::optional<std::vector<ContentItem>> PageClipboardItems(const std::string& html_format);
// The rewritten "HTML Format" bytes; nothing when there are no items (the
// clipboard is then left as it is).
std::optional<std::string> RewritePageClipboardHtml(const std::string& html_format);

}  // namespace orv::winclient::ui::view
