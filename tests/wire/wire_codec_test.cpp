// Encoding of the wire schema: bytes written by hand from the field tables,
// round trips of every message, required fields, result codes, and where the
// runtime's log lines go.
#include <gtest/gtest.h>

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/log_manager.h"
#include "wire_test_support.h"
#include "wire/messages.h"
#include "wire/ret_code.h"
#include "wire/wire_runtime.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

using wire_test::Hex;
using wire_test::Unhex;

// One case of the table: encode builds and serialises the message when the loop calls it, and hex
// is the expected output in lower-case digits without spaces.
struct Golden {
  const char* what;
  std::function<std::string()> encode;
  const char* hex;
};

// EXPECT is used because a fatal ASSERT returns without a value and does not compile in a function
// that returns a string.
template <class M>
std::string Bytes(const M& m) {
  std::string out;
  EXPECT_TRUE(m.SerializeToString(&out));
  return out;
}

// At least one message of each of the thirteen files, plus every worked
// encoding example the message descriptions give.
TEST(WireCodec, GoldenBytes) {
  // Each tag is the field number shifted left by three plus the wire type: 08 is field 1 as a
  // varint, 0a is field 1 with a length, 12 is field 2 with a length. The adjacent literals are
  // joined by the compiler and split only to show the fields.
  const std::vector<Golden> cases = {
      {"Login: a login the user starts carries client_info with all five fields, no reconnect",
       [] {
         im::LoginReq m;
         m.set_username("ab");
         m.set_password("cd");
         // 22 0a opens field 4 with ten bytes, two for each of the five fields. Fields set to 0 or
         // to empty text are still written, because the schema tracks whether a field was set and
         // not whether its value differs from the default.
         im::ClientInfo* info = m.mutable_client_info();
         info->set_version(31);
         info->set_platform(0);
         info->set_os_version("");
         info->set_mobile_info("");
         info->set_network_type("");
         return Bytes(m);
       },
       "0a026162" "12026364" "220a" "081f" "1000" "1a00" "2200" "2a00"},
      {"Login: the re-login carries reconnect 1 and no client_info",
       [] {
         // mutable_client_info is not called here: the call alone would create the sub-message and
         // put tag 22 on the wire.
         im::LoginReq m;
         m.set_username("ab");
         m.set_password("cd");
         m.set_reconnect(1);
         return Bytes(m);
       },
       "0a026162" "12026364" "1801"},
      {"GetSessionServerList: a reply with one chat server on port 443",
       [] {
         im::GetSessionServerListRsp m;
         m.set_ret_code(0);
         m.set_ret_message("");
         // The element takes 15 bytes (0f): two for the type, ten for the address and three for
         // the port. 443 is 3 * 128 + 59, so the low seven bits go first with the continuation
         // bit, bb, and then 03.
         im::ServerInfo* s = m.add_server_info_list();
         s->set_server_type(1);
         s->set_server_ip("10.0.0.1");
         s->set_server_port(443);
         return Bytes(m);
       },
       "0800" "1200" "1a0f" "0801" "1208" "31302e302e302e31" "18bb03"},
      {"GetOrganization: update_time 0 and companies 3 and 7, one tag per id",
       [] {
         im::GetOrganizationReq m;
         m.set_update_time(0);
         m.add_cid(3);
         m.add_cid(7);
         return Bytes(m);
       },
       "0800" "1003" "1007"},
      {"UserInfo: a request without ids is empty",
       [] { return Bytes(im::GetUserInfoReq()); }, ""},
      {"UserInfo: ids as tag 0x08 and one varint each",
       [] {
         im::GetUserInfoReq m;
         // 5 fits in one byte. 300 is 2 * 128 + 44, which gives ac 02.
         m.add_uid(5);
         m.add_uid(300);
         return Bytes(m);
       },
       "0805" "08ac02"},
      {"UserInfo: a profile change with only uid",
       [] {
         im::UpdateUserInfoReq m;
         m.set_uid(42);
         return Bytes(m);
       },
       "082a"},
      {"Register: uid is field 1, ret_code field 2, ret_message field 3",
       [] {
         im::CheckVeriCodeRsp m;
         // The setters run in a different order from the output: the fields are written by number,
         // so uid comes first.
         m.set_ret_code(0);
         m.set_ret_message("");
         m.set_uid(7);
         return Bytes(m);
       },
       "0807" "1000" "1a00"},
      {"Register: a code request without check_mobile is field 1 alone",
       [] {
         im::GetVeriCodeReq m;
         m.set_mobile("138");
         return Bytes(m);
       },
       "0a03313338"},
      {"Register: the check carries type 3 as 0x18 0x03",
       [] {
         im::CheckVeriCodeReq m;
         m.set_mobile("1");
         m.set_veri_code("2");
         m.set_type(3);
         return Bytes(m);
       },
       "0a0131" "120132" "1803"},
      {"P2PMsg: the envelope carries mobile_type as 0x22 0x00",
       [] {
         im_p2p::P2pMessageReq m;
         // 50001 needs three groups of seven bits, 81, 6 and 3 from the lowest up, which become d1
         // 86 03.
         m.set_cmd_id(50001);
         m.set_os_type(0);
         m.set_mobile_os_type("windows");
         m.set_mobile_type("");
         m.set_msg_body(std::string("\x01", 1));
         return Bytes(m);
       },
       "08d18603" "1000" "1a0777696e646f7773" "2200" "2a0101"},
      {"P2PMsg: a negative int32 code is a ten-byte varint",
       [] {
         im_p2p::P2pDirectSendFileRsp m;
         // A negative int32 is sign-extended to 64 bits before it is encoded, hence ten bytes
         // after the tag, however small the number.
         m.set_ret_code(-983);
         m.set_ret_message("");
         return Bytes(m);
       },
       "08a9f8ffffffffffffff01" "1200"},
      {"P2PMsg: 64-bit offsets beyond 4 GiB are plain varints",
       [] {
         im_p2p::P2pDirectGetFileByUrlReq m;
         m.set_file_url("u");
         m.set_file_block_size(200000);
         m.set_file_block_index(25000);
         // The offset is the block size times the index, 200000 * 25000 = 5000000000. It needs 33
         // bits and so fits in a five-byte varint, 80 e4 97 d0 12.
         m.set_file_successful_download_bytes(5000000000LL);
         m.set_file_verify_method(1);
         return Bytes(m);
       },
       "0a0175" "10c09a0c" "18a8c301" "2080e497d012" "2801"},
      {"Util: a uint32 code of -2005 travels as 4294965291",
       [] {
         im::UtilMsgRsp m;
         // 4294965291 is 2^32 - 2005. An unsigned field is not sign-extended, so the same code
         // takes five bytes here instead of the ten of an int32.
         m.set_ret_code(4294965291u);
         m.set_ret_message("x");
         return Bytes(m);
       },
       "08abf0ffff0f" "120178"},
      {"KeepAlive: an interval of 30 seconds",
       [] {
         im::KeepAliveRsp m;
         m.set_interval(30);
         return Bytes(m);
       },
       "081e"},
      {"GetSessionKey: the key as a length-delimited text",
       [] {
         im::GetSessionKeyRsp m;
         // The sixteen characters are counted by the length byte 10, which is hexadecimal.
         m.set_sessionkey("0123456789abcdef");
         return Bytes(m);
       },
       "0a10" "30313233343536373839616263646566"},
      {"Session: a multi-person create request, members one tag each",
       [] {
         im::SessionCreateReq m;
         m.set_session_type(2);
         m.add_member_id_list(5);
         m.add_member_id_list(6);
         return Bytes(m);
       },
       "0802" "1005" "1006"},
      {"SessionMsg: a sent message carries fields 1 to 4 and 7 only",
       [] {
         im::MsgData m;
         m.set_session_id(1);
         m.set_session_type(1);
         m.set_msg_type(1);
         m.set_msg_content("hi");
         // Field 7 has the tag 38 (7 * 8 + 0). Fields 5 and 6 were not set and leave no bytes
         // between 22 and 38.
         m.set_from_id(9);
         return Bytes(m);
       },
       "0801" "1001" "1801" "22026869" "3809"},
      {"Upgrade: the one float field is four bytes little-endian",
       [] {
         im::AddVersionReq m;
         m.set_version(1);
         m.set_platform(0);
         m.set_force_upgrade(0);
         m.set_client_cid_list("");
         m.set_user_cid_list("");
         m.set_version_name("");
         // Tag 3d is field 7 with wire type 5, a fixed four-byte value. 1.5 is 3fc00000 as a float
         // and appears with its lowest byte first.
         m.set_os_version(1.5f);
         m.set_download_url("");
         m.set_file_md5("");
         m.set_change_notes("");
         return Bytes(m);
       },
       "0801" "1000" "1800" "2200" "2a00" "3200" "3d0000c03f" "4200" "4a00" "5200"},
      {"ChgStatusNotify: the own status as a nested ClientStatus",
       [] {
         im::ChgClientStatusReq m;
         // The nested status has three fields of two bytes each, hence the length 06.
         im::ClientStatus* s = m.mutable_clientstatus();
         s->set_uid(9);
         s->set_platform(0);
         s->set_status(2);
         return Bytes(m);
       },
       "0a06" "0809" "1000" "1802"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the case text names the one that
  // failed.
  for (const Golden& c : cases) EXPECT_EQ(Hex(c.encode()), c.hex) << c.what;
}

TEST(WireCodec, GoldenBytesParseBack) {
  im::CheckVeriCodeRsp rsp;
  ASSERT_TRUE(rsp.ParseFromString(Unhex("080710001a00")));
  EXPECT_EQ(rsp.uid(), 7);
  EXPECT_EQ(wire::RetCode(rsp), 0);

  im_p2p::P2pDirectGetFileByUrlRsp block;
  // Tags 20 and 28 are fields 4 and 5. Both carry 5000000000, which would shrink to 705032704 if
  // either were cut to 32 bits on the way.
  ASSERT_TRUE(block.ParseFromString(Unhex("0800" "1200" "1a0175" "2080e497d012" "2880e497d012")));
  EXPECT_EQ(block.file_block_index(), 5000000000LL);
  EXPECT_EQ(block.file_block_actrual_length(), 5000000000LL);
}

TEST(WireCodec, EveryMessageRoundTrips) {
  for (const Descriptor* d : wire_test::AllMessageTypes()) {
    // The trace adds the message type to each failure inside the loop, since the assertions
    // themselves are the same for every type.
    SCOPED_TRACE(d->full_name());
    auto original = wire_test::NewMessage(d);
    wire_test::FillAll(original.get());
    // Checked first, because a required field left unset by FillAll would otherwise show up only
    // as a failed parse below.
    ASSERT_TRUE(original->IsInitialized());
    std::string bytes;
    ASSERT_TRUE(original->SerializeToString(&bytes));
    EXPECT_EQ(bytes.size(), original->ByteSizeLong());
    auto parsed = wire_test::NewMessage(d);
    ASSERT_TRUE(parsed->ParseFromString(bytes));
    EXPECT_TRUE(MessageDifferencer::Equals(*original, *parsed));
  }
}

// Parsing checks required fields; serialising does not. Removing any required
// field, at the top or inside an element, rejects the whole body.
TEST(WireCodec, EveryRequiredFieldIsEnforcedOnParse) {
  google::protobuf::LogSilencer quiet;  // each rejection logs a line
  // required counts the top-level fields removed, rejected counts these and the broken
  // sub-messages as well. The two are compared at the end.
  int rejected = 0, required = 0;
  for (const Descriptor* d : wire_test::AllMessageTypes()) {
    SCOPED_TRACE(d->full_name());
    bool has_required = false;
    for (int i = 0; i < d->field_count(); ++i) has_required |= d->field(i)->is_required();
    auto empty = wire_test::NewMessage(d);
    // An empty body sets no field, so it must parse exactly when the type has no required field of
    // its own.
    EXPECT_EQ(empty->ParseFromString(""), !has_required) << "empty body";

    auto full = wire_test::NewMessage(d);
    // FillAll has to leave at least one element in each repeated message field, because the code
    // below picks the element at FieldSize - 1.
    wire_test::FillAll(full.get());
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      // Each round starts from a fresh full copy, so exactly one field is missing and the
      // rejection can be traced to it.
      auto copy = wire_test::NewMessage(d);
      copy->CopyFrom(*full);
      if (f->is_required()) {
        ++required;
        copy->GetReflection()->ClearField(copy.get(), f);
      } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        // Break the last element (or the sub-message) instead.
        Message* sub = f->is_repeated()
                           ? copy->GetReflection()->MutableRepeatedMessage(
                                 copy.get(), f, copy->GetReflection()->FieldSize(*copy, f) - 1)
                           : copy->GetReflection()->MutableMessage(copy.get(), f);
        const Descriptor* sd = sub->GetDescriptor();
        const FieldDescriptor* req = nullptr;
        // Only the sub-message's own fields are searched, not those nested deeper; the first
        // required one is enough to break it.
        for (int j = 0; j < sd->field_count() && !req; ++j)
          if (sd->field(j)->is_required()) req = sd->field(j);
        // A sub-message type without a required field cannot be made invalid this way, so it is
        // left out of the count.
        if (!req) continue;
        sub->GetReflection()->ClearField(sub, req);
      } else {
        // Optional and repeated fields of plain types may be absent, so removing them would prove
        // nothing.
        continue;
      }
      SCOPED_TRACE(f->name());
      std::string bytes;
      // The partial form skips the check for required fields, which this message fails on purpose.
      ASSERT_TRUE(copy->SerializePartialToString(&bytes));
      auto parsed = wire_test::NewMessage(d);
      EXPECT_FALSE(parsed->ParseFromString(bytes));
      ++rejected;
    }
  }
  // Equal counts would mean that no sub-message was ever broken and that the nested half of the
  // test had not run.
  EXPECT_GT(rejected, required);  // also the broken sub-messages
}

TEST(WireCodec, RepeatedIntegersAcceptPackedAndWriteUnpacked) {
  im::GetUserInfoReq packed;
  // Tag 0a marks the packed form: four bytes that hold 5, 6 and 300 (ac 02). Written again, each
  // value gets its own tag 08.
  ASSERT_TRUE(packed.ParseFromString(Unhex("0a040506ac02")));
  ASSERT_EQ(packed.uid_size(), 3);
  EXPECT_EQ(packed.uid(2), 300);
  EXPECT_EQ(Hex(Bytes(packed)), "0805080608ac02");
}

TEST(WireCodec, UndeclaredFieldsSurviveCopyAndMerge) {
  // MsgData with field 99 (varint 5) that the schema does not declare.
  const std::string bytes = Unhex("080110011801220268699806" "05");
  im::MsgData parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  EXPECT_EQ(parsed.msg_content(), "hi");
  im::MsgData copy(parsed);
  im::MsgData merged;
  merged.MergeFrom(parsed);
  // Unknown fields are written after the known ones, so the output matches byte for byte because
  // field 99 stood last in the input.
  EXPECT_EQ(Bytes(copy), bytes);
  EXPECT_EQ(Bytes(merged), bytes);
}

// A server code of -2005 reads back as -2005 from every reply, whether its
// ret_code is int32 or uint32.
template <class T>
class RetCodeOfReply : public ::testing::Test {};
using Replies = ::testing::Types<
    im::AddVersionRsp, im::CheckUpgradeRsp, im::CheckVeriCodeRsp, im::ChgClientStatusRsp,
    im::GetClientStatusRsp, im::GetCompanyInfoRsp, im::GetMsgsOfSessionListRsp,
    im::GetOrganizationRsp, im::GetOssTokenRsp, im::GetSessionAndFirstMsgRsp,
    im::GetSessionInfoRsp, im::GetSessionMsgListRsp, im::GetSessionServerListRsp,
    im::GetUserInfoRsp, im::InviteRsp, im::LoginRsp, im::MsgDataRsp, im::ReportReadedMsgRsp,
    im::SessionCreateRsp, im::SessionMemberChgRsp, im::SessionNameChgRsp, im::UpdateDeptRsp,
    im::UpdateUserInfoRsp, im::UtilMsgRsp, im_p2p::P2pDirectFinishFileTransferReq,
    im_p2p::P2pDirectFinishFileTransferRsp, im_p2p::P2pDirectGetFileByUrlRsp,
    im_p2p::P2pDirectSendFileRsp, im_p2p::P2pMessageRsp>;
TYPED_TEST_SUITE(RetCodeOfReply, Replies);

TYPED_TEST(RetCodeOfReply, NegativeServerCodeReadsSigned) {
  TypeParam sent;
  // The other fields are filled too, since a missing required one would make the parse below fail
  // before the code is looked at.
  wire_test::FillAll(&sent);
  const FieldDescriptor* f = sent.GetDescriptor()->FindFieldByName("ret_code");
  ASSERT_NE(f, nullptr);
  // Reflection setters must match the declared type of the field; a wrong one aborts the process.
  // The unsigned branch stores 2^32 - 2005, the same 32 bits as -2005.
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_UINT32)
    sent.GetReflection()->SetUInt32(&sent, f, 4294965291u);
  else
    sent.GetReflection()->SetInt32(&sent, f, -2005);
  TypeParam received;
  ASSERT_TRUE(received.ParseFromString(sent.SerializeAsString()));
  EXPECT_EQ(wire::RetCode(received), -2005);
  int32_t code = 0;
  ASSERT_TRUE(wire::ReadRetCode(received, &code));
  EXPECT_EQ(code, -2005);
  // The typed setter accepts a plain 0 whether the field is signed or unsigned, and success must
  // still read as 0.
  received.set_ret_code(0);
  EXPECT_EQ(wire::RetCode(received), 0);
}

TEST(WireCodec, ReadRetCodeWithoutAField) {
  // The start value 7 makes a write visible: for a reply without the field and for one whose field
  // is unset, the reader returns false and leaves the output alone.
  int32_t code = 7;
  EXPECT_FALSE(wire::ReadRetCode(im::KeepAliveRsp(), &code));
  EXPECT_FALSE(wire::ReadRetCode(im::UtilMsgRsp(), &code)) << "unset";
  EXPECT_EQ(code, 7);
}

// The runtime's lines reach standard error and the business log file.
TEST(WireRuntime, ProtobufLogLinesGoToStderrAndBusinessLog) {
  // SetLogHandler returns the handler it replaces, so the pair of calls reads the current one and
  // puts it back. A null result would mean that logging was switched off.
  google::protobuf::LogHandler* installed = google::protobuf::SetLogHandler(nullptr);
  google::protobuf::SetLogHandler(installed);
  ASSERT_NE(installed, nullptr);

  std::string dir = (std::filesystem::temp_directory_path() / "orv-wire-XXXXXX").string();
  // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer.
  ASSERT_NE(mkdtemp(&dir[0]), nullptr);
  // The directory is set before the log is opened, so that the file read below is created under
  // it.
  SetLogBaseDir(dir);
  OpenLog();
  testing::internal::CaptureStderr();
  im::KeepAliveRsp rsp;
  // KeepAliveRsp has a required interval, so an empty body is rejected and the runtime logs an
  // error naming the type and the field.
  EXPECT_FALSE(rsp.ParseFromString(""));
  const std::string err = testing::internal::GetCapturedStderr();
  // The log is closed before it is read, and its text is copied into memory before the directory
  // is removed. The checks come last, so a failing one leaves no files behind.
  CloseLog();
  std::ifstream in(dir + "/log/log1.log");
  std::stringstream log;
  log << in.rdbuf();
  std::filesystem::remove_all(dir);

  EXPECT_NE(err.find("[libprotobuf ERROR"), std::string::npos) << err;
  EXPECT_NE(err.find("im.KeepAliveRsp"), std::string::npos) << err;
  EXPECT_NE(err.find("interval"), std::string::npos) << err;
  EXPECT_NE(log.str().find("im.KeepAliveRsp"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("ERROR"), std::string::npos);
}

}  // namespace
