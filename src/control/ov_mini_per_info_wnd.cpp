#include "control/ov_mini_per_info_wnd.h"

#include <glog/logging.h>

#include "common/interface_trace.h"
#include "control/ov_per_info_wnd_manager.h"
#include "facade/ov_api.h"
#include "platform/uithread/waiting.h"

namespace orv::winclient::ui::ctrl {
namespace {

constexpr int kJoinRoundMs = 10000;

bool LoadFromFacade(int64_t uid, UserInfoItem& out) {
  COvAPI& api = COvAPI::GetInstance();
  const int64_t company = api.ContactCache().GetUserCompanyId(uid);
  return api.GetUserInfo(uid, company, out, 3);
}

}  // namespace

COvMiniPerInfoWnd::COvMiniPerInfoWnd() : COvViewController("MiniPerInfoWnd.xml") {}

COvMiniPerInfoWnd::~COvMiniPerInfoWnd() {
  ReapLoads(true);
  JoinInit();
}

bool COvMiniPerInfoWnd::Create() {
  if (View()) return true;
  if (!COvViewController::Create()) return false;
  shadow_ = CShadowHolder();
  if (!shadow_.Create(GetHWND())) LOG(WARNING) << "COvMiniPerInfoWnd::Create the card has no shadow";
  return true;
}

void COvMiniPerInfoWnd::ShowView(bool show) {
  OnUiThread([&] {
    if (view::CXMLWnd* v = View()) v->ShowWindow(show, !show);
  });
}

view::CMiniPerInfoWnd* COvMiniPerInfoWnd::Card() { return dynamic_cast<view::CMiniPerInfoWnd*>(View()); }

void COvMiniPerInfoWnd::StartHideTimer() {
  OnUiThread([&] {
    if (view::CMiniPerInfoWnd* card = Card()) card->StartHideTimer();
  });
}

void COvMiniPerInfoWnd::StopHideTimer() {
  OnUiThread([&] {
    if (view::CMiniPerInfoWnd* card = Card()) card->StopHideTimer();
  });
}

void COvMiniPerInfoWnd::SetLoader(Loader loader) {
  std::lock_guard<std::mutex> lock(mu_);
  loader_ = std::move(loader);
}

void COvMiniPerInfoWnd::Init() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvMiniPerInfoWnd::Init");
  Load(user_id_.load(), ++generation_);
}

uint64_t COvMiniPerInfoWnd::RequestPerson(int64_t uid, int type) {
  if (type != 1) return 0;  // only persons have a card
  SetUserId(uid);
  SetType(type);
  const uint64_t generation = ++generation_;
  ReapLoads(false);
  const platform::ThreadId id = platform::StartThread([this, uid, generation] { Load(uid, generation); });
  if (id == 0) {
    LOG(ERROR) << "COvMiniPerInfoWnd::RequestPerson the load thread could not be started";
    return generation;
  }
  std::lock_guard<std::mutex> lock(mu_);
  loads_.push_back(id);
  return generation;
}

void COvMiniPerInfoWnd::ReapLoads(bool wait) {
  std::vector<platform::ThreadId> loads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    loads.swap(loads_);
  }
  std::vector<platform::ThreadId> running;
  for (platform::ThreadId id : loads) {
    if (!wait) {
      if (platform::IsThreadAlive(id)) running.push_back(id);
      continue;
    }
    // A load may be handing its result to this thread: the join serves it.
    while (!platform::JoinServing(id, kJoinRoundMs))
      LOG(ERROR) << "COvMiniPerInfoWnd: a card load is still running after " << kJoinRoundMs << " ms";
  }
  if (running.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  loads_.insert(loads_.end(), running.begin(), running.end());
}

void COvMiniPerInfoWnd::Load(int64_t uid, uint64_t generation) {
  Loader loader;
  {
    std::lock_guard<std::mutex> lock(mu_);
    loader = loader_;
  }
  UserInfoItem info;
  const bool delivered = loader ? loader(uid, info) : LoadFromFacade(uid, info);
  // A newer request has started meanwhile: its load fills the card.
  if (generation != generation_.load()) return;
  OnUiThread([&] { Apply(delivered ? &info : nullptr, generation); });
}

void COvMiniPerInfoWnd::Apply(const UserInfoItem* info, uint64_t generation) {
  // Checked again here: RequestPerson runs on this thread, so no newer
  // request starts between this test and the texts below.
  if (generation != generation_.load()) return;
  view::CMiniPerInfoWnd* card = Card();
  if (!card) return;
  static const UserInfoItem kNone;
  const UserInfoItem& shown = info ? *info : kNone;
  card->SetHeadImage(info ? info->head_icon.large : COvAPI::GetInstance().GetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE));
  (void)card->SetFieldText("lb_name", info ? info->name : L"好友");
  (void)card->SetFieldText("redt_describe", shown.signature);
  (void)card->SetFieldText("edt_position", shown.position);
  (void)card->SetFieldText("edt_department", shown.department_path);
  (void)card->SetFieldText("edt_homephone", shown.phone);
  (void)card->SetFieldText("edt_telephone", shown.mobile);
  (void)card->SetFieldText("edt_extphone", shown.extension);
  (void)card->SetFieldText("edt_email", shown.email);
  shown_generation_.store(generation);
}

int COvMiniPerInfoWnd::OnViewEvent(COvUIEvent& event) {
  if (event.name == L"btn_close") {
    ShowView(false);
  } else if (event.name == L"btn_lookup_detail") {
    // The person window for the person's company; the card stays as it is.
    (void)COvPerInfoWndManager::GetInstance().ShowPerInfoWnd(user_id_.load(), type_.load(), -1);
  }
  return 0;
}

}  // namespace orv::winclient::ui::ctrl
