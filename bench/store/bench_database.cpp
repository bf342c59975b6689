// The store beside raw SQLite on the same kind of file: a configuration read
// (look-up by a bound key), a configuration write (one transaction) and the
// account list (with its companies and the digest unsealed). The ratios show
// what the store's lock, wrappers and conversions cost over SQLite itself.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../common/ratio_reporter.h"
#include "platform/protect/data_protection.h"
#include "store/database_util.h"
#include "../common/bench_dir.h"

namespace {

// Measures three store operations and their raw SQLite counterparts on one database in a fresh
// folder. Prepare opens the store, fills it with configuration rows and accounts and then opens
// the raw connection; the benchmarks reach both through the globals, so they run only after it has
// succeeded. main then prints one time ratio for each pair and removes the folder.
std::string g_dir;
std::shared_ptr<util::DatabaseUtil> g_store;
sqlite3* g_raw = nullptr;  // a second connection on the same common file

void BM_RawConfigurationRead(benchmark::State& st) {
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    // Compiled anew in each iteration, so the raw figure covers prepare, bind, step and finalize
    // for every read.
    sqlite3_prepare_v2(g_raw, "SELECT keyvalue FROM configuration WHERE keyname = ?;", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, "KEY_7", -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_ROW) st.SkipWithError("no row");
    // The column's text belongs to the statement and is gone after finalize, so it is copied into
    // a string first.
    std::string value(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    benchmark::DoNotOptimize(value);
    sqlite3_finalize(s);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_RawConfigurationRead);

void BM_StoreGetConfiguration(benchmark::State& st) {
  std::string value;
  for (auto _ : st) {
    if (!g_store->GetConfiguration("KEY_7", &value)) st.SkipWithError("no row");
    benchmark::DoNotOptimize(value);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StoreGetConfiguration);

void BM_RawConfigurationWrite(benchmark::State& st) {
  int64_t n = 0;
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    // One explicit transaction for each update, so every iteration includes the cost of its own
    // commit.
    sqlite3_exec(g_raw, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(g_raw, "UPDATE configuration SET keyvalue = ?, update_datetime = ? WHERE keyname = ?;", -1,
                       &s, nullptr);
    // Counts 0, 1, 2 and so on, so each write changes the row's value, as in the store's
    // benchmark.
    const std::string value = std::to_string(n++);
    sqlite3_bind_text(s, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, "2024-01-01_00:00:00", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, "KEY_8", -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) st.SkipWithError("update failed");
    sqlite3_finalize(s);
    sqlite3_exec(g_raw, "COMMIT;", nullptr, nullptr, nullptr);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_RawConfigurationWrite)->Unit(benchmark::kMicrosecond);

void BM_StoreUpdateConfiguration(benchmark::State& st) {
  int64_t n = 0;
  for (auto _ : st) {
    if (!g_store->UpdateConfiguration("KEY_8", std::to_string(n++))) st.SkipWithError("update failed");
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StoreUpdateConfiguration)->Unit(benchmark::kMicrosecond);

void BM_RawAccountRows(benchmark::State& st) {
  for (auto _ : st) {
    char** table = nullptr;
    int rows = 0, columns = 0;
    sqlite3_get_table(g_raw,
                      "SELECT uid, username, keycodemd5, last_logon_datetime, if_auto_logon, self_tag, version, "
                      "last_get_session_list_time_stamp, last_get_orgnazation_time_stamp FROM logonuser "
                      "ORDER BY last_logon_datetime DESC;",
                      &table, &rows, &columns, nullptr);
    // sqlite3_get_table returns one flat array whose first row holds the column names. Data
    // therefore starts at r = 1, and with 9 columns the first account's uid is at index 9, the
    // second's at 18. With 20 accounts an iteration runs 21 queries.
    for (int r = 1; r <= rows; ++r) {
      char** companies = nullptr;
      int crows = 0, ccolumns = 0;
      const std::string sql = std::string("SELECT uid, cid, if_is_admin, oa_url, company_short_name FROM "
                                          "logon_company_user_info WHERE uid = ") +
                              table[r * columns] + ";";
      sqlite3_get_table(g_raw, sql.c_str(), &companies, &crows, &ccolumns, nullptr);
      sqlite3_free_table(companies);
    }
    sqlite3_free_table(table);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_RawAccountRows);

void BM_StoreGetLogonUserList(benchmark::State& st) {
  for (auto _ : st) {
    std::vector<uiadaptor::LogonUserData> list;
    // Prepare inserts uids 1 to 20, so another count means that the list is not the one to be
    // measured.
    if (!g_store->GetLogonUserList(&list) || list.size() != 20) st.SkipWithError("list failed");
    benchmark::DoNotOptimize(list);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StoreGetLogonUserList);

bool Prepare() {
  g_store = std::make_shared<util::DatabaseUtil>();
  g_store->SetBaseFolder(g_dir);
  // The keys live under the benchmark's own folder, so the final remove_all deletes them together
  // with the databases.
  platform::SetProtectionKeyFolder(g_dir + "/keys");
  if (!g_store->OpenCommonDatabase()) return false;
  // Creates KEY_0 to KEY_14. The benchmarks read KEY_7 and update KEY_8, so at least nine rows are
  // needed.
  for (int i = 0; i < 15; ++i) {
    if (!g_store->InsertConfiguration("KEY_" + std::to_string(i), "value " + std::to_string(i))) return false;
  }
  for (int uid = 1; uid <= 20; ++uid) {
    uiadaptor::LogonUserData account;
    account.uid = uid;
    account.username = "1380000" + std::to_string(uid);
    account.keycodemd5 = "e10adc3949ba59abbe56e057f20f883e";
    // A different time for each account, 1700000000001 to 1700000000020, gives the descending sort
    // a definite order.
    account.last_logon_datetime = 1700000000000 + uid;
    account.companies = {{10, 1, "Acme", "https://oa/"}, {11, 0, "Beta", "https://b/"}};
    if (!g_store->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, account)) return false;
  }
  // Opened last: without SQLITE_OPEN_CREATE this fails unless the store has already made the file.
  return sqlite3_open_v2((g_dir + "/orv_common.db").c_str(), &g_raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = MakeBenchDir("bench_store");
  if (g_dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  // The result is kept instead of returned at once, so a failed preparation still reaches the
  // clean-up below.
  int rc = 0;
  if (!Prepare()) {
    std::fprintf(stderr, "cannot prepare the databases in %s\n", g_dir.c_str());
    rc = 1;
  } else {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_StoreGetConfiguration", "BM_RawConfigurationRead", 1.5, /*time_ratio=*/true);
    reporter.PrintRatio("BM_StoreUpdateConfiguration", "BM_RawConfigurationWrite", 1.5, /*time_ratio=*/true);
    reporter.PrintRatio("BM_StoreGetLogonUserList", "BM_RawAccountRows", 2.0, /*time_ratio=*/true);
  }
  // Does nothing on a null handle, which g_raw still is when Prepare stops before opening it. Both
  // connections go before their files are deleted.
  sqlite3_close(g_raw);
  g_store.reset();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return rc;
}
