// Built only into the tests' client library: ORV_TEST_QUIT_STEP_BLOCK=STEP:MS
// makes the quit procedure hang for MS milliseconds before step STEP, so the
// tests can watch the forced exit; ORV_TEST_FACADE_INIT_FAILS makes the
// facade's start fail, so they can watch start-up undo itself; with the value
// "again" only the starts after the first fail (the re-initialisation after
// a logout). The automation command "page_eval" reads a chat page: {"window",
// "target" (the display control), "script"} starts the script in that
// display's page and answers the result of the last evaluation of the same
// script that has finished ("result": its JSON text, absent before the
// first), so a test polls until the page shows what it waits for.
// "page_link" plays the user following a link of a chat page on the headless
// backend's recording page host: {"window", "target", "address"} makes that
// display's page open the address, as the page's links do.
// "page_scripts" {"window", "target"} answers the scripts a headless
// (recording) page of that display was given so far, in order;
// "page_loaded" {"window", "target"} plays that page's load end of its last
// load, as a real page gives it once it has loaded.
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control/ov_ui_main.h"
#include "platform/ui/automation.h"
#include "platform/ui/automation_commands.h"
#include "platform/ui/webview/page_view.h"
#include "platform/ui/webview/recording_page_host.h"
#include "view/cef_browser_ui.h"
#include "view/im_display_ui.h"

namespace {

namespace automation = platform::ui::automation;

struct PageResults {
  std::mutex mu;
  std::map<std::string, std::string> last;  // window, target and script -> JSON text
};

// The page of the chat display that "window" and "target" name; null with
// the failure in `failed`.
platform::ui::webview::PageView* FindPage(const automation::Request& r, automation::Answer* failed) {
  const std::string window_name = r.args["window"].asString();
  std::string error;
  platform::ui::Window* window = automation::FindWindow(window_name, &error);
  if (!window) {
    *failed = automation::Answer::Fail(automation::kNoWindow, "no such window: " + window_name);
    return nullptr;
  }
  auto* skin = dynamic_cast<platform::ui::SkinWindow*>(window);
  if (!skin) {
    *failed = automation::Answer::Fail(automation::kNotAvailable, "the window has no controls");
    return nullptr;
  }
  const std::string target = r.args["target"].asString();
  auto* display = dynamic_cast<orv::winclient::ui::view::CIMDisplayUI*>(
      automation::Select(skin->GetPaintManager(), target, &error));
  if (!display) {
    *failed = automation::Answer::Fail(automation::kNoControl, "no chat display: " + target);
    return nullptr;
  }
  platform::ui::webview::PageView* page = display->GetBrowser() ? display->GetBrowser()->HostedView() : nullptr;
  if (!page) *failed = automation::Answer::Fail(automation::kNotAvailable, "the display has no page yet");
  return page;
}

automation::Answer FollowPageLink(const automation::Request& r) {
  automation::Answer failed;
  platform::ui::webview::PageView* page = FindPage(r, &failed);
  if (!page) return failed;
  auto* recording = dynamic_cast<platform::ui::webview::RecordingPageView*>(page);
  if (!recording) return automation::Answer::Fail(automation::kNotAvailable, "links are played on the headless backend only");
  recording->InjectPopup(r.args["address"].asString());
  return automation::Answer::Ok(Json::Value(Json::objectValue));
}

automation::Answer RecordedScripts(const automation::Request& r) {
  automation::Answer failed;
  platform::ui::webview::PageView* page = FindPage(r, &failed);
  if (!page) return failed;
  auto* recorded = dynamic_cast<platform::ui::webview::RecordingPageView*>(page);
  if (!recorded) return automation::Answer::Fail(automation::kNotAvailable, "not a recording page");
  Json::Value fields(Json::objectValue);
  fields["scripts"] = Json::Value(Json::arrayValue);
  for (const std::string& script : recorded->scripts) fields["scripts"].append(script);
  return automation::Answer::Ok(fields);
}

automation::Answer PlayLoadEnd(const automation::Request& r) {
  automation::Answer failed;
  platform::ui::webview::PageView* page = FindPage(r, &failed);
  if (!page) return failed;
  auto* recorded = dynamic_cast<platform::ui::webview::RecordingPageView*>(page);
  if (!recorded || recorded->loads.empty())
    return automation::Answer::Fail(automation::kNotAvailable, "not a recording page with a load");
  recorded->InjectLoadEnd(recorded->loads.back());
  return automation::Answer::Ok();
}

automation::Answer EvaluateInPage(const automation::Request& r) {
  static auto* results = new PageResults;  // outlives every page's late answer
  automation::Answer failed;
  platform::ui::webview::PageView* page = FindPage(r, &failed);
  if (!page) return failed;
  const std::string window_name = r.args["window"].asString();
  const std::string target = r.args["target"].asString();
  const std::string key = window_name + "\n" + target + "\n" + r.args["script"].asString();
  page->Evaluate(r.args["script"].asString(), [key](const std::string& json) {
    std::lock_guard<std::mutex> lock(results->mu);
    results->last[key] = json;
  });
  Json::Value fields(Json::objectValue);
  std::lock_guard<std::mutex> lock(results->mu);
  auto it = results->last.find(key);
  if (it != results->last.end()) fields["result"] = it->second;
  return automation::Answer::Ok(fields);
}

struct InstallHooks {
  InstallHooks() {
    automation::CommandRow page_eval;
    page_eval.name = "page_eval";
    page_eval.args = {{"window", automation::ArgType::kWindow, true},
                      {"target", automation::ArgType::kString, true},
                      {"script", automation::ArgType::kString, true}};
    page_eval.handler = EvaluateInPage;
    automation::RegisterCommand(page_eval);
    automation::CommandRow page_link;
    page_link.name = "page_link";
    page_link.args = {{"window", automation::ArgType::kWindow, true},
                      {"target", automation::ArgType::kString, true},
                      {"address", automation::ArgType::kString, true}};
    page_link.acts = true;
    page_link.handler = FollowPageLink;
    automation::RegisterCommand(page_link);
    automation::CommandRow page_scripts;
    page_scripts.name = "page_scripts";
    page_scripts.args = {{"window", automation::ArgType::kWindow, true},
                         {"target", automation::ArgType::kString, true}};
    page_scripts.handler = RecordedScripts;
    automation::RegisterCommand(page_scripts);
    automation::CommandRow page_loaded = page_scripts;
    page_loaded.name = "page_loaded";
    page_loaded.handler = PlayLoadEnd;
    automation::RegisterCommand(page_loaded);
    if (const char* fails = std::getenv("ORV_TEST_FACADE_INIT_FAILS")) {
      const bool again = std::string(fails) == "again";
      orv::winclient::ui::ctrl::COvUIMain::SetFacadeInitHook([again](int start) {
        return again && start == 1 ? 0 : -1;
      });
    }
    const char* value = std::getenv("ORV_TEST_QUIT_STEP_BLOCK");
    if (!value) return;
    const std::string text = value;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    const int step = std::atoi(text.substr(0, colon).c_str());
    const int ms = std::atoi(text.substr(colon + 1).c_str());
    orv::winclient::ui::ctrl::COvUIMain::SetQuitStepHook([step, ms](int at) {
      if (at == step) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
  }
};

const InstallHooks g_install;

}  // namespace
