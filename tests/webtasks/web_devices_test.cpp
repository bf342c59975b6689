// Receipts and the customer display driven by a Node page through the real
// bridge and adaptor: the bytes on a file, a FIFO and a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "../platform/test_temp_dir.h"
#include "pty_log.h"
#include "web_task_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

using orvtest::HexBytes;

// Feeds numbered page commands to the client and compares the exact bytes that reach device paths
// in a temp directory. Command 16 prints receipts, 18 to 20 drive the display, and 11 with too few
// fields serves as a probe: its error answer shows that the commands before it have been dealt
// with. Start brings up the harness and connects page p for company 123; display tests create
// their PtyLog first, so the device path is there when the first command arrives. The paths are
// built from dir_, which therefore stands before them.
class WebDevicesTest : public ::testing::Test {
 protected:
  // A fatal assertion only leaves Start, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // before they use a null or failed harness_.
  void Start() {
    TestTempDir::Write(printer_, "");
    harness_ = std::make_unique<orvtest::WebTaskHarness>(
        std::map<std::string, std::string>{{"RECEIPT_PRINTER_DEVICE", printer_}, {"CUSTOMER_DISPLAY_DEVICE", display_}},
        std::vector<uiadaptor::LogonCompanyData>{{123, 0, "A", "https://oa123.test"}});
    ASSERT_TRUE(harness_->ok()) << harness_->error();
    ASSERT_TRUE(harness_->ConnectPage("p", 123, "https://oa123.test"));
  }
  // Waits until the printer file holds `count` bytes.
  std::string Printed(size_t count) {
    // A timeout is a non-fatal failure, as a function that returns a value cannot use ASSERT; the
    // bytes so far are returned and show in the caller's comparison.
    EXPECT_TRUE(orvtest::WaitUntil([&] { return TestTempDir::Read(printer_).size() >= count; }, 20000));
    return TestTempDir::Read(printer_);
  }

  TestTempDir dir_;
  const std::string printer_ = dir_.File("lp0");
  const std::string display_ = dir_.File("ttyS1");
  std::unique_ptr<orvtest::WebTaskHarness> harness_;
};

TEST_F(WebDevicesTest, ReceiptBytesAreExactAndNeedNoReply) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string head = "1B 40 1B 6D 1B 21 00 20 0A 0A";
  const std::string tail = "20 0D 0A 0A 0A 08 00 06 00 1B 70 00 80 80 0A";
  // Each printed line ends in 0A. The second case has no line0 and prints only line1; the third
  // expects GBK, two bytes for each Chinese character.
  const struct {
    const char* body;
    std::string lines;
  } cases[] = {
      {R"({"cid":"123","filename":"r","count":2,"line0":"A","line1":"B"})", "41 0A 42 0A"},
      {R"({"cid":123,"count":2,"line1":"line1"})", "6C 69 6E 65 31 0A"},
      {R"({"cid":"123","count":1,"line0":"合计"})", "BA CF BC C6 0A"},
  };
  for (const auto& c : cases) {
    TestTempDir::Write(printer_, "");
    ASSERT_TRUE(harness_->Send("p", 16, std::string(c.body)));
    const std::string expected = head + " " + c.lines + " " + tail;
    // n bytes make 3n - 1 characters of hex text, so (size + 1) / 3 gives the byte count: 10 + 4 +
    // 15 = 29 bytes are 86 characters in the first case.
    EXPECT_EQ(HexBytes(Printed((expected.size() + 1) / 3)), expected) << c.body;
  }
  EXPECT_TRUE(harness_->QuietFor("p", 300)) << "a printed receipt is not answered";
}

TEST_F(WebDevicesTest, RefusedReceiptsAreAnsweredAndPrintNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const char* body : {R"({"cid":"123","count":0,"line0":"A"})", R"({"cid":"123"})",
                           R"({"cid":"123","count":10001,"line0":"A"})", R"({"cid":"456","count":1,"line0":"A"})"}) {
    ASSERT_TRUE(harness_->Send("p", 16, std::string(body)));
    Json::Value result;
    ASSERT_TRUE(harness_->NextResult("p", 20000, &result)) << body;
    EXPECT_EQ(result["rslt"].asInt(), 2) << body;
    EXPECT_EQ(result["err"].asString(), "打印单据失败。") << body;
  }
  // Without a numeric company id there is no answer; the empty printer file below covers these
  // bodies and the refused ones above.
  for (const char* body : {"null", "not json", R"({"cid":"x","count":1})"})
    ASSERT_TRUE(harness_->Send("p", 16, std::string(body)));
  EXPECT_TRUE(harness_->QuietFor("p", 500));
  EXPECT_EQ(TestTempDir::Read(printer_), "");
}

TEST_F(WebDevicesTest, AMissingPrinterOrAFifoWithoutReaderSkipsTheReceiptAndTheNextCommandRuns) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ::unlink(printer_.c_str());
  ASSERT_TRUE(harness_->Send("p", 16, std::string(R"({"cid":"123","count":1,"line0":"A"})")));
  // Opening a FIFO for writing normally blocks until a reader comes, which would hold up the
  // queue; the answer to command 11 shows that it does not.
  ASSERT_EQ(::mkfifo(printer_.c_str(), 0600), 0);
  ASSERT_TRUE(harness_->Send("p", 16, std::string(R"({"cid":"123","count":1,"line0":"A"})")));
  // The next command of the queue is still handled.
  ASSERT_TRUE(harness_->Send("p", 11, std::string(R"({"cid":"123","fileMd5":"a"})")));
  Json::Value result;
  ASSERT_TRUE(harness_->NextResult("p", 20000, &result));
  EXPECT_EQ(result["err"].asString(), "获取文件信息失败。");
  struct stat st {};
  ASSERT_EQ(::stat(printer_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(WebDevicesTest, DisplayCommandsWriteTheirBytesAtOnce) {
  orvtest::PtyLog pty(display_);
  ASSERT_TRUE(pty.ok());
  ASSERT_NO_FATAL_FAILURE(Start());
  const struct {
    int cmdid;
    const char* body;
    const char* bytes;  // "" nothing
  } cases[] = {
      {18, R"({"mode":3})", "1B 73 33"},
      {18, R"({"mode":1})", "1B 73 31"},
      {18, R"({"mode":5})", ""},
      {19, R"({"num":12.5})", "1B 51 41 31 32 2E 35 30 0D"},
      {19, R"({"num":1234567.89})", "1B 51 41 31 32 33 34 35 36 37 2E 38 38 0D"},
      {19, R"({"num":0})", ""},
      {20, "null", ""},
      {20, "", ""},
  };
  std::string expected;
  // The log keeps the bytes of earlier cases, so expected grows. A case without bytes is not
  // waited for: a stray byte would spoil the next comparison. 1234567.89 ends in .88 because the
  // nearest single-precision value is 1234567.875.
  for (const auto& c : cases) {
    ASSERT_TRUE(harness_->Send("p", c.cmdid, std::string(c.body)));
    if (*c.bytes == '\0') continue;
    expected += (expected.empty() ? "" : " ") + std::string(c.bytes);
    EXPECT_EQ(HexBytes(pty.WaitBytes((expected.size() + 1) / 3, 20000)), expected) << c.cmdid << " " << c.body;
  }
  // Line settings belong to the terminal, not to a descriptor, so the slave side shows what the
  // client set.
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B2400));
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(tio.c_cc[VSTART], 0x13);
  EXPECT_EQ(tio.c_cc[VSTOP], 0x19);

  // Reset: three writes, each followed by the pause. The reader's clock says
  // little about the writer's gaps on a busy machine (a late read shortens
  // the gap after it), but the last byte cannot arrive before two pauses have
  // passed since the command was sent.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(harness_->Send("p", 20, std::string("{}")));
  const std::string reset = "0C 1B 73 32 1B 51 41 30 2E 30 30 0D";
  // Skips the earlier bytes and the space after them; 12 is the length of the reset sequence.
  EXPECT_EQ(HexBytes(pty.WaitBytes((expected.size() + 1) / 3 + 12, 20000)).substr(expected.size() + 1), reset);
  const std::vector<orvtest::PtyLog::Chunk> chunks = pty.Chunks();
  ASSERT_FALSE(chunks.empty());
  EXPECT_GE(chunks.back().at - sent, std::chrono::milliseconds(95));
  // A lamp command without its member goes to the queue and is answered there.
  ASSERT_TRUE(harness_->Send("p", 18, std::string(R"({"cid":"123"})")));
  Json::Value result;
  ASSERT_TRUE(harness_->NextResult("p", 20000, &result));
  EXPECT_EQ(result["err"].asString(), "获取文件信息失败。");
}

TEST_F(WebDevicesTest, ADisplayThatWentAwayIsOpenedAgainByTheNextCommand) {
  auto pty = std::make_unique<orvtest::PtyLog>(display_);
  ASSERT_TRUE(pty->ok());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(harness_->Send("p", 18, std::string(R"({"mode":2})")));
  EXPECT_EQ(HexBytes(pty->WaitBytes(3, 20000)), "1B 73 32");
  pty->HangUp();
  ASSERT_TRUE(harness_->Send("p", 18, std::string(R"({"mode":3})")));  // fails and closes the port
  ASSERT_TRUE(harness_->Send("p", 18, std::string(R"({"mode":3})")));
  // Both went through the loop thread once the next page message is handled.
  ASSERT_TRUE(harness_->Send("p", 11, std::string(R"({"cid":"123"})")));
  Json::Value result;
  // This answer must come before the new terminal is made, or a mode 3 command could still reach
  // it.
  ASSERT_TRUE(harness_->NextResult("p", 20000, &result));
  pty = std::make_unique<orvtest::PtyLog>(display_);
  ASSERT_TRUE(pty->ok());
  ASSERT_TRUE(harness_->Send("p", 18, std::string(R"({"mode":4})")));
  // Mode 4 alone arrives: the commands that failed are not kept and sent later.
  EXPECT_EQ(HexBytes(pty->WaitBytes(3, 20000)), "1B 73 34");
}

}  // namespace
