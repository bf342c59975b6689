// The message table of the store beside hand-written SQLite on the same file:
// storing 1,000 messages in one call, and history pages of 20 in a session of
// 1,000,000 messages (the first page, a page 500,000 messages back, a page of
// a session named by both its ids) and in one of 10,000, to show that the
// page time does not grow with the history.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../common/ratio_reporter.h"
#include "common/time_text.h"
#include "records/message_content_codec.h"
#include "store/database_util.h"
#include "../common/bench_dir.h"

namespace {

// Times message writes and history pages through the store and through raw SQLite on one user
// database. Prepare opens the store, then a raw connection to the file it created, and fills a
// large and a small session that the page benchmarks only read. The write benchmarks use a third
// session and empty it after each iteration. main registers everything once the data is ready,
// compares each store figure with its raw partner, and then the store's pages in the large session
// with those in the small one.
constexpr int kUid = 4242;
constexpr int kBigSession = 1;      // 1,000,000 messages, peer 77
constexpr int kBigPeer = 77;
constexpr int kBigCount = 1000000;
constexpr int kSmallSession = 2;    // 10,000 messages, peer 88
constexpr int kSmallPeer = 88;
constexpr int kSmallCount = 10000;
// Must differ from the two history sessions, because DropWrittenList deletes every row with this
// id. Its SQL spells out 5000, so both have to change together.
constexpr int kWriteSession = 5000;  // where the write benchmarks put their lists
constexpr int kPage = 20;

std::string g_dir;
std::shared_ptr<util::DatabaseUtil> g_store;
sqlite3* g_raw = nullptr;  // a second connection on the same user file

bool Exec(const char* sql) {
  // SQLite allocates the message and the caller frees it; it stays null on success, which
  // sqlite3_free accepts.
  char* error = nullptr;
  const int rc = sqlite3_exec(g_raw, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) std::fprintf(stderr, "%s: %s\n", sql, error != nullptr ? error : "");
  sqlite3_free(error);
  return rc == SQLITE_OK;
}

// ---- storing a list ----

std::vector<uiadaptor::MsgData> MessageList() {
  std::vector<uiadaptor::MsgData> list(1000);
  for (int i = 0; i < 1000; ++i) {
    uiadaptor::MsgData& m = list[static_cast<size_t>(i)];
    m.session_id = kWriteSession;
    m.two_man_session_id = 99;
    // Ids run from 10000 to 10999, and the same list is written in each iteration, so the earlier
    // rows have to be gone by then.
    m.msg_id = m.pre_msg_id = 10000 + i;
    m.msg_from_uid = 900 + i % 2;
    m.msg_body = "a message of an ordinary length, number " + std::to_string(i);
    m.msg_update_time = 1700000000000 + i * 1000;
    m.sending_status = 6;
    m.operation_type = util::OPERATION_TYPE_INSERT;
  }
  return list;
}

// Deletes the written rows with the clock stopped, so each iteration inserts into an empty
// session. It works through the raw connection for the store's benchmark too.
void DropWrittenList(benchmark::State& st) {
  st.PauseTiming();
  if (!Exec("DELETE FROM message WHERE session_id = 5000;")) st.SkipWithError("clean-up failed");
  st.ResumeTiming();
}

void BM_StoreMessageList(benchmark::State& st) {
  const auto list = MessageList();
  for (auto _ : st) {
    if (g_store->UpdateMessageCache(kUid, list) != util::CacheWriteResult::kStored) st.SkipWithError("write failed");
    DropWrittenList(st);
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}

// The statements of the store's writer, run by hand.
void BM_RawMessageList(benchmark::State& st) {
  const auto list = MessageList();
  for (auto _ : st) {
    // One transaction around the 1,000 inserts means one commit; without it each row would commit
    // by itself.
    Exec("BEGIN;");
    sqlite3_stmt* s = nullptr;
    // Prepared once for the list and then run again for each row.
    sqlite3_prepare_v2(g_raw,
                       "INSERT INTO [message] ([msg_id], [unsent_msg_seq], [session_id], [two_man_session_id], "
                       "[session_type], [msg_type], [msg_from_uid], [msg_body], [msg_update_time], [sending_status], "
                       "[if_has_previous_msg]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                       -1, &s, nullptr);
    for (const uiadaptor::MsgData& m : list) {
      // The time is bound as text, the form FillSession also writes.
      const std::string time = std::to_string(m.msg_update_time);
      sqlite3_bind_int(s, 1, m.msg_id);
      sqlite3_bind_int(s, 2, m.msg_unsent_seq);
      sqlite3_bind_int(s, 3, m.session_id);
      sqlite3_bind_int(s, 4, m.two_man_session_id);
      sqlite3_bind_int(s, 5, m.session_type);
      sqlite3_bind_int(s, 6, m.msg_type);
      sqlite3_bind_int(s, 7, m.msg_from_uid);
      sqlite3_bind_text(s, 8, m.msg_body.data(), static_cast<int>(m.msg_body.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 9, time.data(), static_cast<int>(time.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 10, m.sending_status);
      sqlite3_bind_int(s, 11, m.msg_may_has_miss_msg_before ? 1 : 0);
      if (sqlite3_step(s) != SQLITE_DONE) st.SkipWithError("insert failed");
      // Makes the statement ready for the next row. Old bindings survive a reset, so the loop
      // binds all 11 values each time.
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    if (!Exec("COMMIT;")) st.SkipWithError("commit failed");
    DropWrittenList(st);
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}

// ---- history pages ----

struct PageSpec {
  // Names one page: which session, optionally the second id it is also found by (0 for none), and
  // the message to start from.
  int session_id;
  int two_man_session_id;
  int msg_id;  // reference, sequence 0; 0 for the first page
};

void StorePage(benchmark::State& st, PageSpec p) {
  for (auto _ : st) {
    std::vector<uiadaptor::MsgData> page;
    // A short page counts as a failure too. Even the reference nearest the start, message 5,000 of
    // the small session, has far more than 20 rows at or before it.
    if (!g_store->GetMessageDataCache(kUid, p.session_id, p.two_man_session_id, p.msg_id, 0, kPage, false, &page) ||
        page.size() != kPage) {
      st.SkipWithError("page failed");
    }
    benchmark::DoNotOptimize(page);
  }
  st.SetItemsProcessed(st.iterations());
}

// The same page by a hand-written statement with bound values on the same
// index, whose rows become the same records through the same checks and
// codec. Like the store, which prepares every statement per call, it
// prepares its statement for each page.
void RawPage(benchmark::State& st, PageSpec p) {
  const char* columns =
      "[msg_id], [unsent_msg_seq], [session_id], [two_man_session_id], [session_type], [msg_type], "
      "[msg_from_uid], [msg_body], [msg_update_time], [sending_status], [if_has_previous_msg], [_id]";
  // The row comparison takes the reference itself and what lies before it: with ?3 = 500000 the
  // page holds messages 500000 down to 499981. For the first page ?3 = ?3 is true for every row
  // and only keeps the parameter in the statement, so the same four binds fit every shape.
  const std::string key = p.msg_id != 0 ? " AND ([msg_id], [unsent_msg_seq]) <= (?3, 0)" : " AND ?3 = ?3";
  std::string sql = std::string("SELECT ") + columns + " FROM [message] WHERE [session_id] = ?1" + key;
  // A row that matches both ids must appear once, so this is UNION and not UNION ALL. [_id] is
  // among the columns, so only the same stored row is merged. In the filled sessions every row
  // matches both ids, and duplicates would otherwise take up half the page.
  if (p.two_man_session_id != 0) {
    sql += std::string(" UNION SELECT ") + columns + " FROM [message] WHERE [two_man_session_id] = ?2" + key;
  } else {
    sql += " AND ?2 = ?2";
  }
  // Sorts and limits the combined result, not just its second half.
  sql += " ORDER BY [msg_id] DESC, [unsent_msg_seq] DESC, [_id] DESC LIMIT ?4;";
  sqlite3_stmt* s = nullptr;
  // Captures s by reference, since the statement is prepared only later and anew for each page. A
  // NULL column becomes an empty string.
  auto text = [&](int column) {
    const unsigned char* t = sqlite3_column_text(s, column);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  for (auto _ : st) {
    if (sqlite3_prepare_v2(g_raw, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
      st.SkipWithError(sqlite3_errmsg(g_raw));
      break;
    }
    sqlite3_bind_int(s, 1, p.session_id);
    sqlite3_bind_int(s, 2, p.two_man_session_id);
    sqlite3_bind_int(s, 3, p.msg_id);
    sqlite3_bind_int(s, 4, kPage);
    std::vector<uiadaptor::MsgData> page;
    while (sqlite3_step(s) == SQLITE_ROW) {
      uiadaptor::MsgData m;
      m.msg_id = m.pre_msg_id = sqlite3_column_int(s, 0);
      m.msg_unsent_seq = m.pre_msg_unsent_seq = sqlite3_column_int(s, 1);
      m.session_id = sqlite3_column_int(s, 2);
      m.two_man_session_id = sqlite3_column_int(s, 3);
      m.session_type = util::CheckSessionType(sqlite3_column_int(s, 4));
      m.msg_type = util::CheckMessageType(sqlite3_column_int(s, 5));
      m.msg_from_uid = sqlite3_column_int(s, 6);
      m.msg_body = text(7);
      // Reads the time as an integer; SQLite converts it if it is stored as text.
      m.msg_update_time = sqlite3_column_int64(s, 8);
      m.sending_status = util::CheckSendingStatus(sqlite3_column_int(s, 9));
      m.msg_may_has_miss_msg_before = sqlite3_column_int(s, 10) != 0;
      m.msg_time_text = TimeText(m.msg_update_time);
      // Needs the checked type and the body, so it comes after both are set.
      ParseMessageContents(m.msg_type, m.msg_body, m.contents);
      page.push_back(std::move(m));
    }
    sqlite3_finalize(s);
    if (page.size() != kPage) st.SkipWithError("page failed");
    benchmark::DoNotOptimize(page);
  }
  st.SetItemsProcessed(st.iterations());
}

struct PageBench {
  const char* name;
  PageSpec shape;
};

// The deep pages start halfway into each session, at message 500,000 and at 5,000. main rebuilds
// these names from a page name and _1M or _10k for its last comparison, so a renamed entry must be
// changed there too.
const PageBench kPages[] = {
    {"FirstPage_1M", {kBigSession, 0, 0}},
    {"DeepPage_1M", {kBigSession, 0, kBigCount - 500000}},
    {"TwoIdPage_1M", {kBigSession, kBigPeer, kBigCount - 500000}},
    {"FirstPage_10k", {kSmallSession, 0, 0}},
    {"DeepPage_10k", {kSmallSession, 0, kSmallCount / 2}},
    {"TwoIdPage_10k", {kSmallSession, kSmallPeer, kSmallCount / 2}},
};

void RegisterPages() {
  for (const PageBench& p : kPages) {
    // Each shape is registered twice under names that differ only in the prefix, by which main
    // pairs them.
    benchmark::RegisterBenchmark((std::string("BM_Store") + p.name).c_str(), StorePage, p.shape);
    benchmark::RegisterBenchmark((std::string("BM_Raw") + p.name).c_str(), RawPage, p.shape);
  }
}

// ---- the data set ----

// Fills a session with text messages and, every tenth, a text-and-image
// message, in key order, in one statement: the indexes only ever append.
bool FillSession(int session_id, int peer, int count) {
  // The recursive part counts from 1 to count, giving one message per number. For i = 20 the row
  // gets type 6, sender 900, time 1700000020000 and a body with img/20.png; i = 21 gets type 1,
  // sender 901 and plain text. The sequence is 0 throughout, matching the sequence of the page
  // references.
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
      ") INSERT INTO [message] ([msg_id], [unsent_msg_seq], [session_id], [two_man_session_id], [session_type], "
      "[msg_type], [msg_from_uid], [msg_body], [msg_update_time], [sending_status], [if_has_previous_msg]) "
      "SELECT i, 0, " + std::to_string(session_id) + ", " + std::to_string(peer) +
      ", 1, CASE WHEN i % 10 = 0 THEN 6 ELSE 1 END, 900 + i % 2, "
      "CASE WHEN i % 10 = 0 THEN '[{\"text\":\"look at this\",\"type\":1},{\"file_size\":20480,"
      "\"image_url\":\"img/' || i || '.png\",\"type\":4}]' ELSE 'message number ' || i || ' of the history' END, "
      "CAST(1700000000000 + i * 1000 AS TEXT), 6, 0 FROM n;";
  return Exec(sql.c_str());
}

bool Prepare() {
  g_store = std::make_shared<util::DatabaseUtil>();
  g_store->SetBaseFolder(g_dir);
  // The user database is opened before its path is asked for, and the raw connection, which has no
  // create flag, needs the file to exist.
  if (!g_store->OpenCommonDatabase() || !g_store->OpenUserDatabase(kUid)) return false;
  if (sqlite3_open_v2(g_store->GetUserDatabasePath().c_str(), &g_raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  // Only the build goes without syncs; the measured writes use the defaults.
  if (!Exec("PRAGMA synchronous = OFF; PRAGMA cache_size = -65536; BEGIN;") ||
      !FillSession(kBigSession, kBigPeer, kBigCount) || !FillSession(kSmallSession, kSmallPeer, kSmallCount) ||
      !Exec("COMMIT; PRAGMA synchronous = FULL; PRAGMA cache_size = -2000;")) {
    return false;
  }
  std::printf("data set of %d messages built in %.1f s\n", kBigCount + kSmallCount,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = MakeBenchDir("bench_tables");
  if (g_dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  // Kept until the end, so that a failed preparation also closes the connections and removes the
  // folder.
  int rc = 0;
  if (!Prepare()) {
    std::fprintf(stderr, "cannot prepare the databases in %s\n", g_dir.c_str());
    rc = 1;
  } else {
    benchmark::RegisterBenchmark("BM_StoreMessageList", BM_StoreMessageList)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RawMessageList", BM_RawMessageList)->Unit(benchmark::kMillisecond);
    RegisterPages();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Compares rates, with 0.8 as the target; the page comparisons below pass true to compare
    // times instead, with 1.5.
    reporter.PrintRatio("BM_StoreMessageList", "BM_RawMessageList", 0.8);
    for (const PageBench& p : kPages) {
      reporter.PrintRatio(std::string("BM_Store") + p.name, std::string("BM_Raw") + p.name, 1.5, true);
    }
    // Flat: a page deep in 1,000,000 messages costs about what it costs in 10,000.
    for (const char* page : {"FirstPage", "DeepPage", "TwoIdPage"}) {
      reporter.PrintRatio(std::string("BM_Store") + page + "_1M", std::string("BM_Store") + page + "_10k", 1.5, true);
    }
  }
  // g_raw is still null if the store could not be opened, and closing null does nothing. Both
  // connections are released before the folder goes.
  sqlite3_close(g_raw);
  g_store.reset();
  std::error_code ec;
  // With an error code passed in, a failed removal does not throw, and the result in rc stands.
  std::filesystem::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return rc;
}
