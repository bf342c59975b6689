// Every layout of the skin folder builds without a complaint and holds every
// control its views name, of a class that supports what the views do with it.
// Custom classes are built as stand-ins that answer their layout class name.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/builder.h"
#include "platform/ui/containers.h"
#include "platform/ui/ui_log.h"
#include "tests/view/skin_stand_ins.h"

namespace {

namespace pui = platform::ui;

// The tests read the skin folder in the build tree, so it has to be built before they run.
const std::string kSkin = std::string(ORV_BINARY_DIR) + "/skin";

// The custom classes layouts may declare, as stand-ins.
pui::Control* TestFactory(const std::string& cls) { return orv::testing::MakeStandIn(cls); }

// One expectation: FindControl must find the name, and the control found must answer this class.
// The class is matched exactly, so a derived control with its own class name does not pass for its
// base.
struct Named {
  const char* name;
  const char* cls;  // GetClass() of the control; "layout" for any box layout
};

// A layout file with the controls expected in it. An empty list still checks that the file builds
// without a log line and has the shared fonts.
struct LayoutCase {
  const char* file;
  std::vector<Named> controls;
};

// The test recognises this marker by its address, not its text. Table rows must therefore use
// kLayout itself; a literal "layout" could be taken for a class name and fail.
const char* const kLayout = "layout";

const std::vector<LayoutCase>& Cases() {
  static const std::vector<LayoutCase> cases = {
      {"MainWnd.xml",
       {{"tblay_main", "TabLayoutUI"},         {"imlist_session", "CIMList"},    {"imlist_affair", "CIMList"},
        {"imlist_search", "CIMList"},          {"imtree_organization", "CIMTree"}, {"opt_session", "OptionUI"},
        {"opt_affair", "OptionUI"},            {"opt_organization", "OptionUI"}, {"opt_application", "OptionUI"},
        {"lb_title", "LabelUI"},               {"btn_headicon", "ButtonUI"},     {"btn_user_status", "ButtonUI"},
        {"lb_user_nickname", "LabelUI"},       {"edt_user_signature", "EditUI"}, {"edt_search", "EditUI"},
        {"btn_clear_search", "ButtonUI"},      {"ctrl_magnify", "ControlUI"},    {"btn_oa_system", "ButtonUI"},
        {"vlay_main", kLayout},                {"vlay_search", kLayout},         {"btn_min", "ButtonUI"},
        {"btn_close", "ButtonUI"},             {"btn_setting", "ButtonUI"},      {"btn_create_group", "ButtonUI"},
        {"btn_quit_app", "ButtonUI"},          {"btn_session", "ButtonUI"},      {"btn_organization", "ButtonUI"},
        {"fn_group_bottom", kLayout},          {"fn_group_head", kLayout}}},
      {"LoginWnd.xml",
       {{"lb_title", "LabelUI"},          {"lb_message", "LabelUI"},        {"edt_account", "EditUI"},
        {"edt_password", "EditUI"},       {"edt_verify", "EditUI"},         {"btn_login", "ButtonUI"},
        {"btn_get_verify", "ButtonUI"},   {"chk_save_info", "CheckBoxUI"},  {"chk_auto_login", "CheckBoxUI"},
        {"verifycode_layout", kLayout},   {"btn_register", "ButtonUI"},     {"btn_find_password", "ButtonUI"},
        {"btn_close", "ButtonUI"},        {"btn_min", "ButtonUI"}}},
      {"AboutWnd.xml",
       {{"ctrl_app_logo", "ControlUI"}, {"lb_app_name", "LabelUI"},      {"lb_app_version", "LabelUI"},
        {"btn_min", "ButtonUI"},        {"btn_close", "ButtonUI"},       {"btn_website", "ButtonUI"},
        {"btn_qq_service", "ButtonUI"}}},
      {"MessagePreviewWnd.xml",
       {{"lb_title", "LabelUI"}, {"btn_ignore_all", "ButtonUI"}, {"btn_lookup_all", "ButtonUI"},
        {"im_preview_list", "CIMList"}, {"btn_close", "ButtonUI"}}},
      {"MiniPerInfoWnd.xml",
       {{"im_headimage", "IMHeadImage"}, {"lb_name", "LabelUI"},        {"redt_describe", "RichEditUI"},
        {"edt_position", "EditUI"},      {"edt_department", "EditUI"},  {"edt_homephone", "EditUI"},
        {"edt_telephone", "EditUI"},     {"edt_extphone", "EditUI"},    {"edt_email", "EditUI"},
        {"btn_min", "ButtonUI"},         {"btn_close", "ButtonUI"},     {"btn_lookup_detail", "ButtonUI"}}},
      {"PerInfoWnd.xml",
       {{"tl_info", "TabLayoutUI"},         {"btn_user_headicon", "ButtonUI"},    {"edt_user_name", "EditUI"},
        {"redt_user_signature", "RichEditUI"}, {"edt_user_position", "EditUI"},  {"edt_user_department", "EditUI"},
        {"edt_user_homephone", "EditUI"},   {"edt_user_telephone", "EditUI"},     {"edt_user_shortphone", "EditUI"},
        {"edt_user_extphone", "EditUI"},    {"edt_user_email", "EditUI"},         {"edt_com_fullname", "EditUI"},
        {"edt_com_shortname", "EditUI"},    {"edt_com_country", "EditUI"},        {"edt_com_province", "EditUI"},
        {"edt_com_city", "EditUI"},         {"edt_com_address", "EditUI"},        {"edt_com_postcode", "EditUI"},
        {"edt_com_phone", "EditUI"},        {"edt_com_fax", "EditUI"},            {"edt_com_email", "EditUI"},
        {"edt_com_website", "EditUI"},      {"btn_edit_user_info", "ButtonUI"},   {"opt_person_info", "OptionUI"},
        {"opt_enterprise_info", "OptionUI"}, {"btn_min", "ButtonUI"},             {"btn_close", "ButtonUI"}}},
      {"SessionInfoWnd.xml",
       {{"redt_session_name", "RichEditUI"}, {"btn_min", "ButtonUI"}, {"btn_close", "ButtonUI"},
        {"btn_ok", "ButtonUI"}}},
      {"SettingWnd.xml",
       {{"btn_min", "ButtonUI"},                {"btn_close", "ButtonUI"},         {"chk_auto_run", "CheckBoxUI"},
        {"chk_auto_login", "CheckBoxUI"},       {"chk_auto_update", "CheckBoxUI"}, {"chk_auto_report_error", "CheckBoxUI"},
        {"chk_ask_quit", "CheckBoxUI"},         {"chk_autorun_oa", "CheckBoxUI"},  {"chk_auto_close_oa", "CheckBoxUI"},
        {"chk_system_sound", "CheckBoxUI"}}},
      {"UpdateWnd.xml",
       {{"tl_show", "TabLayoutUI"},         {"lb_new_version", "LabelUI"},   {"lb_current_version", "LabelUI"},
        {"lb_progress_info", "LabelUI"},    {"lb_transfer_info", "LabelUI"}, {"lb_default_info", "LabelUI"},
        {"rcedt_describe", "RichEditUI"},   {"prgs_update", "ProgressUI"},   {"btn_operate", "ButtonUI"},
        {"vl_progress", kLayout},           {"btn_min", "ButtonUI"},         {"btn_close", "ButtonUI"}}},
      {"SelPersonWnd.xml",
       {{"imtree_organization", "CIMTree"}, {"im_group_list", "CIMGroupList"}, {"lb_title", "LabelUI"},
        {"btn_confirm", "ButtonUI"},        {"btn_close", "ButtonUI"},         {"btn_min", "ButtonUI"}}},
      {"SessionWnd.xml",
       {{"btn_max", "ButtonUI"},           {"btn_restore", "ButtonUI"},        {"im_headimg", "IMHeadImage"},
        {"lb_title", "LabelUI"},           {"lb_describe", "LabelUI"},         {"im_chat_layout", "ChatLayout"},
        {"im_tab_layout", "IMTabLayout"},  {"hl_funbar", kLayout},             {"btn_send_file", "ButtonUI"},
        {"btn_invite", "ButtonUI"},        {"btn_exit_session", "ButtonUI"},   {"btn_setting", "ButtonUI"},
        {"btn_min", "ButtonUI"},           {"btn_close", "ButtonUI"}}},
      {"ChatLayout.xml",
       {{"im_msg_display", "IMDisplay"},      {"rcedt_msg_input", "IMRichEdit"}, {"btn_sendmsg", "ButtonUI"},
        {"btn_insert_emotion", "ButtonUI"},   {"btn_insert_image", "ButtonUI"},  {"btn_screen_shot", "ButtonUI"},
        {"btn_sendmode", "ButtonUI"},         {"vl_middle", kLayout},            {"hl_bottom", kLayout}}},
      {"PerInfoLayout.xml",
       {{"btn_large_headimg", "ButtonUI"}, {"lb_large_name", "LabelUI"}, {"lb_position", "LabelUI"},
        {"lb_department", "LabelUI"},      {"lb_homephone", "LabelUI"},  {"lb_telephone", "LabelUI"},
        {"lb_shortphone", "LabelUI"},      {"lb_extphone", "LabelUI"},   {"lb_email", "LabelUI"}}},
      {"EmotionWnd.xml", {}},
  };
  return cases;
}

// Collects every log line of the toolkit, whatever its level, so that a test can demand silence.
struct SkinLayouts : ::testing::Test {
  std::vector<std::string> lines;
  void SetUp() override {
    pui::SetLogSink([this](pui::LogLevel, const std::string& l) { lines.push_back(l); });
  }
  // The sink captures this fixture by pointer, so it must be removed before the fixture is
  // destroyed.
  void TearDown() override { pui::SetLogSink(nullptr); }
};

bool IsLayout(const pui::Control* c) {
  const std::string cls = c->GetClass();
  return cls == "VerticalLayoutUI" || cls == "HorizontalLayoutUI" || cls == "ContainerUI";
}

TEST_F(SkinLayouts, EveryLayoutBuildsWithEveryNamedControlOfAFittingClass) {
  // Stops at once with the path in the message, instead of failing once for each layout when the
  // skin was not built.
  ASSERT_TRUE(std::filesystem::is_directory(kSkin)) << kSkin;
  size_t layouts = 0;
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.file);
    // Lines are dropped before each build, so a complaint is charged to the layout that caused it.
    lines.clear();
    // A new manager for each layout keeps names and fonts of the previous one from satisfying this
    // one's checks.
    pui::PaintManager pm;
    pui::Builder builder(kSkin);
    pui::Control* root = builder.Create(c.file, &pm, TestFactory);
    ASSERT_NE(root, nullptr);
    // The lookups below go through the manager, so the tree has to be attached to it first.
    pm.AttachRoot(root);
    // The level is ignored, so even an informational line fails the layout. The message prints the
    // lines themselves.
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    // Index 10 is the last of the shared fonts, so a layout that lacks the shared table, or has a
    // shortened one, shows up here.
    EXPECT_GE(pm.GetFont(10).size, 1);  // the shared font table, indices 0 to 10
    for (const Named& n : c.controls) {
      pui::Control* ctl = pm.FindControl(n.name);
      // An ASSERT because the control is used on the next lines. The first missing name therefore
      // ends the whole test, and the layouts after it are not reached.
      ASSERT_NE(ctl, nullptr) << n.name;
      // Compares pointers, which works because the table holds kLayout itself. The other branch
      // compares text: for btn_min the control has to answer "ButtonUI".
      if (n.cls == kLayout) EXPECT_TRUE(IsLayout(ctl)) << n.name << " is " << ctl->GetClass();
      else EXPECT_EQ(ctl->GetClass(), n.cls) << n.name;
    }
    ++layouts;
  }
  // Guards against a row lost from the table, which would otherwise just mean fewer checks.
  EXPECT_EQ(layouts, 14u);
}

TEST_F(SkinLayouts, MainWindowPagesAndFunctionGroupsAreWhereTheViewLooks) {
  pui::PaintManager pm;
  // The builder is a temporary and is gone after this statement; the tree it returned is used on
  // its own from here.
  pui::Control* root = pui::Builder(kSkin).Create("MainWnd.xml", &pm, TestFactory);
  ASSERT_NE(root, nullptr);
  pm.AttachRoot(root);
  // Pages by index: 0 sessions, 1 affairs, 2 organisation, 3 applications.
  auto* tabs = static_cast<pui::Container*>(pm.FindControl("tblay_main"));
  // An ASSERT because the pages are then fetched by index. The fourth page is covered by this
  // count alone, as its name is not checked.
  ASSERT_EQ(tabs->GetCount(), 4);
  EXPECT_EQ(tabs->GetItemAt(0)->GetName(), "imlist_session");
  EXPECT_EQ(tabs->GetItemAt(1)->GetName(), "imlist_affair");
  EXPECT_EQ(tabs->GetItemAt(2)->GetName(), "imtree_organization");
  // The class check in the test above would accept these buttons anywhere in the window; here
  // their direct parent counts too.
  for (const char* b : {"btn_create_group", "btn_oa_system", "btn_quit_app"})
    EXPECT_EQ(pm.FindControl(b)->GetParent()->GetName(), "fn_group_bottom") << b;
  // The search page and the clear button must start hidden in the layout itself, since no view
  // code runs here to hide them.
  EXPECT_FALSE(pm.FindControl("vlay_search")->IsOwnVisible());
  EXPECT_FALSE(pm.FindControl("btn_clear_search")->IsOwnVisible());
}

// The emotion picker is also read as text by the emotion table: every
// emotion is `<Button` with tooltip="..." before bkimage="...", the image a
// bare path relative to the skin folder.
TEST_F(SkinLayouts, EmotionButtonsCarryTooltipThenABareRelativeImage) {
  std::ifstream in(kSkin + "/EmotionWnd.xml");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // The word boundary keeps out longer element names that merely begin with Button. The rest runs
  // to the first closing bracket, across line breaks too, so a tooltip containing that bracket
  // would cut the tag short.
  const std::regex button(R"(<Button\b[^>]*>)");
  // Matches only when tooltip comes first and both values are non-empty. For tooltip="smile"
  // bkimage="emoj/a.png" group 1 is smile and group 2 is emoj/a.png; with the two swapped there is
  // no match.
  const std::regex form(R"re(tooltip="([^"]+)"[^>]*\bbkimage="([^"]+)")re");
  size_t n = 0;
  std::map<std::string, int> tooltips;
  // The iterator points into the text, which is why the stream's content was copied to a named
  // string that outlives the loop.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), button); it != std::sregex_iterator(); ++it) {
    // The match results refer to this string, so it needs a name and must live as long as m.
    const std::string tag = it->str();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(tag, m, form)) << tag;
    const std::string image = m[2];
    // Here begin the checks for a bare path: no file= form, no leading slash, no step up out of
    // the folder and no quote character.
    EXPECT_EQ(image.find("file="), std::string::npos) << tag;
    // Calling front is valid because the pattern demands at least one character in the image.
    EXPECT_NE(image.front(), '/') << tag;
    EXPECT_EQ(image.find(".."), std::string::npos) << tag;
    EXPECT_EQ(image.find('\''), std::string::npos) << tag;
    // Counts how often each tooltip occurs; the loop further down then reports every one that was
    // used twice or more.
    ++tooltips[m[1]];
    ++n;
  }
  // A floor on the count, so that a file without any matching button cannot pass unnoticed.
  EXPECT_GE(n, 16u);
  for (const auto& [tip, count] : tooltips) EXPECT_EQ(count, 1) << tip;  // a key names one image

  // The text checks say nothing about whether the toolkit accepts the file, so it is also built as
  // a layout and one known button is looked up.
  pui::PaintManager pm;
  pui::Control* root = pui::Builder(kSkin).Create("EmotionWnd.xml", &pm, TestFactory);
  ASSERT_NE(root, nullptr);
  pm.AttachRoot(root);
  EXPECT_EQ(pm.FindControl("emotion_01")->GetClass(), "ButtonUI");
}

}  // namespace
