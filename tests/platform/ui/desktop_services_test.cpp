// Drops, hot keys, the tray, icons and window attention on the headless
// backend, and the automation rows that answer the services.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/codepage/utf8.h"
#include "platform/image/image.h"
#include "platform/threads/thread.h"
#include "platform/ui/attention.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/drop_target.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/hotkey.h"
#include "platform/ui/icons.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/service_commands.h"
#include "platform/ui/service_log.h"
#include "platform/ui/tray.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using testing::ScaledMs;

// These cases call the desktop services as a program would, then play the desktop's part with the
// Deliver functions and read back the targets, the window handlers and the service log. Hot key,
// tray and taskbar messages are looked for only after Settle has served the queue. Icons, an open
// menu, queued answers and the log are reached through free functions instead of the fixture, so
// setup clears the log and answers, and teardown removes icons and menus. The last case goes
// through the same services again as JSON commands.
struct DesktopTest : testing::UiFixture {
  void SetUp() override {
    UiFixture::SetUp();
    WriteLayout("D.xml", "<VerticalLayout><Button name=\"btn\" height=\"40\"/></VerticalLayout>");
    // Cases index the log from its start, as in ServiceUses("drop")[0], so entries of an earlier
    // case must be gone.
    ClearServiceUses();
    ClearBoxAnswers();
    ClearFileAnswers();
  }
  void TearDown() override {
    // The automation case ends with its icon 3 still in the tray and relies on this loop. The menu
    // loop below passes -1, which is no item's index, and repeats until no menu is current.
    for (const auto& icon : TrayIcons()) TrayDelete(icon.owner, icon.id);
    while (CurrentPopupMenu()) FinishPopupMenu(-1);
    Settle(ScaledMs(2000));
    UiFixture::TearDown();
  }
  // A picture of w x h pixels, all of one colour (B, G, R, A bytes), as PNG or ICO.
  std::string WritePicture(const std::string& name, unsigned w, unsigned h, ImageFormat format = kImagePng) {
    // The cast comes first so that the product is worked out in size_t and not in unsigned. A 48 x
    // 48 picture takes 9216 bytes.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = 10;       // blue
      px[i + 1] = 20;   // green
      px[i + 2] = 200;  // red
      px[i + 3] = 255;
    }
    Image img;
    EXPECT_TRUE(img.LoadPixels(px.data(), w, h, w * 4));
    // The name may hold a folder, as "res/101.png" does, and that folder has to exist before the
    // save.
    std::filesystem::create_directories((skin / name).parent_path());
    EXPECT_TRUE(img.Save((skin / name).string(), format));
    return (skin / name).string();
  }
};

// Keeps the order of the calls as text, so that one comparison checks both which calls came and in
// what sequence. Enter, over and drop all return `answer`.
struct RecordingTarget : DropTarget {
  std::vector<std::string> calls;
  std::vector<std::string> files;
  uint32_t answer = DropEffect::kCopy;
  uint32_t DragEnter(const DragData& d) override {
    calls.push_back("enter");
    // Paths are taken at enter and not at drop, so `files` shows what the latest enter carried.
    files = d.files;
    return answer;
  }
  uint32_t DragOver(const DragData&) override {
    calls.push_back("over");
    return answer;
  }
  void DragLeave() override { calls.push_back("leave"); }
  uint32_t Drop(const DragData& d) override {
    calls.push_back("drop " + std::to_string(d.point.x) + "," + std::to_string(d.point.y));
    return answer;
  }
};

TEST_F(DesktopTest, DropsCarryWholePathsAndSkipNamesThatAreNotUtf8) {
  auto v = Open("D.xml");
  RecordingTarget target;
  ASSERT_TRUE(RegisterDropTarget(v->GetHWND(), &target));
  const std::string a = (skin / "a").string();
  // The 3000-letter name is far longer than a usual file system allows for one name. It is never
  // created: the delivery carries paths as text, and the point is that none is cut.
  const std::string longer = (skin / std::string(3000, 'l')).string();
  // The bytes FF and FE cannot occur in UTF-8, so the third name is left out while the two before
  // it still arrive.
  const std::vector<std::string> files = {a, longer, "\xff\xfe"};
  EXPECT_EQ(DeliverDrag(v->GetHWND(), DragPhase::kEnter, files, Point{10, 10}, 0), DropEffect::kCopy);
  EXPECT_EQ(target.files, std::vector<std::string>({a, longer}));  // whole, in order
  EXPECT_EQ(DeliverDrag(v->GetHWND(), DragPhase::kOver, files, Point{12, 10}, 0), DropEffect::kCopy);
  EXPECT_EQ(DeliverDrag(v->GetHWND(), DragPhase::kDrop, files, Point{15, 11}, 0), DropEffect::kCopy);
  // A drop with no enter first enters; a leave after a drop reaches nobody.
  EXPECT_EQ(DeliverDrag(v->GetHWND(), DragPhase::kDrop, {a}, Point{1, 2}, 0), DropEffect::kCopy);
  DeliverDrag(v->GetHWND(), DragPhase::kLeave, {}, Point{}, 0);
  EXPECT_EQ(target.calls, std::vector<std::string>({"enter", "over", "drop 15,11", "enter", "drop 1,2"}));
  int skipped = 0;
  for (const auto& l : lines) skipped += l.find("not UTF-8") != std::string::npos;
  EXPECT_EQ(skipped, 3);  // one line for each delivery that carried the bad name
  // The log's first entry is the first enter: three names went in and two were kept.
  EXPECT_EQ(ServiceUses("drop")[0]["files"].size(), 2u);

  // The registration goes with the window: nothing reaches the target after.
  v->Close();
  // The close has to be served before the next delivery, or the window could still be registered.
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  target.calls.clear();
  EXPECT_EQ(DeliverDrag(v->GetHWND(), DragPhase::kEnter, {a}, Point{}, 0), DropEffect::kNone);
  EXPECT_TRUE(target.calls.empty());
}

TEST_F(DesktopTest, HotKeysPostToTheirWindow) {
  auto v = Open("D.xml");
  auto other = Open("D.xml");
  std::vector<std::pair<uint64_t, int64_t>> got;
  // Returning true marks the message as handled; other messages return false and go on to the
  // window's usual handling.
  v->on_custom = [&](uint32_t code, uint64_t w, int64_t l, int64_t*) {
    if (code == WM_HOTKEY) got.emplace_back(w, l);
    return code == WM_HOTKEY;
  };
  ASSERT_TRUE(RegisterHotKey(v->GetHWND(), 7, MOD_CONTROL | MOD_ALT, 'W'));
  // The combination is what is claimed, not the id: another window with another id is still
  // refused.
  EXPECT_FALSE(RegisterHotKey(other->GetHWND(), 1, MOD_CONTROL | MOD_ALT, 'W'));  // taken
  EXPECT_FALSE(RegisterHotKey(v->GetHWND(), 8, MOD_CONTROL, 0));
  EXPECT_TRUE(DeliverHotKey(MOD_CONTROL | MOD_ALT, 'W'));
  // Modifiers must match exactly. Control+W does not set off Control+Alt+W, and the single message
  // counted below shows that nothing was posted for it.
  EXPECT_FALSE(DeliverHotKey(MOD_CONTROL, 'W'));
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 7u);
  // The first parameter is the id, and the second packs the modifiers in the low word and the key
  // in the high word. With the Win32 values, Control (2) and Alt (1) give 3 and 'W' is 0x57, so it
  // is 0x00570003.
  EXPECT_EQ(LowWordSigned(got[0].second), static_cast<int>(MOD_CONTROL | MOD_ALT));
  EXPECT_EQ(HighWordSigned(got[0].second), 'W');
  EXPECT_TRUE(UnregisterHotKey(v->GetHWND(), 7));
  EXPECT_TRUE(RegisterHotKey(other->GetHWND(), 1, MOD_CONTROL | MOD_ALT, 'W'));
  // Released again because the automation case claims the same combination.
  EXPECT_TRUE(UnregisterHotKey(other->GetHWND(), 1));
}

TEST_F(DesktopTest, TrayMouseReachesTheOwnerWithTheEventsPoint) {
  auto v = Open("D.xml");
  constexpr uint32_t kTrayMessage = 0x1405;
  std::vector<std::string> seen;
  v->on_custom = [&](uint32_t code, uint64_t w, int64_t l, int64_t*) {
    if (code != kTrayMessage) return false;
    // While the handler runs, the cursor position reads as the event's point, 1800,1060, so an
    // owner can place a menu there. The check after Settle shows that this lasts no longer than
    // the message.
    const Point p = GetCursorPos();
    seen.push_back(std::to_string(w) + " " + std::to_string(l) + " " + std::to_string(p.x) + "," +
                   std::to_string(p.y));
    return true;
  };
  // The tray thread drives the icon.
  TrayIcon icon;
  icon.owner = v->GetHWND();
  icon.id = 1;
  icon.callback_message = kTrayMessage;
  icon.icon_number = 101;
  // The tooltip goes in with 200 characters and is read back below with kTrayTipMax of them.
  icon.tooltip = std::wstring(200, L'长');
  // Written on the tray thread and read here after the wait, so both are atomic.
  std::atomic<bool> added{false}, delivered{false};
  const ThreadId tray = StartThread([&] {
    added = TrayAdd(icon);
    delivered = DeliverTrayMouse(icon.owner, icon.id, WM_LBUTTONDOWN, Point{1800, 1060});
  });
  ASSERT_TRUE(WaitThread(tray, ScaledMs(5000)));
  ASSERT_TRUE(added);
  ASSERT_TRUE(delivered);
  // Owner and id together name an icon. A second add fails and leaves the list at one entry.
  EXPECT_FALSE(TrayAdd(icon));  // already there
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  // The message carries the icon's id first and the mouse message second.
  EXPECT_EQ(seen, std::vector<std::string>({"1 " + std::to_string(WM_LBUTTONDOWN) + " 1800,1060"}));
  const Point after = GetCursorPos();
  EXPECT_FALSE(after.x == 1800 && after.y == 1060);  // the pointer never moved
  ASSERT_EQ(TrayIcons().size(), 1u);
  EXPECT_EQ(TrayIcons()[0].tooltip.size(), kTrayTipMax);

  icon.icon_file = "res/busy.png";
  EXPECT_TRUE(TrayModify(icon));
  EXPECT_EQ(TrayIcons()[0].icon_file, "res/busy.png");
  EXPECT_TRUE(TrayDelete(icon.owner, icon.id));
  EXPECT_FALSE(TrayModify(icon));
  EXPECT_FALSE(DeliverTrayMouse(icon.owner, icon.id, WM_RBUTTONDOWN, Point{}));
}

TEST_F(DesktopTest, TaskbarCreatedReachesEveryTopLevelWindow) {
  auto a = Open("D.xml");
  auto b = Open("D.xml");
  testing::TestView owned("D.xml", &log);
  // Created with `a` as its owner, so it is a popup that must not receive the broadcast.
  ASSERT_NE(owned.Create(a->GetHWND(), "owned", WindowStyle::kPopup), 0u);
  std::vector<std::string> got;
  const uint32_t created = TaskbarCreatedMessage();
  ASSERT_NE(created, 0u);
  for (auto* v : {a.get(), b.get(), &owned}) {
    const std::string who = v == a.get() ? "a" : v == b.get() ? "b" : "owned";
    // `who` is captured by value because it ends with each pass of the loop, while the handler
    // runs later.
    v->on_custom = [&got, who, created](uint32_t code, uint64_t, int64_t, int64_t*) {
      if (code == created) got.push_back(who);
      return code == created;
    };
  }
  const ThreadId host = StartThread([] { TrayHostAppeared(); });
  ASSERT_TRUE(WaitThread(host, ScaledMs(5000)));
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  // Sorted because the test does not depend on which window is told first.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, std::vector<std::string>({"a", "b"}));
  owned.DestroyWindow();
}

TEST_F(DesktopTest, IconsFromFilesAndNumbers) {
  WritePicture("res/101.png", 48, 48);
  const std::string odd = WritePicture("odd.png", 20, 10);
  const std::string ico = WritePicture("app.ico", 48, 48, kImageIco);
  const std::string gif = WritePicture("anim.gif", 16, 16, kImageGif);  // decodes, but is no icon file
  struct Row {
    std::string path;
    // The edge in pixels of the square icon asked for, whatever the picture's own shape.
    unsigned size;
    bool loads;
  } rows[] = {
      {IconResourcePath(101), 32, true}, {odd, 16, true},   {(skin / "res/102.png").string(), 16, false},
      {IconResourcePath(0), 16, false},   {odd, 0, false},  {(skin / "D.xml").string(), 16, false},
      {ico, 32, true},                    {ico, 48, true},  {gif, 16, false},
  };
  for (const auto& r : rows) {
    const auto icon = LoadIconFile(r.path, r.size);
    EXPECT_EQ(icon != nullptr, r.loads) << r.path;
    if (!icon) continue;
    EXPECT_EQ(icon->size, r.size);
    // A 32-pixel icon holds 32 * 32 * 4 = 4096 bytes. This is an ASSERT because the lines below
    // index into the data.
    ASSERT_EQ(icon->rgba.size(), static_cast<size_t>(r.size) * r.size * 4);
    // The picture was written as B, G, R = 10, 20, 200 and the icon holds R, G, B, so byte 0 is
    // 200 and byte 2 is 10. It holds for the 20 x 10 picture too, so the top-left corner has no
    // empty margin.
    EXPECT_EQ(icon->rgba[0], 200);  // red first
    EXPECT_EQ(icon->rgba[2], 10);
  }
  EXPECT_EQ(IconResourcePath(101), (skin / "res/101.png").string());
  EXPECT_EQ(IconResourcePath(0), "");

  auto v = Open("D.xml");
  const auto big = LoadIconResource(101, 32), small = LoadIconResource(101, 16);
  ASSERT_TRUE(SetWindowIcons(v->GetHWND(), big, small));
  // Compares the icon itself, not its pixels: the window hands back the very one it was given.
  EXPECT_EQ(GetWindowIcon(v->GetHWND(), true), big);
  EXPECT_EQ(GetWindowIcon(v->GetHWND(), false)->size, 16u);
  EXPECT_EQ(ServiceUses("icon").back()["big"].asString(), IconResourcePath(101));
  EXPECT_FALSE(SetWindowIcons(0, big, small));
}

TEST_F(DesktopTest, AttentionFlashesUntilActivatedAndFindsProcessWindows) {
  auto a = Open("D.xml");
  auto b = Open("D.xml");
  // The window opened last is the active one, which leaves `a` free to flash.
  ASSERT_EQ(Window::GetActiveWindow(), b->GetHWND());
  EXPECT_TRUE(FlashWindow(a->GetHWND()));
  EXPECT_TRUE(IsFlashing(a->GetHWND()));
  // True means that the request was accepted, not that a flash began.
  EXPECT_TRUE(FlashWindow(b->GetHWND()));  // active already: no flash
  EXPECT_FALSE(IsFlashing(b->GetHWND()));
  a->Activate();
  EXPECT_FALSE(IsFlashing(a->GetHWND()));

  a->ShowWindow(ShowCommand::kMinimize);
  // Switching both restores a minimised window and activates it.
  EXPECT_TRUE(SwitchToWindow(a->GetHWND()));
  EXPECT_FALSE(a->IsIconic());
  EXPECT_EQ(Window::GetActiveWindow(), a->GetHWND());
  EXPECT_TRUE(BringToFront(b->GetHWND()));
  // The front of AllWindows is the topmost window.
  EXPECT_EQ(Window::AllWindows().front(), b.get());
  EXPECT_FALSE(BringToFront(0));

  SetHeadlessProcessWindows({{4242, L"某某公司 - OA"}, {4243, L"其他"}});
  // Part of the title is enough, but process and title must both fit: 4243 has another title, and
  // process 1 has no window.
  EXPECT_TRUE(RaiseProcessWindow(4242, L"某某公司"));
  EXPECT_FALSE(RaiseProcessWindow(4243, L"某某公司"));
  EXPECT_FALSE(RaiseProcessWindow(1, L"某某公司"));
  // A failed request is logged as well, so the last entry is the one for process 1.
  EXPECT_EQ(ServiceUses("attention").back()["pid"].asInt(), 1);
  SetHeadlessProcessWindows({});
}

// Runs one command row as the automation side would. When the row returns false, its error text
// goes into the answer under "error"; `error` also receives the text, and it is empty if the row
// set none.
Json::Value RunCommand(const std::string& cmd, const std::string& request, std::string* error = nullptr) {
  Json::Value r, answer(Json::objectValue);
  Json::Reader().parse(request, r);
  std::string e;
  auto fn = automation::FindServiceCommand(cmd);
  EXPECT_NE(fn, nullptr) << cmd;
  if (!fn || !fn(r, &answer, &e)) answer["error"] = e;
  if (error) *error = e;
  return answer;
}

TEST_F(DesktopTest, AutomationRowsAnswerTheServices) {
  auto v = Open("D.xml");
  EXPECT_EQ(automation::FindServiceCommand("click"), nullptr);

  std::vector<int> chosen;
  // A single & marks the mnemonic and is dropped from the shown text; && stands for one literal &.
  MenuItem undo{L"撤销(&R)"}, amp{L"A&&B"};
  ShowPopupMenu(v->GetHWND(), Point{5, 6}, {undo, amp}, [&](int i) { chosen.push_back(i); });
  const Json::Value listed = RunCommand("menu", "{}");
  EXPECT_EQ(listed["menu"]["items"][0]["text"].asString(), "撤销(R)");
  EXPECT_EQ(listed["menu"]["items"][0]["mnemonic"].asString(), "R");
  EXPECT_EQ(listed["menu"]["items"][1]["text"].asString(), "A&B");
  // The choice is made by the shown text, "A&B", and not by the source "A&&B". The menu is null in
  // the answer because choosing closes it.
  EXPECT_TRUE(RunCommand("menu", R"({"action":"choose","text":"A&B"})")["menu"].isNull());
  ASSERT_TRUE(Settle(ScaledMs(2000)));
  // The callback gets the zero-based index, so the second item gives 1.
  EXPECT_EQ(chosen, std::vector<int>({1}));

  // The answer is queued before the box opens, because MessageBox returns its result directly and
  // nobody is there to press a button.
  RunCommand("box", R"({"action":"answer","answer":"yes","text":"继续?"})");
  EXPECT_EQ(MessageBox(v->GetHWND(), L"继续?", L"", BoxIcon::kQuestion, BoxButtons::kYesNoCancel), BoxAnswer::kYes);
  EXPECT_EQ(RunCommand("box", R"({"action":"list"})")["boxes"][0]["answer"].asString(), "Yes");

  RunCommand("file", R"({"action":"cancel"})");
  EXPECT_FALSE(ShowFileDialog(FileDialogRequest()).has_value());
  EXPECT_EQ(RunCommand("file", "{}")["dialogs"][0]["what"].asString(), "cancelled");

  RecordingTarget target;
  ASSERT_TRUE(RegisterDropTarget(v->GetHWND(), &target));
  EXPECT_EQ(RunCommand("drop", R"({"window":"D.xml","x":3,"y":4,"paths":["/tmp/x"],"phase":"drop"})")["effect"].asUInt(),
            DropEffect::kCopy);
  // The command sent just the drop phase, yet the target is entered first, as with a direct
  // delivery.
  EXPECT_EQ(target.calls, std::vector<std::string>({"enter", "drop 3,4"}));

  TrayIcon icon;
  icon.owner = v->GetHWND();
  icon.id = 3;
  icon.callback_message = WM_USER + 9;
  icon.tooltip = L"提示";
  ASSERT_TRUE(TrayAdd(icon));
  // The request names no icon; the one added above is the only one in the tray.
  const Json::Value tray = RunCommand("tray", R"({"mouse":"rbuttondown","x":1,"y":2})");
  EXPECT_EQ(tray["icons"][0]["tooltip"].asString(), "提示");
  EXPECT_EQ(ServiceUses("tray").back()["mouse"].asUInt(), WM_RBUTTONDOWN);

  ASSERT_TRUE(RegisterHotKey(v->GetHWND(), 1, MOD_CONTROL | MOD_ALT, 'W'));
  // The lower-case "w" reaches the key registered as 'W'.
  EXPECT_TRUE(RunCommand("hotkey", R"({"modifiers":["ctrl","alt"],"key":"w"})")["delivered"].asBool());
  UnregisterHotKey(v->GetHWND(), 1);

  RunCommand("clipboard", R"({"action":"set","format":"text","data":"页"})");
  // With "keep" the new format joins the text already there, and the read below finds both.
  RunCommand("clipboard", R"({"action":"set","format":"HTML Format","data":"<b>x</b>","keep":true})");
  const Json::Value clip = RunCommand("clipboard", R"({"action":"get"})");
  EXPECT_EQ(clip["text"].asString(), "页");
  EXPECT_EQ(clip["HTML Format"].asString(), "<b>x</b>");

  // Requests that must be refused, each with its error code. The menu rows count on the menu
  // having been closed above: an index then gives not_available, while a choice with neither index
  // nor text is a bad_request even with no menu open.
  struct Bad {
    const char* cmd;
    const char* request;
    const char* error;
  } bad[] = {
      {"menu", R"({"action":"choose","index":0})", "not_available"},
      {"menu", R"({"action":"choose"})", "bad_request"},
      {"menu", R"({"action":"dismiss"})", "not_available"},
      {"box", R"({"action":"answer","answer":"maybe"})", "bad_request"},
      {"file", R"({"action":"answer"})", "bad_request"},
      {"drop", R"({"window":"D.xml#5","x":1,"y":1,"phase":"drop"})", "no_window"},
      {"drop", R"({"window":"D.xml","x":1,"y":1,"phase":"fly"})", "bad_request"},
      {"drop", R"({"window":"D.xml","x":1,"y":1,"phase":"drop","paths":"/x"})", "bad_request"},
      {"tray", R"({"mouse":"wiggle","x":1,"y":1})", "bad_request"},
      {"hotkey", R"({"modifiers":["hyper"],"key":"W"})", "bad_request"},
      {"hotkey", R"({"key":""})", "bad_request"},
      {"clipboard", R"({"action":"set","format":"text","data":5})", "bad_request"},
  };
  for (const auto& b : bad) {
    std::string error;
    RunCommand(b.cmd, b.request, &error);
    EXPECT_EQ(error, b.error) << b.cmd << " " << b.request;
  }
}

}  // namespace
}  // namespace platform::ui
