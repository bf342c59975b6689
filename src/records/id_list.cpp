/*
 * Turns comma-separated id text into lists of ints and back. Both parsing functions run through
 * one loop, which cuts the text at commas, passes each non-empty piece through a strict integer
 * check, and logs and drops what fails, so one bad piece does not cost the rest. Nothing is kept
 * between calls.
 */
#include "records/id_list.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/log_manager.h"

namespace util {

namespace {

// A whole decimal 32-bit integer, optionally signed, surrounding spaces allowed.
bool ParseId(const std::string& piece, int& id) {
  size_t begin = piece.find_first_not_of(" \t");
  size_t end = piece.find_last_not_of(" \t");
  if (begin == std::string::npos) return false;
  std::string digits = piece.substr(begin, end - begin + 1);
  size_t first = (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
  // The characters are checked before strtoll runs, because strtoll stops at the first odd one and
  // would take "12ab" as 12. A lone sign fails here too.
  if (first == digits.size() || digits.find_first_not_of("0123456789", first) != std::string::npos) {
    return false;
  }
  // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
  // reject a good number.
  errno = 0;
  long long value = std::strtoll(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  id = static_cast<int>(value);
  return true;
}

std::string Excerpt(const std::string& piece) {
  return piece.size() <= 32 ? piece : piece.substr(0, 32) + "...";
}

}  // namespace

std::vector<int> ParseIdList(const std::string& text, const char* source) {
  std::vector<int> ids;
  for (const IdPiece& piece : ParseIdPieces(text, source)) ids.push_back(piece.id);
  return ids;
}

std::vector<IdPiece> ParseIdPieces(const std::string& text, const char* source) {
  std::vector<IdPiece> ids;
  size_t start = 0;
  size_t position = 0;
  // The bound includes text.size(): in "12,34," the last start is 6, where substr yields an empty
  // piece and the loop ends without a warning. The position also counts skipped pieces, so
  // "12,,x,34" gives 12 at 0 and 34 at 3.
  for (; start <= text.size(); ++position) {
    size_t comma = text.find(',', start);
    bool last = comma == std::string::npos;
    std::string piece = text.substr(start, last ? std::string::npos : comma - start);
    if (piece.empty()) {
      // The trailing comma of the member form (and an empty text) is normal.
      if (!last && comma + 1 != text.size()) {
        WriteLevelLog(LOG_LEVEL_WARNING, "%s : empty piece in id list skipped",
                      "util::ParseIdList");
      }
    } else {
      int id = 0;
      if (ParseId(piece, id)) {
        ids.push_back({id, position});
      } else {
        if (source) {
          WriteLevelLog(LOG_LEVEL_WARNING, "%s : bad piece '%s' in id list of %s skipped",
                        "util::ParseIdList", Excerpt(piece).c_str(), source);
        } else {
          WriteLevelLog(LOG_LEVEL_WARNING, "%s : bad piece '%s' in id list skipped",
                        "util::ParseIdList", Excerpt(piece).c_str());
        }
      }
    }
    if (last) break;
    start = comma + 1;
  }
  return ids;
}

std::string FormatMemberIdList(const std::vector<int>& ids) {
  std::string text;
  for (int id : ids) {
    text += std::to_string(id);
    text += ',';
  }
  return text;
}

std::string FormatIdList(const std::vector<int>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(ids[i]);
  }
  return text;
}

}  // namespace util
