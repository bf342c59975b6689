// Contact records of the UI side: persons with their head-icon files,
// companies and departments as the contact cache keeps them, and the profile
// change the user sends. Plain copyable values with the UI's wide texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The six files of a user's head image.
struct HeadIconPaths {
  std::wstring file_name;  // the head image's file name, as the profile's image address gives it
  std::wstring icon;       // derived-icon folder, "/icon_" and the name with ".ico"
  std::wstring large;      // derived-icon folder, "/large_" and the name (128 pixels wide)
  std::wstring small;      // derived-icon folder, "/small_" and the name (42 pixels wide)
  std::wstring grey;       // derived-icon folder, "/greay_" and the name
  std::wstring original;   // head-icon store, "/" and the name
};

// Presence values of a contact.
enum ContactStatus {
  CONTACT_ONLINE = 1,
  CONTACT_OFFLINE = 2,
  CONTACT_AWAY = 3,
  CONTACT_OTHER = 4,
};
enum ContactDevice {
  CONTACT_DEVICE_DESKTOP = 1,
  CONTACT_DEVICE_MOBILE = 2,  // drawn with the mobile overlay
  CONTACT_DEVICE_UNKNOWN = 3,
};

// One person.
struct UserInfoItem {
  int64_t uid = 0;
  std::wstring name;
  std::wstring signature;
  std::wstring position;         // in the company asked for; filled on reading
  std::wstring department_path;  // names of the user's departments there, joined with ","
  std::wstring phone;
  std::wstring mobile;
  std::wstring short_phone;
  std::wstring extension;
  std::wstring email;
  std::wstring search_text;
  HeadIconPaths head_icon;
  // Presence.
  int status = 0;            // ContactStatus
  int device = 0;            // ContactDevice
  uint64_t status_time = 0;  // ms tick of the last status change; 0 when never had one
  std::vector<int> companies;            // the user's companies, each once, in the order met
  std::vector<int64_t> department_ids;   // the user's departments in the company asked for
};

// One company, as fourteen texts after the id; the first, fourth and last
// texts are kept but carry nothing the client shows.
struct CompanyInfoItem {
  int64_t company_id = 0;
  std::wstring reserved_first;
  std::wstring full_name;
  std::wstring short_name;
  std::wstring reserved_fourth;
  std::wstring country;
  std::wstring province;
  std::wstring city;
  std::wstring address;
  std::wstring postcode;
  std::wstring phone;
  std::wstring fax;
  std::wstring email;
  std::wstring web_address;
  std::wstring reserved_last;  // kept when the company is stored again
};

// One department.
struct DepartmentItem {
  int64_t department_id = 0;
  std::wstring name;
};

// Profile fields the signed-in user can change, by their index in the change map.
enum ProfileField {
  PROFILE_HEAD_IMAGE = 0,  // a new head image's file name in the head image folder
  PROFILE_NAME = 1,
  PROFILE_SIGNATURE = 2,
  PROFILE_POSITION = 3,
  PROFILE_MOBILE = 4,
  PROFILE_PHONE = 5,
  PROFILE_EXTENSION = 6,
  // 7 is not used.
  PROFILE_EMAIL = 8,
  PROFILE_PASSWORD = 9,  // a secret: never logged or shown
};

// A profile change: field index to its new text; absent fields stay.
using ProfileChangeMap = std::map<int, std::wstring>;
