/*
 * Holds the decisions behind the file actions: which dropped entries to send, what a received file
 * may be called, and how the page's link arguments split into values. It shows no boxes, starts no
 * transfers and keeps no state; whether a path is in use is asked through the caller's PathTaken.
 * For automatic names the peer's text is cleaned, then numbered until free, then checked to lie
 * inside the folder. The link parsers build on SplitPageArgument, except the one for notices.
 */
#include "control/ov_session_file_rules.h"

#include "common/ov_utils.h"
#include "common/safe_file_name.h"
#include "platform/codepage/utf8.h"

namespace orv::winclient::ui::ctrl {

DropPlan PlanDroppedFiles(const DropFileList& entries) {
  DropPlan plan;
  // Folders count towards the maximum too, and a refused plan carries no files.
  if (entries.size() > kMaxDroppedEntries) {
    plan.too_many = true;
    return plan;
  }
  for (const DropFileEntry& entry : entries) {
    if (entry.is_folder) plan.had_folders = true;
    else plan.files.push_back(entry.path);
  }
  return plan;
}

std::wstring OversizeSendText(const std::wstring& file_name, uint64_t limit) {
  return L"您发送的文件" + file_name + L"超过" + COvUtils::FormatFileSize(limit) + L"限制！ ";
}

std::wstring OversizeOfflineText(uint64_t limit) {
  return L"不能转发离线文件，文件大小超过" + COvUtils::FormatFileSize(limit) + L"限制！";
}

// If "/d/a.txt" and "/d/a(1).txt" are taken, the result is "/d/a(2).txt". The loop has no upper
// bound, so `taken` must turn false at some point. The name is only found, not reserved.
std::wstring UniqueNumberedPath(const std::wstring& stem, const std::wstring& ext, const PathTaken& taken) {
  std::wstring candidate = stem + ext;
  for (unsigned long n = 1; taken(candidate); ++n) candidate = stem + L"(" + std::to_wstring(n) + L")" + ext;
  return candidate;
}

std::wstring SafePeerFileName(const std::wstring& name) {
  // Cuts at both kinds of slash, whatever system the peer uses: "C:\x\a.txt" becomes "a.txt". A
  // name ending in a slash leaves nothing and becomes "file".
  const size_t cut = name.find_last_of(L"/\\");
  const std::wstring last = cut == std::wstring::npos ? name : name.substr(cut + 1);
  if (last.empty() || last == L"." || last == L"..") return L"file";
  const std::string safe = util::MakeSafeFileName(platform::WideToUtf8(last));
  // Checked again because the cleaning may itself leave an empty or dots-only name.
  return safe.empty() || safe == "." || safe == ".." ? L"file" : platform::Utf8ToWide(safe);
}

std::wstring UniqueTargetInFolder(const std::wstring& folder, const std::wstring& peer_name, const PathTaken& taken) {
  // Cleans the name here as well, since OnDownloadFile passes it as it came from the page.
  const std::wstring name = SafePeerFileName(peer_name);
  const std::wstring ext = COvUtils::GetFileExtension(name);
  const std::wstring stem = folder + L"/" + name.substr(0, name.size() - ext.size());
  const std::wstring target = UniqueNumberedPath(stem, ext, taken);
  // Last guard on the complete path; callers must treat the empty result as "no target" and stop.
  if (!util::IsPathInsideFolder(platform::WideToUtf8(target), platform::WideToUtf8(folder))) return {};
  return target;
}

std::wstring WithExtensionOf(const std::wstring& path, const std::wstring& name) {
  // An extension already there wins: "b.txt" stays as it is for an offered "a.pdf".
  if (!COvUtils::GetFileExtension(path).empty()) return path;
  return path + COvUtils::GetFileExtension(name);
}

// "msg-12-3" gives 12 and 3. Without the prefix or the second dash, as in "msg-5", both stay 0.
void ParseMessageMarks(const std::wstring& message_id, int* a, int* b) {
  *a = 0;
  *b = 0;
  if (message_id.rfind(L"msg-", 0) != 0) return;
  const size_t dash = message_id.find(L'-', 4);
  if (dash == std::wstring::npos) return;
  *a = static_cast<int>(COvUtils::ParseInt64Range(message_id.data() + 4, message_id.data() + dash));
  *b = static_cast<int>(COvUtils::ParseInt64(message_id.substr(dash + 1)));
}

// Finds the markers in the given order and returns one value more than there are markers.
// "m1?uid:7?fileid:f" with "?uid:" and "?fileid:" yields "m1", "7" and "f". After a failure
// `values` may hold the parts found so far.
bool SplitPageArgument(const std::wstring& text, const std::vector<std::wstring>& markers,
                       std::vector<std::wstring>* values) {
  values->clear();
  size_t value_start = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    const size_t at = text.find(markers[i], value_start);
    // Position 0 can occur only for the first marker, so the leading value must not be empty,
    // while later ones may be.
    if (at == std::wstring::npos || at == 0) return false;
    values->push_back(text.substr(value_start, at - value_start));
    value_start = at + markers[i].size();
  }
  // Only this last value has no marker to end it, so it is capped in length.
  values->push_back(text.substr(value_start, kMaxPageValueLength));
  return true;
}

namespace {

bool Split(const std::wstring& text, const std::vector<std::wstring>& markers, std::vector<std::wstring>* v) {
  return SplitPageArgument(text, markers, v) && v->size() == markers.size() + 1;
}

}  // namespace

bool ParseDownloadArgument(const std::wstring& text, DownloadArgument* out) {
  std::vector<std::wstring> v;
  // The values are assigned by position, so the marker order here and the field order of
  // DownloadArgument have to change together.
  if (!Split(text, {L"?uid:", L"?fileid:", L"?filename:", L"?filesize:", L"?filepath:"}, &v)) return false;
  *out = {v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

bool ParseRedownloadArgument(const std::wstring& text, RedownloadArgument* out) {
  std::vector<std::wstring> v;
  // The path comes before the size here, the reverse of the download link.
  if (!Split(text, {L"?uid:", L"?fileid:", L"?filepath:", L"?filesize:"}, &v)) return false;
  *out = {v[0], v[1], v[2], v[3], v[4]};
  return true;
}

bool ParseReuploadArgument(const std::wstring& text, ReuploadArgument* out) {
  std::vector<std::wstring> v;
  if (!Split(text, {L"?fileid:", L"?filepath:", L"?filesize:", L"?transfertype:"}, &v)) return false;
  *out = {v[0], v[1], v[2], v[3], v[4]};
  return true;
}

bool ParseCancelArgument(const std::wstring& text, std::wstring* task_key) {
  std::vector<std::wstring> v;
  // The text before the marker is dropped but still has to be present.
  if (!Split(text, {L"?taskid:"}, &v)) return false;
  *task_key = v[1];
  return true;
}

bool ParseNoticeArgument(const std::wstring& text, std::wstring* company_id, std::wstring* content) {
  const size_t cid = text.find(L"cid=");
  if (cid == std::wstring::npos) return false;
  // The offsets 4 and 9 are the lengths of "cid=" and "?content=". In "cid=12?content=hi" the body
  // starts at 6, giving "12" and "hi". An empty id is accepted.
  const size_t body = text.find(L"?content=", cid + 4);
  if (body == std::wstring::npos) return false;
  *company_id = text.substr(cid + 4, body - cid - 4);
  *content = text.substr(body + 9);
  return true;
}

}  // namespace orv::winclient::ui::ctrl
