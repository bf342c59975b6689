#include "protocol/handlers/message_hander_get_organization_v1.h"

#include "protocol/handlers/organization_records.h"
#include "protocol/request_steps.h"
#include "wire/GetOrganization.pb.h"
#include "wire/ret_code.h"

namespace util {

namespace {
constexpr const char* kSource = "im.GetOrganizationRsp";
}  // namespace

int MessageHanderGetOrganizationV1::SyncSendMessage(ChatMsgFilter& filter, int uid,
                                                    const std::vector<int>& company_ids,
                                                    int64_t update_time,
                                                    uiadaptor::GetOrganizationRsp& rsp) {
  rsp.max_update_time = 0;
  im::GetOrganizationReq request;
  request.set_update_time(update_time);
  for (int cid : company_ids) request.add_cid(cid);
  im::GetOrganizationRsp reply;
  const int result = SendRequest(filter, {kSendCmdId, static_cast<uint32_t>(uid), 0, true, 20, false},
                                 &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, rsp);
  return 0;
}

void MessageHanderGetOrganizationV1::ReadReply(const im::GetOrganizationRsp& reply,
                                               uiadaptor::GetOrganizationRsp& rsp) {
  rsp.max_update_time = 0;
  rsp.m_rcode = wire::RetCode(reply);
  if (rsp.m_rcode != 0 || reply.organization_size() == 0) {
    rsp.m_rmsg = reply.ret_message();
    return;
  }
  for (const im::Organization& organization : reply.organization()) {
    uiadaptor::CompanyOrganization entry;
    for (const im::CompanyUser& wire_user : organization.companyuser()) {
      uiadaptor::CompanyUserData user;
      ApplyCompanyUser(wire_user, user, kSource);
      RaiseUpdateTime(user.update_time, rsp.max_update_time);
      entry.m_users_list.push_back(std::move(user));
    }
    for (const im::Department& wire_department : organization.department()) {
      uiadaptor::DepartmentData department;
      ApplyDepartment(wire_department, department, kSource);
      RaiseUpdateTime(department.update_time, rsp.max_update_time);
      entry.m_deparments_list.push_back(std::move(department));
    }
    if (organization.has_company()) {
      ApplyCompany(organization.company(), entry.company_info);
      RaiseUpdateTime(entry.company_info.update_time, rsp.max_update_time);
    }
    rsp.m_login_company_user_info_list.push_back(std::move(entry));
  }
}

}  // namespace util
