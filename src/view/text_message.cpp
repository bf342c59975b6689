#include "common/file_uri.h"
#include "common/ov_utils.h"
#include "view/display_message.h"
#include "view/html_escape.h"

namespace orv::winclient::ui::view {

namespace {

// Web addresses in escaped text: an address ends at the first entity other
// than "&amp;", so at the "&nbsp;" of a space.
const wchar_t kAddressPattern[] =
    LR"re(((http:\/\/|https:\/\/|ftp:\/\/|www\.)(([A-Za-z0-9]|=|\?|\.|\/|-|_)+(:[0-9]+)?([A-Za-z0-9]|=|\?|\.|\/|&amp;|-|_|#|%)+)))re";
const wchar_t kAddressLink[] =
    L"<a href='orvim://orvim/:openurl?$1' title='\u70B9\u51FB\u6253\u5F00\u94FE\u63A5' "
    L"target='_blank' class='url_link'>$1</a>";

// Every match starts with one of these texts; most messages hold none, and
// they then skip the expression engine.
bool MayHoldAddress(const std::wstring& html) {
  return html.find(L"http://") != std::wstring::npos ||
         html.find(L"https://") != std::wstring::npos ||
         html.find(L"ftp://") != std::wstring::npos || html.find(L"www.") != std::wstring::npos;
}

// What the page loads: a local file by its file address, anything else as given.
std::wstring ImageSource(const std::wstring& source) {
  if (!source.empty() && source[0] == L'/') {
    std::wstring uri = PathToFileUri(source);
    if (!uri.empty()) return uri;
  }
  return source;
}

}  // namespace

void CTextMessage::AppendText(const std::wstring& text) {
  std::wstring html = EscapeHtmlText(text);
  // On an engine error (a text beyond its limits) the text stays escaped,
  // without links; RegexReplace has logged it.
  if (MayHoldAddress(html)) (void)COvUtils::RegexReplace(html, kAddressPattern, kAddressLink);
  content += html;
}

void CTextMessage::AppendImage(const std::wstring& source, const std::wstring& link,
                               const std::wstring& id) {
  const std::wstring src = EscapeHtmlAttribute(ImageSource(source));
  const std::wstring img_id = EscapeHtmlAttribute(id);
  if (link != L"[emoj]") {
    const std::wstring href = EscapeHtmlAttribute(link);
    content += L"<a class=\"image_link\" href=\"" + href + L"\" target=\"_blank\" img-id=\"" +
               img_id + L"\" title=\"\u53CC\u51FB\u67E5\u770B\u539F\u56FE\"><img src=\"" + src +
               L"\" raw=\"" + href + L"\" img-id=\"" + img_id + L"\" atl=\"Picture\" /></a>";
  } else {
    content += L"<a class=\"image_link\" target=\"_blank\" img-id=\"" + img_id +
               L"\"><img src=\"" + src + L"\" raw=\"" + EscapeHtmlAttribute(source) +
               L"\" img-id=\"" + img_id + L"\"/></a>";
  }
}

}  // namespace orv::winclient::ui::view
