// The main panel's local search over 20,000 cached users and 500 recent
// sessions (the people's search texts, then each session's title and, when
// that does not match, its pinyin keys) beside a plain substring scan of the
// same texts; target: a keystroke's search under 30 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "control/main_wnd_search.h"

namespace {

using orv::winclient::ui::ctrl::SearchLocal;

const wchar_t* const kSurnames[] = {L"张", L"李", L"王", L"赵", L"陈", L"刘", L"杨", L"黄"};
const wchar_t* const kSurnameKeys[] = {L"zhang", L"li", L"wang", L"zhao", L"chen", L"liu", L"yang", L"huang"};
const wchar_t* const kGiven[] = {L"伟", L"芳", L"娜", L"敏", L"静", L"强", L"磊", L"洋"};
const wchar_t* const kGivenKeys[] = {L"wei", L"fang", L"na", L"min", L"jing", L"qiang", L"lei", L"yang"};

struct Data {
  std::vector<UserInfoItem> users;
  std::vector<CRecentSessionItem> sessions;
};

const Data& TheData() {
  static const Data data = [] {
    Data d;
    for (int i = 0; i < 20000; ++i) {
      UserInfoItem u;
      u.uid = 100000 + i;
      const int a = i % 8, b = (i / 8) % 8;
      u.name = std::wstring(kSurnames[a]) + kGiven[b] + std::to_wstring(i);
      u.search_text = u.name + L"|" + kSurnameKeys[a] + kGivenKeys[b] + L"|" + kSurnameKeys[a][0] +
                      kGivenKeys[b][0] + L"|engineer|1380000" + std::to_wstring(i);
      u.signature = L"签名";
      d.users.push_back(std::move(u));
    }
    for (int i = 0; i < 500; ++i) {
      CRecentSessionItem s;
      s.key = L"2_" + std::to_wstring(5000 + i);
      s.title = std::wstring(L"项目") + kGiven[i % 8] + L"组" + std::to_wstring(i);
      s.time = 1700000000000ull + i;
      d.sessions.push_back(std::move(s));
    }
    return d;
  }();
  return data;
}

// A pattern that most texts do not hold, so the sessions take the pinyin path.
const std::wstring kPattern = L"zw";

void BM_PlainSubstringScan(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    size_t found = 0;
    for (const UserInfoItem& u : d.users) found += u.search_text.find(kPattern) != std::wstring::npos;
    for (const CRecentSessionItem& s : d.sessions) found += s.title.find(kPattern) != std::wstring::npos;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PanelSearch(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    auto rows = SearchLocal(kPattern, d.users, d.sessions, {});
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PlainSubstringScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelSearch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTime("BM_PanelSearch", 30.0);
  reporter.PrintBeside("BM_PanelSearch", "BM_PlainSubstringScan");
  benchmark::Shutdown();
  return 0;
}
