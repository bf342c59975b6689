// The session and message cache beside the store alone on the same file:
// - a 1104 reply of 2,000 sessions (half of them cached, every member named)
//   named, merged and stored, against UpdateSessionCache of the records;
// - a history page of 20 stored texts (100,000 in the session) through the
//   history operation without a request and the adaptor's filling (system
//   texts, local paths), against GetMessageDataCache of it; the same with 20
//   file messages, reported beside it;
// - a 20-message server page overlapping stored history through
//   StoreMessageDataList, against UpdateMessageCache of such a page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../common/bench_dir.h"
#include "../common/ratio_reporter.h"
#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "store/database_util.h"

namespace {

constexpr int kUid = 4242;
constexpr int kSessions = 2000;
constexpr int kHistory = 100000;
constexpr int kTextSession = 1;
constexpr int kFileSession = 2;
constexpr int kPageSession = 3;
constexpr int kBaselinePageSession = 4;
constexpr int kListBase = 1000;  // session ids of the list

// These objects outlive the benchmark functions because the library may call a function several
// times while it searches for an iteration count. main fills them before it registers anything,
// and each benchmark works on the same database file.
std::string g_dir;
std::shared_ptr<util::DatabaseUtil> g_store;
std::unique_ptr<bussiness::CacheRoutines> g_cache;
std::unique_ptr<bussiness::BackgroundThreadUtil> g_threads;
// Shared by both session-list benchmarks and not reset, so each pass carries a higher last message
// id than the pass before. The first pass uses 11, above the 5 that Prepare gives its cached
// sessions.
int g_round = 0;

// Builds one record from its index alone, so the merge and the plain store work on the same data.
// For i = 3 the result is session 1003 of type 2 with members 4242, 13 and 73.
uiadaptor::SessionData ListSession(int i, int last_id) {
  uiadaptor::SessionData s;
  s.session_id = kListBase + i;
  s.session_type = i % 2 ? 2 : 1;
  s.muti_persion_session_uid_list = {kUid, 10 + i % 50, 70 + i % 30};
  // A session of type 1 keeps the user and one other member: i = 4 leaves 4242 and 14.
  if (s.session_type == 1) s.muti_persion_session_uid_list.pop_back();
  s.last_message_id = last_id;
  // The date moves with the message id, so a record with a higher last id is also the later one.
  s.latest_message_date_time = 1700000000000LL + last_id;
  s.message_type = 1;
  s.latest_message_text = "the latest message of session " + std::to_string(i);
  s.unread_message_count = 1;
  return s;
}

uiadaptor::MsgData Message(int session_id, int id, bool file) {
  uiadaptor::MsgData m;
  m.session_id = session_id;
  m.session_type = 2;
  // Both ids get the same value and each message links to id - 1, so a run of consecutive ids
  // forms a chain without gaps. Message 1 links to 0.
  m.msg_id = m.pre_msg_id = id;
  m.msg_from_uid = 10 + id % 7;
  m.msg_update_time = 1700000000000LL + id;
  m.previous_msg_id_of_this_session_in_server = id - 1;
  if (file) {
    m.msg_type = uiadaptor::MSG_TYPE_FILE;
    auto item = std::make_shared<uiadaptor::MessageContentFile>();
    // Prepare builds the same string for its path mappings. Change both together, or the stored
    // paths no longer belong to these messages.
    item->file_url = "oss/file-" + std::to_string(id);
    item->original_file_name = "report " + std::to_string(id) + ".pdf";
    item->file_size = 123456;
    m.contents.push_back(item);
  } else {
    m.msg_type = uiadaptor::MSG_TYPE_TEXT;
    auto item = std::make_shared<uiadaptor::MessageContentBase>();
    item->text = "a text message of moderate length, number " + std::to_string(id);
    m.contents.push_back(item);
  }
  return m;
}

// ---- session lists ----

void BM_MergeSessionList(benchmark::State& st) {
  for (auto _ : st) {
    ++g_round;
    uiadaptor::GetLatestSessionMsgRsp reply;
    // Building the 2,000 records is inside the timed loop. The store benchmark builds them in its
    // loop too, so this cost falls on both sides of the ratio.
    for (int i = 0; i < kSessions; ++i) reply.m_session_msg_list.push_back(ListSession(i, 10 + g_round));
    int64_t stamp = 0;
    if (!g_cache->RefreshLatestSessionsFromNet(kUid, reply, stamp) || stamp == 0) st.SkipWithError("merge failed");
  }
  st.SetItemsProcessed(st.iterations() * kSessions);
}

void BM_StoreSessionList(benchmark::State& st) {
  for (auto _ : st) {
    ++g_round;
    std::vector<uiadaptor::SessionData> list;
    for (int i = 0; i < kSessions; ++i) {
      list.push_back(ListSession(i, 10 + g_round));
      // The store is called directly here, so the kind of write has to be set by hand on each
      // record.
      list.back().operation_type = util::OPERATION_TYPE_UPDATE;
    }
    if (g_store->UpdateSessionCache(kUid, list) == util::CacheWriteResult::kFailed) st.SkipWithError("write failed");
  }
  st.SetItemsProcessed(st.iterations() * kSessions);
}

// ---- history pages ----

void HistoryPage(benchmark::State& st, int session_id) {
  for (auto _ : st) {
    uiadaptor::GetSessionMsgListRsp reply;
    // The call must return 0, the reply code must be 0 and the page must be full; a short page
    // would make the pass look cheaper than it is.
    if (g_threads->GetMsgDataListByRefMsgIdFromDBAndNet(kUid, session_id, 0, 0, 0, 20, reply) != 0 ||
        reply.m_rcode != 0 || reply.m_msg_list.size() != 20) {
      st.SkipWithError("page incomplete");
    }
    // The adaptor's filling of a history page.
    g_cache->FillSystemMessageTexts(reply.m_msg_list);
    // Paths are looked up one message at a time, so a page makes 20 of these calls, for texts as
    // well as for files.
    for (auto& m : reply.m_msg_list) g_threads->FillLocalFilePath(kUid, m);
    // Keeps the compiler from treating the filled page as unused.
    benchmark::DoNotOptimize(reply.m_msg_list.data());
  }
  st.SetItemsProcessed(st.iterations() * 20);
}

void BM_HistoryTexts(benchmark::State& st) { HistoryPage(st, kTextSession); }
void BM_HistoryFiles(benchmark::State& st) { HistoryPage(st, kFileSession); }

void BM_StorePageTexts(benchmark::State& st) {
  for (auto _ : st) {
    std::vector<uiadaptor::MsgData> page;
    // Reads a page of the same size from the same text session, with neither the history operation
    // nor the filling on top. It is the baseline for both history benchmarks.
    if (!g_store->GetMessageDataCache(kUid, kTextSession, 0, 0, 0, 20, false, &page) || page.size() != 20)
      st.SkipWithError("read failed");
    benchmark::DoNotOptimize(page.data());
  }
  st.SetItemsProcessed(st.iterations() * 20);
}

// ---- server pages over stored history ----

int g_page_top = 0;
// Each page benchmark has its own session and its own top id, so neither stores messages that the
// other still counts as new. The values must last across repeated calls of a benchmark function:
// starting again at 20 would produce pages that are stored already.
int g_baseline_top = 0;

// 20 messages newest first: the newer 10 new, the older 10 stored already.
std::vector<uiadaptor::MsgData> OverlappingPage(int session_id, int& top) {
  std::vector<uiadaptor::MsgData> page;
  // The caller's counter moves on before the page is built. The second page therefore runs from 40
  // down to 21, and its older half, 30 to 21, is what the first page brought as new.
  top += 10;
  for (int id = top; id > top - 20; --id) page.push_back(Message(session_id, id, false));
  return page;
}

void BM_StoreServerPage(benchmark::State& st) {
  for (auto _ : st) {
    std::vector<uiadaptor::MsgData> page = OverlappingPage(kPageSession, g_page_top);
    // The call works on the vector itself, and the size is read after it: 20 messages go in and
    // the 10 new ones must remain. This fails if the pages stop overlapping by exactly half.
    if (g_cache->StoreMessageDataList(kUid, page) != util::CacheWriteResult::kStored || page.size() != 10)
      st.SkipWithError("store failed");
  }
  st.SetItemsProcessed(st.iterations() * 20);
}

void BM_WriteServerPage(benchmark::State& st) {
  for (auto _ : st) {
    std::vector<uiadaptor::MsgData> page = OverlappingPage(kBaselinePageSession, g_baseline_top);
    for (size_t i = 0; i < page.size(); ++i) {
      // Marks by position, which relies on the page being newest first. On the first page index 9
      // is id 21, an insert, and index 10 is id 20, an update.
      page[i].operation_type = i < 10 ? util::OPERATION_TYPE_INSERT : util::OPERATION_TYPE_UPDATE;
    }
    if (g_store->UpdateMessageCache(kUid, page) != util::CacheWriteResult::kStored) st.SkipWithError("write failed");
  }
  st.SetItemsProcessed(st.iterations() * 20);
}

// Fills the cache and the database that the benchmarks share, and stops at the first checked write
// that fails, so that nothing is timed on partial data.
bool Prepare() {
  // Names of every member; half of the list's sessions cached and stored.
  std::vector<uiadaptor::UserShortInfoData> names;
  // ListSession draws members from 10 to 59 and from 70 to 99, so this range names each of them;
  // the user's own id is added separately.
  for (int uid = 10; uid < 100; ++uid) names.push_back({uid, "user " + std::to_string(uid), "", 0});
  names.push_back({kUid, "me", "", 0});
  g_cache->StoreUserShortInfoList(kUid, names);
  std::vector<uiadaptor::SessionData> known;
  // Even indexes give 1,000 sessions, all of type 1. The type 2 sessions of the list are thus the
  // ones the first merge finds uncached.
  for (int i = 0; i < kSessions; i += 2) known.push_back(ListSession(i, 5));
  std::vector<uiadaptor::SessionData> none;
  if (!g_cache->RefreshLatestSessionsCache(kUid, none)) return false;
  int64_t stamp = 0;
  if (!g_cache->RefreshLatestSessionsCacheAndStoreToDB(kUid, known, stamp)) return false;
  // The history sessions.
  std::vector<uiadaptor::MsgData> history;
  history.reserve(kHistory);
  for (int id = 1; id <= kHistory; ++id) history.push_back(Message(kTextSession, id, false));
  if (g_store->UpdateMessageCache(kUid, history) != util::CacheWriteResult::kStored) return false;
  std::vector<uiadaptor::MsgData> files;
  // Twice the page size, so a page of 20 covers half of the files.
  for (int id = 1; id <= 40; ++id) files.push_back(Message(kFileSession, id, true));
  if (g_store->UpdateMessageCache(kUid, files) != util::CacheWriteResult::kStored) return false;
  // Paths are mapped for the newest 20 files, the ones a page from the end of the history holds.
  for (int id = 21; id <= 40; ++id) {
    uiadaptor::LocalFilePathMappingData path;
    path.session_id = kFileSession;
    path.msg_id = path.pre_msg_id = id;
    path.oss_url = "oss/file-" + std::to_string(id);
    path.local_file_name = "report " + std::to_string(id) + ".pdf";
    path.local_full_path = g_dir + "/files/" + path.local_file_name;
    if (!g_store->UpdateLocalFilePathMappingCache(util::OPERATION_TYPE_INSERT, path)) return false;
  }
  for (int session_id : {kTextSession, kFileSession}) {
    uiadaptor::SessionData s;
    s.session_id = session_id;
    s.session_type = 2;
    s.muti_persion_session_uid_list = {kUid, 10};
    // Must equal the highest id stored above for the session, or the cached record would disagree
    // with its history.
    s.last_message_id = session_id == kTextSession ? kHistory : 40;
    if (!g_cache->UpdateSessionInCache(session_id, s)) return false;
  }
  // The overlapping pages start over 20 stored messages.
  for (int session_id : {kPageSession, kBaselinePageSession}) {
    std::vector<uiadaptor::MsgData> first;
    for (int id = 20; id >= 1; --id) first.push_back(Message(session_id, id, false));
    if (g_store->UpdateMessageCache(kUid, first) != util::CacheWriteResult::kStored) return false;
  }
  g_page_top = g_baseline_top = 20;  // the first page: 30 down to 11, of which 20 to 11 are stored
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = MakeBenchDir("bench_session_cache");
  if (g_dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  int rc = 0;
  g_store = std::make_shared<util::DatabaseUtil>();
  // The folder has to be set before either database is opened, since both are opened beneath it.
  g_store->SetBaseFolder(g_dir);
  if (!g_store->OpenCommonDatabase() || !g_store->OpenUserDatabase(kUid)) {
    std::fprintf(stderr, "cannot open the databases in %s\n", g_dir.c_str());
    rc = 1;
  } else {
    g_cache = std::make_unique<bussiness::CacheRoutines>(nullptr, g_store);
    g_threads = std::make_unique<bussiness::BackgroundThreadUtil>(nullptr, g_store, g_cache.get(), nullptr);
    if (!Prepare()) {
      std::fprintf(stderr, "cannot prepare the benchmark's data\n");
      rc = 1;
    } else {
      // Registered after Prepare has succeeded, so a failed preparation runs no benchmark and
      // prints no ratio, yet still reaches the cleanup below.
      benchmark::RegisterBenchmark("BM_MergeSessionList", BM_MergeSessionList)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("BM_StoreSessionList", BM_StoreSessionList)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("BM_HistoryTexts", BM_HistoryTexts)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_HistoryFiles", BM_HistoryFiles)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_StorePageTexts", BM_StorePageTexts)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_StoreServerPage", BM_StoreServerPage)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_WriteServerPage", BM_WriteServerPage)->Unit(benchmark::kMicrosecond);
      RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      // The names are looked up among the finished runs, so they must match the registered ones
      // letter for letter.
      reporter.PrintRatio("BM_MergeSessionList", "BM_StoreSessionList", 1.5, true);
      reporter.PrintRatio("BM_HistoryTexts", "BM_StorePageTexts", 1.5, true);
      reporter.PrintBeside("BM_HistoryFiles", "BM_StorePageTexts");
      reporter.PrintRatio("BM_StoreServerPage", "BM_WriteServerPage", 3.0, true);
    }
  }
  // Released in reverse order of creation: the thread helper was given a plain pointer to the
  // cache, and both were built on the store. The directory goes last.
  g_threads.reset();
  g_cache.reset();
  g_store.reset();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return rc;
}
