// The per-user folder tree and the small file-name helpers.
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "bussiness/background_thread_util.h"
#include "common/code_page.h"
#include "common/local_file_size.h"
#include "common/log_manager.h"
#include "platform/fs/private_folder.h"

namespace bussiness {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Both roots change under one hold of m_paths_mutex, so the path getters below see either the old
// pair or the new one, not a mix.
void BackgroundThreadUtil::SetRootPaths(const std::string& first_root, const std::string& second_root) {
  std::lock_guard<std::mutex> hold(m_paths_mutex);
  m_first_root = first_root;
  m_second_root = second_root;
}

void BackgroundThreadUtil::CreateUserFolders(int uid) {
  std::string first, second;
  {
    // The roots are copied out and the lock is dropped before any folder is made, so slow disk
    // work does not hold up threads asking for a path.
    std::lock_guard<std::mutex> hold(m_paths_mutex);
    first = m_first_root;
    second = m_second_root;
  }
  const std::string user = first + "/" + std::to_string(uid);
  const std::string data = second + "/" + std::to_string(uid);
  // Order matters: each call makes one level, so a parent has to stand before its children, as
  // user, then user + "/usericon", then user + "/usericon/hd".
  for (const std::string& path :
       {first + "/app_upgrade", user, user + "/usericon", user + "/usericon/hd", user + "/usericon/small",
        user + "/image", user + "/image/hd", user + "/image/small", user + "/file", user + "/filecache",
        data + "/database", data + "/webfile", data + "/backupwebfile", data + "/backupwebfile/upload",
        data + "/backupwebfile/download"})
    // One level each, for this user only (the user's database, received files
    // and images); a failure is left for the later download or upload into it.
    (void)platform::MakePrivateFolder(path);
}


std::string BackgroundThreadUtil::GetAppUpgradePath() {
  std::lock_guard<std::mutex> hold(m_paths_mutex);
  return m_first_root + "/app_upgrade";
}

std::string BackgroundThreadUtil::GetDumpPath() {
  std::lock_guard<std::mutex> hold(m_paths_mutex);
  return m_first_root + "/dump";
}

// Takes m_paths_mutex itself, and std::mutex is not recursive, so a caller must not already hold
// it. With a first root of "/r", UserPath(true, 7, "image") gives "/r/7/image"; false picks the
// second root.
std::string BackgroundThreadUtil::UserPath(bool first_root, int uid, const char* tail) {
  std::lock_guard<std::mutex> hold(m_paths_mutex);
  return (first_root ? m_first_root : m_second_root) + "/" + std::to_string(uid) + "/" + tail;
}

std::string BackgroundThreadUtil::GetUserHeadIconStorePath(int uid) { return UserPath(true, uid, "usericon"); }
std::string BackgroundThreadUtil::GetImageStorePath(int uid) { return UserPath(true, uid, "image"); }
std::string BackgroundThreadUtil::GetFilePath(int uid) { return UserPath(true, uid, "file"); }
std::string BackgroundThreadUtil::GetFileCachePath(int uid) { return UserPath(true, uid, "filecache"); }
// CreateUserFolders does not make this folder; UploadMessageMedia creates it just before it
// uploads a clip.
std::string BackgroundThreadUtil::GetAudioStorePath(int uid) { return UserPath(true, uid, "audio"); }
std::string BackgroundThreadUtil::GetWebFilePath(int uid) { return UserPath(false, uid, "webfile"); }
std::string BackgroundThreadUtil::GetWebFileUploadBackupPath(int uid) {
  return UserPath(false, uid, "backupwebfile/upload");
}
std::string BackgroundThreadUtil::GetWebFileDownloadBackupPath(int uid) {
  return UserPath(false, uid, "backupwebfile/download");
}

// size works both ways: a nonzero value is trusted as already known and skips the disk, while 0
// asks for a lookup. On false, file_name is left as it was.
bool BackgroundThreadUtil::GetFileNameAndSize(std::string& file_name, int64_t& size, const std::string& file_path) {
  const std::string path = util::Utf8ToAnsiCopy(file_path);
  if (size == 0) {
    size = util::GetLocalFileSize(path);
    if (size == 0) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: boost::filesystem::file_size :%s  failed, err code:%d,errstr:%s",
                    "bussiness::BackgroundThreadUtil::GetFileNameAndSize", path.c_str(), 0,
                    "missing or empty file");
      return false;
    }
  }
  // Gets the UTF-8 path, not the converted copy, because GetFileName does its own conversion and a
  // second one would garble non-ASCII names.
  file_name = GetFileName(file_path);
  return true;
}

// The name is split off in the local code page and converted back to UTF-8. "/a/b.txt" gives
// "b.txt"; a path ending in a slash gives an empty name.
std::string BackgroundThreadUtil::GetFileName(const std::string& file_path) {
  std::string name = fs::path(util::Utf8ToAnsiCopy(file_path)).filename().string();
  util::AnsiToUtf8InPlace(name);
  return name;
}

}  // namespace bussiness
