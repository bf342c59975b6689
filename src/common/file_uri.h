// File addresses ("file:" URIs) of local paths: the one pair of conversions
// that the chat page, the clipboard text and the input box share, so that a
// picture copied out of the page comes back as the same file.
#pragma once

#include <optional>
#include <string>

// "file://" followed by the absolute path, every byte outside the URI's
// unreserved set (letters, digits, "-", ".", "_", "~") and "/" written as "%XX"
// ("/x/a b.png" gives "file:///x/a%20b.png"). Empty for a path that is not
// absolute or that holds a NUL.
std::string PathToFileUriUtf8(const std::string& path);
std::wstring PathToFileUri(const std::wstring& path);

// The local path a file URI names, percent-decoded once: "file:" (any letter
// case), then either "//" with an empty or "localhost" host, or nothing, then
// an absolute path. The results are those of GLib's g_filename_from_uri for
// such URIs; in addition a URI naming another host gives no path. No path
// either for a relative path, a "#" or NUL anywhere, a "%" without two hexadecimal
// digits after it, or an escape that decodes to NUL or "/".
std::optional<std::string> FileUriToPathUtf8(const std::string& uri);
// The same for wide text; also no path when the decoded bytes are not UTF-8
// (wide paths reach the file system as UTF-8, so no wide path names them).
std::optional<std::wstring> FileUriToPath(const std::wstring& uri);
