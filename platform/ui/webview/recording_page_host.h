#pragma once
// The recording page host of headless tests: a view records what the client
// asks of it (loads, scripts, focus, place, copies) and a test plays the page
// by injecting its events. Every view of the process is listed, in creation
// order, until it goes.
#include <string>
#include <vector>

#include "platform/ui/webview/page_view.h"

namespace platform::ui::webview {

class RecordingPageView : public PageView {
 public:
  RecordingPageView(WindowHandle parent, const Rect& rect, PageEvents events);
  ~RecordingPageView() override;

  void Load(const std::string& address) override { loads.push_back(address); }
  void RunScript(const std::string& script) override { scripts.push_back(script); }
  // Answers with `evaluate_answer`.
  void Evaluate(const std::string& script, std::function<void(const std::string& json)> done) override;
  void Focus() override { ++focus_count; }
  void SetRect(const Rect& r) override { rect = r; }
  void Show(bool s) override {
    shown = s;
    shows.push_back(s);
  }
  // Reports `selection_text` and `selection_html` as the page's selection.
  void CopySelection() override;
  void SelectAll() override { ++select_all_count; }
  void SetZoom(double level) override { zoom = level; }

  // What the page does.
  void InjectLoadEnd(const std::string& address);
  void InjectPopup(const std::string& address);
  void InjectDragEnter(const std::vector<std::string>& files);
  bool InjectKeyDown(uint32_t key, uint32_t modifiers, uint32_t character = 0);
  void InjectCopy(const PageCopy& copy);
  void InjectFocusIn();

  const WindowHandle parent;
  std::vector<std::string> loads, scripts, evaluated;
  std::vector<bool> shows;
  Rect rect;
  bool shown = true;
  int focus_count = 0, copy_selection_count = 0, select_all_count = 0;
  double zoom = 1.0;
  std::string evaluate_answer, selection_text, selection_html;

 private:
  PageEvents events_;
};

class RecordingPageHost : public PageHost {
 public:
  std::string Name() const override { return "recording"; }
  std::unique_ptr<PageView> CreateView(WindowHandle parent, const Rect& rect, PageEvents events) override;
  size_t LiveViews() const override;

  // The views alive now, oldest first.
  static std::vector<RecordingPageView*> Views();
  // The process's one recording host.
  static RecordingPageHost& Instance();
};

}  // namespace platform::ui::webview
