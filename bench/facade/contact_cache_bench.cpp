// CContactCache::GetUserInfo from 8 threads over 50,000 users while one
// thread applies status updates, beside a std::unordered_map find and copy
// of the same finished records under a std::shared_mutex with the same
// writer. The two run in alternating rounds so both see the same load.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "facade/contact_cache.h"

namespace {

constexpr int kUsers = 50000;
constexpr int kReaders = 8;
constexpr int kCompany = 3;
constexpr int kRounds = 4;
// Four rounds for each of the two sides come to about 3.2 seconds of measuring.
constexpr auto kRoundTime = std::chrono::milliseconds(400);

uiadaptor::CompanyUserData UserOf(int uid) {
  uiadaptor::CompanyUserData user;
  user.uid = uid;
  user.cid = kCompany;
  user.username = "用户" + std::to_string(uid);
  user.position = "工程师";
  user.phone = "010-8888" + std::to_string(uid % 10000);
  user.mobile = "138" + std::to_string(10000000 + uid);
  user.email = "user" + std::to_string(uid) + "@example.com";
  user.personal_sig = "今天也要加油";
  user.search_string = "yonghu" + std::to_string(uid);
  user.img_url = "head/" + std::to_string(uid) + ".png";
  // Every user has two departments. The first id lies in 100 to 149, the range main adds to the
  // cache; the second lies in 200 to 206. User 123 gets 123 and 204.
  user.belongs_deparmentid_list = {100 + uid % 50, 200 + uid % 7};
  return user;
}

// Holds records as GetUserInfo returned them, so a lookup here is only a find and a copy. The
// mutex is mutable because the const Find has to lock it.
struct Baseline {
  mutable std::shared_mutex mu;
  std::unordered_map<int64_t, UserInfoItem> users;
  bool Find(int64_t uid, UserInfoItem* out) const {
    std::shared_lock<std::shared_mutex> lock(mu);
    auto it = users.find(uid);
    if (it == users.end()) return false;
    *out = it->second;
    return true;
  }
  // Takes the lock exclusively, which holds up all readers for the moment of the change. An
  // unknown uid is ignored, so the map never grows during a round.
  void SetStatus(int64_t uid, int status) {
    std::unique_lock<std::shared_mutex> lock(mu);
    auto it = users.find(uid);
    if (it != users.end()) it->second.status = status;
  }
};

// Lookups per second of `find` from kReaders threads while `update` runs on one.
template <class Find, class Update>
double Round(Find find, Update update) {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> lookups{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      // Each reader owns its generator, so no state is shared. The seeds are fixed, so a given
      // reader asks for the same sequence of users in each round, whether on the cache or on the
      // baseline.
      std::minstd_rand next(1234 + r);
      uint64_t done = 0;
      // One item serves all lookups of the thread, on both sides alike, so its strings can reuse
      // their storage.
      UserInfoItem item;
      while (!stop.load(std::memory_order_relaxed)) {
        // The stop flag is read once per 64 lookups to keep its cost out of the figure. The
        // remainder plus 1 gives uids 1 to 50,000, the ones main adds, and only hits are counted.
        for (int k = 0; k < 64; ++k) done += find(1 + static_cast<int64_t>(next() % kUsers), &item) ? 1 : 0;
      }
      // Counting locally and adding once at the end keeps the readers from contending for the
      // shared counter.
      lookups.fetch_add(done);
    });
  }
  // The writer runs without a pause, at whatever rate the side under test allows, and cycles the
  // status through 0, 1 and 2.
  threads.emplace_back([&] {
    std::minstd_rand next(99);
    int status = 0;
    while (!stop.load(std::memory_order_relaxed)) update(1 + static_cast<int>(next() % kUsers), status++ % 3);
  });
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kRoundTime);
  stop.store(true);
  // The joins must come before the total is read, because a reader adds its count only as it ends,
  // and before the return, because the threads refer to locals of this function. The time is taken
  // afterwards, so the last batches are covered by it.
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(lookups.load()) / seconds;
}

}  // namespace

int main() {
  CContactCache cache;
  cache.SetDefaultCompanyId(kCompany);
  cache.SetHeadIconStore(L"/home/u/.orvane/1042/usericon");
  cache.SetDerivedIconFolder(L"/tmp/orvane/AppCache/headicon");
  for (int d = 0; d < 50; ++d) {
    uiadaptor::DepartmentData department;
    department.cid = kCompany;
    department.pid = 100 + d;
    department.name = "研发部" + std::to_string(d);
    cache.AddDepartment(department);
  }
  Baseline baseline;
  for (int uid = 1; uid <= kUsers; ++uid) {
    cache.AddUser(UserOf(uid));
    UserInfoItem item;
    // The cache is set up before this point because the baseline keeps a copy of the finished
    // record; a later change to the cache would not reach it. The readers pass the same -1.
    cache.GetUserInfo(uid, -1, &item);
    baseline.users.emplace(uid, item);
  }
  double cache_rate = 0, baseline_rate = 0;
  for (int round = 0; round < kRounds; ++round) {
    cache_rate += Round([&](int64_t uid, UserInfoItem* out) { return cache.GetUserInfo(uid, -1, out); },
                        [&](int uid, int status) {
                          uiadaptor::UserStatusData s;
                          s.uid = uid;
                          s.status = status;
                          cache.UpdateUserStatus(s, nullptr, nullptr);
                        });
    baseline_rate += Round([&](int64_t uid, UserInfoItem* out) { return baseline.Find(uid, out); },
                           [&](int uid, int status) { baseline.SetStatus(uid, status); });
  }
  cache_rate /= kRounds;
  baseline_rate /= kRounds;
  // Above 1 means the cache is slower: 8 million lookups per second for the baseline against 5
  // million gives 1.60, which meets the target. The verdict is only printed; the program returns 0
  // either way.
  const double ratio = baseline_rate / cache_rate;
  std::printf("CContactCache::GetUserInfo, %d readers over %d users with one status writer: %.0f lookups/s\n",
              kReaders, kUsers, cache_rate);
  std::printf("unordered_map find and copy under a shared_mutex, same load: %.0f lookups/s\n", baseline_rate);
  std::printf("baseline / GetUserInfo = %.2f (target <= 2.00): %s\n", ratio, ratio <= 2.0 ? "met" : "NOT MET");
  return 0;
}
