// The main panel's local search: the cached people whose search text holds
// the pattern, then the recent sessions whose title or its pinyin keys hold
// it, without a second row for a key already found. A linear scan, run on the
// UI thread for every change of the search text (bench/control measures it).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "facade/contact_records.h"
#include "facade/session_records.h"

namespace orv::winclient::ui::ctrl {

// `text` is lowered before matching; the texts it is matched against are
// not (search texts hold lower-case keys). `repair` fixes a found person's
// head-image files before the row takes the small one (may be empty).
// Person rows come first, in the order of `users`, with time 0; session rows
// follow in list order. Every row: change kind 4, unread 0, not on top.
std::vector<CRecentSessionItem> SearchLocal(const std::wstring& text, const std::vector<UserInfoItem>& users,
                                            const std::vector<CRecentSessionItem>& sessions,
                                            const std::function<void(UserInfoItem&)>& repair);

}  // namespace orv::winclient::ui::ctrl
