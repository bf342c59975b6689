// File helpers of the updater.
#pragma once

#include <string>

// "Exists" for the starter and the updater: a regular file of at least one byte.
bool FileHasData(const std::string& path);

// Removes the folder and everything below it; errors are swallowed.
void RemoveTree(const std::string& path);

// PROVISIONAL
int FileMd5Hex(const std::string& path, std::string* out);
