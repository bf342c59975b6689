// Random organisations (cycles among departments, duplicate ids, missing and
// foreign parents, people in unknown departments) and random change lists:
// the merge never faults, and every tree built from what it holds lists each
// node index once with every parent index 0 or an earlier node's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "bussiness/cache_routines.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  int Small(int range) { return more() ? data_[at_++] % range : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

uiadaptor::CompanyOrganization RandomOrganization(Bytes& in) {
  uiadaptor::CompanyOrganization o;
  o.company_info.cid = in.Small(3);  // 0 is no company record
  o.company_info.update_time = in.Small(4);
  o.company_info.operation_type = in.Small(4);
  const int departments = in.Small(24);
  for (int i = 0; i < departments; ++i) {
    uiadaptor::DepartmentData d;
    d.cid = in.Small(3);
    d.pid = in.Small(16) - 2;  // duplicates, 0 and negative ids
    d.father_department_pid = in.Small(18) - 2;
    if (in.Small(2)) d.manager_uid_list.push_back(in.Small(8));
    d.update_time = in.Small(4);
    d.operation_type = in.Small(4);
    o.m_deparments_list.push_back(d);
  }
  const int users = in.Small(24);
  for (int i = 0; i < users; ++i) {
    uiadaptor::CompanyUserData u;
    u.uid = in.Small(12);
    u.cid = in.Small(3);
    const int memberships = in.Small(4);
    for (int k = 0; k < memberships; ++k) u.belongs_deparmentid_list.push_back(in.Small(18) - 2);
    u.update_time = in.Small(4);
    u.operation_type = in.Small(4);
    o.m_users_list.push_back(u);
  }
  return o;
}

void CheckTree(const uiadaptor::CompanyOrganization& organization) {
  const auto nodes = bussiness::CacheRoutines::BuildOrganizationTree(organization);
  std::set<int> seen;
  for (const auto& node : nodes) {
    if (node->father_id != 0 && !seen.count(node->father_id)) std::abort();
    if (!seen.insert(node->unique_id).second) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  // No store: the merges run in memory only.
  bussiness::CacheRoutines cache(nullptr, nullptr);
  while (in.more()) {
    std::vector<uiadaptor::CompanyOrganization> changes;
    const int count = 1 + in.Small(3);
    for (int i = 0; i < count; ++i) changes.push_back(RandomOrganization(in));
    for (const auto& organization : changes) CheckTree(organization);
    const bool full = in.Small(2) == 1;
    const bool sub = in.Small(2) == 1;
    (void)cache.UpdateOrganizationCache(1, changes, sub, full);
    for (const auto& organization : changes) CheckTree(organization);
    // What the cache now holds of each company, as the store load would build it.
    for (int cid = 1; cid <= 2; ++cid) {
      uiadaptor::CompanyOrganization held;
      held.company_info.cid = cid;
      for (int pid = -2; pid < 16; ++pid) {
        uiadaptor::DepartmentData d;
        if (cache.FindDepartmentById(pid, d)) held.m_deparments_list.push_back(d);
      }
      for (int uid = 0; uid < 12; ++uid) {
        uiadaptor::CompanyUserData u;
        if (cache.FindCompanyUser(uid, cid, u)) held.m_users_list.push_back(u);
      }
      CheckTree(held);
    }
  }
  return 0;
}
