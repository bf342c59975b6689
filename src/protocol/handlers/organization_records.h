// The organisation records as both organisation handlers build them from the
// wire: each function writes only the fields the wire message carries onto a
// record the caller prepared (empty for a fetch, the cached copy for a push).
#pragma once

#include <cstdint>

#include "records/organization_data.h"

namespace im {
class Company;
class CompanyUser;
class Department;
}  // namespace im

namespace util {

// Member fields, then the status rule (status 0: user_status 0 and operation
// 2), then a rebuilt search_string. `source` names the message in log lines.
void ApplyCompanyUser(const im::CompanyUser& wire, uiadaptor::CompanyUserData& user,
                      const char* source);

void ApplyDepartment(const im::Department& wire, uiadaptor::DepartmentData& department,
                     const char* source);

void ApplyCompany(const im::Company& wire, uiadaptor::CompanyData& company);

// The server's time stamps carry no unit and are compared as unsigned 64-bit.
inline void RaiseUpdateTime(int64_t candidate, int64_t& latest) {
  if (static_cast<uint64_t>(candidate) > static_cast<uint64_t>(latest)) latest = candidate;
}

}  // namespace util
