// The organisation cache beside the store alone on the same file: a full
// organisation of 10,000 people in 500 departments merged, stored, built into
// its tree and flattened, against the clean and the three writers storing the
// same records in one transaction; and a pushed change of one person without
// a company record, against one UpdateCompanyUserCache of that record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../common/bench_dir.h"
#include "../common/ratio_reporter.h"
#include "bussiness/cache_routines.h"
#include "store/database_util.h"

namespace {

constexpr int kUid = 4242;
constexpr int kCid = 10;
constexpr int kUsers = 10000;
constexpr int kDepartments = 500;

std::string g_dir;
std::shared_ptr<util::DatabaseUtil> g_store;
std::unique_ptr<bussiness::CacheRoutines> g_cache;

uiadaptor::CompanyOrganization FullOrganization() {
  uiadaptor::CompanyOrganization o;
  o.company_info.cid = kCid;
  o.company_info.full_name = "A company of ten thousand";
  o.company_info.update_time = 1700000000000;
  for (int pid = 1; pid <= kDepartments; ++pid) {
    uiadaptor::DepartmentData d;
    d.cid = kCid;
    d.pid = pid;
    d.name = "department " + std::to_string(pid);
    // Departments 1 to 20 have father 0. From 21 on the father is one of those twenty: 21 goes
    // under 2, 39 under 20 and 40 under 1, so the tree is two departments deep and has no cycle.
    d.father_department_pid = pid <= 20 ? 0 : (pid % 20) + 1;  // twenty top-level, the rest beneath
    // Department numbers end at 500, so each manager is one of the 10,000 people made below.
    d.manager_uid_list = {pid};
    d.update_time = 1700000000000;
    o.m_deparments_list.push_back(d);
  }
  for (int uid = 1; uid <= kUsers; ++uid) {
    uiadaptor::CompanyUserData u;
    u.uid = uid;
    u.cid = kCid;
    u.username = "person " + std::to_string(uid);
    u.position = "engineer";
    u.mobile = "138" + std::to_string(10000000 + uid);
    u.search_string = "person" + std::to_string(uid);
    // Spreads people evenly, 20 to a department: person 499 is in department 500 and person 500 in
    // department 1.
    u.belongs_deparmentid_list = {uid % kDepartments + 1};
    u.update_time = 1700000000000;
    o.m_users_list.push_back(u);
  }
  return o;
}

void BM_CacheFullMerge(benchmark::State& st) {
  const uiadaptor::CompanyOrganization organization = FullOrganization();
  for (auto _ : st) {
    // A fresh copy per round, because the merge gets the list by reference and the tree is then
    // built from that same entry.
    std::vector<uiadaptor::CompanyOrganization> changes{organization};
    if (g_cache->UpdateOrganizationCache(kUid, changes, false, true) < 0) st.SkipWithError("merge failed");
    const auto nodes = bussiness::CacheRoutines::BuildOrganizationTree(changes[0]);
    // Each person is in exactly one department, so a complete tree has 10,000 + 500 = 10,500
    // nodes. A person in two departments would break this sum.
    if (nodes.size() != static_cast<size_t>(kUsers + kDepartments)) st.SkipWithError("tree incomplete");
    // Keeps the compiler from dropping a tree that is not used afterwards.
    benchmark::DoNotOptimize(nodes.data());
  }
  st.SetItemsProcessed(st.iterations() * (kUsers + kDepartments));
}

void BM_StoreFullWrite(benchmark::State& st) {
  const uiadaptor::CompanyOrganization organization = FullOrganization();
  for (auto _ : st) {
    std::vector<uiadaptor::CompanyData> companies{organization.company_info};
    // Marks the company record as a change to be written; people and departments are handed over
    // as they were made.
    companies[0].operation_type = util::OPERATION_TYPE_UPDATE;
    if (!g_store->StoreOrganizationMerge(kUid, true, companies, organization.m_users_list,
                                         organization.m_deparments_list))
      st.SkipWithError("write failed");
  }
  st.SetItemsProcessed(st.iterations() * (kUsers + kDepartments));
}

uiadaptor::CompanyUserData ChangedPerson(int64_t time) {
  // Index 42 is person 43, since uids start at 1. The new time and a position made from it make
  // each change differ from the last.
  uiadaptor::CompanyUserData u = FullOrganization().m_users_list[42];
  u.update_time = time;
  u.position = "lead " + std::to_string(time);
  u.operation_type = util::OPERATION_TYPE_UPDATE;
  return u;
}

// Shared by both one-person benchmarks and raised before each use. It starts above the
// 1700000000000 of the full organisation, so each change is newer than what is stored.
int64_t g_push_time = 1800000000000;

void BM_CachePushOnePerson(benchmark::State& st) {
  for (auto _ : st) {
    // One entry with its company_info left at the defaults: the push carries a person and no
    // company.
    std::vector<uiadaptor::CompanyOrganization> changes(1);
    changes[0].m_users_list.push_back(ChangedPerson(++g_push_time));
    // A result other than 1 counts as failure, so a change that was passed over cannot appear as a
    // fast round.
    if (g_cache->UpdateOrganizationCache(kUid, changes, true, false) != 1) st.SkipWithError("merge failed");
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_StoreOnePerson(benchmark::State& st) {
  for (auto _ : st) {
    if (!g_store->UpdateCompanyUserCache({ChangedPerson(++g_push_time)})) st.SkipWithError("write failed");
  }
  st.SetItemsProcessed(st.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = MakeBenchDir("bench_organisation");
  if (g_dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  int rc = 0;
  g_store = std::make_shared<util::DatabaseUtil>();
  g_store->SetBaseFolder(g_dir);
  if (!g_store->OpenCommonDatabase() || !g_store->OpenUserDatabase(kUid)) {
    std::fprintf(stderr, "cannot open the databases in %s\n", g_dir.c_str());
    rc = 1;
  } else {
    // Works on the same store object as the plain writes, so both sides use one database file.
    g_cache = std::make_unique<bussiness::CacheRoutines>(nullptr, g_store);
    // Registration order is run order: the full merge fills the store before the one-person
    // changes are measured on it.
    benchmark::RegisterBenchmark("BM_CacheFullMerge", BM_CacheFullMerge)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StoreFullWrite", BM_StoreFullWrite)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CachePushOnePerson", BM_CachePushOnePerson)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_StoreOnePerson", BM_StoreOnePerson)->Unit(benchmark::kMicrosecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Upper limits: the merge with its tree may take 1.5 times as long as the plain write, and the
    // push twice as long.
    reporter.PrintRatio("BM_CacheFullMerge", "BM_StoreFullWrite", 1.5, true);
    reporter.PrintRatio("BM_CachePushOnePerson", "BM_StoreOnePerson", 2.0, true);
  }
  // The cache shares ownership of the store, so both are released before the database folder is
  // removed.
  g_cache.reset();
  g_store.reset();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return rc;
}
