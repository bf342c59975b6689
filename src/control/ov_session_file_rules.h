// The rules a chat window applies before a file transfer starts: which
// dropped entries are sent, the offline size limit and its texts, unique
// target names "name(n).ext", the safe base name of a file named by a peer,
// the marks of a card's message id, and the page's action arguments. Pure
// functions (the unique-name search calls the caller's test); safe from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "view/im_display_ui.h"

namespace orv::winclient::ui::ctrl {

using view::DropFileEntry;
using view::DropFileList;

// At most this many entries may be dropped at once.
constexpr size_t kMaxDroppedEntries = 20;
// The page's last argument value is cut to this many characters.
constexpr size_t kMaxPageValueLength = 521;

// What a drop sends: nothing when there were too many entries; else the
// entries not flagged as folders, in order, and whether folders were left out.
struct DropPlan {
  bool too_many = false;
  bool had_folders = false;
  std::vector<std::wstring> files;
};
DropPlan PlanDroppedFiles(const DropFileList& entries);

// Offline files may be exactly `limit` bytes, not more.
inline bool IsAboveOfflineLimit(uint64_t size, uint64_t limit) { return size > limit; }
// "您发送的文件<name>超过<limit>限制！ " (the limit as COvUtils::FormatFileSize gives it).
std::wstring OversizeSendText(const std::wstring& file_name, uint64_t limit);
// "不能转发离线文件，文件大小超过<limit>限制！".
std::wstring OversizeOfflineText(uint64_t limit);

// True when a target is taken (a file is there or a task uses it).
using PathTaken = std::function<bool(const std::wstring& path)>;
// `stem` + `ext` when free, else the first free `stem`(n)`ext`, n = 1, 2, ...
std::wstring UniqueNumberedPath(const std::wstring& stem, const std::wstring& ext, const PathTaken& taken);

// A name a peer chose, as one file name of ours: its last component after
// "/" or "\", made safe by util::MakeSafeFileName; "", "." and ".." give
// "file".
std::wstring SafePeerFileName(const std::wstring& name);

// A free target for a peer-named file in `folder` (no trailing "/"): the
// safe name, numbered as UniqueNumberedPath does. Empty when the result would
// not lie inside the folder (it always does for a safe name; checked anyway).
std::wstring UniqueTargetInFolder(const std::wstring& folder, const std::wstring& peer_name, const PathTaken& taken);

// `path` with the extension of `name` appended when `path` has none.
std::wstring WithExtensionOf(const std::wstring& path, const std::wstring& name);

// The two numbers of a local message id "msg-<a>-<b>"; both 0 for any other text.
void ParseMessageMarks(const std::wstring& message_id, int* a, int* b);

// Splits a page argument at `markers`: every marker must be present, in this
// order, the first not at the very start. values[0] is the text before the
// first marker, values[i] the text after marker i up to the next marker; the
// last value is cut to kMaxPageValueLength characters. False when malformed.
bool SplitPageArgument(const std::wstring& text, const std::vector<std::wstring>& markers,
                       std::vector<std::wstring>* values);

// "display_download_click": id "?uid:" "?fileid:" "?filename:" "?filesize:" "?filepath:".
struct DownloadArgument {
  std::wstring message_id, sender_id, file_id, file_name, file_size, file_path;
};
bool ParseDownloadArgument(const std::wstring& text, DownloadArgument* out);

// "display_redownload_click": id "?uid:" "?fileid:" "?filepath:" "?filesize:".
struct RedownloadArgument {
  std::wstring message_id, sender_id, file_id, file_path, file_size;
};
bool ParseRedownloadArgument(const std::wstring& text, RedownloadArgument* out);

// "display_reupload_click": id "?fileid:" "?filepath:" "?filesize:" "?transfertype:".
struct ReuploadArgument {
  std::wstring message_id, file_id, file_path, file_size, transfer_type;
};
bool ParseReuploadArgument(const std::wstring& text, ReuploadArgument* out);

// "display_cancle_transfer_click": any text, "?taskid:" and the task key.
bool ParseCancelArgument(const std::wstring& text, std::wstring* task_key);

// "display_open_notice_click": any text, "cid=" company id (may be empty),
// "?content=" and the notice link (the whole rest, uncut).
bool ParseNoticeArgument(const std::wstring& text, std::wstring* company_id, std::wstring* content);

}  // namespace orv::winclient::ui::ctrl
