/*
 * The client's switches and folders are picked out of one text by substring search, and a folder
 * value is then resolved to a usable path. Parsing leaves the values raw; ResolveClientFolder is a
 * separate step.
 */
#include "control/client_command_line.h"

namespace orv::winclient::ui::ctrl {

std::string ScanQuotedValue(const std::string& line, const std::string& key) {
  const std::string marker = key + "=\"";
  const size_t at = line.find(marker);
  if (at == std::string::npos) return std::string();
  const size_t begin = at + marker.size();
  // There is no escape character, so a value cannot contain a quote. For userdir="data" at
  // position 0, begin is 9 and end is 13.
  const size_t end = line.find('"', begin);
  if (end == std::string::npos) return std::string();
  return line.substr(begin, end - begin);
}

ClientCommandLine ParseClientCommandLine(const std::string& line) {
  ClientCommandLine c;
  c.portable = line.find("--portable") != std::string::npos;
  c.singleton = line.find("--singleton") != std::string::npos;
  c.user_dir = ScanQuotedValue(line, "userdir");
  c.temp_dir = ScanQuotedValue(line, "tempdir");
  return c;
}

std::string JoinFolder(const std::string& base, const std::string& name) {
  size_t keep = base.size();
  while (keep > 1 && base[keep - 1] == '/') --keep;
  std::string joined = base.substr(0, keep);
  // A base of "/" keeps its slash and gets no second one; "/app//" and "/data" give "/app/data".
  if (joined.empty() || joined.back() != '/') joined += '/';
  size_t skip = 0;
  while (skip < name.size() && name[skip] == '/') ++skip;
  return joined + name.substr(skip);
}

std::string ResolveClientFolder(const std::string& value, const std::string& module_folder,
                                const std::string& fallback) {
  if (value.empty()) return fallback;
  if (value[0] == '/') return value;
  return JoinFolder(module_folder, value);
}

}  // namespace orv::winclient::ui::ctrl
