// What a message body may show in a log line: a JSON object without its
// credential members, other texts cut short, and nothing of a text that
// looks like it carries a password.
#pragma once

#include <string>

namespace uiadaptor {

std::string LoggableBody(const std::string& body);

}  // namespace uiadaptor
