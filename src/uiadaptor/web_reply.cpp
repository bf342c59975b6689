/*
 * Builds the two things a document task sends out: a JSON result handed to the bridge without
 * waiting, and the header lines for an upload. The headers are collected in a local list and
 * appended to the caller's only when the values have passed, so a refusal leaves that list
 * unchanged.
 */
#include "uiadaptor/web_reply.h"

#include <json/value.h>
#include <json/writer.h>

#include <cinttypes>

#include "uiadaptor/web_bridge.h"
#include "uiadaptor/web_command_bodies.h"

namespace uiadaptor {
namespace {

constexpr size_t kMaxHeaderLine = 4095;
constexpr char kUserAgent[] =
    "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/46.0.2490.86 Safari/537.36";

}  // namespace

// The tasks use rslt 1 for done, 2 for failed and 3 for a document without changes.
void MakeReplyMessage(int cid, int rslt, const std::string& message) {
  Json::Value reply(Json::objectValue);
  reply["rslt"] = rslt;
  if (!message.empty()) reply["err"] = message;  // the ANSI code page is UTF-8 here
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  (void)Websocket::AsyncSendMsg(cid, 12, Json::writeString(builder, reply));
}

bool BuildUploadHeaders(const WebRequest& request, const std::string* user, const std::string* password,
                        std::vector<std::string>* lines) {
  // An unknown size of -1 would wrap to a huge unsigned number, so negative sizes become 0.
  const uint64_t size = static_cast<uint64_t>(request.file_size < 0 ? 0 : request.file_size);
  std::vector<std::pair<const char*, std::string>> values = {
      {"Content-Length:", std::to_string(size)},
      {"filesize:", std::to_string(size)},
      {"cid:", request.cid_text},
  };
  if (user != nullptr && password != nullptr) {
    values.emplace_back("user:", *user);
    values.emplace_back("password:", *password);
  }
  values.emplace_back("mergeOriginalRootPath:", request.merge_original_root_path);
  values.emplace_back("mergeRootPath:", request.merge_root_path);
  values.emplace_back("relativePathName:", request.relative_path_name);
  std::vector<std::string> out = {"Content-Type: multipart/form-data"};
  for (const auto& [name, value] : values) {
    std::string line = name + value;
    // The limit counts name and value together: "cid:7" is five characters.
    if (!IsSafeHeaderValue(value) || line.size() > kMaxHeaderLine) return false;
    out.push_back(std::move(line));
  }
  out.push_back(kUserAgent);
  lines->insert(lines->end(), out.begin(), out.end());
  return true;
}

}  // namespace uiadaptor
