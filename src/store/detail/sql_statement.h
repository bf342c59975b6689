// A prepared statement finalized when it goes out of scope (internal to src/store).
#pragma once

#include <sqlite3.h>

namespace util {
namespace detail {

class SqlStatement {
 public:
  SqlStatement() = default;
  ~SqlStatement() { sqlite3_finalize(statement_); }
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  sqlite3_stmt* get() const { return statement_; }
  // For the prepare call; finalizes what was held before.
  sqlite3_stmt** out() {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    return &statement_;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace detail
}  // namespace util
