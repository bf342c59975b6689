// The organisation tree over any delivered list and any index path: a full
// then a partial change built from the bytes, after which every row handed
// out is found again at its own path under its parent's, and any path text
// either names no node or the node its numbers name.
//
// Bytes: the first says full-then-partial (even) or partial only; then
// records of four bytes (type, id, parent serial, update time) up to a 0xFF
// byte; what follows it is a path text ('/' stands for the backslash).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/ov_org_tree_manager.h"
#include "facade/ov_api.h"

namespace ctrl = orv::winclient::ui::ctrl;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

ctrl::COvOrgTreeManager& Manager() {
  static COvAPI* api = new COvAPI;
  static ctrl::COvOrgTreeManager* manager = new ctrl::COvOrgTreeManager(*api, [] { return false; });
  return *manager;
}

bool IsPrefixPath(const std::wstring& parent, const std::wstring& child) {
  return child.size() > parent.size() && child.compare(0, parent.size(), parent) == 0 &&
         child[parent.size()] == L'\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ctrl::COvOrgTreeManager& manager = Manager();
  const bool full_first = data[0] % 2 == 0;
  size_t i = 1;
  std::vector<OrgNodeItem> rows;
  for (; i + 4 <= size && data[i] != 0xFF && rows.size() < 256; i += 4) {
    OrgNodeItem row;
    row.type = data[i] % 3;
    row.id = std::to_wstring(data[i + 1] % 32);
    const int parent = static_cast<int>(data[i + 2] % (rows.size() + 1)) - 1;
    row.node_index = std::to_wstring(rows.size());
    row.parent_index = parent < 0 ? L"" : std::to_wstring(parent);
    row.update_time = data[i + 3] % 4;
    row.name = L"n" + row.id;
    rows.push_back(row);
  }
  while (i < size && data[i] != 0xFF) ++i;
  std::wstring path;
  for (size_t k = i + 1; k < size; ++k) path.push_back(data[k] == '/' ? L'\\' : static_cast<wchar_t>(data[k]));

  manager.Clear();
  if (full_first) {
    OrganizationChange full{rows, true};
    Check(manager.ApplyChange(full) == 0);
  }
  OrganizationChange partial{rows, false};
  Check(manager.ApplyChange(partial) == 0);

  std::vector<OrgNodeItem> all;
  manager.CollectAllItems(all);
  for (const OrgNodeItem& row : all) {
    OrgNodeItem found;
    Check(manager.GetItemByPath(row.node_index, found));
    Check(found.id == row.id && found.node_index == row.node_index);
    if (!row.parent_index.empty()) {
      Check(IsPrefixPath(row.parent_index, row.node_index));
      Check(manager.GetItemByPath(row.parent_index, found));
    }
  }

  const std::vector<int> indices = ctrl::COvOrgTreeManager::SplitPath(path);
  for (int index : indices) Check(index >= 0);
  OrgNodeItem named;
  if (manager.GetItemByPath(path, named)) Check(ctrl::COvOrgTreeManager::SplitPath(named.node_index) == indices);
  return 0;
}
