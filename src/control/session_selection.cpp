#include "control/session_selection.h"

#include <cwchar>

#include "facade/session_keys.h"
#include "view/sel_person_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace {

// A decimal id as the Windows client read it (_wtoi64): leading blanks and a
// sign, digits up to the first other character; nothing readable gives 0.
int64_t ReadId(const std::wstring& text) { return static_cast<int64_t>(std::wcstoll(text.c_str(), nullptr, 10)); }

}  // namespace

std::vector<int64_t> SelectionMembers(const view::SelectionRecord& record, int64_t own_uid) {
  const bool one_to_one = record.session_type == SESSION_TYPE_TWO_PERSON;
  std::vector<int64_t> members;
  for (const auto& [text, marker] : record.persons) {
    if (marker == 0) continue;
    const int64_t id = ReadId(text);
    if (id == own_uid || (one_to_one && id == record.session_id)) continue;
    members.push_back(id);
  }
  // The partner of the chat the picker was opened from joins.
  if (one_to_one && record.session_id != own_uid) members.push_back(record.session_id);
  return members;
}

MemberChanges SplitMemberChanges(const view::SelectionRecord& record) {
  MemberChanges changes;
  for (const auto& [text, marker] : record.persons) {
    // Cut to 32 bits: the change request carries 32-bit uids.
    const int id = static_cast<int>(static_cast<int64_t>(ReadId(text)));
    (marker != 0 ? changes.added : changes.removed).push_back(id);
  }
  return changes;
}

OwnStatusIcon OwnStatusIconOf(int kind, const std::wstring& resources) {
  static const struct {
    const wchar_t* file;
    const wchar_t* tooltip;
  } kKinds[] = {
      {L"status/online.png", L"[在线]"},
      {L"status/offline.png", L"[离线]"},
      {L"status/leave.png", L"[离开]"},
  };
  if (kind < 1 || kind > 3) return {};
  const auto& k = kKinds[kind - 1];
  return {L"file='" + resources + k.file + L"' dest='3,3,15,15'", k.tooltip};
}

}  // namespace orv::winclient::ui::ctrl
