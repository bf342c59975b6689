// The 22-byte frame header and the frame record's body handling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/chat_message.h"

namespace {

using util::ChatMessageV1;

// Returns a copy, so the bytes compared later do not change when the message is encoded again.
std::vector<uint8_t> HeaderOf(const ChatMessageV1& m) {
  return std::vector<uint8_t>(m.RawHeader(), m.RawHeader() + util::kFrameHeaderLength);
}

// Fills only the raw bytes; the named fields keep their old values until DecodeHeader() runs. The
// length check keeps memcpy inside the 22-byte header, but a failing ASSERT here returns from this
// helper only, not from the calling test.
void LoadHeader(ChatMessageV1* m, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(bytes.size(), util::kFrameHeaderLength);
  std::memcpy(m->RawHeader(), bytes.data(), bytes.size());
}

TEST(FrameHeader, ReadFrameStartsWithItsDefaults) {
  ChatMessageV1 m;
  // seq, uid and touid start at 1, not 0. The wrong-magic test below relies on these defaults to
  // tell that no field was written.
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(m.cmdid, 0);
  EXPECT_EQ(m.seq, 1u);
  EXPECT_EQ(m.encrypt, 0);
  EXPECT_EQ(m.uid, 1u);
  EXPECT_EQ(m.touid, 1u);
  EXPECT_EQ(m.reserved, 0);
  EXPECT_EQ(m.bodylen, 0u);
  EXPECT_EQ(m.header_included, 0);
  EXPECT_EQ(m.WireSize(), util::kFrameHeaderLength);
}

TEST(FrameHeader, DecodesTheWorkedExampleAndEncodesItBack) {
  // Reads as magic AB, version 01, bodylen 00000005, cmdid 0007, seq 0000002A (42), encrypt 01,
  // uid 00000001, touid 00000000 and reserved 00, which adds up to 22 bytes.
  const std::vector<uint8_t> bytes = {0xAB, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x07,
                                      0x00, 0x00, 0x00, 0x2A, 0x01, 0x00, 0x00, 0x00,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  ChatMessageV1 m;
  LoadHeader(&m, bytes);
  // Decoding needs the header alone: bodylen announces 5 bytes although no body has been loaded.
  ASSERT_TRUE(m.DecodeHeader());
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(m.bodylen, 5u);
  EXPECT_EQ(m.cmdid, 7);
  EXPECT_EQ(m.seq, 42u);
  EXPECT_EQ(m.encrypt, 1);
  EXPECT_EQ(m.uid, 1u);
  EXPECT_EQ(m.touid, 0u);
  EXPECT_EQ(m.reserved, 0);

  ChatMessageV1 out;
  out.version = 1;
  out.bodylen = 5;
  out.cmdid = 7;
  out.seq = 42;
  out.encrypt = 1;
  out.uid = 1;
  // Has to be set, since a fresh message carries touid 1 and would encode another byte at offset
  // 20.
  out.touid = 0;
  out.reserved = 0;
  out.EncodeHeader();
  EXPECT_EQ(HeaderOf(out), bytes);
}

// The multi-byte values have differing bytes, so a swapped order or a shifted offset changes the
// result. Those with the top bit set, such as 0xC351 and 0xDEADBEEF, would also show a sign
// extension while decoding.
TEST(FrameHeader, EveryFieldIsBigEndianAtItsOffset) {
  ChatMessageV1 m;
  m.version = 0x12;
  m.bodylen = 0x000493E0;  // 300,000
  m.cmdid = 0xC351;        // 50001
  m.seq = 0xDEADBEEF;
  m.encrypt = 1;
  m.uid = 0x01020304;
  m.touid = 0xF1F2F3F4;
  m.reserved = 0x7F;
  m.EncodeHeader();
  const std::vector<uint8_t> want = {0xAB, 0x12, 0x00, 0x04, 0x93, 0xE0, 0xC3, 0x51,
                                     0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x01, 0x02, 0x03,
                                     0x04, 0xF1, 0xF2, 0xF3, 0xF4, 0x7F};
  EXPECT_EQ(HeaderOf(m), want);
  ChatMessageV1 back;
  LoadHeader(&back, want);
  ASSERT_TRUE(back.DecodeHeader());
  EXPECT_EQ(back.version, 0x12);
  EXPECT_EQ(back.bodylen, 300000u);
  EXPECT_EQ(back.cmdid, 50001);
  EXPECT_EQ(back.seq, 0xDEADBEEFu);
  EXPECT_EQ(back.uid, 0x01020304u);
  EXPECT_EQ(back.touid, 0xF1F2F3F4u);
  EXPECT_EQ(back.reserved, 0x7F);
}

TEST(FrameHeader, RejectsWrongMagicAndOversizedBodies) {
  ChatMessageV1 m;
  // The limit itself is allowed. 1,200,000 is 0x00124F80, so the last length byte, at offset 5, is
  // 0x80 and raising it to 0x81 goes one over. EncodeHeader() writes the field as set, without a
  // body behind it.
  m.bodylen = 1200000;
  m.cmdid = 9;
  m.seq = 77;
  m.EncodeHeader();
  std::vector<uint8_t> at_limit = HeaderOf(m);

  ChatMessageV1 ok;
  LoadHeader(&ok, at_limit);
  EXPECT_TRUE(ok.DecodeHeader());
  EXPECT_EQ(ok.bodylen, 1200000u);

  std::vector<uint8_t> over = at_limit;
  over[5] = 0x81;  // 0x00124F81: 1,200,001
  ChatMessageV1 big;
  LoadHeader(&big, over);
  EXPECT_FALSE(big.DecodeHeader());
  // The refused length does not reach the field, while cmdid and seq still tell which frame it
  // was.
  EXPECT_EQ(big.bodylen, 0u);
  EXPECT_EQ(big.cmdid, 9) << "the other fields are filled";
  EXPECT_EQ(big.seq, 77u);

  std::vector<uint8_t> bad_magic = at_limit;
  bad_magic[0] = 0xAC;
  ChatMessageV1 untouched;
  LoadHeader(&untouched, bad_magic);
  EXPECT_FALSE(untouched.DecodeHeader());
  // The bytes hold cmdid 9 and seq 77, yet the defaults remain: a wrong magic stops decoding
  // before a field is filled.
  EXPECT_EQ(untouched.cmdid, 0);
  EXPECT_EQ(untouched.seq, 1u);
  EXPECT_EQ(untouched.bodylen, 0u);
  EXPECT_EQ(untouched.uid, 1u);
}

TEST(FrameHeader, UncheckedFieldsDecodeAsTheyCome) {
  ChatMessageV1 m;
  m.version = 2;
  m.encrypt = 5;
  m.bodylen = 3;
  m.EncodeHeader();
  ChatMessageV1 r;
  std::memcpy(r.RawHeader(), m.RawHeader(), util::kFrameHeaderLength);
  ASSERT_TRUE(r.DecodeHeader());
  EXPECT_EQ(r.version, 2);
  EXPECT_EQ(r.encrypt, 5);
  // AllocateBody() takes its size from bodylen, so it must come after DecodeHeader() and before
  // anything is copied into Body().
  r.AllocateBody();
  std::memcpy(r.Body(), "abc", 3);
  r.DecryptBody("0123456789abcdef");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Body()), r.BodySize()), "abc")
      << "encrypt other than 1 is plain text";
}

TEST(FrameBody, TooLargeBodiesAreRefusedNotCut) {
  EXPECT_EQ(util::CheckSendBodyLength(0), 0);
  // Four bytes below the header limit of 1,200,000, because enciphering a body of this length adds
  // four. One byte more is refused before any cipher runs, whether or not the frame will be
  // enciphered.
  EXPECT_EQ(util::CheckSendBodyLength(1199996), 0);
  EXPECT_EQ(util::CheckSendBodyLength(1199997), -995);
  EXPECT_EQ(util::CheckSendBodyLength(1200000), -995);

  ChatMessageV1 m;
  ASSERT_EQ(m.SetBody("hello", 5), 0);
  const std::string big(1199997, 'x');
  EXPECT_EQ(m.SetBody(big.data(), big.size()), -995);
  EXPECT_EQ(m.bodylen, 5u) << "a refused body changes nothing";
  EXPECT_EQ(m.BodySize(), 5u);

  // The largest sendable body still fits once enciphered.
  const std::string largest(1199996, 'y');
  ASSERT_EQ(m.SetBody(largest.data(), largest.size()), 0);
  m.encrypt = 1;
  ASSERT_EQ(m.EncryptBody("0123456789abcdef"), 0);
  EXPECT_EQ(m.bodylen, 1200000u);
  EXPECT_EQ(m.WireSize(), 22u + 1200000u);
}

TEST(FrameBody, WritePathDropsACiphertextOverTheLimit) {
  // A body that came in at the header limit cannot go out enciphered.
  ChatMessageV1 m;
  // Sets the length directly and allocates, as a receiver does; SetBody() would refuse this size
  // with -995.
  m.bodylen = 1200000;
  m.encrypt = 1;
  m.AllocateBody();
  ASSERT_EQ(m.BodySize(), 1200000u);
  EXPECT_EQ(m.EncryptBody("0123456789abcdef"), -995);
  EXPECT_EQ(m.bodylen, 1200000u) << "the frame is left whole, never cut";
  EXPECT_EQ(m.BodySize(), 1200000u);
}

TEST(FrameBody, MemoryFollowsTheBody) {
  // A body may reach 1,200,000 bytes, so an object this small cannot hold it inline, and a queue
  // of short acknowledgements stays cheap.
  EXPECT_LT(sizeof(ChatMessageV1), 128u);
  std::vector<ChatMessageV1> queue(1000);
  for (ChatMessageV1& ack : queue) {
    // The length is passed explicitly because the second byte is a zero, where a C string would
    // end. The 11 bytes plus the 22-byte header give 33.
    ASSERT_EQ(ack.SetBody("\x08\x00\x12\x07success", 11), 0);
    EXPECT_EQ(ack.WireSize(), 33u);
  }
}

TEST(FrameBody, HeaderAndBodyAreOneContiguousRun) {
  ChatMessageV1 m;
  m.cmdid = 1101;
  m.seq = 3;
  m.encrypt = 1;
  m.header_included = 1;
  ASSERT_EQ(m.SetBody("abcdefg", 7), 0);
  // This key and the receiver's share only their first 16 characters, so reading the text back
  // shows that the rest of a longer key is ignored. Seven bytes become 12, as five do in the table
  // below, which fits rounding up to a multiple of four and adding four.
  ASSERT_EQ(m.EncryptBody("0123456789abcdefXYZW"), 0);
  ASSERT_EQ(m.bodylen, 12u);
  const uint8_t* wire = m.WireData();
  ASSERT_EQ(m.WireSize(), 34u);
  EXPECT_EQ(wire[0], 0xAB);
  EXPECT_EQ(wire[5], 12) << "the header was encoded again after encryption";
  EXPECT_EQ(m.Body(), wire + 22);

  // What one write sends, read back by a receiver holding the same key.
  ChatMessageV1 r;
  std::memcpy(r.RawHeader(), wire, 22);
  ASSERT_TRUE(r.DecodeHeader());
  r.AllocateBody();
  std::memcpy(r.Body(), wire + 22, r.BodySize());
  r.DecryptBody("0123456789abcdef----");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Body()), r.BodySize()), "abcdefg");
  // Decrypting also sets bodylen back, from the 12 bytes on the wire to the 7 of the text.
  EXPECT_EQ(r.bodylen, 7u);
}

// A borrowed tail counts in the header's length, and whatever takes the frame
// over (the cipher, or OwnBody) finds the whole body in order.
TEST(FrameBody, ABorrowedTailIsPartOfTheBody) {
  const std::string tail = "defg";
  ChatMessageV1 plain;
  plain.header_included = 1;
  ASSERT_EQ(plain.SetBody("abc", 3), 0);
  plain.BorrowTail(tail.data(), tail.size());
  plain.EncodeHeader();
  EXPECT_EQ(plain.bodylen, 7u);
  EXPECT_EQ(plain.WireData()[5], 7) << "the header announces the tail too";
  // bodylen is 7 but the message's own buffer still holds 3 bytes, so a writer must send the tail
  // as well. After OwnBody() the buffer holds all 7 and no tail is left.
  EXPECT_EQ(plain.BodySize(), 3u);
  plain.OwnBody();
  EXPECT_EQ(plain.BorrowedTailSize(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.Body()), plain.BodySize()), "abcdefg");

  ChatMessageV1 ciphered;
  ciphered.encrypt = 1;
  ASSERT_EQ(ciphered.SetBody("abc", 3), 0);
  ciphered.BorrowTail(tail.data(), tail.size());
  // The cipher works on "abc" and the tail together. Afterwards Body() alone is the whole
  // ciphertext, which is why the receiver below copies nothing else.
  ASSERT_EQ(ciphered.EncryptBody("0123456789abcdef"), 0);
  EXPECT_EQ(ciphered.BorrowedTailSize(), 0u);
  ChatMessageV1 r;
  std::memcpy(r.RawHeader(), ciphered.WireData(), 22);
  ASSERT_TRUE(r.DecodeHeader());
  r.AllocateBody();
  std::memcpy(r.Body(), ciphered.Body(), r.BodySize());
  r.DecryptBody("0123456789abcdef");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Body()), r.BodySize()), "abcdefg");
}

TEST(FrameBody, CipherAppliesOnlyWithFlagBodyAndLongEnoughKey) {
  struct Case {
    uint8_t encrypt;
    std::string body;
    std::string key;
    bool enciphered;
  };
  const std::vector<Case> cases = {
      {1, "hello", "0123456789abcdef", true},
      {1, "hello", "0123456789abcdefghij", true},
      {1, "hello", "0123456789abcde", false},  // 15 bytes: plain text
      {1, "hello", "", false},
      {0, "hello", "0123456789abcdef", false},
      {1, "", "0123456789abcdef", false},  // an empty body is never enciphered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.encrypt) + "/" + c.body + "/" + c.key);
    ChatMessageV1 m;
    m.encrypt = c.encrypt;
    ASSERT_EQ(m.SetBody(c.body.data(), c.body.size()), 0);
    // Returns 0 also when nothing was enciphered, so success does not mean that the body is now
    // ciphertext.
    ASSERT_EQ(m.EncryptBody(c.key), 0);
    const std::string sent(reinterpret_cast<const char*>(m.Body()), m.BodySize());
    EXPECT_EQ(sent != c.body, c.enciphered);
    EXPECT_EQ(m.bodylen, m.BodySize());
    if (c.enciphered) {
      EXPECT_EQ(m.bodylen, 12u);
    }
    // Runs for the plain cases too: decrypting must skip under the same conditions as encrypting,
    // or a body sent plain with encrypt 1 and a short key would come back changed.
    m.DecryptBody(c.key);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Body()), m.BodySize()), c.body);
  }
}

}  // namespace
