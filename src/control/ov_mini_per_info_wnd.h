// COvMiniPerInfoWnd: the one hover card of a person. Start-up makes its
// hidden window; the main panel places it, asks for a person and hides it.
//
// Each request is loaded on a thread of its own and carries a generation
// number: only the latest request's load changes the card, so a slow load
// never overwrites a newer one and nobody waits for a previous load. The
// load threads are joined (serving hand-overs) when the card is deleted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "control/ov_view_controller.h"
#include "facade/contact_records.h"
#include "facade/shadow_holder.h"
#include "platform/threads/thread.h"
#include "view/mini_per_info_wnd.h"

namespace orv::winclient::ui::ctrl {

class COvMiniPerInfoWnd : public COvViewController {
 public:
  // Reads one person's record; false when nothing is delivered.
  using Loader = std::function<bool(int64_t uid, UserInfoItem& out)>;

  COvMiniPerInfoWnd();
  ~COvMiniPerInfoWnd() override;

  const wchar_t* GetWindowClassName() override { return L"MiniPerInfoWnd"; }
  // Once: the hidden card with its shadow. True when the card exists.
  bool Create() override;
  // Shown without taking the focus, or hidden.
  void ShowView(bool show) override;
  // Loads the current person (user id, type) on the calling thread, as the
  // latest request.
  void Init() override;
  // UI thread: a new request for `uid`, loaded on its own thread. Gives its
  // generation number; 0 (nothing asked) for a type other than 1, a person.
  uint64_t RequestPerson(int64_t uid, int type);
  // UI thread: timer 1320 of the head image, every 600 ms; the first tick
  // that finds the pointer off the card hides it.
  void StartHideTimer();
  void StopHideTimer();

  void SetUserId(int64_t uid) { user_id_.store(uid); }
  int64_t GetUserId() const { return user_id_.load(); }
  void SetType(int type) { type_.store(type); }
  int GetType() const { return type_.load(); }
  // The generation of the latest request; the card shows its load.
  uint64_t Generation() const { return generation_.load(); }
  // The generation whose load is on the card (0: none yet).
  uint64_t ShownGeneration() const { return shown_generation_.load(); }
  // Replaces the record reader (the contact cache's company, then the
  // facade's mode 3 look-up); an empty one restores that.
  void SetLoader(Loader loader);

 protected:
  view::CXMLWnd* MakeView() override { return new view::CMiniPerInfoWnd(); }
  int OnViewEvent(COvUIEvent& event) override;

 private:
  void Load(int64_t uid, uint64_t generation);
  // UI thread: fills the card when `generation` is still the latest.
  void Apply(const UserInfoItem* info, uint64_t generation);
  void ReapLoads(bool wait);
  view::CMiniPerInfoWnd* Card();

  CShadowHolder shadow_;
  std::atomic<int64_t> user_id_{0};
  std::atomic<int> type_{1};
  std::atomic<uint64_t> generation_{0};
  std::atomic<uint64_t> shown_generation_{0};
  std::mutex mu_;
  Loader loader_;                              // guarded by mu_
  std::vector<platform::ThreadId> loads_;      // guarded by mu_; started, not yet joined
};

}  // namespace orv::winclient::ui::ctrl
