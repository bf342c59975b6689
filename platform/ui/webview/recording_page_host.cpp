/*
 * Plays a web page for tests without a browser engine. Views note what they are asked, and the
 * Inject methods call the client's callbacks directly, on the caller's thread and before they
 * return. Each view enters a process-wide list when built and leaves it when destroyed, and
 * LiveViews and Views read that list. An empty callback is skipped.
 */
#include "platform/ui/webview/recording_page_host.h"

#include <algorithm>

#include "platform/ui/window.h"

namespace platform::ui::webview {
namespace {

// Pointers only; the list owns no view.
std::vector<RecordingPageView*>& AllViews() {
  static std::vector<RecordingPageView*> views;
  return views;
}

}  // namespace

RecordingPageView::RecordingPageView(WindowHandle parent_window, const Rect& r, PageEvents events)
    : parent(parent_window), rect(r), events_(std::move(events)) {
  AllViews().push_back(this);
}

RecordingPageView::~RecordingPageView() {
  auto& v = AllViews();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// The answer arrives before Evaluate returns, so `done` must cope with running inside the caller.
void RecordingPageView::Evaluate(const std::string& script, std::function<void(const std::string&)> done) {
  evaluated.push_back(script);
  if (done) done(evaluate_answer);
}

void RecordingPageView::CopySelection() {
  // Counted even when no copy callback is set.
  ++copy_selection_count;
  if (!events_.copy) return;
  PageCopy c;
  c.selection_text = selection_text;
  c.selection_html = selection_html;
  events_.copy(c);
}

void RecordingPageView::InjectLoadEnd(const std::string& address) {
  if (events_.load_end) events_.load_end(address);
}
void RecordingPageView::InjectPopup(const std::string& address) {
  if (events_.popup) events_.popup(address);
}
void RecordingPageView::InjectDragEnter(const std::vector<std::string>& files) {
  if (events_.drag_enter) events_.drag_enter(files);
}
// Without a handler the key counts as not consumed.
bool RecordingPageView::InjectKeyDown(uint32_t key, uint32_t modifiers, uint32_t character) {
  return events_.key_down && events_.key_down(key, modifiers, character);
}
void RecordingPageView::InjectCopy(const PageCopy& copy) {
  if (events_.copy) events_.copy(copy);
}
void RecordingPageView::InjectFocusIn() {
  if (events_.focus_in) events_.focus_in();
}

std::unique_ptr<PageView> RecordingPageHost::CreateView(WindowHandle parent, const Rect& rect, PageEvents events) {
  if (!Window::FromHandle(parent)) return nullptr;
  return std::make_unique<RecordingPageView>(parent, rect, std::move(events));
}

size_t RecordingPageHost::LiveViews() const { return AllViews().size(); }

// A copy: views made or destroyed later do not change it, so its pointers can outlive their views.
std::vector<RecordingPageView*> RecordingPageHost::Views() { return AllViews(); }

RecordingPageHost& RecordingPageHost::Instance() {
  static RecordingPageHost host;
  return host;
}

}  // namespace platform::ui::webview
