// The emoji the chat texts carry: 467 rows in five groups, read from the
// skin's table file (emoji_table.txt: "<file> <code>" a line, "#" comments).
// A row's code is the emoji's UTF-8 bytes in upper-case hexadecimal (4, 6,
// 8 or 16 digits); its file is "<group>_<page>_<position>.png", page and
// position following from the row's number in its group (11 to a page).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::winclient::ui::ctrl {

struct EmojiRow {
  std::string code;
  std::string file;
};

struct EmojiGroup {
  const char* name;
  int rows;
};

// The groups in table order, with their sizes (467 rows in all).
constexpr EmojiGroup kEmojiGroups[] = {{"smiles", 109}, {"bells", 135}, {"flowers", 53}, {"numbers", 101}, {"cars", 69}};
constexpr int kEmojiRows = 467;

// The file name of row `number` (from 1) of `group`.
std::string EmojiFileName(const char* group, int number);

// Parses the table's text. The whole table is refused (false, `rows`
// emptied, `error` saying which line and why) unless it has exactly the
// groups and counts above, each row's file fits its place, and every code is
// well formed and unique.
bool ParseEmojiTable(std::string_view text, std::vector<EmojiRow>* rows, std::string* error);

// Reads and parses the table file; false with `error` when it cannot be read
// or is refused.
bool LoadEmojiTable(const std::string& path, std::vector<EmojiRow>* rows, std::string* error);

}  // namespace orv::winclient::ui::ctrl
