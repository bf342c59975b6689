// The organisation loads for the UI side (from the server, its changes, or
// the store), the organisation push and the posted organisation refresh.
#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"

namespace bussiness {
namespace {

// These values are matched against GetType() in DumpNodeList to choose the class a node is cast
// to, so they have to agree with what the node classes return.
constexpr int kDepartmentNode = 1;
constexpr int kPersonNode = 2;
constexpr int kCompanyNode = 3;

// Carries over the code and the text alone; a reply's own data, such as its node list, is left as
// it is.
void CopyResult(const uiadaptor::MessageResponseBase& from, uiadaptor::MessageResponseBase& to) {
  to.m_rcode = from.m_rcode;
  to.m_rmsg = from.m_rmsg;
}

// A father_id of 0 marks a top-level node, and index is the number that the company's own top
// departments and people will name as their father.
std::shared_ptr<uiadaptor::OrganizationNodeCompany> CompanyNode(const uiadaptor::CompanyData& company, int index) {
  auto node = std::make_shared<uiadaptor::OrganizationNodeCompany>();
  node->unique_id = index;
  node->father_id = 0;
  node->company = company;
  return node;
}

}  // namespace

// Gives 0 when there is no cache, so callers need no null check of their own.
int BackgroundThreadUtil::OwnUid() { return m_ptr_cache ? m_ptr_cache->GetCurrentLogonUser().uid : 0; }

// Adds one company and its tree to a list that may already hold other companies, keeping indexes
// unique across them. On entry counter is the index for the company node; on return it is free for
// the next company. False means the company brought nothing but its own node.
bool BackgroundThreadUtil::AppendCompanyNodes(const uiadaptor::CompanyOrganization& organization,
                                              uiadaptor::OrganizationNodeList& nodes, int& counter) {
  nodes.push_back(CompanyNode(organization.company_info, counter));
  uiadaptor::OrganizationNodeList tree = CacheRoutines::BuildOrganizationTree(organization);
  // The tree's top level (parent 0) hangs under the company node.
  for (auto& node : tree) {
    // Tree indexes are local to one company, so both are shifted by the same amount. With counter
    // 5, the company is 5, a node (1, father 0) becomes (6, father 5), and its child (2, father 1)
    // becomes (7, father 6).
    node->unique_id += counter;
    node->father_id += counter;
    nodes.push_back(std::move(node));
  }
  // Past every index given so far, whatever the gaps.
  counter += static_cast<int>(nodes.size());
  // Moving the nodes out left empty elements behind but not a shorter list, so this still tells
  // whether the tree had nodes. The counter grows by the size of the whole list: three tree nodes
  // for the first company make four nodes and a counter of 5; two more for a second make seven and
  // a counter of 12. The numbers skipped in between do no harm.
  return !tree.empty();
}

// Loads whole companies from the server, passing 0 where the change load passes its last time
// stamp. A nonzero return is a failed call or a bad argument; a server refusal returns 0 with the
// code in reply.m_rcode, so a caller has to look at both.
int BackgroundThreadUtil::GetOgnizationInfoFromNetByCidList(int uid, const std::vector<int>& cids,
                                                            uiadaptor::GetOrganizationByCidListRsp& reply) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::GetOgnizationInfoFromNetByCidList";
  if (cids.empty()) return -995;
  if (!m_ptr_chat_message_routines) return -1000;
  uiadaptor::GetOrganizationRsp organization;
  const int result = m_ptr_chat_message_routines->GetOrganizationAndUpdateCache(uid, 0, cids, organization);
  if (result != 0) {
    CopyResult(organization, reply);
    return result;
  }
  if (organization.m_rcode != 0) {
    CopyResult(organization, reply);  // the server's refusal, as it gave it
    return 0;
  }
  reply.is_full_change = organization.is_full_change;
  uiadaptor::OrganizationNodeList nodes;
  int counter = 1;
  for (const auto& company : organization.m_login_company_user_info_list) {
    // An entry with cid 0 names no company and is passed over.
    if (company.company_info.cid == 0) continue;
    // One company without nodes gives up the whole load, and the nodes gathered so far do not
    // reach the reply. The load from the store is more lenient and keeps such a company.
    if (!AppendCompanyNodes(company, nodes, counter)) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s : company %d brought no node", kFun, company.company_info.cid);
      return -999;
    }
  }
  // Reached when the server's list was empty or held just entries with cid 0; the call worked, so
  // the code goes into the reply.
  if (nodes.empty()) {
    reply.m_rcode = -996;
    return 0;
  }
  reply.m_rcode = 0;
  reply.node_list = std::move(nodes);
  // The nodes were moved into the reply, so the dump has to read them there.
  DumpNodeList(kFun, reply.node_list);
  return 0;
}

int BackgroundThreadUtil::GetOgnizationChangeFromNetByCidList(int uid, const std::vector<int>& cids,
                                                              uiadaptor::GetOrganizationByCidListRsp& reply) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::GetOgnizationChangeFromNetByCidList";
  if (cids.empty()) return -995;
  if (!m_ptr_chat_message_routines || !m_ptr_cache) return -1000;
  // The time of the last organisation load, kept with the signed-in user, limits the answer to
  // what changed since.
  const int64_t since = m_ptr_cache->GetCurrentLogonUser().last_get_orgnazation_time_stamp;
  uiadaptor::GetOrganizationRsp organization;
  const int result = m_ptr_chat_message_routines->GetOrganizationAndUpdateCache(uid, since, cids, organization);
  if (result != 0) {
    CopyResult(organization, reply);
    return result;
  }
  if (organization.m_rcode != 0) {
    CopyResult(organization, reply);
    return 0;
  }
  reply.is_full_change = organization.is_full_change;
  reply.m_rcode = 0;
  // Leaves node_list unfilled: is_full_change is the signal, and RefreshOrganization answers it by
  // reading the tree from the store.
  if (reply.is_full_change) return 0;  // the caller reloads the whole organisation
  BuildOrganizationChangeNodes(organization.m_login_company_user_info_list, reply.node_list);
  // No changes is reported as -996 in the reply while the call itself returns 0.
  if (reply.node_list.empty()) {
    reply.m_rcode = -996;
    return 0;
  }
  DumpNodeList(kFun, reply.node_list);
  return 0;
}

// Builds the same kind of tree as the load from the server, but from stored data and without a
// request. Unlike there, a failure is both returned and put into the reply with a text.
int BackgroundThreadUtil::GetOgnizationInfoFromDBByCidList(const std::vector<int>& cids,
                                                           uiadaptor::GetOrganizationByCidListRsp& reply) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::GetOgnizationInfoFromDBByCidList";
  if (cids.empty()) return -995;
  if (!m_ptr_cache) return -1000;
  std::vector<uiadaptor::CompanyOrganization> list;
  const bool read = m_ptr_cache->GetOrganizationByCidList(cids, list);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : GetOrganizationByCidList ret = %d, m_login_company_user_info_list.size=%d ",
                kFun, read ? 1 : 0, static_cast<int>(list.size()));
  if (!read) {
    reply.m_rcode = -994;
    reply.m_rmsg = "Get organization from db failed";
    return -994;
  }
  uiadaptor::OrganizationNodeList nodes;
  int counter = 1;
  for (const auto& company : list) {
    if (company.company_info.cid == 0) continue;
    // A company without any node keeps its company node; the load goes on.
    (void)AppendCompanyNodes(company, nodes, counter);
  }
  // The read worked but gave no company with a real cid, which is treated like a failed read.
  if (nodes.empty()) {
    reply.m_rcode = -994;
    reply.m_rmsg = "Get organization from db failed";
    return -994;
  }
  reply.m_rcode = 0;
  reply.node_list = std::move(nodes);
  DumpNodeList(kFun, reply.node_list);
  return 0;
}

// Makes a flat list of changed items, not a tree: departments and people get no index or father
// here, and each company node gets index 1. A receiver has to match them by their own ids, not by
// position.
void BackgroundThreadUtil::BuildOrganizationChangeNodes(const std::vector<uiadaptor::CompanyOrganization>& list,
                                                        uiadaptor::OrganizationNodeList& nodes) {
  for (const auto& organization : list) {
    // Without a cid the company node is left out, but the entry's departments and users are still
    // added.
    if (organization.company_info.cid != 0) nodes.push_back(CompanyNode(organization.company_info, 1));
    for (const auto& department : organization.m_deparments_list) {
      WriteLevelLog(LOG_LEVEL_DEBUG, "cid = %d,did = %d, name = %s, manager id list size = %d \n", department.cid,
                    department.pid, department.name.c_str(), static_cast<int>(department.manager_uid_list.size()));
      auto node = std::make_shared<uiadaptor::OrganizationNodeDepartment>();
      node->department = department;
      nodes.push_back(std::move(node));
    }
    for (const auto& user : organization.m_users_list) {
      auto node = std::make_shared<uiadaptor::OrganizationNodePerson>();
      node->user = user;
      nodes.push_back(std::move(node));
    }
  }
}

void BackgroundThreadUtil::DumpNodeList(const char* fun, const uiadaptor::OrganizationNodeList& nodes) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : %u organisation nodes", fun, static_cast<unsigned>(nodes.size()));
  for (const auto& node : nodes) {
    // The casts below are unchecked, so they are right only as long as GetType() tells the true
    // class of the node. Types not listed are skipped without a log line.
    switch (node->GetType()) {
      case kDepartmentNode: {
        const auto& d = static_cast<const uiadaptor::OrganizationNodeDepartment&>(*node).department;
        WriteLevelLog(LOG_LEVEL_DEBUG,
                      "unique_id = %d,father_id=%d,cid = %d,did = %d, name = %s, manager id list size = %d \n",
                      node->unique_id, node->father_id, d.cid, d.pid, d.name.c_str(),
                      static_cast<int>(d.manager_uid_list.size()));
        break;
      }
      case kPersonNode: {
        const auto& u = static_cast<const uiadaptor::OrganizationNodePerson&>(*node).user;
        WriteLevelLog(LOG_LEVEL_DEBUG,
                      "unique_id = %d,father_id=%d,uid =  %d,cid = %u ,user name = %s,status = %d, position name = "
                      "%s, mobile = %s , phone = %s, search string = %s, \n",
                      node->unique_id, node->father_id, u.uid, static_cast<unsigned>(u.cid), u.username.c_str(),
                      u.user_status, u.position.c_str(), u.mobile.c_str(), u.phone.c_str(), u.search_string.c_str());
        break;
      }
      case kCompanyNode: {
        const auto& c = static_cast<const uiadaptor::OrganizationNodeCompany&>(*node).company;
        WriteLevelLog(LOG_LEVEL_DEBUG, "unique_id = %d,father_id=%d,cid = %d \n", node->unique_id, node->father_id,
                      c.cid);
        WriteLevelLog(LOG_LEVEL_DEBUG,
                      "print_company_info [cid = %d]: \nfulename = %s \nupdate_time = %s\nshort_name = %s\ncountry = "
                      "%s\nprovince = %s\ncity = %s\naddress = %s\nurl = %s\nmanager = %s\nphone = %s\npostcode = "
                      "%s\nfax = %s\nemail = %s\nversion = %d\n",
                      c.cid, c.full_name.c_str(), std::to_string(c.update_time).c_str(), c.short_name.c_str(),
                      c.country.c_str(), c.province.c_str(), c.city.c_str(), c.address.c_str(), c.url.c_str(),
                      c.manager.c_str(), c.phone.c_str(), c.postcode.c_str(), c.fax.c_str(), c.email.c_str(),
                      c.version);
        break;
      }
      default:
        break;
    }
  }
}

// ---- the push and the posted refresh ----

void BackgroundThreadUtil::HandleOrganizationPush(uiadaptor::ServerOrgnazationChangeNotification& push) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::NotificationCatchThread";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :processing CHATMESSAGETYPE_ORGANIZATION_CHG_NOTIFY ", kFun);
  if (!m_ptr_cache) return;
  // The push is applied to the stored organisation first, and the result decides what the UI gets:
  // nothing after a failed store, a posted refresh for a new company, the full tree after a
  // restructuring, or else just the changed nodes.
  const int result = m_ptr_cache->UpdateOrganizationCache(OwnUid(), push.organization_list, true, false);
  if (result == CacheRoutines::ORGANIZATION_STORE_FAILED) return;
  if (result == CacheRoutines::ORGANIZATION_NEW_COMPANY) {
    // The refresh is posted as a request of its own, so this handler does not wait for the server.
    PostRefreshOgranizationRequest();
    return;
  }
  if (result == CacheRoutines::ORGANIZATION_RESTRUCTURED) {
    // The push is already in the store by now, so the full tree can be read from there without
    // asking the server.
    ReportStoredOrganization(m_ptr_cache->GetCurrentCompanyIds());
    return;
  }
  if (push.organization_list.empty()) return;
  auto change = std::make_shared<uiadaptor::OrgnazationChangeNotification>();
  BuildOrganizationChangeNodes(push.organization_list, change->node_list);
  if (change->node_list.empty()) return;  // an empty partial change reports nothing
  NotifyUI(change);
}

void BackgroundThreadUtil::RefreshOrganization() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::MessagePostCatchThread";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :processing CHATMESSAGETYPE_ORGNAZATION_CHANGE ", kFun);
  if (!m_ptr_cache) return;
  // A user without companies has nothing to refresh, and the load would refuse an empty list with
  // -995.
  const std::vector<int> cids = m_ptr_cache->GetCurrentCompanyIds();
  if (cids.empty()) return;
  uiadaptor::GetOrganizationByCidListRsp reply;
  (void)GetOgnizationChangeFromNetByCidList(OwnUid(), cids, reply);
  // The load's return value is not looked at. If there were no changes or the server refused, the
  // notification still goes out with the company ids and an empty node list, whereas
  // HandleOrganizationPush drops an empty change.
  if (!reply.is_full_change) {
    auto change = std::make_shared<uiadaptor::OrgnazationChangeNotification>();
    change->cid_list = cids;
    change->node_list = std::move(reply.node_list);
    NotifyUI(change);
    return;
  }
  // On a full change the reply has no nodes, so the tree comes from the store, which the load from
  // the server has already updated.
  ReportStoredOrganization(cids);
}

// Sends the whole stored tree as a full change. If the store cannot be read or holds no nodes,
// nothing is sent, so the UI keeps what it shows and is not handed an empty organisation.
void BackgroundThreadUtil::ReportStoredOrganization(const std::vector<int>& cids) {
  uiadaptor::GetOrganizationByCidListRsp stored;
  if (GetOgnizationInfoFromDBByCidList(cids, stored) != 0 || stored.node_list.empty()) return;
  auto full = std::make_shared<uiadaptor::OrgnazationFullChangeNotification>();
  full->cid_list = cids;
  full->node_list = std::move(stored.node_list);
  NotifyUI(full);
}

}  // namespace bussiness
