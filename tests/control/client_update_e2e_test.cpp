// The silent update check after a sign-in through the whole program, with
// AUTO_UPDATE=TRUE and a newer version on offer: the package comes from the
// object-store fixture with no window shown, `update.ini` records it under
// its MD5 name, the update controller goes by itself, and the next check
// offers "立即更新" for the package in place.
#include <signal.h>

#include "client_signin_fixture.h"
#include "common/md5_util.h"
#include "oss_fixture.h"
#include "support/upgrade_offer.h"

namespace {

using namespace signin_test;

constexpr const char* kUpdate = "UpdateWnd.xml";

class SilentUpdate : public SignIn {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SignIn::SetUp());
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    WriteSettings("AUTO_UPDATE=TRUE\nAUTORUN_OA=FALSE\n");
    ASSERT_NO_FATAL_FAILURE(UseObjectStore(oss_));
  }
  // The upgrade service offers `bytes`, seeded in the object store, as 3.2.
  void Offer(const std::string& bytes) {
    md5_ = util::Md5Hex(bytes);
    tree_.Write("seed.zip", bytes);
    ASSERT_TRUE(oss_.Command("seed orv-upgrade win/" + md5_ + ".zip " + tree_.Path("seed.zip")));
    const protocol_test::UpgradeOffer offer{"orv-upgrade/win/" + md5_ + ".zip", md5_, "test-id", "test-secret",
                                            "test-token"};
    ASSERT_EQ(server_.Control(protocol_test::UpgradeOfferCommand(offer))["event"].asString(), "ok");
  }
  // How often the trace saw an update window with `event` (created, shown, destroyed).
  int UpdateWindowEvents(const std::string& event) {
    int n = 0;
    for (const Json::Value& line : ui_automation::ReadTrace(tree_.Trace()))
      n += line["event"] == event && line["layout"] == kUpdate;
    return n;
  }

  orvtest::OssFixture oss_;
  std::string md5_;
};

TEST_F(SilentUpdate, TheCheckAfterSignInDownloadsThePackageUnseenRecordsItAndTheNextCheckOffersIt) {
  std::string package(300000, '\0');
  for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>((i * 13 + 5) % 251);
  ASSERT_NO_FATAL_FAILURE(Offer(package));
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));

  // update.ini in the installation folder (the tree's root, above App/). Its
  // two keys are written one after the other, each replacing the file whole,
  // so the file can be there with METHOD alone for a moment.
  std::string ini;
  ASSERT_TRUE(WaitUntil([&] {
    ini = tree_.Exists("update.ini") ? tree_.Read("update.ini") : std::string();
    return ini.find("\nPATH=") != std::string::npos;
  }, kLong)) << ini << tree_.ErrText(pid);
  const std::string head = "[Update]\nMETHOD=SETUP\nPATH=";
  ASSERT_EQ(ini.rfind(head, 0), 0u) << ini;
  const std::string path = ini.substr(head.size(), ini.size() - head.size() - 1);
  EXPECT_EQ(ini.back(), '\n');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), md5_ + ".zip") << ini;
  std::ifstream in(path, std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(stored.str(), package) << path;
  EXPECT_EQ(IniValue("App/data/setting.ini", "UPDATE_MD5"), md5_);
  // The controller's window came and went without being shown.
  EXPECT_TRUE(WaitUntil([&] { return UpdateWindowEvents("destroyed") == 1; }, kLong));
  EXPECT_EQ(UpdateWindowEvents("created"), 1);
  EXPECT_EQ(UpdateWindowEvents("shown"), 0);

  // The next check (the tray's "检查更新") finds the package in place.
  ASSERT_NO_FATAL_FAILURE(ChooseFromTray(client, "检查更新"));
  ASSERT_TRUE(WaitShown(client, kUpdate));
  // The button's text is set first, the progress text after it.
  EXPECT_TRUE(WaitUntil([&] {
    return ControlIn(client, kUpdate, "btn_operate")["text"].asString() == "立即更新" &&
           ControlIn(client, kUpdate, "lb_progress_info")["text"].asString() == "完成!";
  }, kLong)) << ui_automation::Compact(ControlIn(client, kUpdate, "btn_operate"))
             << ui_automation::Compact(ControlIn(client, kUpdate, "lb_progress_info"));
  ::kill(pid, SIGTERM);
  (void)tree_.Wait(pid, 15000);
}

}  // namespace
