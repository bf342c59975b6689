// Names from outside (a peer, the server, a web page) that become local file
// names, and the containment check of a path against its folder. All three
// take and give UTF-8; callers holding wide text convert first. Pure
// functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace util {

// The longest file name most file systems keep, in bytes.
constexpr size_t kMaxFileNameBytes = 255;

// True for one non-empty path component of at most 255 bytes without "/",
// "\", NUL or a control character (below 0x20, or 0x7F), that is not "." or
// "..".
bool IsSafeFileName(const std::string& name);

// A name that passes IsSafeFileName: the name itself when it passes; else its
// last component after "/" or "\" with NULs and control characters dropped;
// when nothing usable is left (empty, "." or ".."), the whole name's MD5 in
// lower-case hex; over 255 bytes, the extension (up to 64 bytes) kept and the
// part before it cut at a UTF-8 character boundary.
std::string MakeSafeFileName(const std::string& name);

// True when `path` names something below `folder` (not the folder itself),
// compared lexically by "/" component after resolving "." and "..":
// "/home/u/base2/x" is not inside "/home/u/base". Both must be absolute or
// both relative; a NUL in either refuses. Every path JoinInsideFolder builds
// from the folder is inside it.
bool IsPathInsideFolder(const std::string& path, const std::string& folder);

}  // namespace util
