// Feeds arbitrary lines to the automation socket's request parser (what its
// thread runs on every line a client sends): nothing may crash, throw or
// leak; a line is either a request of a known command with checked
// arguments, or an error with a code and a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ui/automation_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::ui::automation;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  Request request;
  Json::Value id;
  std::string error, message;
  if (ParseRequest(line, &request, &id, &error, &message)) {
    CommandRow row;
    if (!FindCommand(request.cmd, &row) || !request.args.isObject()) std::abort();
    (void)AnswerLine(request.id, Answer::Ok());
  } else {
    if (error.empty() || message.empty()) std::abort();
    (void)ErrorLine(id, error, message);
  }
  return 0;
}
