// One row of a result table, read by the store's value conventions: numbers
// are decimal texts, NULL reads as 0 or "", id lists are comma-separated.
// A value that does not convert marks the row damaged; the reader then skips
// the row (see DatabaseUtil::ReadRows) instead of failing the whole read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {

class RowCursor {
 public:
  // `values` are the row's texts (NULL as nullptr), `count` of them.
  RowCursor(const char* const* values, int count) : values_(values), count_(count) {}

  int32_t Int(int column);
  int64_t Int64(int column);
  bool Bool(int column);
  std::string Text(int column) const;
  bool IsNull(int column) const;
  std::vector<int> IdList(int column) const;

  // False once a value did not convert (or a column was out of range).
  bool ok() const { return damaged_column_ < 0; }
  int damaged_column() const { return damaged_column_; }

 private:
  const char* Value(int column);
  void MarkDamaged(int column);

  const char* const* values_;
  int count_;
  int damaged_column_ = -1;
};

}  // namespace util
