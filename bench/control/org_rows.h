// The organisation of a large company as the facade delivers it, for the
// benchmarks of the tree manager and of the windows it fills: 20,000 rows,
// 500 departments (20 at the top, 24 below each), then persons, every third
// of them in a second department. `round` changes the update time (and so
// the name) of one person in a hundred.
#pragma once

#include <string>
#include <vector>

#include "facade/org_records.h"

namespace bench_org {

constexpr int kDepartments = 500;
constexpr int kTopDepartments = 20;
constexpr int kRows = 20000;
constexpr int64_t kFirstUid = 100000;

inline std::vector<OrgNodeItem> Organisation(int round) {
  std::vector<OrgNodeItem> rows;
  rows.reserve(kRows);
  auto add = [&rows](int type, const std::wstring& id, int parent, const std::wstring& name, int64_t time) {
    OrgNodeItem row;
    row.type = type;
    row.id = id;
    row.node_index = std::to_wstring(rows.size());
    row.parent_index = parent < 0 ? L"" : std::to_wstring(parent);
    row.name = name;
    row.update_time = time;
    if (type == ORG_NODE_PERSON) row.icon = L"/heads/small_" + id + L".png";
    rows.push_back(row);
  };
  for (int d = 0; d < kDepartments; ++d)
    add(ORG_NODE_DEPARTMENT, std::to_wstring(1000 + d), d < kTopDepartments ? -1 : d % kTopDepartments,
        L"department " + std::to_wstring(d), 1);
  for (int64_t p = 0; static_cast<int>(rows.size()) < kRows; ++p) {
    const std::wstring uid = std::to_wstring(kFirstUid + p);
    const int64_t time = 1 + (p % 100 == 0 ? round : 0);
    const std::wstring name = L"person " + uid + L" " + std::to_wstring(time);
    add(ORG_NODE_PERSON, uid, static_cast<int>(p % kDepartments), name, time);
    if (p % 10 < 3 && static_cast<int>(rows.size()) < kRows)
      add(ORG_NODE_PERSON, uid, static_cast<int>((p * 7 + 13) % kDepartments), name, time);
  }
  return rows;
}

}  // namespace bench_org
