/*
 * Connects the protocol-buffer library to the client. A static object installs a log handler at
 * load time, and each library line then goes through Handler to ForwardProtobufLog, which writes
 * it to standard error and to the business logger. The rest reads a result code by reflection,
 * lists the schema files and shuts the library down once.
 */
#include "wire/wire_runtime.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/message_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <cstdio>
#include <mutex>

#include "common/log_manager.h"
#include "wire/ret_code.h"
#include "wire/messages.h"

namespace wire {
namespace {

const char* LevelName(int level) {
  switch (level) {
    case google::protobuf::LOGLEVEL_INFO: return "INFO";
    case google::protobuf::LOGLEVEL_WARNING: return "WARNING";
    case google::protobuf::LOGLEVEL_ERROR: return "ERROR";
    default: return "FATAL";
  }
}

void Handler(google::protobuf::LogLevel level, const char* filename, int line,
             const std::string& message) {
  ForwardProtobufLog(level, filename, line, message);
}

// The handler must be in place before any thread parses: set it while the
// library's static initialisers run (SetLogHandler is not thread-safe).
struct HandlerInstaller {
  HandlerInstaller() { google::protobuf::SetLogHandler(&Handler); }
};
const HandlerInstaller g_installer;

}  // namespace

// Named by the link options of the `wire` target so that this file, and with it
// the handler and every schema file, is part of each program that links `wire`.
extern "C" int orv_wire_runtime_anchor() { return SchemaFiles().size() > 0; }

// Finds the field by name at run time, so the caller needs no generated class. `*code` is written
// only on the paths that return true; after false it keeps what the caller had in it.
bool ReadRetCode(const google::protobuf::Message& reply, int32_t* code) {
  const google::protobuf::FieldDescriptor* field =
      reply.GetDescriptor()->FindFieldByName("ret_code");
  // This must come before HasField, which is an error on a repeated field.
  if (field == nullptr || field->is_repeated()) return false;
  const google::protobuf::Reflection* reflection = reply.GetReflection();
  // An unset field would read as its default value, which a caller could not tell from a code that
  // was sent.
  if (!reflection->HasField(reply, field)) return false;
  switch (field->cpp_type()) {
    case google::protobuf::FieldDescriptor::CPPTYPE_INT32:
      *code = SignedCode(reflection->GetInt32(reply, field));
      return true;
    case google::protobuf::FieldDescriptor::CPPTYPE_UINT32:
      *code = SignedCode(reflection->GetUInt32(reply, field));
      return true;
    // A field of that name with another type, such as a string or a 64-bit integer, ends here,
    // because the typed getters above accept only their own type.
    default:
      return false;
  }
}

// One message of each file is enough, since its descriptor leads to the file that declares it. The
// list is built on the first call and shared afterwards; its pointers belong to the library and
// must not be used after ShutdownRuntime.
const std::vector<const google::protobuf::FileDescriptor*>& SchemaFiles() {
  static const std::vector<const google::protobuf::FileDescriptor*> files = {
      im_p2p::P2pMessageReq::descriptor()->file(),
      im::GetUserInfoReq::descriptor()->file(),
      im::ChgStatusNotify::descriptor()->file(),
      im::SessionCreateReq::descriptor()->file(),
      im::UtilMsgRsp::descriptor()->file(),
      im::KeepAliveRsp::descriptor()->file(),
      im::MsgData::descriptor()->file(),
      im::GetOrganizationReq::descriptor()->file(),
      im::LoginReq::descriptor()->file(),
      im::GetSessionKeyRsp::descriptor()->file(),
      im::CheckUpgradeReq::descriptor()->file(),
      im::GetSessionServerListReq::descriptor()->file(),
      im::GetVeriCodeReq::descriptor()->file(),
  };
  return files;
}

void ForwardProtobufLog(int level, const char* filename, int line, const std::string& message) {
  const char* name = LevelName(level);
  std::fprintf(stderr, "[libprotobuf %s %s:%d] %s\n", name, filename ? filename : "?", line,
               message.c_str());
  // A number outside the known range counts as fatal, in step with LevelName's default: level 7 is
  // printed and logged as FATAL.
  const int business_level = level >= LOG_LEVEL_INFO && level <= LOG_LEVEL_FATAL ? level
                                                                                : LOG_LEVEL_FATAL;
  WriteLevelLog(business_level, "wire::ForwardProtobufLog: [libprotobuf %s %s:%d] %s", name,
                filename ? filename : "?", line, message.c_str());
}

void ShutdownRuntime() {
  static std::once_flag once;
  std::call_once(once, [] { google::protobuf::ShutdownProtobufLibrary(); });
}

}  // namespace wire
