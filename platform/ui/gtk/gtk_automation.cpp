#include "platform/ui/gtk/gtk_automation.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>

#include "platform/ui/automation.h"
#include "platform/ui/automation_commands.h"
#include "platform/ui/backend.h"
#include "platform/ui/containers.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/trace.h"

namespace platform::ui::gtk {
namespace {

using automation::Answer;

// The file a client named, made whole against our working folder, so the
// answer says where the picture went.
std::string WholePath(const std::string& file) {
  if (file.empty() || file[0] == '/') return file;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return file;
  return std::string(cwd) + "/" + file;
}

Answer TakeScreenshot(const automation::Request& r) {
  // A row stays registered when a test switches to the headless backend.
  if (CurrentBackend().Name() != "gtk") return Answer::Fail(automation::kNotAvailable, "screenshots need the GTK backend");
  const std::string name = r.args["window"].asString();
  std::string error;
  Window* w = automation::FindWindow(name, &error);
  if (!w) return Answer::Fail(error.empty() ? automation::kNoWindow : error, "no such window: " + name);
  const std::string path = WholePath(r.args["file"].asString());
  if (path.empty()) return Answer::Fail(automation::kBadRequest, "file is empty");
  if (!Screenshot(w->GetHWND(), path, &error)) {
    if (error == "no_window") return Answer::Fail(automation::kNoWindow, "the window went away: " + name);
    if (error == "timeout") return Answer::Fail(automation::kTimeout, "the window drew no settled frame in time");
    if (error == "not_shown") return Answer::Fail(automation::kNotAvailable, "the window is not shown: " + name);
    return Answer::Fail(automation::kNotAvailable, "no screenshot: " + error);
  }
  int width = 0, height = 0;
  (void)gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  struct stat st {};
  (void)::stat(path.c_str(), &st);
  Json::Value v(Json::objectValue);
  v["file"] = path;
  v["width"] = width;
  v["height"] = height;
  v["bytes"] = static_cast<Json::UInt64>(st.st_size);
  return Answer::Ok(v);
}

// The texts of the controls whose text the trace must not show.
void SecretTexts(Control* c, std::vector<std::string>* out) {
  if (!c) return;
  if (trace::IsMasked(*c) && !c->GetText().empty()) out->push_back(c->GetText());
  if (auto* box = static_cast<Container*>(c->GetInterface("Container")))
    for (int i = 0; i < box->GetCount(); ++i) SecretTexts(box->GetItemAt(i), out);
}

// A drawn text that is a secret or a piece of one (a wrapped line).
bool ShowsSecret(const std::string& drawn, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets)
    if (!drawn.empty() && s.find(drawn) != std::string::npos) return true;
  return false;
}

// The labels of each window's last traced frame, compact (UI thread).
std::map<WindowHandle, std::string>& LastTraced() {
  static auto* last = new std::map<WindowHandle, std::string>;
  return *last;
}

}  // namespace

void RegisterAutomationCommands() {
  automation::CommandRow row;
  row.name = "screenshot";
  row.args = {{"window", automation::ArgType::kWindow, true}, {"file", automation::ArgType::kString, true}};
  row.handler = TakeScreenshot;
  automation::RegisterCommand(row);
}

void TraceFrameTexts(WindowHandle window, const std::vector<DrawnText>& texts) {
  if (!trace::Active()) return;
  auto* skin = dynamic_cast<SkinWindow*>(Window::FromHandle(window));
  if (!skin) return;
  std::vector<std::string> secrets;
  SecretTexts(skin->GetPaintManager().GetRoot(), &secrets);
  Json::Value labels(Json::arrayValue);
  int unknown = 0;
  for (const DrawnText& t : texts) {
    Json::Value l(Json::objectValue);
    l["text"] = ShowsSecret(t.text, secrets) ? trace::kMasked : t.text;
    l["rect"] = trace::RectJson(t.rect);
    l["unknown"] = t.unknown_glyphs;
    labels.append(l);
    unknown += t.unknown_glyphs;
  }
  auto& last = LastTraced();
  std::string now = trace::CompactJson(labels);
  auto it = last.find(window);
  if (it != last.end() && it->second == now) return;
  // Forget windows that are gone, so the map holds only live ones.
  for (auto i = last.begin(); i != last.end();) i = Window::FromHandle(i->first) ? std::next(i) : last.erase(i);
  last[window] = std::move(now);
  Json::Value v(Json::objectValue);
  v["event"] = "glyphs";
  v["window"] = static_cast<Json::UInt64>(window);
  v["layout"] = skin->GetSkinFile();
  v["unknown"] = unknown;
  v["labels"] = labels;
  trace::Write(std::move(v));
}

}  // namespace platform::ui::gtk
