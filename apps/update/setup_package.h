// Checks on the setup package that update.ini names.
#pragma once

#include <string>

// The package path of update.ini made absolute: a relative path is taken
// relative to the installation folder; "." and ".." parts are resolved.
std::string ResolvePackagePath(const std::string& install_root, const std::string& value);

// A package named after its MD5 (a stem of 32 lower-case hexadecimal digits,
// as the update window names downloads) must have that digest. True when the
// name carries no digest or the content matches it.
[[nodiscard]] bool PackageDigestMatches(const std::string& path);

// A package is started only as an executable regular file.
bool IsRunnablePackage(const std::string& path);
