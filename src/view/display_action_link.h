// The addresses the chat page opens to ask the client for something: action
// links ("orvim://orvim/:" + command + "?" + argument) and the drop report.
// The grammar is strict: the address, decoded once, must begin with the
// prefix; the command runs up to the first "?" and must be a known one; the
// argument is everything after that "?" (further question marks included).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv::winclient::ui::view {

inline constexpr const wchar_t* kActionLinkPrefix = L"orvim://orvim/:";
inline constexpr const wchar_t* kDropReportPrefix = L"cef3://event/:";

struct ActionLink {
  std::wstring command;
  std::wstring argument;
};

// What the display does for one command: the notification it sends itself
// (empty: nothing, "playvoice"), its lParam, and whether the argument
// becomes the display's user data.
struct DisplayAction {
  const wchar_t* command;
  const char* notification;
  intptr_t lparam;
  bool sets_user_data;
};

// The address as an action link, or nothing when it does not follow the
// grammar (the caller logs and ignores it). The address is URL-decoded once
// (COvUtils::UrlDecode) before it is read.
std::optional<ActionLink> ParseActionLink(const std::wstring& address);
// The command's row of the table, or null for an unknown command.
const DisplayAction* FindDisplayAction(const std::wstring& command);
// "cef3://event/:" followed (anywhere after it) by "dragdrop".
bool IsDropReport(const std::wstring& address);

}  // namespace orv::winclient::ui::view
