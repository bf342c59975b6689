// CSelPersonWnd: the person chooser ("SelPersonWnd.xml"). The organisation
// tree on one side, the chosen persons in a member list on the other. A
// person is chosen by activating them in the tree and unchosen again in
// either place; a chosen person's tree nodes carry kChosenMark, in every
// department that lists them, and they have one row in the list. Persons
// who were members when the window was filled (SetSelectedPersons) are
// preset: they cannot be unchosen.
//
// "btn_confirm" hands the choice over as a new SelectionRecord that the
// receiver frees ("create_group" or "change_group" by the create flag).
//
// UI thread only, like every view.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "facade/contact_records.h"
#include "facade/org_records.h"
#include "view/xml_wnd.h"

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

namespace orv::winclient::ui::view {

class CIMGroupListUI;
class CIMTreeUI;
class CIMTreeNode;

// The suffix of a chosen person's node text: two spaces and U+2714.
inline constexpr const wchar_t* kChosenMark = L"  \u2714";
inline constexpr int kSelPersonFont = 4;

// The data of "create_group" and "change_group": the session whose members
// change, and one (person id text, 1) pair per newly chosen person.
struct SelectionRecord {
  int64_t session_id = 0;
  int session_type = 0;
  std::vector<std::pair<std::wstring, int>> persons;
};

class CSelPersonWnd : public CXMLWnd {
 public:
  CSelPersonWnd();
  ~CSelPersonWnd() override;

  std::string GetWindowClassName() const override { return kViewWindowName; }

  virtual void OnItemActivate(pui::Notify& msg);
  // Keeps the person nodes' ids (clear: forgets the old ones first), then
  // hands the items to the tree. False without a tree.
  virtual bool SetOrgNodes(const std::vector<OrgNodeItem>& items, bool clear);
  // One row per member (key: the user id in decimal, its small head image, its name).
  virtual void SetMembers(const std::vector<UserInfoItem>& members, bool clear);

  // The members when the window opens: each is chosen wherever the tree
  // lists them, and preset. The member list starts again from them.
  void SetSelectedPersons(const std::vector<std::wstring>& person_ids);
  void SetCreateMode(bool create) { create_ = create; }
  void SetSession(int64_t session_id, int session_type) {
    session_id_ = session_id;
    session_type_ = session_type;
  }

  // One tree node's person, chosen or unchosen; nothing for a node that is
  // not a person or (unchoosing) whose person is preset.
  void SetPersonChosen(const std::wstring& node_key, bool chosen);
  // Every tree node of the person.
  void ChooseByKey(const std::wstring& person_id, bool chosen);

  bool IsChosen(const std::wstring& person_id) const { return chosen_.count(person_id) != 0; }
  bool IsPreset(const std::wstring& person_id) const { return preset_.count(person_id) != 0; }
  bool GetCreateMode() const { return create_; }

 protected:
  void InitWindow() override;
  pui::Control* CreateControl(const std::string& class_name) override;
  bool OnClick(pui::Notify& msg) override;
  int64_t ResponseDefaultKeyEvent(uint64_t key) override;

 private:
  void Confirm();
  void HideAndFireClose();
  // Drops one node key from the person's keys.
  void ForgetNode(const std::wstring& person_id, const std::wstring& node_key);

  CIMTreeUI* tree_ = nullptr;
  CIMGroupListUI* list_ = nullptr;

  std::unordered_map<std::wstring, std::wstring> persons_;  // node key -> person id
  std::unordered_map<std::wstring, std::set<std::wstring>> nodes_of_;  // person id -> node keys
  std::set<std::wstring> chosen_;
  std::set<std::wstring> preset_;
  bool create_ = true;
  int64_t session_id_ = 0;
  int session_type_ = 5;
};

}  // namespace orv::winclient::ui::view
