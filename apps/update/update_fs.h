// The shared file helpers, on the UTF-8 paths the updater works with.
#pragma once

#include <string>

// "Exists" for the starter and the updater: a regular file of at least one byte.
bool FileHasData(const std::string& path);

// Removes the folder and everything below it (links are removed, not
// followed); errors are swallowed.
void RemoveTree(const std::string& path);

// Creates the folder with its missing parents. Returns 0 when it is there,
// else the errno value of the failure.
[[nodiscard]] int MakeFolder(const std::string& path);
