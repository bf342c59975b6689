// Organisation records: companies, departments, members and one company's
// organisation as the business layer hands it out. Plain value types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uiadaptor {

// `update_time` of the organisation records is the server's value: the client
// only compares it (as unsigned 64-bit), sends it back and stores it.

struct CompanyData {
  int cid = 0;
  std::string full_name;
  int64_t update_time = 0;
  std::string short_name;
  std::string country;
  std::string province;
  std::string city;
  std::string address;
  std::string url;
  std::string manager;
  std::string phone;
  std::string postcode;
  std::string fax;
  std::string email;
  std::string oa_url;
  int version = 0;
  int operation_type = 0;  // 0 insert, 1 update, 2 delete
};

struct CompanyUserData {
  int uid = 0;
  int cid = 0;
  std::string username;
  int user_status = 1;     // 1 member, 0 left the company
  std::string position;
  std::string phone;
  std::vector<int> belongs_deparmentid_list;
  std::string search_string;
  std::string img_url;
  std::string ext_phone;
  std::string email;
  std::string personal_sig;
  std::string mobile;
  std::string short_phone;
  int64_t update_time = 0;
  int version = 0;
  int operation_type = 0;
};

struct DepartmentData {
  int cid = 0;
  int pid = 0;                     // the department's own id
  std::string name;
  int father_department_pid = 0;   // 0 for a top-level department
  std::vector<int> manager_uid_list;
  int version = 0;
  int operation_type = 0;
  int64_t update_time = 0;
};

struct CompanyOrganization {
  std::vector<CompanyUserData> m_users_list;
  std::vector<DepartmentData> m_deparments_list;
  CompanyData company_info;
};

}  // namespace uiadaptor
