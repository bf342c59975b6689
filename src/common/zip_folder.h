// util::ZipFolder: packs a file, or every regular file below a folder, into
// one new zip archive (deflate, UTF-8 names, zip64 where a file needs it).
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace util {

// The two paths have types of their own, so that (archive, source) in the
// wrong order does not compile: the packer removes what lies at the archive
// path.
struct ZipSourcePath {
  explicit ZipSourcePath(std::string p) : path(std::move(p)) {}
  std::string path;
};
struct ZipArchivePath {
  explicit ZipArchivePath(std::string p) : path(std::move(p)) {}
  std::string path;
};

// Result codes of ZipFolder.
constexpr int kZipOk = 0;
constexpr int kZipNothingToPack = -1;  // missing source, not a file or folder, or no file in it
constexpr int kZipWriteFailed = -3;    // a file could not be read or written into the archive
constexpr int kZipError = -4;          // a file-system or other error (also: the archive
                                       // path names one of the files to pack)

// One file to pack: the path it is read from, the name it is stored under.
using ZipEntry = std::pair<std::string, std::string>;
using ZipEntryList = std::vector<ZipEntry>;

// Packs `source` into a new archive at `archive`. An old archive there is
// removed first (also when there is nothing to pack), unless it is itself one
// of the files to pack; a pack that fails leaves no archive behind. Files
// below a folder are stored under their paths relative to it ("a/b.txt"); a
// single file under its bare name. Symbolic links are not followed below the
// source. The archive is new, of mode 0600 (it may hold dumps and logs of
// this user). Runs on the calling thread.
[[nodiscard]] int ZipFolder(const ZipSourcePath& source, const ZipArchivePath& archive);

// The entry list for a source (empty when it does not exist). Throws
// std::filesystem::filesystem_error when a folder cannot be walked.
ZipEntryList CollectZipEntries(const std::string& source);

// Appends the regular files below `folder`, depth first in listing order,
// named relative to `root`.
void CollectFolderEntries(const std::string& root, const std::string& folder, ZipEntryList& entries);

// Adds one file to an open archive (a minizip zipFile); 0 or kZipWriteFailed.
[[nodiscard]] int AddFileToZip(const ZipEntry& entry, void* archive);

// The file's last-write time; -1 when it cannot be read.
time_t GetFileWriteTime(const std::string& path);

}  // namespace util
