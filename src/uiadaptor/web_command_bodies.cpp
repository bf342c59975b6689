/*
 * Turns the JSON text of a page's command into typed fields and refuses what does not fit. The
 * three body readers share one path: ParseWebBody yields a non-null value, an object check follows
 * where members are needed, and the member readers then take single fields from it. The checks at
 * the end work on plain text and stand between a page's words and a path, a header line or device
 * bytes. Nothing is kept between calls; results go to the caller's variables, which may be partly
 * filled when a document or receipt reader returns false.
 */
#include "uiadaptor/web_command_bodies.h"

#include <json/reader.h>
#include <json/value.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/safe_file_name.h"
#include "common/url_coding.h"

namespace uiadaptor {
namespace {

// Eleven characters are just enough for -2147483648, so the length test keeps strtoll far from
// overflow and the range test does the rest: 2147483648 has ten digits and fails there. An empty
// text and a lone minus sign fail because no digit follows position i.
bool IsDecimalInt(const std::string& text, int* value) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() > 11) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// A text member: absent or null leave `out` empty; a string or a number is
// taken (a number in its decimal form); false for any other type.
bool ReadText(const Json::Value& body, const char* name, std::string* out) {
  // The lookup below needs an object, so callers test isObject first. Emptying out at the start
  // keeps an earlier value from surviving an absent member.
  out->clear();
  const Json::Value* v = body.find(name, name + std::char_traits<char>::length(name));
  if (v == nullptr || v->isNull()) return true;
  if (v->isString()) {
    *out = v->asString();
    return true;
  }
  if (v->isIntegral() && (v->isInt64() || v->isUInt64())) {
    *out = v->isInt64() ? std::to_string(v->asInt64()) : std::to_string(v->asUInt64());
    return true;
  }
  return false;
}

// The pointer leads into body and is good only while that value lives unchanged. A JSON null
// counts as absent.
const Json::Value* Member(const Json::Value& body, const char* name) {
  const Json::Value* v = body.find(name, name + std::char_traits<char>::length(name));
  return v == nullptr || v->isNull() ? nullptr : v;
}

bool ParseWebBody(const std::string& body, Json::Value* value) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  *value = Json::Value();
  try {
    if (!reader->parse(body.data(), body.data() + body.size(), value, &errors)) return false;
  } catch (const std::exception&) {
    return false;  // nested deeper than the stack limit
  }
  // A body that is just null parses but carries nothing, so it is refused like broken JSON.
  return !value->isNull();
}

bool ReadCidMember(const Json::Value& body, std::string* text, int* cid) {
  if (!body.isObject() || !ReadText(body, "cid", text)) return false;
  return IsDecimalInt(*text, cid);
}

}  // namespace

bool ReadDocumentBody(const std::string& body, WebRequest* request, bool* has_file_size) {
  *has_file_size = false;
  Json::Value v;
  if (!ParseWebBody(body, &v) || !v.isObject()) return false;
  if (!ReadCidMember(v, &request->cid_text, &request->cid)) return false;
  // An absent size leaves file_size as it was; a present one may be negative, and -1 later means
  // that the size is unknown.
  if (const Json::Value* size = Member(v, "filesize")) {
    if (!size->isIntegral() || !size->isInt64()) return false;
    request->file_size = size->asInt64();
    *has_file_size = true;
  }
  const struct {
    const char* name;
    std::string* out;
  } texts[] = {
      {"filename", &request->file_name},
      {"uri", &request->uri},
      {"uploaduri", &request->upload_uri},
      {"mergeOriginalRootPath", &request->merge_original_root_path},
      {"mergeRootPath", &request->merge_root_path},
      {"relativePathName", &request->relative_path_name},
      {"fileMd5", &request->file_md5},
      {"user", &request->user},
      {"pwd", &request->pwd},
  };
  for (const auto& t : texts)
    if (!ReadText(v, t.name, t.out)) return false;
  return true;
}

bool ReadReceiptBody(const std::string& body, ReceiptBody* receipt) {
  Json::Value v;
  if (!ParseWebBody(body, &v) || !v.isObject()) return false;
  if (!ReadCidMember(v, &receipt->cid_text, &receipt->cid)) return false;
  if (!ReadText(v, "filename", &receipt->file_name)) return false;
  receipt->count = 0;
  if (const Json::Value* count = Member(v, "count")) {
    if (!count->isIntegral() || !count->isInt64()) return false;
    receipt->count = count->asInt64();
  }
  receipt->lines.clear();
  // Still true for a count out of range, with no lines, so that the caller can answer the page
  // instead of dropping the command silently.
  if (receipt->count < 1 || receipt->count > kMaxReceiptLines) return true;
  for (int64_t i = 0; i < receipt->count; ++i) {
    const std::string name = "line" + std::to_string(i);
    // Gaps are skipped: count 3 with only line0 and line2 gives two lines.
    if (Member(v, name.c_str()) == nullptr) continue;
    std::string line;
    if (!ReadText(v, name.c_str(), &line)) return false;
    receipt->lines.push_back(std::move(line));
  }
  return true;
}

DisplayCommand ReadDisplayCommand(int cmdid, const std::string& body) {
  DisplayCommand command;
  Json::Value v;
  if (!ParseWebBody(body, &v)) return command;  // dropped
  if (cmdid == 20) {
    command.kind = DisplayCommand::kReset;
    return command;
  }
  if (!v.isObject()) return command;
  const Json::Value* member = Member(v, cmdid == 18 ? "mode" : "num");
  if (member == nullptr) {
    // Without its member the command does nothing to the display: it is queued and later read as a
    // document request.
    command.kind = DisplayCommand::kQueue;
    return command;
  }
  if (cmdid == 18) {
    if (!member->isIntegral() || !member->isInt()) return command;
    const int mode = member->asInt();
    command.kind = mode >= 1 && mode <= 4 ? DisplayCommand::kLamp : DisplayCommand::kNothing;
    command.mode = mode;
    return command;
  }
  if (!member->isNumeric()) return command;
  const float amount = member->asFloat();
  command.kind = std::isfinite(amount) && amount > 0.f ? DisplayCommand::kAmount : DisplayCommand::kNothing;
  command.amount = amount;
  return command;
}

bool HexToBytes(const std::string& hex, std::string* bytes) {
  // Everything is checked before bytes is touched, so a refused text leaves it as it was. "1B40"
  // gives two bytes; "1B4" fails for its odd length.
  if (hex.size() % 2 != 0 || hex.size() > 4096) return false;
  for (const char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  bytes->clear();
  bytes->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) bytes->push_back(static_cast<char>(HexPairToByte(hex[i], hex[i + 1])));
  return true;
}

bool IsSafeDocumentKey(const std::string& md5) {
  if (md5.empty() || md5.size() > 64) return false;
  for (const char c : md5)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool MakeDocumentFileName(const std::string& name, std::string* local_name) {
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
  // Both separators count on every platform: "C:\docs\a.doc" gives "a.doc", while "docs/" leaves
  // an empty base and fails below.
  const size_t cut = name.find_last_of("/\\");
  const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  if (base.empty() || base == "." || base == "..") return false;
  *local_name = util::MakeSafeFileName(base);
  return util::IsSafeFileName(*local_name);
}

bool IsSafeHeaderValue(const std::string& value) {
  // The length 3 is needed because the text holds a NUL, at which a plain literal would end.
  return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace uiadaptor
