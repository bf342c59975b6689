// The texts of an own-profile change, as the business layer passes them on:
// each is optional, and an absent (null) text leaves that field as it is. The
// pointers are the caller's and are read only during the call.
#pragma once

#include <string>

namespace bussiness {

struct ProfileTexts {
  const std::string* head_image = nullptr;  // file name in the user's head-icon folder
  const std::string* name = nullptr;
  const std::string* mobile = nullptr;
  const std::string* email = nullptr;
  const std::string* personal_sig = nullptr;
  const std::string* position = nullptr;
  const std::string* phone = nullptr;      // cannot travel in command 17
  const std::string* ext_phone = nullptr;  // cannot travel in command 17
  const std::string* password = nullptr;   // the new password's digest; never logged
};

}  // namespace bussiness
