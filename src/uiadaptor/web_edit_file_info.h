// "file_info.ini", the record of a document beside it in its folder, and the
// zipped copies of documents.
#pragma once

#include <string>

#include "uiadaptor/web_request.h"

namespace uiadaptor {

// "file_info.ini": the info file's name within a document folder.
std::string GetWebEditFileInfoPath();

// Fills the request's fields from the info file at `path` (section "secion",
// values cut to 2047 bytes; "gbk_file_name" read back from the legacy code
// page). False when nothing is at the path or it cannot be read.
bool ReadWebEditFileInfo(const std::string& path, WebRequest* request);

// Writes the info file (mode 0600, replaced as a whole): every key but
// "download_uri", in the file's order, numbers in decimal, "gbk_file_name"
// in the legacy code page. 0 or -errno. Blocks on disk I/O.
[[nodiscard]] int WriteWebEditFileInfo(const std::string& path, const WebRequest& request);

// Packs `source` into `target` with ".zip" appended; the result is only logged.
void ZipDirectory(const std::string& source, const std::string& target);

}  // namespace uiadaptor
