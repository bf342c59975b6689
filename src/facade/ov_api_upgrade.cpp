// COvAPI's short-connection requests: the upgrade check with its package,
// the cancel of that download, and the verification codes. Each blocks for
// the adaptor's call on its caller's thread.
//
// The upgrade reply arrives on a plain connection, so its texts are not
// trusted: the package name is built only from an MD5 of 32 hexadecimal
// characters and an extension of letters and digits, and a package already
// in the upgrade folder counts only when its content has that MD5.
#include <glog/logging.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/interface_trace.h"
#include "common/md5_util.h"
#include "common/ov_utils.h"
#include "facade/ov_api.h"
#include "facade/request_texts.h"
#include "platform/codepage/utf8.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

constexpr const char* kOsVersionText = "1.0";
constexpr size_t kLongestPackageExtension = 8;

// The MD5 in lower case; false unless it is 32 hexadecimal characters.
bool NormalisedMd5(const std::string& text, std::string* out) {
  if (text.size() != 32) return false;
  out->clear();
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    out->push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return true;
}

// The extension (without its dot) of the file name at the end of the URL,
// when it is 1 to 8 letters or digits; else empty.
std::string PackageExtension(const std::string& url) {
  const size_t slash = url.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  const std::string ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > kLongestPackageExtension) return std::string();
  for (const char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::string();
  return ext;
}

// A package that is there, not empty, and has the expected MD5.
bool PackageMatches(const std::string& path, const std::string& md5) {
  std::string actual;
  return COvUtils::IsFileExist(platform::Utf8ToWide(path), false) && util::GetFileMd5Hex(path, actual) == 0 &&
         actual == md5;
}

int VersionNumber(const std::wstring& text) {
  errno = 0;
  wchar_t* end = nullptr;
  const long value = std::wcstol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

}  // namespace

int COvAPI::CheckUpgrade(bool download, OvVersionInfo* out) {
  AdaptorUse adaptor(*this);
  if (!adaptor) return 0;
  const int uid = own_uid_.load();
  const OvVersionInfo own = GetVersionInfo();
  uiadaptor::CheckUpgradeRsp reply;
  const int result = adaptor->CheckUpgrade(uid, VersionNumber(own.version_id), preferred_company_id_.load(),
                                           current_company_id_.load(), reply, platform::WideToUtf8(own.version_name),
                                           kOsVersionText);
  if (result != 0 || reply.m_rcode != 0) return 0;
  if (out != nullptr) {
    out->version_name = platform::Utf8ToWide(reply.version_name);
    out->version_id = std::to_wstring(static_cast<long>(reply.version));
    out->package_md5 = platform::Utf8ToWide(reply.file_md5);
    out->change_notes = platform::Utf8ToWide(reply.change_notes);
  }
  std::string md5;
  if (!NormalisedMd5(reply.file_md5, &md5)) {
    LOG(WARNING) << "COvAPI::CheckUpgrade the reply's package MD5 is no MD5; no package is looked for or fetched";
    return 0;
  }
  const std::string ext = PackageExtension(reply.download_url);
  const std::string package =
      platform::WideToUtf8(GetPath(PATH_UPGRADE)) + "/" + md5 + (ext.empty() ? std::string() : "." + ext);
  if (PackageMatches(package, md5)) {
    if (out != nullptr) out->package_path = platform::Utf8ToWide(package);
    return 9;
  }
  if ((reply.force_upgrade == 0 && reply.upgrade != 1) || reply.oss_token.accessKeyId.empty()) return 0;
  if (!download) return 1;
  SetUpdateTransferId(platform::Utf8ToWide(reply.download_url));
  return adaptor->GetUpdatePackageThroughAliyun(uid, reply.oss_token, reply.download_url, md5) == 0 ? 1 : 0;
}

bool COvAPI::CancleAppUpdate() {
  AdaptorUse adaptor(*this);
  if (!adaptor) return false;
  return adaptor->CancelFileTransfer(own_uid_.load(), platform::WideToUtf8(GetUpdateTransferId())) == 0;
}

namespace {

// The error text of a failed code request: the server's text for its
// refusal, the connection texts, else `fallback` when nothing was said.
void SetCodeErrorText(int result, const std::string& server_text, const wchar_t* refused, const wchar_t* fallback,
                      std::wstring& error_text) {
  if (result == 0) {
    error_text = refused != nullptr ? std::wstring(refused) : platform::Utf8ToWide(server_text);
  } else {
    const std::wstring text = facade_texts::ConnectionFailureText(result);
    if (!text.empty()) error_text = text;
  }
  if (error_text.empty()) error_text = fallback;
}

}  // namespace

int COvAPI::SendVerifyCodeToMobile(const std::wstring& mobile, int kind, std::wstring& error_text) {
  CInterfaceTrace trace("COvAPI::SendVerifyCodeToMobile");
  AdaptorUse adaptor(*this);
  if (!adaptor) return 0;
  if (!facade_texts::HasUtf8Form(mobile)) {
    error_text = L"获取验证码失败！";
    LOG(WARNING) << "COvAPI::SendVerifyCodeToMobile" << " Account convert exception!";
    return 0;
  }
  LOG(INFO) << "[BEGIN] Invoke SendVerifyCodeToMobile API!";
  uiadaptor::VerifyCodeRsp reply;
  const int result = adaptor->SendVerifyCodeToMobile(kind, reply, platform::WideToUtf8(mobile));
  LOG(INFO) << "[END] Invoke SendVerifyCodeToMobile API nret=" << result;
  if (result == 0 && reply.m_rcode == 0) return 1;
  SetCodeErrorText(result, reply.m_rmsg, nullptr, L"手机验证码发送失败！", error_text);
  return 0;
}

int COvAPI::CheckVerifyCode(const std::wstring& mobile, const std::wstring& code, int kind, std::wstring& error_text) {
  CInterfaceTrace trace("COvAPI::CheckVerifyCode");
  AdaptorUse adaptor(*this);
  if (!adaptor) return 0;
  if (!facade_texts::HasUtf8Form(mobile) || !facade_texts::HasUtf8Form(code)) {
    error_text = L"登录失败！";
    LOG(WARNING) << "COvAPI::CheckVerifyCode" << " mobile & verify_code convert exception!";
    return 0;
  }
  LOG(INFO) << "[BEGIN] Invoke CheckVerifyCode API!";
  uiadaptor::VerifyCodeRsp reply;
  const int result =
      adaptor->CheckVerifyCode(kind, reply, platform::WideToUtf8(mobile), platform::WideToUtf8(code));
  LOG(INFO) << "[END] Invoke CheckVerifyCode API nret=" << result;
  if (result == 0 && reply.m_rcode == 0) return 1;
  SetCodeErrorText(result, reply.m_rmsg, L"手机验证码错误！", L"手机验证码校验失败！", error_text);
  return 0;
}
