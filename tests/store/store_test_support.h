// Shared set-up of the store tests: a private temporary tree with its own
// HOME (so the data-protection key is the test's own), a base folder, the log
// open under it, and the sqlite3 tool to seed and inspect the real files.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "store/database_util.h"

namespace store_test {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A store on base_ with its common database open.
  std::shared_ptr<util::DatabaseUtil> OpenStore();
  std::string CommonDb() const { return base_ + "/orv_common.db"; }
  // Every log line written so far.
  std::string Logs() const;

  std::string root_;  // removed at the end
  std::string home_;
  std::string base_;
};

// Runs the sqlite3 tool on `db` with `sql` (an argument, never a shell) and
// returns what it printed; a failing run fails the test.
std::string Sqlite(const std::string& db, const std::string& sql);

// The bytes of a file ("" when missing).
std::string ReadFile(const std::string& path);

// An sqlite3 process holding a read transaction on `db` until destroyed.
class HeldReadTransaction {
 public:
  explicit HeldReadTransaction(const std::string& db);
  ~HeldReadTransaction();
  HeldReadTransaction(const HeldReadTransaction&) = delete;
  HeldReadTransaction& operator=(const HeldReadTransaction&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool holding_ = false;
};

}  // namespace store_test
