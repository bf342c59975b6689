/*
 * Converts the texts of one row on demand and remembers the first column that failed, so a reader
 * can fetch all its fields and test ok() once at the end. The number getters go through Value and
 * mark a column out of range as damage; Text, IsNull and IdList are const and treat it as NULL.
 */
#include "store/row_cursor.h"

#include "records/id_list.h"
#include "store/decimal_text.h"

namespace util {

const char* RowCursor::Value(int column) {
  if (column < 0 || column >= count_) {
    MarkDamaged(column);
    return nullptr;
  }
  return values_[column];
}

void RowCursor::MarkDamaged(int column) {
  // Only the first damage is kept. A negative value means "no damage", so a negative column is
  // recorded as count_: column -1 of a five-column row becomes 5.
  if (damaged_column_ < 0) damaged_column_ = column < 0 ? count_ : column;
}

int32_t RowCursor::Int(int column) {
  const char* text = Value(column);
  int32_t value = 0;
  if (text != nullptr && !ParseDecimalInt32(text, &value)) MarkDamaged(column);
  return value;
}

int64_t RowCursor::Int64(int column) {
  const char* text = Value(column);
  int64_t value = 0;
  if (text != nullptr && !ParseDecimalInt64(text, &value)) MarkDamaged(column);
  return value;
}

bool RowCursor::Bool(int column) { return Int(column) != 0; }

std::string RowCursor::Text(int column) const {
  if (column < 0 || column >= count_ || values_[column] == nullptr) return {};
  return values_[column];
}

bool RowCursor::IsNull(int column) const {
  return column < 0 || column >= count_ || values_[column] == nullptr;
}

std::vector<int> RowCursor::IdList(int column) const { return ParseIdList(Text(column)); }

}  // namespace util
