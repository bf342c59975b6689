// Popup menus, message boxes and file dialogs on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "platform/ui/automation.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/message_box.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/service_log.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using testing::ScaledMs;

struct ServicesTest : testing::UiFixture {
  void SetUp() override {
    UiFixture::SetUp();
    WriteLayout("T.xml", "<VerticalLayout><Button name=\"btn\" text=\"Go\" height=\"40\"/></VerticalLayout>");
    // The service log and the queued answers are shared by the whole process, so whatever an
    // earlier test left would be taken for this test's.
    ClearServiceUses();
    ClearBoxAnswers();
    ClearFileAnswers();
    // With no waiting time a box without a queued answer takes its default at once. Tests that
    // queue the answer from inside the box set a longer wait.
    SetBoxAnswerWait(0);
  }
  // An index of -1 dismisses a popup that a test left open. The loop then runs so that queued work
  // is done before the base fixture is taken down.
  void TearDown() override {
    while (CurrentPopupMenu()) FinishPopupMenu(-1);
    Settle(ScaledMs(2000));
    UiFixture::TearDown();
  }
};

// The tests choose by index, and the separator counts: A is 0, B (checked) is 1, the separator is
// 2 and C (disabled) is 3.
std::vector<MenuItem> Abc() {
  MenuItem a{L"A"}, b{L"B"}, c{L"C"};
  b.checked = true;
  c.disabled = true;
  return {a, b, MenuItem::Separator(), c};
}

// A single & marks the next letter as the mnemonic, given in upper case, and && stands for one
// visible &. In "x&&&y" the first two make the &, and the third marks y, so "x&y" is shown with Y.
// A & at the end is dropped, and 0 means no mnemonic.
TEST_F(ServicesTest, MenuTextMarks) {
  struct Row {
    const wchar_t* text;
    const wchar_t* shown;
    wchar_t mnemonic;
  } rows[] = {
      {L"撤销(&R)", L"撤销(R)", L'R'}, {L"A&&B", L"A&B", 0},   {L"&file", L"file", L'F'},
      {L"x&&&y", L"x&y", L'Y'},        {L"trail&", L"trail", 0}, {L"", L"", 0},
  };
  for (const auto& r : rows) {
    const MenuText t = ParseMenuText(r.text);
    EXPECT_EQ(t.shown, r.shown) << WideToUtf8(r.text);
    EXPECT_EQ(t.mnemonic, r.mnemonic) << WideToUtf8(r.text);
  }
}

TEST_F(ServicesTest, MenuChooseDismissAndRefuseDisabled) {
  auto v = Open("T.xml");
  std::vector<int> got;
  ShowPopupMenu(v->GetHWND(), Point{300, 200}, Abc(), [&](int i) { got.push_back(i); });
  const Json::Value open = PopupMenuJson();
  ASSERT_TRUE(open.isObject());
  EXPECT_EQ(open["x"].asInt(), 300);
  EXPECT_EQ(open["items"][1]["checked"].asBool(), true);
  EXPECT_EQ(open["items"][2]["separator"].asBool(), true);
  EXPECT_EQ(open["items"][3]["disabled"].asBool(), true);

  EXPECT_FALSE(FinishPopupMenu(3));            // C is disabled
  EXPECT_FALSE(FinishPopupMenu(2));            // a separator
  EXPECT_FALSE(ChoosePopupMenuItem(L"C"));
  // An index past the four items is refused like an item that can't be chosen, and the menu stays
  // open.
  EXPECT_FALSE(FinishPopupMenu(9));
  ASSERT_NE(CurrentPopupMenu(), nullptr);      // still open after refusals
  EXPECT_TRUE(ChoosePopupMenuItem(L"B"));
  EXPECT_TRUE(got.empty());                    // done runs later, never under the caller
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  EXPECT_EQ(got, std::vector<int>({1}));

  ShowPopupMenu(v->GetHWND(), Point{1, 1}, Abc(), [&](int i) { got.push_back(i); });
  EXPECT_TRUE(FinishPopupMenu(-1));
  EXPECT_FALSE(FinishPopupMenu(0));            // nothing open any more
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  // Dismissal reaches the callback as -1, so a caller hears about the end of its menu whether or
  // not something was chosen.
  EXPECT_EQ(got, std::vector<int>({1, -1}));
  EXPECT_EQ(ServiceUses("menu").back()["what"].asString(), "dismissed");
}

TEST_F(ServicesTest, SecondPopupDismissesTheFirstBeforeItOpens) {
  auto v = Open("T.xml");
  std::vector<std::string> order;
  ShowPopupMenu(v->GetHWND(), Point{}, Abc(), [&](int i) { order.push_back("first " + std::to_string(i)); });
  ShowPopupMenu(v->GetHWND(), Point{}, Abc(), [&](int i) { order.push_back("second " + std::to_string(i)); });
  ASSERT_NE(CurrentPopupMenu(), nullptr);
  // The open menu carries the same serial as the newest log entry, which ties it to the second
  // popup and not to the first.
  EXPECT_EQ(CurrentPopupMenu()->serial, ServiceUses("menu").back()["serial"].asUInt64());
  EXPECT_TRUE(FinishPopupMenu(0));
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  // The first callback gets its -1 before the second gets its choice. The log shows the same: the
  // first menu is closed before the second opens.
  EXPECT_EQ(order, std::vector<std::string>({"first -1", "second 0"}));
  std::vector<std::string> whats;
  for (const auto& e : ServiceUses("menu")) whats.push_back(e["what"].asString());
  EXPECT_EQ(whats, std::vector<std::string>({"open", "dismissed", "open", "chosen"}));
}

TEST_F(ServicesTest, OwnerDestroyedWithItsPopupOpen) {
  auto v = Open("T.xml");
  std::vector<int> got;
  ShowPopupMenu(v->GetHWND(), Point{}, Abc(), [&](int i) { got.push_back(i); });
  // Nobody finishes this popup. Closing its owner has to dismiss it and still run the callback,
  // once.
  v->Close();
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  EXPECT_EQ(got, std::vector<int>({-1}));
  EXPECT_EQ(CurrentPopupMenu(), nullptr);
  EXPECT_FALSE(FinishPopupMenu(0));
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  // The refused finish above must not run the callback a second time.
  EXPECT_EQ(got.size(), 1u);

  // An owner that is already gone, or nothing to choose: dismissed at once.
  ShowPopupMenu(v->GetHWND(), Point{}, Abc(), [&](int i) { got.push_back(i); });
  MenuItem only_disabled{L"x"};
  only_disabled.disabled = true;
  // There is no owner, and the only item can't be chosen, so the menu would offer nothing and
  // doesn't stay open.
  ShowPopupMenu(0, Point{}, {only_disabled}, [&](int i) { got.push_back(i); });
  EXPECT_EQ(CurrentPopupMenu(), nullptr);
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  // One -1 from the closed owner and one from each of the two popups that never stayed open.
  EXPECT_EQ(got, std::vector<int>({-1, -1, -1}));
}

// Without a fitting queued answer a box returns Cancel, or OK where OK is its only button. An
// empty expected text fits any box, while "another text" does not fit "q?", so that answer is
// passed over and the box counts as unexpected. A queued Yes for an OK/Cancel box also ends in
// Cancel but is not counted, because the box did have its answer.
TEST_F(ServicesTest, BoxAnswersFromTheQueueOrTheDefault) {
  auto v = Open("T.xml");
  struct Row {
    BoxButtons buttons;
    std::optional<BoxAnswer> queued;
    const wchar_t* expected;  // of the queued answer
    BoxAnswer answer;
    int unexpected;
  } rows[] = {
      {BoxButtons::kOkCancel, std::nullopt, L"", BoxAnswer::kCancel, 1},
      {BoxButtons::kYesNoCancel, std::nullopt, L"", BoxAnswer::kCancel, 1},
      {BoxButtons::kOk, std::nullopt, L"", BoxAnswer::kOk, 1},
      {BoxButtons::kOkCancel, BoxAnswer::kOk, L"", BoxAnswer::kOk, 0},
      {BoxButtons::kYesNoCancel, BoxAnswer::kNo, L"q?", BoxAnswer::kNo, 0},
      {BoxButtons::kOkCancel, BoxAnswer::kOk, L"another text", BoxAnswer::kCancel, 1},
      {BoxButtons::kOkCancel, BoxAnswer::kYes, L"", BoxAnswer::kCancel, 0},  // no Yes button here
  };
  for (const auto& r : rows) {
    ClearBoxAnswers();
    ClearServiceUses();
    if (r.queued) QueueBoxAnswer(*r.queued, r.expected);
    const BoxAnswer a = MessageBox(v->GetHWND(), L"q?", L"提示", BoxIcon::kQuestion, r.buttons);
    EXPECT_EQ(a, r.answer) << BoxButtonsName(r.buttons);
    EXPECT_EQ(UnexpectedBoxes(), r.unexpected) << BoxButtonsName(r.buttons);
    const auto uses = ServiceUses("box");
    // Each box leaves two log entries, and the last one holds the answer along with the texts, the
    // owner and the calling thread.
    ASSERT_EQ(uses.size(), 2u);
    const Json::Value& e = uses.back();
    EXPECT_EQ(e["text"].asString(), "q?");
    EXPECT_EQ(e["caption"].asString(), "提示");
    EXPECT_EQ(e["icon"].asString(), "question");
    EXPECT_EQ(e["buttons"].asString(), BoxButtonsName(r.buttons));
    EXPECT_EQ(e["owner"].asUInt64(), v->GetHWND());
    EXPECT_EQ(e["thread"].asUInt(), CurrentThreadId());
    EXPECT_EQ(e["answer"].asString(), BoxAnswerName(a));
  }
  EXPECT_TRUE(v->IsEnabled());  // the owner takes input again
}

TEST_F(ServicesTest, HandOverRunsInsideTheBoxLoop) {
  auto v = Open("T.xml");
  constexpr uint32_t kHandOver = WM_USER + 50;
  std::atomic<bool> served_in_box{false};
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t* r) {
    if (code != kHandOver) return false;
    // The owner is disabled only while its box is open, so this tells a hand-over served inside
    // the box's loop from one served before or after it.
    served_in_box = !v->IsEnabled();  // the box holds its owner
    // The box is already waiting at this point and picks the answer up from the queue, which ends
    // its loop.
    QueueBoxAnswer(BoxAnswer::kOk);
    *r = 7;
    return true;
  };
  // With the fixture's wait of 0 the box would take its default before the worker's message
  // arrived.
  SetBoxAnswerWait(ScaledMs(10000));
  std::atomic<int64_t> reply{0};
  const WindowHandle target = v->GetHWND();
  const ThreadId worker = StartThread([&] { reply = SendWindowMessage(target, kHandOver, 0, 0); });
  ASSERT_NE(worker, 0u);
  // The default for these buttons is Cancel, so OK proves that the answer queued by the handler
  // was used.
  EXPECT_EQ(MessageBox(target, L"wait", L"", BoxIcon::kInformation, BoxButtons::kOkCancel), BoxAnswer::kOk);
  // The worker stores the reply only after its send returns, which may be later than the end of
  // the box.
  ASSERT_TRUE(WaitThread(worker, ScaledMs(5000)));
  EXPECT_TRUE(served_in_box);
  EXPECT_EQ(reply, 7);
  EXPECT_EQ(UnexpectedBoxes(), 0);
}

TEST_F(ServicesTest, BoxDisablesOnlyItsOwner) {
  auto a = Open("T.xml");
  auto b = Open("T.xml");
  b->SetWindowPos(ZOrder::kTop, 500, 0, 400, 300, 0);
  constexpr uint32_t kClicks = WM_USER + 51;
  // Both start at the opposite of what is expected, so a handler that never runs fails the checks.
  bool click_b = false, click_a = true;
  std::string refused;
  b->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    if (code != kClicks) return false;
    click_b = automation::Click(*b, automation::Select(b->GetPaintManager(), "btn"));
    click_a = automation::Click(*a, automation::Select(a->GetPaintManager(), "btn"), &refused);
    QueueBoxAnswer(BoxAnswer::kOk);
    return true;
  };
  // Posted before the box opens, so the message is served by the box's own loop, at a time when
  // window a is disabled.
  ASSERT_TRUE(b->PostMessage(kClicks));
  // Drops what opening the windows has logged, so that only the clicks made during the box are
  // counted.
  log.clear();
  SetBoxAnswerWait(ScaledMs(10000));
  EXPECT_EQ(MessageBox(a->GetHWND(), L"modal", L"", BoxIcon::kNone, BoxButtons::kOk), BoxAnswer::kOk);
  EXPECT_TRUE(click_b);
  EXPECT_FALSE(click_a);
  EXPECT_EQ(refused, "not_available");
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  EXPECT_EQ(std::count(log.begin(), log.end(), "click btn"), 1);  // B's only
  EXPECT_TRUE(a->IsEnabled());
}

TEST_F(ServicesTest, FileDialogAnswers) {
  auto v = Open("T.xml");
  const std::string existing = (skin / "T.xml").string();
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
  // A queued empty value plays a user who cancels, while `none_queued` leaves the queue empty;
  // both give no file. A start folder that is blank or does not exist is replaced by the home
  // folder, as with "/no/such/folder". A missing file is refused only when `must_exist` is set, so
  // "missing.png" gives nothing and "new.png" is returned.
  struct Row {
    std::optional<std::wstring> queued;
    bool none_queued;
    bool must_exist;
    std::wstring folder;
    std::optional<std::wstring> got;
    std::string folder_used;
  } rows[] = {
      {Utf8ToWide(existing), false, true, L"C:\\", Utf8ToWide(existing), home},
      {std::nullopt, false, false, Utf8ToWide(skin.string()), std::nullopt, skin.string()},
      {std::nullopt, true, false, L"", std::nullopt, home},
      {Utf8ToWide(skin.string() + "/missing.png"), false, true, L"/no/such/folder", std::nullopt, home},
      {Utf8ToWide(skin.string() + "/new.png"), false, false, L"", Utf8ToWide(skin.string() + "/new.png"), home},
  };
  for (const auto& r : rows) {
    ClearFileAnswers();
    ClearServiceUses();
    if (!r.none_queued) QueueFileAnswer(r.queued);
    FileDialogRequest req;
    req.owner = v->GetHWND();
    req.filter_name = L"图像文件";
    // The doubled semicolon leaves an empty part, which is dropped: three patterns remain, as
    // checked below.
    req.patterns = SplitPatterns(L"*.bmp;*.jpg;;*.png");
    req.start_folder = r.folder;
    req.must_exist = r.must_exist;
    EXPECT_EQ(ShowFileDialog(req), r.got);
    const auto uses = ServiceUses("file");
    // The first entry is written on opening, with the folder and patterns in use, and the second
    // holds the outcome.
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0]["folder"].asString(), r.folder_used);
    EXPECT_EQ(uses[0]["patterns"].size(), 3u);
    EXPECT_EQ(uses[1]["what"].asString(), r.got ? "chosen" : "cancelled");
  }
  // A chosen file that is refused leaves a log line, unlike a plain cancel, although the caller
  // gets the same empty result.
  EXPECT_TRUE(Logged("missing.png\" does not exist"));
  EXPECT_TRUE(v->IsEnabled());
}

}  // namespace
}  // namespace platform::ui
