// The report writer reads records left by crashed processes: a damaged
// record gives an error code, never a crash or a report.
#include "platform/crash/report_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/crash/crash_record.h"
#include "test_dir.h"

namespace {

using diag_test::TempDir;

// The returned string is as long as the real header struct whatever header_size says, so passing a
// value makes the record misstate its own header.
std::string Header(uint32_t header_size = sizeof(platform::CrashRecordHeader)) {
  platform::CrashRecordHeader h{};
  std::memcpy(h.magic, platform::kCrashRecordMagic, 8);
  h.version = platform::kCrashRecordVersion;
  h.header_size = header_size;
  return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

// size is not checked against body, which lets the cases below claim more bytes than they supply.
std::string Section(uint32_t type, uint64_t size, const std::string& body) {
  platform::CrashSectionHeader s{type, 0, size};
  return std::string(reinterpret_cast<const char*>(&s), sizeof s) + body;
}

TEST(ReportWriter, DamagedRecordsGiveCodesNotReports) {
  // The section made from this entry ends with the struct, so lengths of 0xFFFFFFF0 run past it.
  // Added in 32 bits, the two would wrap to 0xFFFFFFE0.
  platform::CrashModule huge{0, 0, 0, 0xFFFFFFF0u, 0xFFFFFFF0u};
  const std::string huge_module(reinterpret_cast<const char*>(&huge), sizeof huge);
  const uint64_t frame = 0x1234;
  const std::string one_frame(reinterpret_cast<const char*>(&frame), sizeof frame);
  // -1 is expected where the header itself is refused, 1 where the header passes but nothing after
  // it yields a report.
  const struct { const char* what; std::string bytes; int expect; } cases[] = {
      {"empty", "", -1},
      {"short", "ORVDUMP", -1},
      {"bad magic", std::string(sizeof(platform::CrashRecordHeader), 'x'), -1},
      {"header size beyond the file", Header(1u << 30), -1},
      {"no sections", Header(), 1},
      {"section longer than the file", Header() + Section(platform::kSectionFrames, 1ull << 40, one_frame), 1},
      {"module entry longer than its section", Header() + Section(platform::kSectionModules, sizeof huge, huge_module), 1},
      {"frame in no module", Header() + Section(platform::kSectionFrames, 8, one_frame), 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The temporary stream dies with this statement, so the file is written and closed before
    // WriteCrashReport reads it.
    std::ofstream(dir / "r.dmp", std::ios::binary) << c.bytes;
    EXPECT_EQ(platform::WriteCrashReport(dir / "r.dmp", dir / "r.log"), c.expect) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "r.log")) << c.what;
  }
}

}  // namespace
