// Test helpers over the wire schema: every generated message type, a filler that
// sets every field of a message to a distinct value, and hex text of bytes.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <vector>

#include "wire/wire_runtime.h"

namespace wire_test {

// Each byte becomes two lowercase digits, high half first, so 0x0a gives "0a". The loop variable
// must be unsigned char: where plain char is signed, 0xff would read as -1, and c >> 4 would index
// before the table.
inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reverses Hex, taking the digits in pairs. The bound i + 1 < hex.size() also covers empty text
// and drops an odd last digit: "abc" yields the single byte 0xab.
inline std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Lists only top-level messages, file by file in the order of wire::SchemaFiles(); message types
// nested inside another message are not listed. The descriptors belong to the protobuf pool, so
// callers must not delete them.
inline std::vector<const google::protobuf::Descriptor*> AllMessageTypes() {
  std::vector<const google::protobuf::Descriptor*> out;
  for (const google::protobuf::FileDescriptor* file : wire::SchemaFiles())
    for (int i = 0; i < file->message_type_count(); ++i) out.push_back(file->message_type(i));
  return out;
}

// The prototype stays owned by the generated factory, while the object from New() belongs to the
// caller. The descriptor must be of a compiled-in type, since GetPrototype returns null for
// others.
inline std::unique_ptr<google::protobuf::Message> NewMessage(const google::protobuf::Descriptor* d) {
  return std::unique_ptr<google::protobuf::Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Sets every field (two elements per repeated field), with values that stress
// the encoding: negative 32-bit codes, 64-bit values beyond 4 GiB, UTF-8 text,
// raw bytes. `seed` varies the values.
inline void FillAll(google::protobuf::Message* m, int seed = 1) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* r = m->GetReflection();
  const google::protobuf::Descriptor* d = m->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    const int count = f->is_repeated() ? 2 : 1;
    for (int k = 0; k < count; ++k) {
      // Fields are 3 apart and the two elements of a repeated field 1 apart, so no two values of v
      // in a message coincide. With seed 1, field 2, element 1 gets 7 + 6 + 1 = 14. Below, an odd
      // v picks the negative or near-maximum value, an even v the other one.
      const int v = seed * 7 + i * 3 + k;
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: {
          const int32_t x = (v % 2) ? -2005 - v : 1000 + v;
          f->is_repeated() ? r->AddInt32(m, f, x) : r->SetInt32(m, f, x);
          break;
        }
        case FieldDescriptor::CPPTYPE_UINT32: {
          // 4294965291 is 2^32 - 2005, so an odd v gives the same 32 bits as the signed case: v =
          // 7 gives 4294965284 here and -2012 there.
          const uint32_t x = (v % 2) ? 4294965291u - v : 7u + v;
          f->is_repeated() ? r->AddUInt32(m, f, x) : r->SetUInt32(m, f, x);
          break;
        }
        case FieldDescriptor::CPPTYPE_INT64: {
          const int64_t x = (v % 2) ? -5000000000LL - v : 5000000000LL + v;
          f->is_repeated() ? r->AddInt64(m, f, x) : r->SetInt64(m, f, x);
          break;
        }
        case FieldDescriptor::CPPTYPE_UINT64: {
          const uint64_t x = (v % 2) ? 18446744073709551615ull - v : 1700000000123ull + v;
          f->is_repeated() ? r->AddUInt64(m, f, x) : r->SetUInt64(m, f, x);
          break;
        }
        case FieldDescriptor::CPPTYPE_FLOAT: {
          const float x = 1.5f + static_cast<float>(v);
          f->is_repeated() ? r->AddFloat(m, f, x) : r->SetFloat(m, f, x);
          break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
          // The explicit length 3 keeps the leading zero byte, at which a plain C string would
          // end. 0xff never occurs in UTF-8, so these bytes fit only a bytes field.
          std::string x = f->type() == FieldDescriptor::TYPE_BYTES
                              ? std::string("\x00\xff\x80", 3) + std::to_string(v)
                              : "\xe4\xbd\xa0\xe5\xa5\xbd " + std::to_string(v);
          f->is_repeated() ? r->AddString(m, f, x) : r->SetString(m, f, x);
          break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE: {
          google::protobuf::Message* sub = f->is_repeated() ? r->AddMessage(m, f)
                                                            : r->MutableMessage(m, f);
          // Passing v as the seed makes sibling submessages differ: v = 10 starts the nested
          // values at 70. The recursion ends at types without message fields, so it needs a schema
          // whose types do not contain themselves.
          FillAll(sub, v);
          break;
        }
        default:
          break;
      }
    }
  }
}

}  // namespace wire_test
