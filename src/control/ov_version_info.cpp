#include "control/ov_version_info.h"

namespace orv::winclient::ui::ctrl {

namespace {

constexpr const wchar_t* kCompanyName = L"COMPANY_NAME";
constexpr const wchar_t* kCompanyId = L"COMPANY_ID";
constexpr const wchar_t* kVersionName = L"VERSION_NAME";
constexpr const wchar_t* kVersionId = L"VERSION_ID";
constexpr const wchar_t* kDefaultMarker = L"DEFAULT";

// Binds `file` and writes the two defaults when `main_key` is missing.
bool LoadFile(CIniFile& file, const std::wstring& path, const wchar_t* section,
              const wchar_t* main_key, const wchar_t* main_default,
              const wchar_t* second_key, const wchar_t* second_default) {
  file.SetFileName(path);
  file.SetSection(section);
  std::wstring value;
  if (file.ReadString(main_key, value) > 0) return true;
  file.WriteStrings({{main_key, main_default}, {second_key, second_default}});  // one write of the file
  return false;
}

}  // namespace

OvVersionInfo& OvVersionInfo::GetInstance() {
  static OvVersionInfo instance;
  return instance;
}

CIniFile OvVersionInfo::Company() const {
  std::lock_guard<std::mutex> lock(mu_);
  return company_;
}

CIniFile OvVersionInfo::Version() const {
  std::lock_guard<std::mutex> lock(mu_);
  return version_;
}

bool OvVersionInfo::LoadCompanyInfo(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(mu_);
  return LoadFile(company_, path, kCompanySection, kCompanyName, kDefaultCompanyName, kCompanyId,
                  kDefaultCompanyId);
}

bool OvVersionInfo::LoadVersionInfo(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(mu_);
  return LoadFile(version_, path, kVersionSection, kVersionName, kDefaultVersionName, kVersionId,
                  kDefaultVersionId);
}

bool OvVersionInfo::GetCompanyName(std::wstring& out) const {
  std::wstring value;
  const bool present = Company().ReadString(kCompanyName, value) > 0;
  out = present && value != kDefaultMarker ? value : std::wstring(kDefaultCompanyName);
  return present;
}

bool OvVersionInfo::GetCompanyId(std::wstring& out) const {
  std::wstring value;
  const bool present = Company().ReadString(kCompanyId, value) > 0;
  out = present && value != kDefaultMarker ? value : std::wstring(kDefaultCompanyId);
  return present;
}

bool OvVersionInfo::GetVersionName(std::wstring& out) const {
  std::wstring value;
  if (Version().ReadString(kVersionName, value) <= 0) return false;
  out = value;
  return true;
}

bool OvVersionInfo::GetVersionId(std::wstring& out) const {
  std::wstring value;
  if (Version().ReadString(kVersionId, value) <= 0) return false;
  out = value;
  return true;
}

}  // namespace orv::winclient::ui::ctrl
