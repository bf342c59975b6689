/*
 * Turns a pushed organisation change into full records for the owner. HandleMessage parses the
 * frame and hands up the result; Merge starts each record from what the owner has cached and lays
 * the pushed fields over it.
 */
#include "protocol/handlers/message_hander_organization_update_notification_v1.h"

#include "protocol/handlers/organization_records.h"
#include "records/notifications.h"
#include "wire/GetOrganization.pb.h"

namespace util {

namespace {
constexpr const char* kSource = "im.OrganizationUpdateNotify";
}  // namespace

bool MessageHanderOrganizationUpdateNotificationV1::HandleMessage(ChatMessagePtr frame) {
  // Not through HandlePush: this notification keeps source_id and seq at 0,
  // as nothing ever answers it.
  if (!frame || frame->bodylen == 0 || frame->BodySize() == 0) return true;
  im::OrganizationUpdateNotify push;
  if (!push.ParseFromArray(frame->Body(), static_cast<int>(frame->BodySize()))) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: push seq %u does not parse, dropped",
                  "util::MessageHanderOrganizationUpdateNotificationV1::HandleMessage",
                  static_cast<unsigned>(frame->seq));
    return true;
  }
  auto notification = std::make_shared<uiadaptor::ServerOrgnazationChangeNotification>();
  Merge(push, owner_, notification.get());
  // Merge may drop every entry, for example when the only member lacks opt_type and no company
  // came; the owner then hears nothing.
  if (!notification->organization_list.empty() && owner_) {
    owner_->ProcessMessageDataNotificationCallback(std::move(notification));
  }
  return true;
}

void MessageHanderOrganizationUpdateNotificationV1::Merge(
    const im::OrganizationUpdateNotify& push, ChatMsgOwner* owner,
    uiadaptor::ServerOrgnazationChangeNotification* notification) {
  for (const im::Organization& organization : push.organization()) {
    uiadaptor::CompanyOrganization entry;
    for (const im::CompanyUser& wire_user : organization.companyuser()) {
      // uid and cid are the lookup key, so a member without either cannot be matched to a cached
      // record.
      if (!wire_user.has_opt_type() || !wire_user.has_cid() || !wire_user.has_uid()) continue;
      uiadaptor::CompanyUserData user;
      user.uid = wire_user.uid();
      user.cid = wire_user.cid();
      // The lookup comes before ApplyCompanyUser, or the cached values would overwrite the pushed
      // ones. Its result is not tested: a member the cache does not know is still passed on.
      if (owner) owner->FindCompanyUser(user.uid, user.cid, &user);
      ApplyCompanyUser(wire_user, user, kSource);
      entry.m_users_list.push_back(std::move(user));
    }
    for (const im::Department& wire_department : organization.department()) {
      if (!wire_department.has_pid()) continue;
      uiadaptor::DepartmentData department;
      if (owner) owner->FindDepartmentById(wire_department.pid(), &department);
      ApplyDepartment(wire_department, department, kSource);
      entry.m_deparments_list.push_back(std::move(department));
    }
    // A company with a cid keeps the entry even when both lists are empty.
    if (organization.has_company() && organization.company().has_cid()) {
      if (owner) owner->FindCompanyById(organization.company().cid(), &entry.company_info);
      ApplyCompany(organization.company(), entry.company_info);
      notification->organization_list.push_back(std::move(entry));
    } else if (!entry.m_users_list.empty() || !entry.m_deparments_list.empty()) {
      // Members or departments alone also keep the entry; company_info then stays as constructed,
      // so readers cannot count on a company being there.
      notification->organization_list.push_back(std::move(entry));
    }
  }
}

}  // namespace util
