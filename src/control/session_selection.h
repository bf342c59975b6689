// The rules by which the application object turns the person picker's choice
// into a session or into member changes, and the own-status icon of the
// panel. Plain functions over values, so they are tested apart from the
// windows and the facade.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::winclient::ui::view {
struct SelectionRecord;
}

namespace orv::winclient::ui::ctrl {

// The members of the session a choice makes: every ticked person except the
// signed-in user (and, from a one-to-one chat, except its partner), then the
// partner of a one-to-one chat opened by somebody else. Ids are read as
// 64-bit decimal numbers.
std::vector<int64_t> SelectionMembers(const view::SelectionRecord& record, int64_t own_uid);

// Member changes of a session: ticked persons join (change type 1), unticked
// ones leave (change type 2). The ids are read as 32-bit numbers: the wire
// form of the change request.
struct MemberChanges {
  std::vector<int> added;
  std::vector<int> removed;
};
MemberChanges SplitMemberChanges(const view::SelectionRecord& record);

// The panel's own-status button: the image attribute "file='<res><file>'
// dest='3,3,15,15'" and the tooltip of kind 1 online, 2 offline, 3 away;
// both empty for any other kind. `resources` ends in "/".
struct OwnStatusIcon {
  std::wstring image;
  std::wstring tooltip;
};
OwnStatusIcon OwnStatusIconOf(int kind, const std::wstring& resources);

}  // namespace orv::winclient::ui::ctrl
