// COvAPI's sign-in and sign-out.
#include <glog/logging.h>

#include "common/interface_trace.h"
#include "common/oa_url.h"
#include "common/ov_utils.h"
#include "facade/ov_api.h"
#include "facade/request_texts.h"
#include "platform/codepage/utf8.h"
#include "uiadaptor/ui_adaptor.h"
#include "uiadaptor/web_bridge.h"

namespace {

std::wstring JoinUid(const std::wstring& folder, int uid) {
  const std::wstring id = std::to_wstring(uid);
  if (folder.empty()) return id;
  return folder.back() == L'/' ? folder + id : folder + L"/" + id;
}

}  // namespace

bool COvAPI::Login(const std::wstring& account, const std::wstring& password, std::wstring& error_text,
                   bool password_is_digest) {
  CInterfaceTrace trace("COvAPI::Login");
  AdaptorUse adaptor(*this);
  if (!adaptor) return false;
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    logout_reason_ = 0;
  }
  auto account_mutex = std::make_unique<CNamedMutex>();
  if (!account_mutex->Create(L"_OV_USER_" + account)) {
    error_text = L"该帐号已经登录！";
    return false;
  }
  if (!facade_texts::HasUtf8Form(account) || !facade_texts::HasUtf8Form(password)) {
    error_text = L"登录失败！";
    LOG(WARNING) << "COvAPI::Login" << " Account & Password convert exception!";
    account_mutex->Close();
    return false;
  }
  std::wstring digest = password;
  if (!password_is_digest) {
    std::string salt;
    if (!uiadaptor::UIAdaptor::GetConfiguration(salt, kPasswordSaltKey)) salt = kDefaultPasswordSalt;
    digest = COvUtils::GetPasswordDigest(platform::Utf8ToWide(salt), password);
  }

  LOG(INFO) << "[BEGIN] Invoke Login API!";
  uiadaptor::LoginRsp reply;
  const int result = adaptor->Login(reply, platform::WideToUtf8(account), platform::WideToUtf8(digest));
  LOG(INFO) << "[END] Invoke Login API nret=" << result;

  bool accepted = false;
  if (result == 0) {
    if (reply.m_rcode != 0 && reply.m_rcode != -1004) {
      error_text = platform::Utf8ToWide(reply.m_rmsg);
    } else if (reply.company_list.empty()) {
      // The business layer stays signed in; this side does not keep it.
      error_text = L"该用户无所属公司！";
    } else {
      accepted = true;
    }
  } else {
    const std::wstring text = facade_texts::ConnectionFailureText(result);
    if (!text.empty()) error_text = text;
  }
  if (!accepted) {
    if (error_text.empty()) error_text = L"未知错误！";
    account_mutex->Close();
    return false;
  }

  // Accepted: the sign-in state, the contact cache's company and folders,
  // one web-bridge endpoint per company.
  const int uid = reply.uid;
  const int first_company = reply.company_list.front().cid;
  const int preferred = preferred_company_id_.load();
  std::wstring oa_url = platform::Utf8ToWide(reply.company_list.front().oa_url);
  std::vector<int> ids;
  std::vector<CompanyItem> companies;
  std::vector<uiadaptor::WebBridgeEndpoint> endpoints;
  for (const auto& company : reply.company_list) {
    if (company.cid == preferred) oa_url = platform::Utf8ToWide(company.oa_url);
    ids.push_back(company.cid);
    companies.push_back({company.cid, platform::Utf8ToWide(company.short_name), platform::Utf8ToWide(company.oa_url)});
    // The bridge lets the company's pages in by origin: the reply gives the
    // OA address (with its path, maybe without a scheme), which taken as it
    // is would be no origin at all and shut out the company's own page.
    endpoints.emplace_back(company.cid, OriginOfOAAddress(company.oa_url));
  }
  const std::wstring head_icons = platform::Utf8ToWide(adaptor->GetUserHeadIconStorePath(uid));
  const std::wstring images = platform::Utf8ToWide(adaptor->GetImageStorePath(uid));
  const std::wstring files = platform::Utf8ToWide(adaptor->GetFilePath(uid));
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    login_reply_ = reply;
    account_ = account;
    password_digest_ = digest;
    company_oa_url_ = oa_url;
    company_ids_ = ids;
    companies_ = std::move(companies);
    paths_[PATH_USER] = JoinUid(paths_[PATH_USER_BASE], uid);
    paths_[PATH_HEAD_ICON_STORE] = head_icons;
    paths_[PATH_IMAGE_STORE] = images;
    paths_[PATH_RECEIVED_FILES] = files;
  }
  own_uid_.store(uid);
  current_company_id_.store(first_company);
  contact_cache_.SetDefaultCompanyId(first_company);
  contact_cache_.SetHeadIconStore(head_icons);
  Websocket::SetEndpoints(endpoints);
  std::unique_ptr<CNamedMutex> earlier;
  {
    std::lock_guard<std::mutex> lock(login_mu_);
    earlier = std::move(account_mutex_);
    account_mutex_ = std::move(account_mutex);
  }
  if (earlier) earlier->Close();  // a sign-in after an earlier one without Logout
  // Last, once everything it reads is in place.
  StartStatusThread();
  return true;
}

bool COvAPI::Logout() {
  CInterfaceTrace trace("COvAPI::Logout");
  std::unique_ptr<CNamedMutex> held;
  {
    std::lock_guard<std::mutex> lock(login_mu_);
    held = std::move(account_mutex_);
  }
  bool signed_in = false;
  if (held && !held->GetName().empty()) {
    held->Close();
    std::lock_guard<std::mutex> lock(state_mu_);
    companies_.clear();
    signed_in = true;
  } else {
    LOG(INFO) << "COvAPI::Logout(), No User Login!";
  }
  // Sign-out and quit (which signs out here) leave no endpoint behind.
  Websocket::ClearEndpoints();
  return signed_in;
}
