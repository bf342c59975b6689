// The receipt printer and the customer display writers against a file, FIFOs
// and pseudo-terminals the tests make themselves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../test_temp_dir.h"
#include "platform/devices/customer_display.h"
#include "platform/devices/receipt_printer.h"
#include "pty_log.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::devices::CustomerDisplay;
using platform::devices::WriteToPrinter;

TEST(ReceiptPrinter, AppendsToAFileAndNeverCreatesOne) {
  TestTempDir dir;
  const std::string path = dir.File("lp0");
  EXPECT_EQ(WriteToPrinter(path, "x", 0), -ENOENT);
  struct stat st {};
  EXPECT_NE(::stat(path.c_str(), &st), 0) << "the printer path was created";
  TestTempDir::Write(path, "old");
  const auto start = Clock::now();
  // The length keeps the trailing zero byte, which a plain literal would lose. This call leaves
  // out the third argument, and the check below expects it to last at least 50 ms.
  ASSERT_EQ(WriteToPrinter(path, std::string("\x1b@\x00", 3)), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50)) << "the pause after a write";
  ASSERT_EQ(WriteToPrinter(path, "B\n", 0), 0);
  // Three old bytes, three from the first write and two from the second make 8. The literal is
  // split so that B is not read as part of the hex escape.
  EXPECT_EQ(TestTempDir::Read(path), std::string("old\x1b@\x00" "B\n", 8));
}

TEST(ReceiptPrinter, AFifoWithoutReaderFailsAtOnceAndOneWithAReaderGetsTheBytes) {
  TestTempDir dir;
  const std::string path = dir.File("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const auto start = Clock::now();
  // Opening a FIFO for writing without blocking fails with ENXIO while nobody reads; a blocking
  // open would hang here.
  EXPECT_EQ(WriteToPrinter(path, "abc"), -ENXIO);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  // O_NONBLOCK lets the reading end open before there is a writer.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(WriteToPrinter(path, "abc", 0), 0);
  // Zeroed and longer than the three bytes, so the text ends in a zero for the string comparison.
  char buffer[8] = {0};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "abc");
  ::close(reader);
}

TEST(CustomerDisplay, SetsTheLineUpAndWritesRawBytes) {
  TestTempDir dir;
  const std::string link = dir.File("ttyS1");
  orvtest::PtyLog pty(link);
  ASSERT_TRUE(pty.ok());
  CustomerDisplay display;
  // The line feed would gain a carriage return under usual output processing, and the zero byte
  // would cut a string short, so both test the raw path.
  const std::string bytes("\x1b\x73\x33\x0a\x0d\x00\xff", 7);
  ASSERT_EQ(display.Write(link, bytes), 0);
  EXPECT_EQ(pty.WaitBytes(bytes.size(), 20000), bytes) << "the bytes arrive as they are (no output processing)";
  termios tio{};
  // Line settings belong to the terminal, not to one descriptor, so the test's own slave
  // descriptor shows what the display set.
  ASSERT_EQ(::tcgetattr(pty.slave(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B2400));
  EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B2400));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(tio.c_cc[VSTART], 0x13);
  EXPECT_EQ(tio.c_cc[VSTOP], 0x19);
  if (::geteuid() != 0) {
    // Opened exclusively: a second opener is refused (root may pass).
    const int again = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_LT(again, 0);
    EXPECT_EQ(errno, EBUSY);
    if (again >= 0) ::close(again);
  }
}

TEST(CustomerDisplay, AHungUpPortIsOpenedAgainByTheNextWrite) {
  TestTempDir dir;
  const std::string link = dir.File("ttyS1");
  auto pty = std::make_unique<orvtest::PtyLog>(link);
  ASSERT_TRUE(pty->ok());
  CustomerDisplay display;
  ASSERT_EQ(display.Write(link, "one", 0), 0);
  EXPECT_EQ(pty->WaitBytes(3, 20000), "one");
  pty->HangUp();
  // The display still holds the descriptor from the first write. The failure must make it let go,
  // or the next write would not open the link anew.
  EXPECT_NE(display.Write(link, "lost", 0), 0) << "a write to a hung-up port reports its failure";
  EXPECT_FALSE(display.IsOpen());
  // The new pair is built before the old object is destroyed. The old one has already hung up, so
  // its destructor leaves the new link alone.
  pty = std::make_unique<orvtest::PtyLog>(link);  // the device is back (the link names the new one)
  ASSERT_TRUE(pty->ok());
  ASSERT_EQ(display.Write(link, "two", 0), 0);
  // Only "two" arrives: the failed bytes are not sent again.
  EXPECT_EQ(pty->WaitBytes(3, 20000), "two");
}

TEST(CustomerDisplay, AMissingPortOrAPlainFileIsNoDisplay) {
  TestTempDir dir;
  CustomerDisplay display;
  EXPECT_EQ(display.Write(dir.File("none"), "x"), -ENOENT);
  TestTempDir::Write(dir.File("file"), "");
  // A plain file opens but is no terminal, and it must stay empty.
  EXPECT_EQ(display.Write(dir.File("file"), "x"), -ENOTTY);
  EXPECT_EQ(TestTempDir::Read(dir.File("file")), "");
  EXPECT_FALSE(display.IsOpen());
}

}  // namespace
