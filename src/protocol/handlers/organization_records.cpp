/*
 * Merges wire records for members, departments and companies into client records that may already
 * hold data. Presence decides each optional field: a text sent empty overwrites the old one, while
 * an absent text leaves it standing. Only the member record has values worked out from others,
 * which makes the order of its steps matter.
 */
#include "protocol/handlers/organization_records.h"

#include "records/id_list.h"
#include "records/search_string.h"
#include "wire/GetOrganization.pb.h"

namespace util {

void ApplyCompanyUser(const im::CompanyUser& wire, uiadaptor::CompanyUserData& user,
                      const char* source) {
  // uid and cid are taken without a presence check, so they overwrite even the values of a
  // prepared record.
  user.uid = wire.uid();
  user.cid = wire.cid();
  if (wire.has_opt_type()) user.operation_type = wire.opt_type();
  if (wire.has_status()) {
    if (wire.status() != 0) {
      user.user_status = 1;
    } else {
      user.user_status = 0;
      // Must follow the copy of opt_type, because status 0 overrules it: opt_type 1 with status 0
      // ends as operation 2, while opt_type 1 with status 5 keeps operation 1 and sets user_status
      // 1.
      user.operation_type = 2;
    }
  }
  if (wire.has_position()) user.position = wire.position();
  if (wire.has_phone()) user.phone = wire.phone();
  if (wire.has_ext_phone()) user.ext_phone = wire.ext_phone();
  if (wire.has_username()) user.username = wire.username();
  if (wire.has_email()) user.email = wire.email();
  if (wire.has_img_url()) user.img_url = wire.img_url();
  if (wire.has_personal_sig()) user.personal_sig = wire.personal_sig();
  if (wire.has_mobile()) user.mobile = wire.mobile();
  if (wire.has_short_phone()) user.short_phone = wire.short_phone();
  if (wire.has_belong_department()) {
    // The parsed list replaces the old one as a whole; departments are not added to those already
    // held.
    user.belongs_deparmentid_list = ParseIdList(wire.belong_department(), source);
  }
  if (wire.has_update_time()) user.update_time = wire.update_time();
  // Built last and from the merged record, so a push that carries one new field still has the
  // cached values of the others to draw on.
  user.search_string = BuildUserSearchString(user);
}

void ApplyDepartment(const im::Department& wire, uiadaptor::DepartmentData& department,
                     const char* source) {
  // Here the ids are optional too: a record prepared with its cid and pid keeps them when the wire
  // omits them.
  if (wire.has_cid()) department.cid = wire.cid();
  if (wire.has_pid()) department.pid = wire.pid();
  if (wire.has_name()) department.name = wire.name();
  if (wire.has_ppid()) department.father_department_pid = wire.ppid();
  if (wire.has_manager()) department.manager_uid_list = ParseIdList(wire.manager(), source);
  if (wire.has_update_time()) department.update_time = wire.update_time();
  if (wire.has_opt_type()) department.operation_type = wire.opt_type();
}

void ApplyCompany(const im::Company& wire, uiadaptor::CompanyData& company) {
  if (wire.has_cid()) company.cid = wire.cid();
  if (wire.has_full_name()) company.full_name = wire.full_name();
  if (wire.has_update_time()) company.update_time = wire.update_time();
  if (wire.has_short_name()) company.short_name = wire.short_name();
  if (wire.has_country()) company.country = wire.country();
  if (wire.has_province()) company.province = wire.province();
  if (wire.has_city()) company.city = wire.city();
  if (wire.has_address()) company.address = wire.address();
  if (wire.has_url()) company.url = wire.url();
  if (wire.has_manager()) company.manager = wire.manager();
  if (wire.has_phone()) company.phone = wire.phone();
  if (wire.has_postcode()) company.postcode = wire.postcode();
  if (wire.has_fax()) company.fax = wire.fax();
  if (wire.has_email()) company.email = wire.email();
  if (wire.has_oa_url()) company.oa_url = wire.oa_url();
  if (wire.has_opt_type()) company.operation_type = wire.opt_type();
}

}  // namespace util
