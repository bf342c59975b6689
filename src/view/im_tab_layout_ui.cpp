/*
 * Keeps the tab elements in the header row and their pages in the content area in step with tabs_,
 * whose order current_ indexes. A release on a tab's title or close button climbs from the part to
 * its element and on to the pane's OnTabEvent, which selects the page or notifies the window.
 * Adding or removing a tab runs UpdateHeader and then UpdateWidth before current_ changes, because
 * UpdateWidth reads a negative current_ as a pane without pages.
 */
#include "view/im_tab_layout_ui.h"

#include <algorithm>

#include "platform/codepage/utf8.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/window.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {

// The tab's title and close button hand their release to the tab element,
// which consumes it.
template <typename Base, int kEvent>
class TabPart : public Base {
 public:
  // Base never sees a release that the tab element took, so the title gets its selected state from
  // SelectTab alone. With the mouse disabled or under another kind of parent, the release goes to
  // Base as usual.
  void DoEvent(pui::UIEvent& event) override {
    if (event.type == pui::EventType::kButtonUp && this->IsMouseEnabled()) {
      if (auto* tab = dynamic_cast<CIMTabElementUI*>(this->GetParent())) {
        tab->OnPartReleased(kEvent);
        return;
      }
    }
    Base::DoEvent(event);
  }
};

}  // namespace

CIMTabElementUI::CIMTabElementUI()
    : title_(new TabPart<pui::Option, kTitleEvent>),
      close_(new TabPart<pui::Button, kCloseEvent>),
      separator_(new pui::Control) {
  title_->SetName("tab_title");
  title_->SetAutoCalcWidth(true);
  close_->SetName("tab_close");
  close_->SetFixedWidth(kCloseWidth);
  close_->SetAttribute("textcolor", "#808080");
  close_->SetToolTip("关闭");
  separator_->SetFixedWidth(1);
  Add(title_);
  Add(close_);
  Add(separator_);
}

void* CIMTabElementUI::GetInterface(std::string_view name) {
  return name == "IMTabElement" ? this : HorizontalLayout::GetInterface(name);
}

int CIMTabElementUI::MeasureWidth() const {
  static const pui::FontSpec kNoFont;
  const pui::FontSpec& font = manager_ ? manager_->GetFont(title_->GetFont()) : kNoFont;
  // The close button's 14 count even when it is hidden: a title 60 wide gives 60 + 14 + 20 = 94
  // for closable and fixed tabs alike.
  return pui::CurrentMeasurer().Measure(font, title_->GetText()).cx + close_->GetFixedWidth() + 20;
}

void CIMTabElementUI::OnPartReleased(int event) {
  // Element -> header row -> pane.
  pui::Container* header = GetParent();
  if (auto* pane = header ? dynamic_cast<CIMTabLayoutUI*>(header->GetParent()) : nullptr) pane->OnTabEvent(event, this);
}

CIMTabLayoutUI::CIMTabLayoutUI()
    : header_(new pui::HorizontalLayout), line_(new pui::Control), content_(new pui::Container) {
  header_->SetFixedHeight(28);
  header_->SetVisible(false);
  line_->SetFixedHeight(1);
  line_->SetBkColor(line_color_);
  Add(header_);
  Add(line_);
  Add(content_);
}

void* CIMTabLayoutUI::GetInterface(std::string_view name) {
  return name == "IMTabLayout" ? this : VerticalLayout::GetInterface(name);
}

bool CIMTabLayoutUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "autohideheader") {
    bool b = true;
    if (!pui::ParseBool(value, &b)) return false;
    SetAutoHideHeader(b);
    return true;
  }
  return VerticalLayout::SetAttribute(name, value);
}

void CIMTabLayoutUI::SetAutoHideHeader(bool auto_hide) {
  auto_hide_ = auto_hide;
  UpdateHeader();
}

int CIMTabLayoutUI::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].name == name) return static_cast<int>(i);
  return -1;
}

int CIMTabLayoutUI::AddTab(const std::string& name, const std::wstring& title, pui::Control* content, bool closable,
                           bool always_show_header) {
  // A null page is refused before anything is made, so there is nothing to free on this path.
  if (!content) return 0;
  auto* tab = new CIMTabElementUI;
  tab->SetName(name);
  const std::string text = platform::WideToUtf8(title);
  tab->GetTitle()->SetText(text);
  tab->GetTitle()->SetToolTip(text);
  tab->GetCloseButton()->SetVisible(closable);
  tab->GetSeparator()->SetBkColor(line_color_);
  if (!header_->Add(tab)) {
    delete tab;
    delete content;
    return 0;
  }
  if (!content_->Add(content)) {
    // The header holds the tab by now, so it is taken out through Remove instead of being deleted
    // directly as above.
    header_->Remove(tab);
    delete content;
    return 0;
  }
  tab->SetMaxWidth(tab->MeasureWidth());
  tabs_.push_back(Tab{name, tab, content, always_show_header});
  UpdateHeader();
  // Must come before SelectTab: for the first tab current_ is still -1, which makes the window's
  // growth count from the minimum width.
  UpdateWidth();
  SelectTab(name);
  return 1;
}

int CIMTabLayoutUI::SelectTab(const std::string& name) {
  const int index = IndexOf(name);
  if (index < 0) return 0;
  // Hiding comes before showing, so that selecting the tab already shown leaves its page visible;
  // the other way round would hide it.
  if (current_ >= 0 && current_ < GetTabCount()) tabs_[current_].content->SetVisible(false);
  tabs_[index].content->SetVisible(true);
  current_ = index;
  for (int i = 0; i < GetTabCount(); ++i) tabs_[i].element->GetTitle()->Selected(i == index);
  return 1;
}

int CIMTabLayoutUI::RemoveFileTransferTab() {
  const int index = IndexOf(kFileTransferTab);
  if (index < 0) return 0;
  // A copy, since erase destroys the entry while its element and page are still needed below.
  const Tab tab = tabs_[index];
  tabs_.erase(tabs_.begin() + index);
  header_->Remove(tab.element);
  content_->Remove(tab.content);
  UpdateHeader();
  UpdateWidth();
  // A tab removed ahead of the shown one shifts it down: with current_ 2 and index 0 removed, the
  // same page is now at 1.
  if (index < current_) {
    --current_;
  } else if (index == current_) {
    // The old index now means another tab or none, so it is cleared to keep SelectTab from hiding
    // a page by it. With no tabs left it stays -1.
    current_ = -1;
    if (!tabs_.empty()) SelectTab(tabs_.back().name);
  }
  return 1;
}

pui::Control* CIMTabLayoutUI::GetFileTransferList() const {
  const int index = IndexOf(kFileTransferTab);
  return index < 0 ? nullptr : tabs_[index].content;
}

void CIMTabLayoutUI::OnTabEvent(int event, CIMTabElementUI* tab) {
  // Closing only notifies: the tab and its page stay until the receiver acts, and without a
  // manager the release has no effect.
  if (event == CIMTabElementUI::kTitleEvent) SelectTab(tab->GetName());
  else if (event == CIMTabElementUI::kCloseEvent && manager_) manager_->SendNotify(tab, "tablayout_close");
}

void CIMTabLayoutUI::UpdateHeader() {
  bool show = !auto_hide_ || tabs_.size() >= 2;
  for (const Tab& t : tabs_) show = show || t.always_show_header;
  header_->SetVisible(show);
}

void CIMTabLayoutUI::UpdateWidth() {
  const int min_width = GetMinSize().cx;
  // Without a shown page the pane counts as being at its minimum width, whatever was stored
  // before.
  if (current_ < 0) stored_width_ = min_width;
  int width = min_width;
  for (const Tab& t : tabs_) width = std::max(width, t.content->GetFixedWidth());
  if (width == stored_width_) return;
  pui::Window* window = manager_ ? pui::Window::FromHandle(manager_->GetWindow()) : nullptr;
  // Only a window in its normal placement is resized; a maximized or minimized one keeps its size
  // while the pane still takes the new width.
  if (window && !window->IsZoomed() && !window->IsIconic() && window->GetWindowRect() == window->GetNormalPlacement()) {
    const pui::Rect r = window->GetWindowRect();
    // The window changes by the difference alone, so the rest of it keeps its width. With a
    // minimum of 0, a first page of 200 adds 200, a second of 260 adds 60, and removing the second
    // takes 60 away.
    window->SetWindowPos(pui::ZOrder::kTop, r.left, r.top, r.Width() + width - stored_width_, r.Height(),
                         pui::PosFlag::kNoMove | pui::PosFlag::kNoZOrder | pui::PosFlag::kNoActivate);
  }
  stored_width_ = width;
  SetFixedWidth(width);
}

}  // namespace orv::winclient::ui::view
