// Key texts of sessions, file-transfer tasks and organisation nodes, and
// reading a session's key text back.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "facade/session_keys.h"

namespace {

TEST(SessionIdentity, TextOfIdAndType) {
  const struct {
    int64_t id;
    int type;
    const wchar_t* text;
  } cases[] = {
      {1234, 1, L"1_1234"},
      {80, 2, L"2_80"},
      {4294967297LL, 2, L"2_1"},            // only the low 32 bits show
      {2147483648LL, 1, L"1_-2147483648"},  // read as signed
      {-1, 3, L"3_-1"},
      {0, 5, L"5_0"},
      {std::numeric_limits<int64_t>::min(), -7, L"-7_0"},
      {2147483647LL, std::numeric_limits<int>::min(), L"-2147483648_2147483647"},
  };
  for (const auto& c : cases) {
    const SessionIdentity identity(c.id, c.type);
    EXPECT_EQ(identity.GetText(), c.text) << c.id << " " << c.type;
    EXPECT_EQ(identity.GetId(), c.id);
    EXPECT_EQ(identity.GetType(), c.type);
    EXPECT_EQ(SessionIdentity::MakeText(c.id, c.type), c.text);
  }
}

TEST(SessionIdentity, ParsesKeyTexts) {
  const std::wstring long_id = L"1_" + std::wstring(63, L'0') + L"78";  // the 8 is the 65th
  const std::wstring spaces_id = L"1_" + std::wstring(64, L' ') + L"9";
  const struct {
    std::wstring text;
    int64_t id;
    int type;
    bool keeps_text;
  } cases[] = {
      {L"1_1234", 1234, 1, true},
      {L"abc", 0, 5, false},
      {L"", 0, 5, false},
      {L"_77", 77, 0, true},
      {L"3_", 0, 3, true},
      {L"2_80_9", 80, 2, true},
      {L" 2_ +80", 80, 2, true},
      {L"4294967298_5", 5, 2, true},  // the type is cut to its low 32 bits
      {L"x_y", 0, 0, true},
      {L"1_-5", -5, 1, true},
      {long_id, 7, 1, true},    // only 64 characters after "_" are read
      {spaces_id, 0, 1, true},  // white space counts towards the 64
      {L"2_99999999999999999999999", std::numeric_limits<int64_t>::max(), 2, true},
      {L"2_-99999999999999999999999", std::numeric_limits<int64_t>::min(), 2, true},
      {L"99999999999999999999_1", 1, -1, true},  // a saturated type cut to int
  };
  for (const auto& c : cases) {
    const std::string shown(c.text.begin(), c.text.end());
    const SessionIdentity parsed(c.text);
    EXPECT_EQ(parsed.GetId(), c.id) << shown;
    EXPECT_EQ(parsed.GetType(), c.type) << shown;
    EXPECT_EQ(parsed.GetText(), c.keeps_text ? c.text : std::wstring()) << shown;
    const SessionIdentity from_pointer(c.text.c_str());
    EXPECT_EQ(from_pointer.GetId(), c.id) << shown;
    EXPECT_EQ(from_pointer.GetType(), c.type) << shown;
    EXPECT_EQ(from_pointer.GetText(), parsed.GetText()) << shown;
  }
}

TEST(SessionIdentity, EmptyAndNullAndEmbeddedNul) {
  const SessionIdentity empty;
  EXPECT_EQ(empty.GetId(), 0);
  EXPECT_EQ(empty.GetType(), 5);
  EXPECT_EQ(empty.GetText(), L"");
  EXPECT_EQ(empty.GetText(), SessionIdentity().GetText());
  const SessionIdentity null_text(static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(null_text.GetType(), 5);
  EXPECT_EQ(null_text.GetText(), L"");
  // A wide text holding a NUL is kept whole; its id stops at the NUL.
  const std::wstring with_nul(L"2_8\0" L"9", 5);
  const SessionIdentity parsed(with_nul);
  EXPECT_EQ(parsed.GetId(), 8);
  EXPECT_EQ(parsed.GetText(), with_nul);
  // A round trip through the text keeps the low 32 bits of the id.
  EXPECT_EQ(SessionIdentity(SessionIdentity(1234, 1).GetText()).GetId(), 1234);
}

TEST(FileTaskKey, Texts) {
  EXPECT_EQ(FileTaskKey(80, 2, 1, L"F9").GetText(), L"80_2_1_F9");
  EXPECT_NE(FileTaskKey(80, 2, 2, L"F9").GetText(), FileTaskKey(80, 2, 1, L"F9").GetText());
  EXPECT_EQ(FileTaskKey(80, 2, 2, L"F9").GetText(), L"80_2_2_F9");
  // The session id keeps all 64 bits; the file id is taken as it stands.
  EXPECT_EQ(FileTaskKey(4294967297LL, 1, 3, L"%s%d_x").GetText(), L"4294967297_1_3_%s%d_x");
  EXPECT_EQ(FileTaskKey(std::numeric_limits<int64_t>::min(), -1, 0, L"").GetText(),
            L"-9223372036854775808_-1_0_");
  EXPECT_EQ(FileTaskKey().GetText(), L"");
}

TEST(OrgNodeKey, Texts) {
  const OrgNodeKey orphan(12);
  EXPECT_EQ(orphan.GetParentId(), -1007);
  EXPECT_EQ(orphan.GetText(), L"12_-1007");
  EXPECT_EQ(OrgNodeKey(12, 3).GetText(), L"12_3");
  EXPECT_EQ(OrgNodeKey(4294967308LL, 4294967299LL).GetText(), L"12_3");
  EXPECT_EQ(OrgNodeKey(4294967308LL, 3).GetNodeId(), 4294967308LL);
  const OrgNodeKey none;
  EXPECT_EQ(none.GetNodeId(), 0);
  EXPECT_EQ(none.GetParentId(), OrgNodeKey::kNoParent);
  EXPECT_EQ(none.GetText(), L"");
}

}  // namespace
