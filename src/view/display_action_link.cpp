/*
 * Recognises the addresses by which the chat page asks the client to act. ParseActionLink splits a
 * decoded address into command and argument and accepts it only if FindDisplayAction knows the
 * command; the same table row then says what the display does. IsDropReport is a separate test on
 * the address as it came, without decoding.
 */
#include "view/display_action_link.h"

#include "common/ov_utils.h"

namespace orv::winclient::ui::view {
namespace {

// "redownload" and "download" send the same notification; the lParam, 1 or 0, tells them apart.
const DisplayAction kActions[] = {
    {L"history", "dis_history_click", 0, false},
    {L"openimage", "dis_image_dbclick", 0, true},
    {L"openfile", "dis_open_file_click", 0, true},
    {L"openfolder", "dis_open_folder_click", 0, true},
    {L"reupload", "dis_upload_click", 1, true},
    {L"redownload", "dis_download_click", 1, true},
    {L"download", "dis_download_click", 0, true},
    {L"cancle_transfer", "dis_cancle_transfer_click", 0, true},
    {L"playvoice", "", 0, false},
    {L"openurl", "dis_url_link_click", 0, true},
    {L"opennotify", "dis_open_notice_click", 0, true},
    {L"resendmsg", "dis_resend_msg_click", 0, true},
};

}  // namespace

std::optional<ActionLink> ParseActionLink(const std::wstring& address) {
  const std::wstring decoded = COvUtils::UrlDecode(address);
  const std::wstring prefix = kActionLinkPrefix;
  if (decoded.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const size_t question = decoded.find(L'?', prefix.size());
  if (question == std::wstring::npos) return std::nullopt;
  // The prefix is 15 characters long, so for "openfile?C:\a?b" after it the first "?" is at 23:
  // the command is the 8 characters "openfile", the argument "C:\a?b".
  ActionLink link{decoded.substr(prefix.size(), question - prefix.size()), decoded.substr(question + 1)};
  if (!FindDisplayAction(link.command)) return std::nullopt;
  return link;
}

// The match is exact, including letter case. The returned row lives in a static table, so the
// pointer stays valid.
const DisplayAction* FindDisplayAction(const std::wstring& command) {
  for (const DisplayAction& a : kActions)
    if (command == a.command) return &a;
  return nullptr;
}

bool IsDropReport(const std::wstring& address) {
  const std::wstring prefix = kDropReportPrefix;
  return address.compare(0, prefix.size(), prefix) == 0 &&
         address.find(L"dragdrop", prefix.size()) != std::wstring::npos;
}

}  // namespace orv::winclient::ui::view
