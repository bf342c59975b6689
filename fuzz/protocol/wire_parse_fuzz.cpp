// Parsing a body from outside as any message of the wire schema (every reply,
// push and stored record). Input: one byte choosing the type, then the body.
// A body that parses must serialise and parse back to the same message.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "wire/ret_code.h"
#include "wire/wire_runtime.h"

namespace {

const std::vector<const google::protobuf::Message*>& Prototypes() {
  static const std::vector<const google::protobuf::Message*> all = [] {
    std::vector<const google::protobuf::Message*> out;
    for (const google::protobuf::FileDescriptor* file : wire::SchemaFiles())
      for (int i = 0; i < file->message_type_count(); ++i)
        out.push_back(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(file->message_type(i)));
    return out;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static google::protobuf::LogSilencer* quiet = new google::protobuf::LogSilencer;
  (void)quiet;
  if (size < 1) return 0;
  const auto& types = Prototypes();
  const google::protobuf::Message* prototype = types[data[0] % types.size()];
  std::unique_ptr<google::protobuf::Message> message(prototype->New());
  if (!message->ParseFromArray(data + 1, static_cast<int>(size - 1))) return 0;
  int32_t code = 0;
  (void)wire::ReadRetCode(*message, &code);
  std::string bytes;
  if (!message->SerializeToString(&bytes)) std::abort();
  std::unique_ptr<google::protobuf::Message> again(prototype->New());
  if (!again->ParseFromString(bytes)) std::abort();
  std::string twice;
  if (!again->SerializeToString(&twice) || twice != bytes) std::abort();
  return 0;
}
