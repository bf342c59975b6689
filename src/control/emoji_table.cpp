/*
 * The emoji table is checked against a fixed layout while it is read, row by row. Each row's file
 * name is computed from its group and its number there and must match the text, so a missing,
 * extra or misplaced row shows up at once or in the final count. Callers get the complete table or
 * no rows at all.
 */
#include "control/emoji_table.h"

#include <cstdio>
#include <unordered_set>

#include "platform/fs/whole_file.h"

namespace orv::winclient::ui::ctrl {

namespace {

constexpr size_t kMaxTableBytes = 1u << 20;
constexpr int kRowsPerPage = 11;

bool IsCode(std::string_view code) {
  // These lengths are 2, 3, 4 or 8 bytes. As lower case is refused, a byte sequence has one
  // spelling, and comparing strings is enough to find duplicates.
  if (code.size() != 4 && code.size() != 6 && code.size() != 8 && code.size() != 16) return false;
  for (char c : code)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool Fail(std::vector<EmojiRow>* rows, std::string* error, int line, const std::string& why) {
  rows->clear();
  if (error) *error = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + why;
  return false;
}

}  // namespace

std::string EmojiFileName(const char* group, int number) {
  // Row 11 is page 1, position 11 ("smiles_01_11.png"); row 12 opens page 2 ("smiles_02_01.png").
  char name[64];
  std::snprintf(name, sizeof name, "%s_%02d_%02d.png", group, (number - 1) / kRowsPerPage + 1,
                (number - 1) % kRowsPerPage + 1);
  return name;
}

bool ParseEmojiTable(std::string_view text, std::vector<EmojiRow>* rows, std::string* error) {
  rows->clear();
  rows->reserve(kEmojiRows);
  std::unordered_set<std::string> codes;
  size_t group = 0;
  int in_group = 0;
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    const size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) return Fail(rows, error, line_number, "a row needs a file and a code");
    const std::string file(line.substr(0, gap));
    // The code is the whole rest of the line, so a third column makes it fail IsCode.
    const std::string code(Trim(line.substr(gap)));
    if (!IsCode(code)) return Fail(rows, error, line_number, "\"" + code + "\" is not an emoji code");
    if (!codes.insert(code).second) return Fail(rows, error, line_number, "the code " + code + " comes twice");
    // The group changes only when a further row arrives: after 109 "smiles" rows the next one must
    // be "bells_01_01.png". After the last group the index leaves the array, so the check below
    // has to come before the lookup.
    if (group < std::size(kEmojiGroups) && in_group == kEmojiGroups[group].rows) {
      ++group;
      in_group = 0;
    }
    if (group >= std::size(kEmojiGroups)) return Fail(rows, error, line_number, "more rows than the table has");
    const std::string expected = EmojiFileName(kEmojiGroups[group].name, ++in_group);
    if (file != expected) return Fail(rows, error, line_number, "the file " + file + " stands where " + expected + " belongs");
    rows->push_back(EmojiRow{code, file});
  }
  // Catches a table that ends early, which no single row reveals.
  if (static_cast<int>(rows->size()) != kEmojiRows) {
    return Fail(rows, error, 0, std::to_string(rows->size()) + " rows; the table has " + std::to_string(kEmojiRows));
  }
  return true;
}

bool LoadEmojiTable(const std::string& path, std::vector<EmojiRow>* rows, std::string* error) {
  std::string text;
  const int rc = platform::ReadWholeFile(path, &text, kMaxTableBytes);
  if (rc != 0) {
    rows->clear();
    if (error) *error = path + " cannot be read (" + std::to_string(rc) + ")";
    return false;
  }
  if (!ParseEmojiTable(text, rows, error)) {
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace orv::winclient::ui::ctrl
