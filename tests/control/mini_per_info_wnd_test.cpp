// The person hover card's controller: what an unknown person shows, the hide
// timer, and that only the latest request changes the card.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "control/ov_mini_per_info_wnd.h"
#include "facade/ov_api.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/timers.h"
#include "tests/control/small_windows_fixture.h"
#include "view/im_head_image_ui.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvMiniPerInfoWnd;
using orv::winclient::ui::view::CMiniPerInfoWnd;

// Drives the hover card's controller in a headless window, with person data supplied by each
// test's own loader. A request returns a generation number at once while the loader runs on
// another thread, so the tests wait with Until before they read the view. Hiding is tested with a
// virtual clock and a pointer the test places itself.
struct HoverCard : SmallWindows {
  std::unique_ptr<COvMiniPerInfoWnd> card;

  void SetUp() override {
    SmallWindows::SetUp();
    card = std::make_unique<COvMiniPerInfoWnd>();
    ASSERT_TRUE(card->Create());
    EXPECT_FALSE(card->IsViewShown());
  }
  void TearDown() override {
    card.reset();  // joins the loads
    // Undone here rather than in the test that turns it on, so a failed assertion there cannot
    // leave the virtual clock to later tests.
    pui::UseVirtualClock(false);
    SmallWindows::TearDown();
  }
  CMiniPerInfoWnd* View() { return dynamic_cast<CMiniPerInfoWnd*>(ViewOf(card->GetHWND())); }
  std::string Head() {
    auto* head = View()->GetHeadImage();
    // The placeholder makes a missing head image fail as a readable mismatch instead of a null
    // access.
    return head ? head->GetPicture()->GetBkImage().file : "<none>";
  }
  static void PointAt(int x, int y) { pui::DefaultHeadlessBackend().windows().SetCursorPos(x, y); }
};

TEST_F(HoverCard, AnUnknownPersonShowsTheFriendDefaultsAndEmptyFields) {
  COvAPI::GetInstance().SetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE, L"default_head.png");
  card->SetLoader([](int64_t uid, UserInfoItem& out) {
    // Returning false is how the loader reports an unknown person; request 8 below takes this
    // path.
    if (uid != 7) return false;
    out.name = L"张三";
    out.signature = L"签名";
    out.email = L"zs@x.com";
    out.head_icon.large = L"large_7.png";
    return true;
  });
  ASSERT_NE(card->RequestPerson(7, 1), 0u);
  ASSERT_TRUE(Until([&] { return Text(View(), "lb_name") == "张三"; })) << Text(View(), "lb_name");
  EXPECT_EQ(Text(View(), "edt_email"), "zs@x.com");
  EXPECT_EQ(Head(), "large_7.png");

  ASSERT_NE(card->RequestPerson(8, 1), 0u);
  ASSERT_TRUE(Until([&] { return Text(View(), "lb_name") == "好友"; })) << Text(View(), "lb_name");
  EXPECT_EQ(Head(), "default_head.png");
  for (const char* field : {"redt_describe", "edt_position", "edt_department", "edt_homephone", "edt_telephone",
                            "edt_extphone", "edt_email"})
    EXPECT_EQ(Text(View(), field), "") << field;
  EXPECT_EQ(card->GetUserId(), 8);

  // A request of another type than a person changes nothing.
  const uint64_t before = card->Generation();
  // Type 2 is refused with 0, and neither the generation nor the user id moves.
  EXPECT_EQ(card->RequestPerson(9, 2), 0u);
  EXPECT_EQ(card->Generation(), before);
  EXPECT_EQ(card->GetUserId(), 8);
}

TEST_F(HoverCard, HidesOnceThePointerLeftAndStaysWhenTheHoverComesBack) {
  pui::UseVirtualClock(true);
  card->ShowView(true);
  ASSERT_TRUE(card->IsViewShown());
  const pui::Rect r = View()->GetWindowRect();
  PointAt(r.right + 50, r.bottom + 50);
  // Back on the head image before the timer's tick: the hide is called off.
  card->StartHideTimer();
  // Stops 100 ms short of the first tick, with the pointer already off the card, so only
  // StopHideTimer can explain why the card stays.
  pui::AdvanceClock(CMiniPerInfoWnd::kHideTimerMs - 100);
  card->StopHideTimer();
  pui::AdvanceClock(CMiniPerInfoWnd::kHideTimerMs * 3);
  EXPECT_TRUE(card->IsViewShown());
  // Resting on the card keeps it; leaving it hides it at the next tick.
  PointAt(r.left + 5, r.top + 5);
  card->StartHideTimer();
  pui::AdvanceClock(CMiniPerInfoWnd::kHideTimerMs * 3);
  EXPECT_TRUE(card->IsViewShown());
  // The timer is not started again: the one from the previous step has outlived three ticks on the
  // card and must still be running.
  PointAt(r.right + 50, r.bottom + 50);
  pui::AdvanceClock(CMiniPerInfoWnd::kHideTimerMs + 100);
  EXPECT_TRUE(Until([&] { return !card->IsViewShown(); }));
}

TEST_F(HoverCard, ASlowLoadNeverOverwritesTheNewerRequest) {
  std::atomic<bool> release_a{false}, a_answered{false};
  card->SetLoader([&](int64_t uid, UserInfoItem& out) {
    // Person 1 blocks until the test releases it, while any other id answers at once; this makes
    // the older request finish last.
    if (uid == 1) {
      while (!release_a.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      out.name = L"A";
      a_answered.store(true);
      return true;
    }
    out.name = L"B";
    return true;
  });
  const uint64_t a = card->RequestPerson(1, 1);
  const uint64_t b = card->RequestPerson(2, 1);  // returns at once while A still loads
  EXPECT_GT(b, a);
  ASSERT_TRUE(Until([&] { return Text(View(), "lb_name") == "B"; })) << Text(View(), "lb_name");
  EXPECT_EQ(card->ShownGeneration(), b);
  release_a.store(true);
  ASSERT_TRUE(Until([&] { return a_answered.load(); }));
  // The flag is set before the loader returns, so A's result may still be on its way. Without this
  // wait the checks below could pass merely because it had not arrived.
  EXPECT_TRUE(pui::Settle(2000));
  EXPECT_EQ(Text(View(), "lb_name"), "B");
  EXPECT_EQ(card->ShownGeneration(), b);
}

TEST_F(HoverCard, DeletingTheCardWaitsForALoadThatHandsItsResultOver) {
  std::atomic<bool> started{false};
  card->SetLoader([&](int64_t, UserInfoItem& out) {
    started.store(true);
    // Keeps the load in flight after started is seen, so the reset below meets an unfinished load.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    out.name = L"C";
    return true;
  });
  (void)card->RequestPerson(3, 1);
  ASSERT_TRUE(Until([&] { return started.load(); }));
  card.reset();  // the load's hand-over is served meanwhile: no hang
}

}  // namespace
}  // namespace orv_test
