// Organisation records of the UI side: the rows of the organisation tree and
// the change of the organisation that the facade hands to the UI shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Node types of an organisation row.
enum OrgNodeType {
  ORG_NODE_COMPANY = 0,
  ORG_NODE_DEPARTMENT = 1,
  ORG_NODE_PERSON = 2,
};

// One row of the organisation tree. The tree links each row to the row whose
// node index equals its parent index.
struct OrgNodeItem {
  std::wstring id;            // the node's own id in decimal: company, department or uid
  std::wstring node_index;    // the node's index in its delivered list, in decimal
  std::wstring parent_index;  // the parent's node index; empty for none
  std::wstring sibling_index; // empty
  int type = ORG_NODE_COMPANY;
  int company_flag = 0;       // 1 for a company (shown open), else 0
  std::wstring name;          // company full name, department name or person's name
  std::wstring icon;          // persons: the small head-icon path; others empty
  std::wstring badge;         // empty
  int64_t update_time = 0;    // the update time of the node's record
  int change_kind = 0;        // left 0 by the facade
};

// A change of the organisation: the rows, every parent before its children,
// and whether they are the whole organisation (else a partial change).
struct OrganizationChange {
  std::vector<OrgNodeItem> nodes;
  bool full = false;
};
