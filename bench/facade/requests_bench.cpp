// Requests of the UI side, each beside its baseline in the same run:
// - GetPinyinSearchKeys of 10,000 names beside PinyinKeys of the same names
//   with the bound 0 (target: within 1.5x);
// - GetSessionInfo mode 2 of a 500-member session whose creator is cached
//   beside the adaptor's GetSessionInfoFromDB of the same session alone
//   (target: within 2x).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../common/ratio_reporter.h"
#include "bussiness/cache_routines.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "records/pinyin_keys.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSessionId = 4242;
constexpr int kCreator = 1002;

std::vector<std::string> g_names;
std::vector<std::wstring> g_wide_names;
COvAPI* g_api = nullptr;

// Names of two or three characters drawn from a fixed set with polyphones.
void MakeNames(size_t count) {
  static const char* const kChars[] = {"张", "王", "李", "赵", "长", "行", "乐", "重", "单", "曾",
                                       "明", "华", "伟", "芳", "强", "军", "敏", "静", "丽", "涛"};
  for (size_t i = 0; i < count; ++i) {
    std::string name = std::string(kChars[i % 20]) + kChars[(i / 20) % 20];
    if (i % 3 == 0) name += kChars[(i / 400) % 20];
    g_names.push_back(name);
    g_wide_names.push_back(platform::Utf8ToWide(name));
  }
}

size_t g_sink = 0;

void FacadeKeysOnce() {
  for (const std::wstring& name : g_wide_names) {
    std::set<std::pair<std::wstring, bool>> keys;
    COvAPI::GetPinyinSearchKeys(name, keys);
    g_sink += keys.size();
  }
}

void RawKeysOnce() {
  for (const std::string& name : g_names) {
    std::string full, initials;
    PinyinKeys(name, full, initials, 0);
    g_sink += full.size() + initials.size();
  }
}

void SessionInfoOnce() {
  SessionInfoItem info;
  g_sink += g_api->GetSessionInfo(kSessionId, 2, info, 2) ? info.members.size() : 0;
}

void StoredSessionOnce() {
  g_api->WithAdaptor([](uiadaptor::UIAdaptor& adaptor) {
    uiadaptor::SessionData session;
    g_sink += adaptor.GetSessionInfoFromDB(kSessionId, session) ? session.muti_persion_session_uid_list.size() : 0;
  });
}


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/orv_requests_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  MakeNames(10000);
  ReportTimeRatio("GetPinyinSearchKeys of 10,000 names beside PinyinKeys with the bound 0",
         PairedTimeRatio(&FacadeKeysOnce, &RawKeysOnce, 1, 2000), 1.5);

  // An adaptor without a server (nothing here goes to the network), the
  // session in the business cache under a name of its own, its creator in
  // the contact cache.
  {
    auto api = std::make_unique<COvAPI>();
    g_api = api.get();
    if (api->Init(platform::Utf8ToWide(dir), L"192.0.2.1", L"1", false, false) != 0) {
      std::fprintf(stderr, "the client could not be started\n");
      return 1;
    }
    bool cached = false;
    api->WithAdaptor([&](uiadaptor::UIAdaptor& adaptor) {
      uiadaptor::SessionData session;
      session.session_id = kSessionId;
      session.session_type = 2;
      session.name = "Five hundred";
      session.create_time = 1700000000000;
      session.two_man_session_creator_uid = kCreator;
      for (int i = 0; i < 500; ++i) session.muti_persion_session_uid_list.push_back(1001 + i);
      cached = adaptor.Cache() != nullptr && adaptor.Cache()->UpdateSessionInCache(kSessionId, session);
    });
    uiadaptor::CompanyUserData creator;
    creator.uid = kCreator;
    creator.cid = 7;
    creator.username = "Creator";
    (void)api->ContactCache().AddUser(creator);
    SessionInfoItem probe;
    if (!cached || !api->GetSessionInfo(kSessionId, 2, probe, 2) || probe.members.size() != 500) {
      std::fprintf(stderr, "the session could not be cached\n");
    } else {
      ReportTimeRatio("GetSessionInfo mode 2 of a 500-member session beside GetSessionInfoFromDB of it",
             PairedTimeRatio(&SessionInfoOnce, &StoredSessionOnce, 20, 2000), 2.0);
    }
    api->Shutdown();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  benchmark::DoNotOptimize(g_sink);
  return 0;
}
