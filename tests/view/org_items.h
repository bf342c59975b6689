// An organisation node record as the organisation tree manager hands it to
// the tree control: added or changed (change kind 4), persons with the
// default head image.
#pragma once

#include <string>

#include "facade/org_records.h"

namespace orv::testing {

inline OrgNodeItem OrgNode(const std::wstring& path, int type, const std::wstring& name,
                           const std::wstring& parent = L"", int open = 0) {
  OrgNodeItem item;
  item.node_index = path;
  item.parent_index = parent;
  item.type = type;
  item.name = name;
  item.company_flag = open;
  item.change_kind = 4;
  if (type == ORG_NODE_PERSON) item.icon = L"headicon/default.png";
  return item;
}

}  // namespace orv::testing
