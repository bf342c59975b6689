/*
 * Shows recent sessions as rows that can be found by key and sorted. UpdateItems takes a batch: it
 * clears the list if asked, sends each item to RemoveItem or AddOrUpdateItem, and sorts once at
 * the end. AddItem and UpdateItem pass a record's fields to the row's setters, and the row keeps
 * the time and the stuck flag that CompareRows reads. Called on their own they leave the order
 * alone until SortRows runs. RemoveAt and RemoveAll drop the keys from rows_ before the base list
 * removes the rows, so that the two stay in step.
 */
#include "view/im_list_ui.h"

#include <cstdio>

#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"
#include "platform/ui/paint_manager.h"
#include "view/im_head_image_ui.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {

constexpr const char* kRowName = "im_list_element";
// The row's head image: what the hover card opens for (scripts point at it).
constexpr const char* kHeadName = "im_list_head";
constexpr const char* kStuckImage = "file='sticktop_bk.png' fade='15'";

pui::HorizontalLayout* Line() {
  auto* line = new pui::HorizontalLayout;
  line->SetChildPadding(9);
  return line;
}

}  // namespace

CIMListElementUI::CIMListElementUI()
    : head_(new CIMHeadImageUI), title_(new pui::Label), time_label_(new pui::Label), message_(new pui::Label),
      unread_(new pui::Label) {
  SetInset(pui::Rect{10, 8, 10, 8});
  // The inset takes 8 pixels above and 8 below, and the 42 left are exactly kHeadSize. A change of
  // one of these numbers needs the others looked at.
  SetFixedHeight(58);
  auto* body = new pui::HorizontalLayout;
  head_->SetName(kHeadName);
  head_->SetSize(kHeadSize);
  // The tag leads from the head image back to its row, so a handler that gets the head as a
  // notification's sender can find the session. It is a plain pointer, good only as long as the
  // row exists.
  head_->SetTag(reinterpret_cast<uintptr_t>(this));
  body->Add(head_);
  auto* texts = new pui::VerticalLayout;
  texts->SetInset(pui::Rect{10, 0, 0, 0});
  texts->SetChildPadding(2);

  title_->SetFont(10);
  title_->SetAttribute("textpadding", "0,-2,0,0");
  title_->SetAttribute("textcolor", "#FA000000");
  title_->SetAttribute("endellipsis", "true");
  time_label_->SetAutoCalcWidth(true);
  time_label_->SetFont(2);
  time_label_->SetAttribute("align", "right");
  time_label_->SetAttribute("textcolor", "#FA7F7F7F");
  auto* first = Line();
  first->Add(title_);
  first->Add(time_label_);

  message_->SetAttribute("textcolor", "#FA7F7F7F");
  message_->SetAttribute("endellipsis", "true");
  unread_->SetAutoCalcWidth(true);
  unread_->SetMinWidth(14);
  unread_->SetFixedHeight(14);
  unread_->SetFont(1);
  unread_->SetAttribute("align", "center");
  unread_->SetBkImage("file='msg_count_bk.png' corner='6,0,7,0'");
  unread_->SetAttribute("textcolor", "#FFFFFFFE");
  unread_->SetVisible(false);
  auto* second = Line();
  second->Add(message_);
  second->Add(unread_);

  texts->Add(first);
  texts->Add(second);
  body->Add(texts);
  Add(body);
}

void* CIMListElementUI::GetInterface(std::string_view name) {
  return name == "IMListElement" ? this : ListContainerElement::GetInterface(name);
}

void CIMListElementUI::SetStuck(bool stuck) {
  stuck_ = stuck;
  SetBkImage(stuck ? kStuckImage : "");
}

void CIMListElementUI::SetHeadImages(const std::vector<std::wstring>& images) { head_->SetHeadImages(images); }

void CIMListElementUI::SetStatusImage(const std::wstring& image) { head_->SetStatusImage(image); }

void CIMListElementUI::SetTitle(const std::wstring& title) { title_->SetText(platform::WideToUtf8(title)); }

void CIMListElementUI::SetLastMessage(const std::wstring& text) {
  message_->SetText(platform::WideToUtf8(text));
  // A text of 127 characters is the tooltip as it stands; one of 300 gives its first 128 and the
  // dots. The cut is made on the wide text before the conversion, so it can't split a UTF-8
  // sequence.
  if (text.size() > kTooltipChars - 1)
    message_->SetToolTip(platform::WideToUtf8(text.substr(0, kTooltipChars)) + "...");
  else
    message_->SetToolTip(platform::WideToUtf8(text));
}

void CIMListElementUI::SetTime(const std::wstring& text) {
  time_label_->SetText(platform::WideToUtf8(text));
  time_label_->SetVisible(!text.empty());
}

void CIMListElementUI::SetUnreadCount(int count) {
  if (count < 0) return;
  if (count == 0) {
    unread_->SetVisible(false);
    return;
  }
  // The longest text, " 99+ ", needs 6 bytes with its terminator. The blanks widen the badge,
  // whose width follows its text: 7 gives " 7 " and 100 gives " 99+ ".
  char text[16];
  if (count < 100) std::snprintf(text, sizeof text, " %d ", count);
  else std::snprintf(text, sizeof text, " 99+ ");
  unread_->SetText(text);
  unread_->SetVisible(true);
}

// A stuck row with time 5 goes before a loose row with time 900; the times count only between two
// rows of the same kind. Equal rows give false both ways round, as a strict order requires.
bool CIMListElementUI::CompareRows(const CIMListElementUI& a, const CIMListElementUI& b) {
  if (a.stuck_ != b.stuck_) return a.stuck_;
  return a.time_ > b.time_;
}

void CIMListElementUI::DoEvent(pui::UIEvent& event) {
  // Decided from the state before the standard handling, because the handlers that it calls may
  // change that state.
  const bool rclick = event.type == pui::EventType::kRightButtonDown && IsMouseEnabled() && IsEnabled();
  ListContainerElement::DoEvent(event);
  // A handler of the standard notifications may have taken the row out.
  if (rclick && manager_) manager_->SendNotify(this, "itemrclick");
}

void* CIMListUI::GetInterface(std::string_view name) {
  return name == "IMList" ? this : List::GetInterface(name);
}

CIMListElementUI* CIMListUI::FindItem(const std::wstring& key) const { return rows_.Find(key); }

CIMListElementUI* CIMListUI::AddItem(const CRecentSessionItem& item) {
  auto* row = new CIMListElementUI;
  row->SetName(kRowName);
  row->SetKey(item.key);
  row->SetHeadImages(item.icons);
  row->SetStatusImage(item.status_overlay);
  row->SetTitle(item.title);
  row->SetLastMessage(item.preview);
  row->SetTime(item.time_text);
  row->SetUnreadCount(item.unread);
  row->SetTimeValue(item.time);
  row->SetStuck(item.stay_on_top == 1);
  if (!Add(row)) {
    delete row;
    return nullptr;
  }
  // The new row is already in the list at this point. Put follows the removal of the old row, so
  // that the key ends up on the new one.
  if (CIMListElementUI* old = FindItem(item.key)) Remove(old);  // one row per key
  rows_.Put(item.key, row);
  return row;
}

bool CIMListUI::UpdateItem(const CRecentSessionItem& item) {
  CIMListElementUI* row = FindItem(item.key);
  if (!row) return false;
  // Icons, unread count, time and stick each have a value that means unchanged. The other fields
  // are written as they come, so a record with an empty title or preview blanks that label, and an
  // empty overlay hides the badge.
  if (!item.icons.empty()) row->SetHeadImages(item.icons);
  row->SetStatusImage(item.status_overlay);
  row->SetTitle(item.title);
  row->SetLastMessage(item.preview);
  row->SetTime(item.time_text);
  row->SetUnreadCount(item.unread);
  if (item.time != 0) row->SetTimeValue(item.time);
  if (item.stay_on_top != -1) row->SetStuck(item.stay_on_top == 1);
  return true;
}

void CIMListUI::AddOrUpdateItem(const CRecentSessionItem& item) {
  // UpdateItem fails only for an unknown key, so a false result means that the row has yet to be
  // made.
  if (!UpdateItem(item)) AddItem(item);
}

bool CIMListUI::RemoveItem(const std::wstring& key) {
  CIMListElementUI* row = FindItem(key);
  return row && Remove(row);
}

bool CIMListUI::RemoveAt(int index) {
  pui::Control* child = GetItemAt(index);
  // The key is read from the row before the base call takes the row out; children of other kinds
  // have no entry to drop.
  if (auto* row = child ? static_cast<CIMListElementUI*>(child->GetInterface("IMListElement")) : nullptr)
    rows_.Forget(row->GetKey(), row);
  return List::RemoveAt(index);
}


void CIMListUI::RemoveAll() {
  rows_.Clear();
  List::RemoveAll();
}

void CIMListUI::UpdateItems(const std::vector<CRecentSessionItem>& items, bool clear) {
  if (clear) RemoveAll();
  for (const CRecentSessionItem& item : items) {
    // Items work in the order given, so the last one for a key decides: a removal followed by a
    // normal item leaves a new row. Removing an unknown key does nothing.
    if (item.state == RECENT_SESSION_REMOVE) RemoveItem(item.key);
    else AddOrUpdateItem(item);
  }
  // New rows were appended and updated ones may have a new time or stuck flag, so the order holds
  // again only after this.
  SortRows();
}

void CIMListUI::SortRows() {
  SortItems([](pui::Control* a, pui::Control* b) {
    auto* ra = static_cast<CIMListElementUI*>(a->GetInterface("IMListElement"));
    auto* rb = static_cast<CIMListElementUI*>(b->GetInterface("IMListElement"));
    if (!ra || !rb) return ra != nullptr;  // rows of other kinds go last
    return CIMListElementUI::CompareRows(*ra, *rb);
  });
}

void CIMListUI::DoEvent(pui::UIEvent& event) {
  // An event that the glide takes must not reach the base list as well, or one turn of the wheel
  // could scroll twice.
  if (glide_.HandleEvent(*this, event)) return;
  List::DoEvent(event);
}

}  // namespace orv::winclient::ui::view
