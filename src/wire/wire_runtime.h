// Process-wide set-up of the protocol-buffer runtime that carries the wire
// schema: the list of schema files, where the runtime's log lines go, and the
// one shutdown at process exit.
#pragma once

#include <string>
#include <vector>

namespace google {
namespace protobuf {
class FileDescriptor;
}  // namespace protobuf
}  // namespace google

namespace wire {

// The thirteen schema files in the order in which they register. Naming them
// here also keeps every file linked in, so each one is in the generated pool.
const std::vector<const google::protobuf::FileDescriptor*>& SchemaFiles();

// The runtime's log handler, installed while the library loads: each line goes
// to standard error as "[libprotobuf LEVEL file:line] text" and to the business
// logger at the same level (INFO, WARNING, ERROR, FATAL share their numbers).
// Exposed for tests; any thread may call it.
void ForwardProtobufLog(int level, const char* filename, int line, const std::string& message);

// Frees the runtime's schema data. Called once by the owner of the process-wide
// client instance when it is destroyed; later calls do nothing. No thread may
// still build or parse a message when it runs.
void ShutdownRuntime();

}  // namespace wire
