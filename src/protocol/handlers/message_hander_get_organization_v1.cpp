/*
 * Fetches the organisation data of several companies in one blocking request. FillReply builds one
 * entry per organisation from its users, departments and company record, and along the way raises
 * a shared maximum of their update times, which a caller can send as update_time next time.
 */
#include "protocol/handlers/message_hander_get_organization_v1.h"

#include "protocol/handlers/organization_records.h"
#include "wire/GetOrganization.pb.h"

namespace util {

namespace {
constexpr const char* kSource = "im.GetOrganizationRsp";
}  // namespace

int MessageHanderGetOrganizationV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid,
                                                    const std::vector<int>& company_ids, int64_t update_time,
                                                    uiadaptor::GetOrganizationRsp* out) {
  // Reset before sending, so the maximum starts from 0 and a failed request reports 0.
  out->max_update_time = 0;
  im::GetOrganizationReq request;
  request.set_update_time(update_time);
  for (int cid : company_ids) request.add_cid(cid);
  im::GetOrganizationRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [&] { FillReply(reply, out); });
}

void MessageHanderGetOrganizationV1::FillReply(const im::GetOrganizationRsp& reply,
                                               uiadaptor::GetOrganizationRsp* out) {
  // With nothing to convert, the reply's text is kept and max_update_time stays at the 0 set
  // before the request.
  if (reply.organization_size() == 0) {
    out->m_rmsg = reply.ret_message();
    return;
  }
  for (const im::Organization& organization : reply.organization()) {
    uiadaptor::CompanyOrganization entry;
    for (const im::CompanyUser& wire_user : organization.companyuser()) {
      uiadaptor::CompanyUserData user;
      ApplyCompanyUser(wire_user, user, kSource);
      // Must follow ApplyCompanyUser, which fills the record, and precede the std::move below,
      // after which the record's contents can't be relied on.
      RaiseUpdateTime(user.update_time, out->max_update_time);
      entry.m_users_list.push_back(std::move(user));
    }
    for (const im::Department& wire_department : organization.department()) {
      uiadaptor::DepartmentData department;
      ApplyDepartment(wire_department, department, kSource);
      RaiseUpdateTime(department.update_time, out->max_update_time);
      entry.m_deparments_list.push_back(std::move(department));
    }
    // Without a company record, company_info keeps its defaults and adds nothing to the maximum;
    // the entry is still appended with its users and departments.
    if (organization.has_company()) {
      ApplyCompany(organization.company(), entry.company_info);
      RaiseUpdateTime(entry.company_info.update_time, out->max_update_time);
    }
    out->m_login_company_user_info_list.push_back(std::move(entry));
  }
}

}  // namespace util
