// What the row and head-icon tests share: a folder with a small resource
// tree (default head images, status overlays), a head-icon store and a
// derived folder, the chat-server fixture's data set of two sessions and one
// company, and `icotool` as the outside check of icon files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "../platform/image/image_fixtures.h"
#include "facade/contact_records.h"
#include "platform/codepage/utf8.h"

namespace rows_test {

inline std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }
inline std::string N(const std::wstring& s) { return platform::WideToUtf8(s); }

class RowFolders {
 public:
  RowFolders() {
    for (const char* folder : {"res/headicon", "res/status", "res/logo", "base/1001/usericon", "derived"})
      std::filesystem::create_directories(dir_ / folder);
    for (const char* name : {"res/headicon/default.png", "res/status/mobile_online.png", "res/status/leave.png"})
      fixtures::MakeImage(dir_ / name, 4, 4, platform::kImagePng);
  }
  std::string path(const std::string& name) const { return dir_ / name; }
  std::wstring wpath(const std::string& name) const { return W(dir_ / name); }
  std::wstring store() const { return wpath("base/1001/usericon"); }
  std::wstring derived() const { return wpath("derived"); }
  std::wstring default_head() const { return wpath("res/headicon/default.png"); }
  std::wstring default_person() const { return wpath("res/headicon/default_person.ico"); }

 private:
  fixtures::TempDir dir_;
};

// The "chat.load" command of the row tests: the two-person session 3001 with
// 1002 and the group 3002 ("Team"), one message each, and company 7 ("Acme")
// with department 70 holding 1001 ("Tester") and 1003 ("Third"), whose head
// image is `third_img_url` (none when empty); the object-store test token.
inline std::string RowsDataSet(const std::string& third_img_url = "") {
  const std::string third_img = third_img_url.empty() ? "" : R"("img_url":")" + third_img_url + R"(",)";
  return R"({"op":"chat.load","data":{
  "sessions":[{"session_id":3001,"session_type":1,"members":[1001,1002],"name":"","messages":[
      {"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]},
    {"session_id":3002,"session_type":2,"members":[1001,1002,1003],"name":"Team","messages":[
      {"from_id":1003,"msg_type":1,"msg_content":"yo","msg_time":"1700000100000"}]}],
  "organizations":[{"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","father_department_pid":0,"update_time":"100"}],
    "companyUser":[{"cid":7,"uid":1001,"username":"Tester","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1003,"username":"Third",)" +
         third_img + R"("update_time":"100","belongs_deparmentid_list":[70]}]}],
  "token":{"accessKeyId":"test-id","accessKeySecret":"test-secret","securityToken":"test-token",
    "expire_seconds":"3600"}}})";
}

// Whether `icotool` reads the file as one 32-bit entry of that size, and its
// extracted PNG is an image of that size.
inline ::testing::AssertionResult IsIcon(const std::string& path, unsigned side, const std::string& scratch) {
  const std::string list = fixtures::RunTool({"icotool", "--list", path});
  const std::string want = "--width=" + std::to_string(side) + " --height=" + std::to_string(side) + " --bit-depth=32";
  if (list.find(want) == std::string::npos) return ::testing::AssertionFailure() << "icotool --list: " << list;
  std::filesystem::create_directories(scratch);
  if (fixtures::RunTool({"icotool", "--extract", "--output=" + scratch, path}).empty() && std::filesystem::is_empty(scratch))
    return ::testing::AssertionFailure() << "icotool --extract wrote nothing";
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
    const std::string size = fixtures::Identify(entry.path().string(), "%w %h");
    if (size != std::to_string(side) + " " + std::to_string(side))
      return ::testing::AssertionFailure() << "extracted " << entry.path() << ": " << size;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rows_test
