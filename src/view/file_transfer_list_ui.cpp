/*
 * Draws file transfers as list rows, each with an icon, a name, a progress bar, a status text and
 * a few links. The list finds rows by task id through rows_, which AddRow fills and RemoveAt
 * clears, so both must stay in step with the child controls. A released link stores its command in
 * its row's user data, and the row sends "element_cmd", where the handler can read it.
 */
#include "view/file_transfer_list_ui.h"

#include <cmath>

#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/text_measure.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {

// A link hands its release to its row and consumes it.
class LinkButton : public pui::Button {
 public:
  explicit LinkButton(CFileTransferListElementUI* row) : row_(row) {}
  void DoEvent(pui::UIEvent& event) override {
    // The press flag is cleared before the row is told, and nothing of the link is used
    // afterwards, because the handler may remove the row together with this link. A release
    // without a press, or on a disabled link, sends nothing but is still consumed.
    if (event.type == pui::EventType::kButtonUp && IsMouseEnabled()) {
      const bool was_pressed = pressed_;
      pressed_ = false;
      if (was_pressed && IsEnabled()) row_->OnLinkReleased(this);
      return;
    }
    Button::DoEvent(event);
  }

 private:
  CFileTransferListElementUI* row_;  // the row holds the link: it outlives it
};

}  // namespace

// Builds the row's fixed control tree: the icon on the left, and beside it three lines holding
// direction image and name, the bar, and status text with links. The height of 60 less the insets
// of 8 above and below leaves 44 for the content.
CFileTransferListElementUI::CFileTransferListElementUI()
    : icon_(new pui::Control), status_(new pui::Control), name_(new pui::Label), info_(new pui::Label),
      progress_(new pui::Progress) {
  SetName("download_element");
  SetInset(pui::Rect{6, 8, 6, 8});
  SetFixedHeight(60);
  auto* body = new pui::HorizontalLayout;
  body->SetChildPadding(7);
  icon_->SetFixedWidth(36);
  icon_->SetFixedHeight(36);
  body->Add(icon_);

  auto* lines = new pui::VerticalLayout;
  auto* first = new pui::HorizontalLayout;
  first->SetChildPadding(4);
  status_->SetFixedWidth(12);
  status_->SetFixedHeight(12);
  status_->SetPadding(pui::Rect{0, 2, 0, 0});
  first->Add(status_);
  first->Add(name_);

  auto* bar = new pui::HorizontalLayout;
  bar->SetInset(pui::Rect{0, 4, 0, 4});
  // 12 less the insets of 4 above and below leaves exactly the 4 of the progress bar.
  bar->SetFixedHeight(12);
  progress_->SetFixedHeight(4);
  progress_->SetBkImage("file='progress_bk.png' corner='6,1,6,1'");
  progress_->SetAttribute("foreimage", "file='progress_fore.png' corner='1,1,1,1'");
  progress_->SetRange(0, kProgressMax);
  bar->Add(progress_);

  auto* third = new pui::HorizontalLayout;
  third->SetChildPadding(5);
  info_->SetAttribute("textcolor", "#808080");
  third->Add(info_);
  // The links are made once and start hidden; SetLinks later reuses them, so updating a row
  // creates no controls.
  for (auto*& link : links_) {
    link = new LinkButton(this);
    link->SetName("download_link");  // tests and automation find a row's links by it
    link->SetAttribute("textcolor", "#4D8FD9");
    link->SetAttribute("align", "right");
    link->SetVisible(false);
    third->Add(link);
  }
  lines->Add(first);
  lines->Add(bar);
  lines->Add(third);
  body->Add(lines);
  Add(body);
}

void* CFileTransferListElementUI::GetInterface(std::string_view name) {
  // The pointer leaves as void*, so a caller must cast it back to exactly this class, as RemoveAt
  // does.
  return name == "DownloadListElement" ? this : ListContainerElement::GetInterface(name);
}

void CFileTransferListElementUI::SetIcon(const std::wstring& image) { icon_->SetBkImage(platform::WideToUtf8(image)); }

void CFileTransferListElementUI::SetStatusImage(const std::wstring& image) {
  status_->SetBkImage(platform::WideToUtf8(image));
}

void CFileTransferListElementUI::SetFileName(const std::wstring& name) { name_->SetText(platform::WideToUtf8(name)); }

void CFileTransferListElementUI::SetFileToolTip(const std::wstring& tooltip) {
  name_->SetToolTip(platform::WideToUtf8(tooltip));
}

void CFileTransferListElementUI::SetInformation(const std::wstring& text) {
  info_->SetText(platform::WideToUtf8(text));
}

void CFileTransferListElementUI::SetProgress(double fraction) {
  // The fraction, 0 to 1, is scaled to the bar's range and cut toward zero, so the bar does not
  // look full slightly too early.
  progress_->SetValue(static_cast<int>(std::trunc(fraction * kProgressMax)));
}

void CFileTransferListElementUI::SetLinks(const std::vector<FileTransferListButton>& links) {
  // All links are hidden first, so that a shorter list leaves no old link visible. Entries beyond
  // kLinks are ignored.
  for (pui::Button* link : links_) link->SetVisible(false);
  static const pui::FontSpec kNoFont;
  for (size_t i = 0; i < links.size() && i < kLinks; ++i) {
    pui::Button* link = links_[i];
    const std::string text = platform::WideToUtf8(links[i].caption);
    link->SetText(text);
    link->SetUserData(platform::WideToUtf8(links[i].command));
    // A row without a manager has no font table, so its width is measured with a default font.
    const pui::FontSpec& font = manager_ ? manager_->GetFont(link->GetFont()) : kNoFont;
    // The width follows the caption plus 5 to spare: a text 40 wide gives a link 45 wide.
    link->SetFixedWidth(pui::CurrentMeasurer().Measure(font, text).cx + 5);
    link->SetVisible(true);
  }
}

void CFileTransferListElementUI::OnLinkReleased(pui::Button* link) {
  // The command must be in the row's user data before the notification goes out, since
  // "element_cmd" itself does not carry it.
  SetUserData(link->GetUserData());
  if (manager_) manager_->SendNotify(this, "element_cmd");
}

void CFileTransferListElementUI::DoEvent(pui::UIEvent& event) {
  if (event.type == pui::EventType::kRightButtonDown && IsMouseEnabled() && IsEnabled() && manager_) {
    // The notification goes out before the base handles the press, and its handler may remove the
    // row; hence the second look at the manager.
    manager_->SendNotify(this, "itemrclick");
    if (!manager_) return;  // taken out by the notification's handler
  }
  ListContainerElement::DoEvent(event);
}

void* CFileTransferListUI::GetInterface(std::string_view name) {
  return name == "DownloadList" ? this : List::GetInterface(name);
}

CFileTransferListElementUI* CFileTransferListUI::FindRow(const std::wstring& id) const { return rows_.Find(id); }

bool CFileTransferListUI::AddRow(const FileTransferListItem& item) {
  auto* row = new CFileTransferListElementUI;
  // A row the list refused has no other owner and is deleted here. The old row with the same id is
  // removed only after this succeeds, so a failure leaves it in place.
  if (!Add(row)) {
    delete row;
    return false;
  }
  if (CFileTransferListElementUI* old = FindRow(item.task_id)) Remove(old);  // one row per id
  // The id is registered after the old row is gone, so removing that row cannot clear the new
  // entry.
  rows_.Put(item.task_id, row);
  row->SetId(item.task_id);
  row->SetIcon(item.icon);
  row->SetStatusImage(item.direction_icon);
  row->SetFileName(item.title);
  row->SetFileToolTip(item.local_path);
  row->SetInformation(item.status);
  row->SetLinks(item.buttons);
  row->SetProgress(item.progress);
  return true;
}

bool CFileTransferListUI::UpdateRow(const FileTransferListItem& item) {
  CFileTransferListElementUI* row = FindRow(item.task_id);
  if (!row) return false;
  // An empty field or a negative progress means "unchanged", so a caller can send just what is
  // new. The links are the exception: they are replaced each time, and an empty button list hides
  // them all.
  if (!item.icon.empty()) row->SetIcon(item.icon);
  if (!item.direction_icon.empty()) row->SetStatusImage(item.direction_icon);
  if (!item.title.empty()) row->SetFileName(item.title);
  if (!item.local_path.empty()) row->SetFileToolTip(item.local_path);
  if (!item.status.empty()) row->SetInformation(item.status);
  row->SetLinks(item.buttons);
  if (item.progress >= 0) row->SetProgress(item.progress);
  return true;
}

bool CFileTransferListUI::AddOrUpdateRow(const FileTransferListItem& item) {
  if (FindRow(item.task_id)) return UpdateRow(item);
  // A new row needs both images. A partial update for an id that has no row, for instance one
  // removed meanwhile, therefore returns false instead of adding a half-filled row.
  if (item.icon.empty() || item.direction_icon.empty()) return false;
  return AddRow(item);
}

bool CFileTransferListUI::RemoveRow(const std::wstring& id) {
  CFileTransferListElementUI* row = FindRow(id);
  return row && Remove(row);
}

bool CFileTransferListUI::RemoveAt(int index) {
  pui::Control* child = GetItemAt(index);
  auto* row = child ? static_cast<CFileTransferListElementUI*>(child->GetInterface("DownloadListElement")) : nullptr;
  // The id is read from the row, so it must be forgotten before the base takes the row out;
  // otherwise rows_ could keep a pointer to a removed row.
  if (row) rows_.Forget(row->GetId(), row);
  return List::RemoveAt(index);
}

void CFileTransferListUI::DoInit() {
  SetAttribute("header", "hidden");
  SetAttribute("vscrollbar", "true");
  SetAttribute("itemselectedbkcolor", "#FFE9F5FF");
  SetAttribute("itemhotbkcolor", "#FFFCF0C1");
}

void CFileTransferListUI::DoEvent(pui::UIEvent& event) {
  // The glide sees each event first; one it handles does not reach the list's own handling.
  if (glide_.HandleEvent(*this, event)) return;
  List::DoEvent(event);
}

}  // namespace orv::winclient::ui::view
