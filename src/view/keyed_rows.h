// The key map of a list whose rows are found by a text key. It never owns a
// row: the list does, and tells the map of every row that leaves it, so the
// map never names a freed row.
#pragma once

#include <string>
#include <unordered_map>

namespace orv::winclient::ui::view {

template <typename Row>
class KeyedRows {
 public:
  Row* Find(const std::wstring& key) const {
    auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : it->second;
  }
  void Put(const std::wstring& key, Row* row) { rows_[key] = row; }
  // Drops the key while it still names `row` (a row leaving its list).
  void Forget(const std::wstring& key, const Row* row) {
    auto it = rows_.find(key);
    if (it != rows_.end() && it->second == row) rows_.erase(it);
  }
  void Clear() { rows_.clear(); }
  size_t Size() const { return rows_.size(); }
  bool Empty() const { return rows_.empty(); }

 private:
  std::unordered_map<std::wstring, Row*> rows_;
};

}  // namespace orv::winclient::ui::view
