// The client library's command-line scan: any text gives a value that is a
// piece of the text between two quotes, and a folder that is that value,
// under the module folder, or the fallback.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/client_command_line.h"

namespace ctrl = orv::winclient::ui::ctrl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const ctrl::ClientCommandLine parsed = ctrl::ParseClientCommandLine(line);
  for (const std::string* value : {&parsed.user_dir, &parsed.temp_dir}) {
    if (value->empty()) continue;
    if (value->find('"') != std::string::npos) std::abort();
    if (line.find("=\"" + *value + "\"") == std::string::npos) std::abort();
    const std::string folder = ctrl::ResolveClientFolder(*value, "/inst/App", "/fallback");
    if ((*value)[0] == '/' ? folder != *value : folder.rfind("/inst/App/", 0) != 0) std::abort();
  }
  return 0;
}
