// The two stored text forms of id lists: the session member list with a comma
// after every id ("12,34,") and the department and manager lists with commas
// between ids ("12,34"). One reader takes both.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace util {

// Splits on ",", skipping empty pieces. A piece that is not a decimal 32-bit
// integer is skipped with a WARNING log line naming `source` (what the text came
// from, such as a message type) when given; the rest is kept. Never throws.
std::vector<int> ParseIdList(const std::string& text, const char* source = nullptr);

// One id of a list with the position of its piece among all pieces (empty
// ones counted), so that a reader can tell the list's first piece.
struct IdPiece {
  int id = 0;
  size_t position = 0;
};
// ParseIdList with positions: the same skipping and log lines.
std::vector<IdPiece> ParseIdPieces(const std::string& text, const char* source = nullptr);

// "12,34," -- every id followed by a comma (session member lists).
std::string FormatMemberIdList(const std::vector<int>& ids);

// "12,34" -- commas between ids (department and manager lists).
std::string FormatIdList(const std::vector<int>& ids);

}  // namespace util
