// Rows and head icons, each beside a baseline in the same run:
// - the head-icon trio (large, small, icon) of a 1024 x 1024 PNG beside
//   `gm convert` making the same crop and three sizes (target: within 1.5x);
// - MergeSessions of 100 items into 5,000 beside a std::stable_sort of 5,100
//   copies of them (target: within 3x);
// - MakeOrgNodeItems of 20,000 persons whose head images exist beside adding
//   the same 20,000 records to the contact cache alone (target: within 3x).
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../common/ratio_reporter.h"
#include "facade/contact_cache.h"
#include "facade/head_icon_files.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "platform/codepage/utf8.h"
#include "platform/image/image.h"
#include "platform/shell/spawn.h"

namespace {

namespace fs = std::filesystem;

std::string g_dir;

// ---- the head-icon trio ----

std::string Original() { return g_dir + "/store/face.png"; }

bool MakeOriginal() {
  std::vector<uint8_t> px(1024 * 1024 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  platform::Image image;
  return image.LoadPixels(px.data(), 1024, 1024, 1024 * 4) && image.Save(Original(), platform::kImagePng);
}

void TrioOnce() {
  HeadIconPaths paths = CContactCache::MakeHeadIconPaths(L"face.png", platform::Utf8ToWide(g_dir + "/store"),
                                                         platform::Utf8ToWide(g_dir + "/derived"));
  for (const std::wstring* p : {&paths.large, &paths.small, &paths.icon}) fs::remove(platform::WideToUtf8(*p));
  head_icons::CheckFiles(paths, {L"/none", L"/none"});
}

void GmTrioOnce() {
  // The same square (the whole image), reduced three times; GraphicsMagick
  // writes no icon, so the third is a PNG of the icon's size.
  for (const auto& [size, name] : {std::pair<const char*, const char*>{"128x128", "large.png"},
                                   {"42x42", "small.png"},
                                   {"128x128", "icon.png"}}) {
    const int pid = platform::SpawnProcess({"gm", "convert", Original(), "-crop", "1024x1024+0+0", "-resize", size,
                                            g_dir + "/gm/" + name});
    int status = 0;
    if (pid > 0) (void)platform::WaitProcess(pid, 60000, &status);
  }
}

// ---- the merge ----

std::vector<CRecentSessionItem> Rows(int count, int first_key, uint64_t time) {
  std::vector<CRecentSessionItem> rows(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    CRecentSessionItem& r = rows[static_cast<size_t>(i)];
    r.key = L"2_" + std::to_wstring(first_key + i);
    r.title = L"Session " + std::to_wstring(first_key + i);
    r.preview = L"the latest message of this session, as the list shows it";
    r.time_text = L"10:30";
    r.time = time + static_cast<uint64_t>(i) * 7;
    r.unread = i % 3;
    r.icons.assign(2, L"/home/u/.orvane/temp/AppCache/headicon/small_someone.png");
  }
  return rows;
}

CRecentSessionList* g_list = nullptr;
uint64_t g_now = 1700000000000;

void MergeOnce() {
  // 100 newer copies of rows spread over the list.
  std::vector<CRecentSessionItem> in = Rows(100, 0, g_now += 100000);
  for (size_t i = 0; i < in.size(); ++i) in[i].key = L"2_" + std::to_wstring(i * 50);
  benchmark::DoNotOptimize(g_list->MergeSessions(in));
}

const std::vector<CRecentSessionItem>& SortInput() {
  static const std::vector<CRecentSessionItem> rows = Rows(5100, 0, 1700000000000);
  return rows;
}

void StableSortOnce() {
  std::vector<CRecentSessionItem> copy = SortInput();
  std::stable_sort(copy.begin(), copy.end(),
                   [](const CRecentSessionItem& a, const CRecentSessionItem& b) { return a.time > b.time; });
  benchmark::DoNotOptimize(copy.data());
}

// ---- the organisation rows ----

constexpr int kPersons = 20000;
constexpr int kImages = 100;

COvAPI* g_api = nullptr;
uiadaptor::OrganizationNodeList g_nodes;

void MakeNodes() {
  for (int i = 0; i < kPersons; ++i) {
    auto person = std::make_shared<uiadaptor::OrganizationNodePerson>();
    person->unique_id = i + 2;
    person->father_id = 1;
    person->user.uid = 100000 + i;
    person->user.cid = 7;
    person->user.username = "Person " + std::to_string(i);
    person->user.position = "Engineer";
    person->user.img_url = "face" + std::to_string(i % kImages) + ".png";
    person->user.update_time = 1700000000000;
    g_nodes.push_back(person);
  }
}

void OrgRowsOnce() {
  std::vector<OrgNodeItem> rows;
  g_api->MakeOrgNodeItems(g_nodes, &rows);
  benchmark::DoNotOptimize(rows.data());
}

void AddUsersOnce() {
  CContactCache& cache = g_api->ContactCache();
  for (const auto& node : g_nodes)
    benchmark::DoNotOptimize(cache.AddUser(static_cast<const uiadaptor::OrganizationNodePerson&>(*node).user));
}


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/orv_rows_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  for (const char* d : {"store", "derived", "gm"}) fs::create_directories(g_dir + "/" + d);
  if (!MakeOriginal()) {
    std::fprintf(stderr, "cannot make the original\n");
    return 1;
  }
  auto api = std::make_unique<COvAPI>();
  g_api = api.get();
  api->ContactCache().SetHeadIconStore(platform::Utf8ToWide(g_dir + "/store"));
  api->ContactCache().SetDerivedIconFolder(platform::Utf8ToWide(g_dir + "/derived"));
  for (int i = 0; i < kImages; ++i) fs::copy_file(Original(), g_dir + "/store/face" + std::to_string(i) + ".png");
  MakeNodes();
  // The first pass caches the persons, the second makes the variants of the
  // hundred images: the measured passes find them all.
  OrgRowsOnce();
  OrgRowsOnce();

  CRecentSessionList list(api.get());
  g_list = &list;
  std::vector<CRecentSessionItem> start = Rows(5000, 0, 1700000000000);
  list.MergeSessions(start);

  ReportTimeRatio("head-icon trio of a 1024 x 1024 PNG beside gm convert of the same crop and sizes",
         PairedTimeRatio(&TrioOnce, &GmTrioOnce, 1, 4000), 1.5);
  ReportTimeRatio("MergeSessions of 100 items into 5,000 beside a stable_sort of 5,100 copies",
         PairedTimeRatio(&MergeOnce, &StableSortOnce, 5, 1500), 3.0);
  ReportTimeRatio("MakeOrgNodeItems of 20,000 persons with their head images beside AddUser of the 20,000",
         PairedTimeRatio(&OrgRowsOnce, &AddUsersOnce, 1, 3000), 3.0);
  g_list = nullptr;
  g_api = nullptr;
  api.reset();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return 0;
}
