/*
 * Keeps a document's request on disk as an INI text, so that a later request for the same document
 * can find what an earlier edit left behind, and packs copies of documents. The writer and the
 * reader mirror each other through the same section and key names, which must change together. The
 * write builds the whole text in memory and then replaces the file; the read treats a missing key
 * as empty or 0.
 */
#include "uiadaptor/web_edit_file_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>

#include "common/log_manager.h"
#include "common/zip_folder.h"
#include "platform/codepage/code_page.h"
#include "platform/fs/whole_file.h"
#include "platform/ini/ini_text.h"

namespace uiadaptor {
namespace {

// The spelling is part of the file format: with another one, the values of info files already on
// disk would not be found.
constexpr char kSection[] = "secion";
constexpr size_t kMaxValueBytes = 2047;
constexpr size_t kMaxInfoFileBytes = 1 << 20;

int64_t ToInt64(const std::string& text) {
  // strtoll sets errno only on failure, so it is cleared first. Text without digits or out of
  // range gives 0, and trailing text is ignored: "12ab" gives 12.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  return errno != 0 || end == text.c_str() ? 0 : static_cast<int64_t>(v);
}

}  // namespace

std::string GetWebEditFileInfoPath() { return "file_info.ini"; }

bool ReadWebEditFileInfo(const std::string& path, WebRequest* request) {
  std::string bytes;
  if (platform::ReadWholeFile(path, &bytes, kMaxInfoFileBytes) != 0) return false;
  const platform::IniText text = platform::DecodeIniBytes(bytes);
  const auto value = [&](const char* key) {
    std::string_view found;
    if (!platform::IniFindValue(text.utf8, kSection, key, &found)) return std::string();
    return std::string(found.substr(0, kMaxValueBytes));
  };
  request->cid_text = value("cid");
  request->cid = static_cast<int>(ToInt64(request->cid_text));
  request->download_uri = value("download_uri");
  request->file_size = ToInt64(value("file_size"));
  request->last_write_time = ToInt64(value("last_write_time"));
  // The file holds whole seconds only, and 0 makes the later change check compare seconds instead
  // of nanoseconds.
  request->last_write_time_ns = 0;
  request->file_name = value("file_name");
  request->local_file_name =
      platform::ConvertCodePage(value("gbk_file_name"), platform::LegacyCodePage(), platform::kCodePageUtf8);
  request->upload_uri = value("upload_uri");
  request->merge_original_root_path = value("mergeOriginalRootPath");
  request->merge_root_path = value("mergeRootPath");
  request->relative_path_name = value("upload_relativePathName");
  request->file_md5 = value("file_md5");
  return true;
}

int WriteWebEditFileInfo(const std::string& path, const WebRequest& request) {
  // The download address may carry credentials and is not among the keys, so it does not reach the
  // disk.
  const std::pair<const char*, std::string> keys[] = {
      {"cid", request.cid_text},
      {"file_size", std::to_string(request.file_size)},
      {"last_write_time", std::to_string(request.last_write_time)},
      {"file_name", request.file_name},
      {"gbk_file_name",
       platform::ConvertCodePage(request.local_file_name, platform::kCodePageUtf8, platform::LegacyCodePage())},
      {"upload_uri", request.upload_uri},
      {"mergeOriginalRootPath", request.merge_original_root_path},
      {"mergeRootPath", request.merge_root_path},
      {"upload_relativePathName", request.relative_path_name},
      {"file_md5", request.file_md5},
  };
  std::string text;
  for (const auto& [key, value] : keys) platform::IniSetValue(&text, kSection, key, value);
  // Created 0600 first, so that the replacement keeps that mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_NOFOLLOW makes the open fail when the path is a symbolic link.
  if (fd < 0) return -errno;
  ::close(fd);
  return platform::ReplaceFileContents(path, text);
}

void ZipDirectory(const std::string& source, const std::string& target) {
  const int rc = util::ZipFolder(util::ZipSourcePath(source), util::ZipArchivePath(target + ".zip"));
  if (rc != util::kZipOk)
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: %s not packed (%d)", "uiadaptor::ZipDirectory", target.c_str(), rc);
}

}  // namespace uiadaptor
