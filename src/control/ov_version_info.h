// OvVersionInfo: the company and version files beside the program
// (company.ini, section "INFOMATION"; version.ini, section "VERSION").
// Loading writes the defaults into a file that lacks its main key; the
// getters read the file again on every call.
//
// One process-wide instance (GetInstance). Load before the getters are used
// from several threads: a load re-binds the files.
#pragma once

#include <mutex>
#include <string>

#include "common/ini_file.h"

namespace orv::winclient::ui::ctrl {

class OvVersionInfo {
 public:
  static constexpr const wchar_t* kCompanySection = L"INFOMATION";
  static constexpr const wchar_t* kVersionSection = L"VERSION";
  static constexpr const wchar_t* kDefaultCompanyName = L"Orvane";
  static constexpr const wchar_t* kDefaultCompanyId = L"0";
  static constexpr const wchar_t* kDefaultVersionName = L"1.0";
  static constexpr const wchar_t* kDefaultVersionId = L"0";

  static OvVersionInfo& GetInstance();

  // Bind the file; true when its main key (COMPANY_NAME, VERSION_NAME) was
  // there, false when the two defaults were written (nothing is written for
  // an empty path).
  bool LoadCompanyInfo(const std::wstring& path);
  bool LoadVersionInfo(const std::wstring& path);

  // Each returns true when its key was present. The company name and id
  // give their defaults for a missing key and for "DEFAULT"; the version
  // name and id leave `out` unchanged for a missing key.
  bool GetCompanyName(std::wstring& out) const;
  bool GetCompanyId(std::wstring& out) const;
  bool GetVersionName(std::wstring& out) const;
  bool GetVersionId(std::wstring& out) const;

  OvVersionInfo() = default;
  OvVersionInfo(const OvVersionInfo&) = delete;
  OvVersionInfo& operator=(const OvVersionInfo&) = delete;

 private:
  CIniFile Company() const;
  CIniFile Version() const;

  mutable std::mutex mu_;  // guards the two bindings
  CIniFile company_;
  CIniFile version_;
};

}  // namespace orv::winclient::ui::ctrl
