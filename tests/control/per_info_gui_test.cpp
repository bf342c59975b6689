// The own person window with a real window under Xvfb and openbox, the
// facade signed in at the chat-server fixture and head images going to the
// object-store fixture: a real click (XTest) on the head image, a picture
// chosen in the file dialog, and the window then draws the new head.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform/image/image_fixtures.h"
#include "control/ov_main_wnd.h"
#include "control/ov_per_info_wnd.h"
#include "control/ov_per_info_wnd_manager.h"
#include "facade/ov_api.h"
#include "facade/ui_thread_values.h"
#include "oss_fixture.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/headless/headless_services.h"
#include "tests/control/signed_in_client.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/support/screenshot_check.h"
#include "view/skin_resource.h"
#include "view/xml_wnd.h"

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using orv::testing::ScreenshotCheck;
using orv::winclient::ui::ctrl::COvMainWnd;
using orv::winclient::ui::ctrl::COvPerInfoWnd;
using orv::winclient::ui::ctrl::COvPerInfoWndManager;
using orv::winclient::ui::view::CXMLWnd;
using orv_test::SignedInClient;

constexpr char kPeople[] = R"({"op":"chat.load","data":{"sessions":[],
  "organizations":[{"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","ppid":0,"update_time":"100"}],
    "companyUser":[{"cid":7,"uid":1001,"username":"Tester","personal_sig":"mine","update_time":"100",
      "belong_department":"70"}]}],
  "token":{"accessKeyId":"test-id","accessKeySecret":"test-secret","securityToken":"test-token",
    "expire_seconds":"3600"}}})";

// The picture's one colour, 0xRRGGBB, far from the window's light greys.
constexpr uint32_t kHeadColour = 0xC83C28;

struct OwnPersonWindow : pui::testing::GtkFixture {
  orvtest::OssFixture oss;
  COvMainWnd* main = nullptr;
  COvPerInfoWndManager& manager = COvPerInfoWndManager::GetInstance();

  void SetUp() override {
    GtkFixture::SetUp();
    std::string error;
    ASSERT_TRUE(display->StartWindowManager(&error)) << error;
    fs::copy(std::string(ORV_BINARY_DIR) + "/skin", skin, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    orv::winclient::ui::view::InitSkinResourceAt(skin.string());
    ASSERT_TRUE(oss.ok()) << oss.error();
    ASSERT_TRUE(SignedInClient::Start(kPeople, {{"OSS_ENDPOINT", oss.endpoint()},
                                                {"OSS_IMAGE_ENDPOINT", oss.image_endpoint()},
                                                {"OSS_CA_FILE", oss.ca_file()},
                                                {"OSS_PATH_STYLE", "1"}}));
    // The panel serves the hand-overs of the window's workers.
    main = new COvMainWnd();
    ASSERT_TRUE(main->Create());
    ASSERT_TRUE(RecordMainWindow(main->GetHWND()));
    pui::ClearFileAnswers();
  }
  void TearDown() override {
    manager.RemoveAll();
    EXPECT_TRUE(WaitFor([] { return COvPerInfoWnd::LiveCount() == 0; }, 30000)) << "a person window was not freed";
    delete main;
    GtkFixture::TearDown();
  }
  // A whole frame's screenshot once the head's centre shows `rgb`.
  std::string ShotShowing(CXMLWnd& v, const pui::Rect& head, uint32_t rgb, const std::string& name) {
    std::string path;
    for (int attempt = 0; attempt < 8; ++attempt) {
      v.GetPaintManager().GetRoot()->NeedUpdate();
      pui::CurrentBackend().Invalidate(v.GetHWND());
      path = Shot(v, name);
      if (ScreenshotCheck(path).ColorAtCentre(head, rgb, 40)) break;
      (void)WaitFor([] { return false; }, 200);
    }
    return path;
  }
};

TEST_F(OwnPersonWindow, ShowsTheNewHeadImageAfterAnUploadChosenByAClick) {
  // A 600 px picture of one colour.
  const std::string picture = (fs::path(display->folder()) / "head.jpg").string();
  std::vector<uint8_t> px(600 * 400 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = kHeadColour & 0xFF;
    px[i + 1] = (kHeadColour >> 8) & 0xFF;
    px[i + 2] = (kHeadColour >> 16) & 0xFF;
    px[i + 3] = 0xFF;
  }
  platform::Image image;
  ASSERT_TRUE(image.LoadPixels(px.data(), 600, 400, 600 * 4) && image.Save(picture, platform::kImageJpeg));

  ASSERT_EQ(manager.ShowPerInfoWnd(SignedInClient::kOwnUid, 1, -1), 1);
  auto* v = dynamic_cast<CXMLWnd*>(pui::Window::FromHandle(manager.PerInfoWindow(SignedInClient::kOwnUid)));
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(v->GetHWND())); }, 30000));
  ASSERT_TRUE(WaitFor([&] { return v->Find("edt_user_name")->GetText() == "Tester"; }, 20000));
  pui::Control* head = v->Find("btn_user_headicon");
  ASSERT_NE(head, nullptr);
  const pui::Rect at = head->GetPos();
  ScreenshotCheck before(Shot(*v, "per_info_before"));
  ASSERT_TRUE(before.loaded());
  EXPECT_FALSE(before.ColorAtCentre(at, kHeadColour, 40)) << "the head shows the picture before the upload";

  // The file dialog opened by the click takes the queued answer.
  const size_t updates = SignedInClient::Received(17).size();
  pui::QueueFileAnswer(platform::Utf8ToWide(picture));
  const pui::Rect x = XRect(*v);
  input->Click(x.left + (at.left + at.right) / 2, x.top + (at.top + at.bottom) / 2);
  std::vector<Json::Value> sent;
  ASSERT_TRUE(WaitFor([&] {
    sent = SignedInClient::Received(17);
    return sent.size() > updates;
  }, 30000)) << "no profile update";
  const std::string name = sent.back()["img_url"].asString();
  ASSERT_NE(name.find(".jpg"), std::string::npos) << sent.back();
  bool uploaded = false;
  for (const Json::Value& r : oss.Requests())
    uploaded = uploaded || (r["op"].asString() == "put" && r["key"].asString().find(name) != std::string::npos);
  EXPECT_TRUE(uploaded) << "no upload of " << name;
  const std::string large =
      platform::WideToUtf8(COvAPI::GetInstance().GetPath(COvAPI::PATH_TEMP_HEAD_ICON)) + "/large_" + name;
  ASSERT_TRUE(WaitFor([&] { return head->GetBkImage().file == large; }, 20000)) << head->GetBkImage().file;

  // The window draws the new head: its colour at the head's centre, the
  // frame the window's size, the name still drawn.
  ScreenshotCheck after(ShotShowing(*v, at, kHeadColour, "per_info_new_head"));
  ASSERT_TRUE(after.loaded());
  EXPECT_EQ(after.width(), x.Width());
  EXPECT_TRUE(after.ColorAtCentre(at, kHeadColour, 40)) << std::hex << after.At((at.left + at.right) / 2, (at.top + at.bottom) / 2);
  const pui::Rect field = v->Find("edt_user_name")->GetPos();
  EXPECT_GT(after.InkCount(field, after.At(field.right - 3, (field.top + field.bottom) / 2)), 5) << "the name is drawn";
  EXPECT_FALSE(COvPerInfoWnd::IsUploading());
}

}  // namespace
