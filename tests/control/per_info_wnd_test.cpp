// The person windows in process, against the chat-server and object-store
// fixtures: one window per person, reloaded for another company; the texts
// of the two pages; the own window's head image upload and signature with
// their refusals; another user's read-only window; a window closed while it
// loads; and the openers of the panel and the hover card.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "../platform/image/image_fixtures.h"
#include "common/ov_utils.h"
#include "control/ov_mini_per_info_wnd.h"
#include "control/ov_per_info_wnd.h"
#include "control/ov_per_info_wnd_manager.h"
#include "facade/ov_api.h"
#include "oss_fixture.h"
#include "platform/ui/automation.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/rich_edit.h"
#include "tests/control/signed_in_client.h"
#include "tests/control/small_windows_fixture.h"
#include "tests/support/desktop_doubles.h"

namespace orv_test {
namespace {

namespace automation = platform::ui::automation;
using orv::winclient::ui::ctrl::COvMiniPerInfoWnd;
using orv::winclient::ui::ctrl::COvPerInfoWnd;
using orv::winclient::ui::ctrl::COvPerInfoWndManager;

// 1001 (the signed-in user) and 1002 work for both companies, 1003 and 1004
// for Acme only; 1004 belongs to no department.
constexpr char kPeople[] = R"({"op":"chat.load","data":{
  "sessions":[],
  "organizations":[
   {"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","city":"Springfield","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","ppid":0,"update_time":"100"}],
    "companyUser":[
      {"cid":7,"uid":1001,"username":"Tester","personal_sig":"Old sig","update_time":"100","belong_department":"70"},
      {"cid":7,"uid":1002,"username":"张三","email":"zs@x.com","position":"Engineer","mobile":"13900000002",
       "update_time":"100","belong_department":"70"},
      {"cid":7,"uid":1003,"username":"李四","img_url":"p3.png","update_time":"100","belong_department":"70"},
      {"cid":7,"uid":1004,"username":"王五","img_url":"fake.png","update_time":"100"}]},
   {"company":{"cid":9,"full_name":"Beta Full","short_name":"Beta","update_time":"100"},
    "department":[{"cid":9,"pid":90,"name":"Sales","ppid":0,"update_time":"100"}],
    "companyUser":[
      {"cid":9,"uid":1001,"username":"Tester","personal_sig":"Old sig","update_time":"100","belong_department":"90"},
      {"cid":9,"uid":1002,"username":"张三","email":"zs@x.com","position":"Advisor","update_time":"100",
       "belong_department":"90"}]}],
  "token":{"accessKeyId":"test-id","accessKeySecret":"test-secret","securityToken":"test-token",
    "expire_seconds":"3600"}}})";

// Built on the first call and kept behind a pointer, so its end is the environment's delete and
// not static destruction. The reference must not be used after that delete.
orvtest::OssFixture& Oss() {
  static orvtest::OssFixture* oss = new orvtest::OssFixture();  // ended by the environment below
  return *oss;
}

// Ends the shared object store once, after the last test of the program, so that the tests can
// reuse one server. If no test has called Oss() by then, TearDown itself builds the fixture before
// deleting it.
struct OssEnvironment : ::testing::Environment {
  void TearDown() override { delete &Oss(); }
};
// The registration runs during static initialisation, before the tests start. GoogleTest takes
// ownership of the environment, so nothing here deletes it; the pointer exists just to carry the
// initialiser.
[[maybe_unused]] const auto* const kOssEnvironment = ::testing::AddGlobalTestEnvironment(new OssEnvironment);

// Signs a client in with kPeople for each test and drives the windows through their manager.
// Loads, uploads and window destruction finish later than the call that starts them, so tests wait
// with Until or Shows, which serve the UI thread, before they check a result.
struct PersonWindows : SmallWindows {
  COvPerInfoWndManager& manager = COvPerInfoWndManager::GetInstance();
  // How many messages with command id 17 the chat server had recorded when SetUp ended; Updates()
  // skips that many.
  size_t updates_before = 0;

  void SetUp() override {
    // The base comes first, since the sign-in and the windows build on it. The object store is
    // checked before its endpoints are handed to the client. A failed ASSERT here makes GoogleTest
    // skip the test body.
    SmallWindows::SetUp();
    ASSERT_TRUE(Oss().ok()) << Oss().error();
    ASSERT_TRUE(SignedInClient::Start(kPeople, {{"OSS_ENDPOINT", Oss().endpoint()},
                                                {"OSS_IMAGE_ENDPOINT", Oss().image_endpoint()},
                                                {"OSS_CA_FILE", Oss().ca_file()},
                                                {"OSS_PATH_STYLE", "1"}}));
    // An answer left in the queue by an earlier test would otherwise be taken by this test's first
    // file dialog.
    pui::ClearFileAnswers();
    updates_before = SignedInClient::Received(17).size();
  }
  void TearDown() override {
    // Letting the windows go does not free them at once: one with a running load or upload lives
    // until that work ends. The wait keeps such a window from reaching into the next test, and
    // comes before the server's reset and the base's teardown.
    manager.RemoveAll();
    EXPECT_TRUE(Until([] { return COvPerInfoWnd::LiveCount() == 0; }, 30000)) << "a person window was not freed";
    (void)SignedInClient::Control(R"({"op":"reset"})");
    SmallWindows::TearDown();
  }

  // The profile updates since the test began.
  std::vector<Json::Value> Updates() {
    std::vector<Json::Value> all = SignedInClient::Received(17);
    // Relies on the record never shrinking during a test; with fewer entries than updates_before
    // the start would lie past the end. The cast is there because iterator offsets are signed.
    return {all.begin() + static_cast<std::ptrdiff_t>(updates_before), all.end()};
  }
  // The log of message boxes can hold other entries than openings. Keeping those marked "open"
  // makes the size the number of boxes shown and index 0 the first of them.
  static std::vector<Json::Value> Boxes() {
    std::vector<Json::Value> out;
    for (const Json::Value& e : pui::ServiceUses("box"))
      if (e["what"].asString() == "open") out.push_back(e);
    return out;
  }
  // With company -1 the manager chooses the company itself; for user 1002, who works for 7 and 9,
  // the tests expect 7. A wrong return value is reported but does not stop the test, so callers
  // check the view for null where they depend on it.
  CXMLWnd* Open(int64_t uid, int64_t company = -1) {
    EXPECT_EQ(manager.ShowPerInfoWnd(uid, 1, company), 1);
    return ViewOf(manager.PerInfoWindow(uid));
  }
  // Serves the UI thread until the control shows the text.
  static bool Shows(CXMLWnd* v, const char* name, const std::string& text) {
    return Until([&] { return Text(v, name) == text; });
  }
  // ASSERT_TRUE needs a function returning void. Its failure leaves this helper but not the
  // calling test, which goes on with its next step.
  static void Click(CXMLWnd* v, const char* name) {
    std::string error;
    ASSERT_TRUE(automation::Click(*v, v->Find(name), &error)) << name << ": " << error;
  }
  // The path of the image file the head button currently draws; tests compare it with cache paths
  // to see which variant is set.
  static std::string Head(CXMLWnd* v) { return v->Find("btn_user_headicon")->GetBkImage().file; }
  std::string Own(const std::string& file) const { return (dir / file).string(); }
  // Chooses `file` in the head image's dialog of the own window.
  void ChooseHead(CXMLWnd* own, const std::string& file) {
    // The answer has to be queued before the click, because the dialog takes it when the click
    // opens it.
    pui::QueueFileAnswer(platform::Utf8ToWide(file));
    Click(own, "btn_user_headicon");
  }
};

// Follows one window through opening, raising, reloading and closing. The handle h is kept as a
// plain value, so it can still be looked up after the window behind v has been destroyed.
TEST_F(PersonWindows, OnePersonHasOneWindowWhichReloadsForAnotherCompany) {
  CXMLWnd* v = Open(1002);
  ASSERT_NE(v, nullptr);
  const platform::WindowHandle h = v->GetHWND();
  EXPECT_TRUE(v->IsVisible());
  EXPECT_EQ(v->GetWindowText(), L"资料");
  // The mail address follows the name in full-width brackets because 1002 has one; 1003, without
  // an address, shows the bare name in the next test.
  ASSERT_TRUE(Shows(v, "edt_user_name", "张三（zs@x.com）"));
  EXPECT_TRUE(Shows(v, "edt_user_position", "Engineer"));
  EXPECT_TRUE(Shows(v, "edt_com_fullname", "Acme Full"));
  // Read without waiting: once the company's full name is there, the other fields of the load are
  // expected to be there too.
  EXPECT_EQ(Text(v, "edt_com_city"), "Springfield");
  EXPECT_EQ(Text(v, "edt_user_telephone"), "13900000002");
  EXPECT_EQ(Text(v, "edt_user_email"), "zs@x.com");
  EXPECT_EQ(manager.CompanyOf(1002), 7);

  // Again: the same window, raised, not reloaded.
  v->ShowWindow(false, false);
  // The window was hidden just before, so the visibility check below proves that the second
  // opening shows it again. The same view pointer proves that no second window was made.
  ASSERT_EQ(Open(1002), v);
  EXPECT_TRUE(v->IsVisible());
  EXPECT_EQ(manager.Count(), 1u);

  // With the other company the same window reloads for it.
  ASSERT_EQ(Open(1002, 9), v);
  // An unchanged handle with a changed company shows that the window was reloaded in place. Only
  // the data of company 9 has Advisor and Sales; company 7 has Engineer and Dev for the same
  // person.
  EXPECT_EQ(manager.PerInfoWindow(1002), h);
  EXPECT_EQ(manager.CompanyOf(1002), 9);
  EXPECT_TRUE(Shows(v, "edt_com_fullname", "Beta Full"));
  EXPECT_TRUE(Shows(v, "edt_user_position", "Advisor"));
  EXPECT_EQ(Text(v, "edt_user_department"), "Sales");
  EXPECT_EQ(manager.Count(), 1u);

  // Its close button closes it for good; the next opening makes a new one.
  Click(v, "btn_close");
  // The manager forgets the window during the click, while the handle and the object may go later;
  // the next line waits for both.
  EXPECT_EQ(manager.Count(), 0u);
  ASSERT_TRUE(Until([&] { return pui::Window::FromHandle(h) == nullptr && COvPerInfoWnd::LiveCount() == 0; }));
  CXMLWnd* again = Open(1002);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetHWND(), h);
}

// Opens three other people and then the signed-in user, and compares what each window allows. The
// head's tooltip says "click to view the head image" for others and "click to change the head
// image" for the own window.
TEST_F(PersonWindows, AnotherUsersWindowIsReadOnlyAndShowsTheNameAsItIs) {
  struct Row {
    int64_t uid;
    const char* name;
    const char* company;  // the enterprise page: empty without a department
  } rows[] = {{1002, "张三（zs@x.com）", "Acme Full"}, {1003, "李四", "Acme Full"}, {1004, "王五", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uid);
    CXMLWnd* v = Open(row.uid);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(Shows(v, "edt_user_name", row.name));
    ASSERT_TRUE(Until([&] { return COvPerInfoWnd::LiveCount() > 0; }));
    // User 1004 is listed under Acme but has no belong_department, so the enterprise page stays
    // empty although the company is known.
    EXPECT_EQ(Text(v, "edt_com_fullname"), row.company);
    EXPECT_EQ(v->Find("btn_user_headicon")->GetToolTip(), "点击查看头像");
    EXPECT_FALSE(v->Find("btn_edit_user_info")->IsVisible());
  }
  // The loop closes nothing, so the three windows are open side by side, one per person.
  EXPECT_EQ(manager.Count(), 3u);
  // The own window keeps its edit button.
  CXMLWnd* own = Open(SignedInClient::kOwnUid);
  ASSERT_TRUE(Shows(own, "edt_user_name", "Tester"));
  EXPECT_TRUE(own->Find("btn_edit_user_info")->IsVisible());
  EXPECT_EQ(own->Find("btn_user_headicon")->GetToolTip(), "点击修改头像");
  manager.RemoveAll();
  EXPECT_EQ(manager.Count(), 0u);
  EXPECT_TRUE(Until([] { return COvPerInfoWnd::LiveCount() == 0; }));
}

// Follows one picture from the dialog to the stored copy, the object store, the profile update and
// the two cached variants. The expected name is computed from the source file before the upload,
// as GetFileUuid's id plus ".jpg".
TEST_F(PersonWindows, TheOwnHeadImageIsReducedStoredUploadedAndNamedInTheProfile) {
  const std::string picture = Own("pic.jpg");
  // At 3000 pixels the picture is wider than the largest limit of 1280, so all three variants have
  // to be reduced.
  ASSERT_TRUE(fixtures::MakeImage(picture, 3000, 2000, platform::kImageJpeg));
  std::wstring id;
  ASSERT_TRUE(COvUtils::GetFileUuid(platform::Utf8ToWide(picture), id));
  const std::string name = platform::WideToUtf8(id) + ".jpg";
  // The object store is shared by the tests of this program; without clearing, a put from an
  // earlier test could satisfy the check below.
  Oss().ClearRequests();

  CXMLWnd* own = Open(SignedInClient::kOwnUid);
  ASSERT_TRUE(Shows(own, "edt_user_name", "Tester"));
  ChooseHead(own, picture);
  const auto dialogs = pui::ServiceUses("file");
  ASSERT_FALSE(dialogs.empty());
  // The dialog starts in the home folder, or in the root when HOME is not set. The five patterns
  // are the five extensions named in the filter text.
  EXPECT_EQ(dialogs[0]["folder"].asString(), std::getenv("HOME") ? std::getenv("HOME") : "/");
  EXPECT_EQ(dialogs[0]["patterns"].size(), 5u);
  EXPECT_EQ(dialogs[0]["filter"].asString(), "图像文件(*.bmp;*.jpg;*.jpeg;*.gif;*.png)") << dialogs[0];

  ASSERT_TRUE(Until([&] { return !Updates().empty(); }, 30000));
  const auto updates = Updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["img_url"].asString(), name);
  // The object store got the stored copy before the profile named it.
  bool uploaded = false;
  // The key is searched for the name instead of compared with it, so a folder prefix in the key
  // does not matter.
  for (const Json::Value& r : Oss().Requests())
    uploaded = uploaded || (r["op"].asString() == "put" && r["key"].asString().find(name) != std::string::npos);
  EXPECT_TRUE(uploaded) << "no upload of " << name;

  COvAPI& api = COvAPI::GetInstance();
  const std::string stored = platform::WideToUtf8(api.GetPath(COvAPI::PATH_HEAD_ICON_STORE)) + "/" + name;
  const std::string cache = platform::WideToUtf8(api.GetPath(COvAPI::PATH_TEMP_HEAD_ICON));
  // Each variant must be no wider than its limit and at least half of it: 640 to 1280 for the
  // stored copy, 64 to 128 for the large one, 21 to 42 for the small one. The lower bound catches
  // a copy reduced too far.
  struct Variant {
    std::string path;
    unsigned max_width;
  } variants[] = {{stored, 1280}, {cache + "/large_" + name, 128}, {cache + "/small_" + name, 42}};
  for (const Variant& variant : variants) {
    platform::Image image;
    ASSERT_TRUE(image.Load(variant.path, platform::kImageJpeg)) << variant.path;
    EXPECT_LE(image.Width(), variant.max_width) << variant.path;
    EXPECT_GE(image.Width(), variant.max_width / 2) << variant.path;
  }
  // The window changes its image after the server has received the update, so this has to wait
  // while the checks above read finished files.
  EXPECT_TRUE(Until([&] { return Head(own) == cache + "/large_" + name; }));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(COvPerInfoWnd::IsUploading());
}

// The upload flag belongs to the class, not to one window. The 2000 ms delay of the scripted reply
// holds the first upload open long enough for the second choice to meet it.
TEST_F(PersonWindows, ASecondUploadIsRefusedWhileOneRunsAndTheCurrentHeadIsNotSentAgain) {
  const std::string first = Own("first.png"), second = Own("second.png");
  ASSERT_TRUE(fixtures::MakeImage(first, 300, 300, platform::kImagePng));
  ASSERT_TRUE(fixtures::MakeImage(second, 200, 200, platform::kImagePng));
  // The server answers the first profile update late.
  ASSERT_TRUE(SignedInClient::Control(R"({"op":"script","cmdid":17,"times":1,"reply":[{"cmdid":18,
    "type":"im.UpdateUserInfoRsp","body":{"ret_code":0,"ret_message":"ok"},"delayMs":2000}]})"));
  CXMLWnd* own = Open(SignedInClient::kOwnUid);
  ChooseHead(own, first);
  // The second picture may be chosen only once the flag is set; otherwise it could be taken as the
  // first upload.
  ASSERT_TRUE(Until([] { return COvPerInfoWnd::IsUploading(); }));
  ChooseHead(own, second);
  ASSERT_TRUE(Until([] { return !Boxes().empty(); }));
  // The text says that the upload failed because a head image is already being uploaded. The box
  // must belong to the own person window.
  EXPECT_EQ(Boxes()[0]["text"].asString(), "上传头像失败，头像正在上传中！");
  EXPECT_EQ(Boxes()[0]["caption"].asString(), "提示");
  EXPECT_EQ(Boxes()[0]["owner"].asUInt64(), own->GetHWND());
  ASSERT_TRUE(Until([] { return !COvPerInfoWnd::IsUploading(); }, 30000));
  // One update means that the second picture was refused, not queued to follow the first.
  ASSERT_EQ(Updates().size(), 1u);

  // The head image now: nothing to do.
  ChooseHead(own, first);
  // The wait asks for six entries in the dialog log, two for each of the three choices made so
  // far, so the check cannot run before the third dialog.
  ASSERT_TRUE(Until([&] { return pui::ServiceUses("file").size() >= 6u; }));
  EXPECT_TRUE(Until([] { return !COvPerInfoWnd::IsUploading(); }));
  // That nothing is sent can be shown only by giving an update time to arrive. The box count stays
  // at 1 as well: choosing the current image again is passed over silently.
  EXPECT_TRUE(pui::Settle(1000));
  EXPECT_EQ(Updates().size(), 1u);
  EXPECT_EQ(Boxes().size(), 1u);
}

// Both files carry the .png extension, so they get past a choice by name and must be refused by
// their content, before a put or a profile update goes out.
TEST_F(PersonWindows, FilesTheImageLayerRefusesAreNeverUploaded) {
  // A PNG whose header announces 40000 x 40000 pixels, and text named .png.
  std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
  fixtures::PutBe32(&ihdr, 40000);
  fixtures::PutBe32(&ihdr, 40000);
  // The rest of the header chunk: bit depth 8, greyscale, and zero for compression, filter and
  // interlace. The explicit length is needed because the zero bytes would end a C string. With the
  // two sizes this makes the 13 bytes an IHDR must have.
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  fixtures::PngChunk(&png, "IHDR", ihdr);
  // With no image data between header and end the file stays tiny, while its header announces 1.6
  // billion pixels.
  fixtures::PngChunk(&png, "IEND", "");
  fixtures::WriteFile(Own("huge.png"), png);
  fixtures::WriteFile(Own("x.png"), "no picture at all\n");
  Oss().ClearRequests();
  CXMLWnd* own = Open(SignedInClient::kOwnUid);
  const std::string before = Head(own);
  size_t boxes = 0;
  for (const char* file : {"huge.png", "x.png"}) {
    SCOPED_TRACE(file);
    ChooseHead(own, Own(file));
    // Compared with the count so far, so that the second file must bring up a box of its own and
    // cannot pass on the first one's.
    ASSERT_TRUE(Until([&] { return Boxes().size() > boxes; }, 30000));
    boxes = Boxes().size();
    EXPECT_EQ(Boxes().back()["text"].asString(), "头像上传失败！");
    // The flag has to fall before the next file is chosen, or that one would be refused as a
    // second upload with a different text.
    EXPECT_TRUE(Until([] { return !COvPerInfoWnd::IsUploading(); }));
  }
  EXPECT_TRUE(Updates().empty());
  for (const Json::Value& r : Oss().Requests()) EXPECT_NE(r["op"].asString(), "put") << r;
  EXPECT_EQ(Head(own), before);
}

// The edit button is a toggle: the first click in save starts editing and the second ends it and
// submits the text.
TEST_F(PersonWindows, AnUnchangedSignatureSendsNothingAndARefusedOneComesBack) {
  CXMLWnd* own = Open(SignedInClient::kOwnUid);
  auto* signature = own->Find<pui::RichEdit>("redt_user_signature");
  // The loaded signature must be in place before editing starts; it is the text that the unchanged
  // case repeats and that the refused case must restore.
  ASSERT_TRUE(Until([&] { return signature->GetWText() == L"Old sig"; }));
  auto save = [&](const std::wstring& text) {
    Click(own, "btn_edit_user_info");
    signature->SetWText(text);
    Click(own, "btn_edit_user_info");
  };
  save(L"Old sig");
  EXPECT_TRUE(pui::Settle(1000));
  // One live object means that just the window itself is left.
  EXPECT_TRUE(Until([&] { return COvPerInfoWnd::LiveCount() == 1; }));
  EXPECT_TRUE(Updates().empty());

  // The scripted reply applies to one request and refuses it with ret_code -1.
  ASSERT_TRUE(SignedInClient::Control(R"({"op":"script","cmdid":17,"times":1,"reply":[{"cmdid":18,
    "type":"im.UpdateUserInfoRsp","body":{"ret_code":-1,"ret_message":"no"}}]})"));
  save(L"New sig");
  ASSERT_TRUE(Until([] { return !Boxes().empty(); }, 30000));
  EXPECT_EQ(Boxes()[0]["text"].asString(), "用户信息更新失败！");
  EXPECT_EQ(Boxes()[0]["owner"].asUInt64(), own->GetHWND());
  // Read with no further wait: by the time the failure box is seen, the old signature must be
  // back.
  EXPECT_EQ(signature->GetWText(), L"Old sig");
  const auto updates = Updates();
  ASSERT_EQ(updates.size(), 1u);
  // The new text did reach the server, so the old one came back because of the refusal and not
  // because nothing was sent.
  EXPECT_EQ(updates[0]["personal_sig"].asString(), "New sig");
}

// Separates three moments: the manager forgets the window, the native window goes, and the object
// is freed. The first two must not wait for the server, and the last must wait for the load that
// still uses the object.
TEST_F(PersonWindows, AWindowClosedWhileItLoadsGoesAtOnceAndIsFreedWhenTheLoadEnds) {
  // 9001 is in no stored organisation: the load asks the server, which answers late.
  ASSERT_TRUE(SignedInClient::Control(R"({"op":"signin.data","users":{"9001":{"name":"Slow"}}})"));
  ASSERT_TRUE(SignedInClient::Control(R"({"op":"script","cmdid":19,"times":1,"reply":[{"cmdid":20,
    "type":"im.GetUserInfoRsp","body":{"ret_code":0,"ret_message":"","user_info_list":[{"uid":9001,"name":"Slow"}]},
    "delayMs":2500}]})"));
  CXMLWnd* v = Open(9001);
  ASSERT_NE(v, nullptr);
  const platform::WindowHandle h = v->GetHWND();
  // Once the server has the request, the load is surely under way when the window is closed.
  ASSERT_TRUE(Until([] { return !SignedInClient::Received(19).empty(); }));
  const auto start = std::chrono::steady_clock::now();
  Click(v, "btn_close");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "the close waited";
  EXPECT_EQ(manager.Count(), 0u);
  ASSERT_TRUE(Until([&] { return pui::Window::FromHandle(h) == nullptr; }, 1000)) << "the window stayed";
  // The click and the wait for the handle are limited to 1000 ms each, 2000 together, which is
  // less than the reply's 2500 ms. The load is therefore still running here and must be keeping
  // the object alive.
  EXPECT_EQ(COvPerInfoWnd::LiveCount(), 1) << "freed before its load ended";
  EXPECT_TRUE(Until([] { return COvPerInfoWnd::LiveCount() == 0; }, 30000));
}

// The object has to survive until its own click handler returns from the dialog, though the
// manager has already dropped it. The view pointer is not used after the click, since the window
// may be gone by then.
TEST_F(PersonWindows, AWindowLetGoWhileItsFileDialogIsOpenOutlivesTheDialog) {
  CXMLWnd* own = Open(SignedInClient::kOwnUid);
  ASSERT_TRUE(Shows(own, "edt_user_name", "Tester"));
  // No answer: the dialog stays open for a while, serving the UI thread; the
  // logout worker lets every window go meanwhile.
  pui::SetBoxAnswerWait(pui::testing::ScaledMs(3000));
  // The 300 ms pause lets the click below open the dialog first, so that RemoveAll falls within
  // the 3000 ms the dialog stays open.
  std::thread logout([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    manager.RemoveAll();
  });
  Click(own, "btn_user_headicon");
  logout.join();
  // The wait is a setting outside this fixture, so it is put back to 0 for later tests.
  pui::SetBoxAnswerWait(0);
  EXPECT_EQ(manager.Count(), 0u);
  EXPECT_TRUE(Until([] { return COvPerInfoWnd::LiveCount() == 0; }));
  EXPECT_TRUE(Updates().empty());
}

TEST_F(PersonWindows, OrganisationAndHeadImageChangesRefreshOpenWindowsOnly) {
  CXMLWnd* v = Open(1002);
  ASSERT_TRUE(Shows(v, "edt_user_name", "张三（zs@x.com）"));
  // Marker values that no load would produce: when they disappear, the window has really been
  // refreshed.
  v->Find("edt_user_name")->SetText("stale");
  v->Find("btn_user_headicon")->SetBkImage("stale.png");

  OrganizationChange change;
  OrgNodeItem person;
  person.type = ORG_NODE_PERSON;
  person.id = L"1002";
  OrgNodeItem other = person;
  other.id = L"1003";
  // User 1002 is listed twice and 1003 has no window. The expected result of 1 shows that a
  // repeated person counts once and that people without a window are left out; nor does the change
  // open a window for 1003.
  change.nodes = {person, other, person};
  EXPECT_EQ(manager.OnOrganizationChange(change), 1);
  EXPECT_TRUE(Shows(v, "edt_user_name", "张三（zs@x.com）"));
  EXPECT_FALSE(manager.HasPerInfoWnd(1003, 1));

  // The last record of a user wins; the image is the cached large variant.
  v->Find("btn_user_headicon")->SetBkImage("stale.png");
  MessageContentInfo first, unknown;
  first.sender_uid = 1002;
  first.local_path = L"/nowhere/first.png";
  unknown.sender_uid = 1003;
  manager.OnHeadIconsDownloaded({first, unknown, first});
  COvAPI& api = COvAPI::GetInstance();
  HeadIconPaths paths;
  // The expected image comes from the contact cache, not from the record, whose local_path names a
  // file in a folder that is not meant to exist.
  ASSERT_TRUE(api.ContactCache().GetHeadIconPaths(1002, &paths));
  (void)api.CheckHeadIconFiles(paths);
  EXPECT_TRUE(Until([&] { return Head(v) == platform::WideToUtf8(paths.large); })) << Head(v);
  EXPECT_EQ(manager.Count(), 1u);
}

// Users 1003 and 1004 have p3.png and fake.png as their images. Both files are placed in the store
// under those names, and just the first one holds a picture.
TEST_F(PersonWindows, AnotherUsersHeadOpensWithTheDesktopOnlyWhenItIsAPicture) {
  // A recording opener on the PATH, and a desktop that has a program for pictures.
  const fs::path bin = dir / "bin", data = dir / "data";
  fs::create_directories(bin);
  fs::create_directories(data / "applications");
  // The recorder takes the name xdg-open, and its folder is put first on the PATH, so it is found
  // before a system program of that name.
  orvtest::RecordingProgram opener(bin.string(), "xdg-open");
  // The program is registered for plain text as well as PNG, so the script named fake.png is not
  // turned down merely for want of a program to open it.
  std::ofstream(data / "applications" / "rec.desktop")
      << "[Desktop Entry]\nType=Application\nName=rec\nExec=rec %f\nMimeType=text/plain;image/png;\n";
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_DATA_DIRS", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const std::string store = platform::WideToUtf8(COvAPI::GetInstance().GetPath(COvAPI::PATH_HEAD_ICON_STORE));
  fs::create_directories(store);
  ASSERT_TRUE(fixtures::MakeImage(store + "/p3.png", 64, 64, platform::kImagePng));
  fixtures::WriteFile(store + "/fake.png", "#!/bin/sh\necho not a picture\n");

  CXMLWnd* fake = Open(1004);
  ASSERT_TRUE(Shows(fake, "edt_user_name", "王五"));
  // The false picture is clicked first and the real one after it, so the one call waited for below
  // does not by itself prove which file was opened; the list of calls does that at the end.
  Click(fake, "btn_user_headicon");
  CXMLWnd* real = Open(1003);
  ASSERT_TRUE(Shows(real, "edt_user_name", "李四"));
  Click(real, "btn_user_headicon");
  EXPECT_TRUE(opener.WaitForCalls(1, pui::testing::ScaledMs(20000)));
  EXPECT_TRUE(Until([] { return COvPerInfoWnd::LiveCount() == 2; }));
  // The calls are compared after the windows are freed, when no work of theirs can still add one.
  // The list must hold exactly the real picture.
  manager.RemoveAll();
  EXPECT_TRUE(Until([] { return COvPerInfoWnd::LiveCount() == 0; }, 30000));
  EXPECT_EQ(opener.Calls(), std::vector<std::string>{store + "/p3.png"});
  // The environment belongs to the whole process, so later tests would otherwise look for programs
  // in this test's folder.
  setenv("PATH", old_path.c_str(), 1);
  for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME"}) unsetenv(name);
}

TEST_F(PersonWindows, ThePanelsHeadAndTheCardsDetailsOpenTheWindow) {
  Main().SetLoginInfo({SignedInClient::kOwnUid, 7, L"13800000001"});
  Main().ShowView(true);
  CXMLWnd* panel = ViewOf(Main().GetHWND());
  ASSERT_NE(panel, nullptr);
  Click(panel, "btn_headicon");
  ASSERT_NE(manager.PerInfoWindow(SignedInClient::kOwnUid), 0u);
  // The panel's click names no company, so the window must have taken the one the contact cache
  // gives for this user.
  EXPECT_EQ(manager.CompanyOf(SignedInClient::kOwnUid), COvAPI::GetInstance().ContactCache().GetUserCompanyId(1001));
  // Hides the panel and clears the login data, so that the card is tried without them.
  Main().ShowView(false);
  Main().SetLoginInfo({});

  COvMiniPerInfoWnd card;
  ASSERT_TRUE(card.Create());
  ASSERT_NE(card.RequestPerson(1002, 1), 0u);
  card.ShowView(true);
  CXMLWnd* shown = ViewOf(card.GetHWND());
  // The card loads its person in the background. Equal generations mean that the latest request,
  // for 1002, is the one on show, so the details button acts on the right person.
  ASSERT_TRUE(Until([&] { return card.ShownGeneration() == card.Generation(); }));
  Click(shown, "btn_lookup_detail");
  CXMLWnd* v = ViewOf(manager.PerInfoWindow(1002));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(manager.CompanyOf(1002), COvAPI::GetInstance().ContactCache().GetUserCompanyId(1002));
  EXPECT_TRUE(Shows(v, "edt_user_name", "张三（zs@x.com）"));
  // A second time raises the same window.
  Click(shown, "btn_lookup_detail");
  EXPECT_EQ(ViewOf(manager.PerInfoWindow(1002)), v);
  // The own window opened from the panel and the one for 1002; the second click on the details
  // added none.
  EXPECT_EQ(manager.Count(), 2u);
}

}  // namespace
}  // namespace orv_test
