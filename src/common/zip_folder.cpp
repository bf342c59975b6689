/*
 * Packing runs in fixed steps: list the files, check that the archive path is none of them, remove
 * the old archive, create a new one, and stream each file into it. The list pairs the path to read
 * with the name to store, so the later steps need no knowledge of the folder layout. The first
 * file that fails ends the run, and the unfinished archive is closed and then deleted. Exceptions
 * from walking folders are turned into a result code in ZipFolder.
 */
#include "common/zip_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace util {
namespace {

constexpr size_t kReadBuffer = 0x4000;
// The classic zip header has 32-bit size fields, and this value is itself the marker for "see the
// zip64 field".
constexpr uint64_t kZip64Threshold = 0xFFFFFFFFull;  // sizes from here on need zip64
// Bit 11 of a zip entry's general-purpose flags declares the stored name to be UTF-8.
constexpr uLong kUtf8NameFlag = 1u << 11;

// True when `path` exists and is the same file as the source or one of the
// entries.
bool NamesAFileToPack(const std::string& path, const std::string& source, const ZipEntryList& entries) {
  std::error_code ec;
  // The link itself is examined here, while equivalent() below follows it: an archive path that
  // links to a file to pack is therefore recognised too.
  if (!fs::exists(fs::symlink_status(path, ec))) return false;
  if (fs::equivalent(path, source, ec)) return true;
  for (const ZipEntry& e : entries) {
    std::error_code eq;
    if (fs::equivalent(path, e.first, eq)) return true;
  }
  return false;
}

// The packer's file opener: a new archive, readable by this user only (it may
// hold crash dumps and logs), close-on-exec, never through a link.
voidpf ZCALLBACK OpenNewPrivateArchive(voidpf, const void* filename, int) {
  // O_EXCL makes the open fail if anything already lies at the path, so ZipFolder has to unlink
  // the old archive first.
  const int fd = ::open(static_cast<const char*>(filename), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  // Once fdopen succeeds the stream owns the descriptor; when it fails, the descriptor must be
  // closed here or it leaks.
  if (!f) ::close(fd);
  return f;
}

}  // namespace

time_t GetFileWriteTime(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : static_cast<time_t>(-1);
}

// root stays the same through the recursion while folder descends: with root "/d", the file
// "/d/a/b.txt" is stored as "a/b.txt". Empty folders leave no entry. Skipping links also keeps the
// recursion from running in circles.
void CollectFolderEntries(const std::string& root, const std::string& folder, ZipEntryList& entries) {
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const fs::file_status st = e.symlink_status();  // links, to folders or files, are skipped
    if (fs::is_regular_file(st)) {
      entries.emplace_back(e.path().string(), e.path().lexically_relative(root).generic_string());
    } else if (fs::is_directory(st)) {
      CollectFolderEntries(root, e.path().string(), entries);
    }
  }
}

ZipEntryList CollectZipEntries(const std::string& source) {
  ZipEntryList entries;
  std::error_code ec;
  // Unlike the walk below a folder, this follows a link, so a source that is itself a link is
  // packed as its target.
  const fs::file_status st = fs::status(source, ec);
  if (ec || !fs::exists(st)) return entries;
  if (fs::is_regular_file(st)) {
    entries.emplace_back(source, fs::path(source).filename().string());
  } else if (fs::is_directory(st)) {
    CollectFolderEntries(source, source, entries);
  }
  return entries;
}

int AddFileToZip(const ZipEntry& entry, void* archive) {
  zip_fileinfo info{};
  const time_t written = GetFileWriteTime(entry.first);
  struct tm local {};
  if (written != static_cast<time_t>(-1) && localtime_r(&written, &local)) {
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // minizip takes the full year but a month counted from 0, so only the year is shifted: 100
    // becomes 2000. If the time cannot be read, all the date fields stay 0.
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  }
  struct stat st;
  // Must be known before the entry is opened, since the room for 64-bit sizes is set aside in the
  // header written ahead of the data.
  const bool large = ::stat(entry.first.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) >= kZip64Threshold;

  std::FILE* in = std::fopen(entry.first.c_str(), "rbe");
  if (!in) return kZipWriteFailed;
  if (zipOpenNewFileInZip4_64(archive, entry.second.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                              nullptr, 0, 0, kUtf8NameFlag, large ? 1 : 0) != ZIP_OK) {
    std::fclose(in);
    return kZipWriteFailed;
  }
  static thread_local char buffer[kReadBuffer];
  int result = kZipOk;
  for (;;) {
    std::memset(buffer, 0, sizeof buffer);
    const size_t n = std::fread(buffer, 1, sizeof buffer, in);
    if (std::ferror(in) ||
        (n > 0 && zipWriteInFileInZip(archive, buffer, static_cast<unsigned>(n)) != ZIP_OK)) {
      result = kZipWriteFailed;
      break;
    }
    // A short read is the end of the file. 40000 bytes come as 16384, 16384 and 7232; a file of
    // exactly 16384 needs a second read, whose 0 bytes are not written.
    if (n < sizeof buffer) break;
  }
  // Closed after a failed write as well, because an entry left open would still be pending in the
  // archive.
  if (zipCloseFileInZip(archive) != ZIP_OK) result = kZipWriteFailed;
  std::fclose(in);
  return result;
}

int ZipFolder(const ZipSourcePath& source, const ZipArchivePath& archive) {
  bool created = false;  // only an archive of this call is ever removed on failure
  try {
    // Listed before the new archive exists, so an archive placed inside the source folder does not
    // pack itself.
    const ZipEntryList entries = CollectZipEntries(source.path);
    // Never delete or overwrite a file that was to be packed.
    if (NamesAFileToPack(archive.path, source.path, entries)) return kZipError;
    ::unlink(archive.path.c_str());  // an old archive never survives
    if (entries.empty()) return kZipNothingToPack;

    zlib_filefunc64_def files;
    fill_fopen64_filefunc(&files);
    files.zopen64_file = OpenNewPrivateArchive;
    zipFile zip = zipOpen2_64(archive.path.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
    if (!zip) {
      ::unlink(archive.path.c_str());
      return kZipWriteFailed;
    }
    created = true;
    int result = kZipOk;
    for (const ZipEntry& e : entries) {
      result = AddFileToZip(e, zip);
      if (result != kZipOk) break;
    }
    // The archive is closed whatever happened, to release its stream, but a failed close does not
    // replace an earlier error code.
    if (zipClose(zip, nullptr) != ZIP_OK && result == kZipOk) result = kZipWriteFailed;
    if (result != kZipOk) ::unlink(archive.path.c_str());
    return result;
  } catch (...) {
    if (created) ::unlink(archive.path.c_str());
    return kZipError;
  }
}

}  // namespace util
