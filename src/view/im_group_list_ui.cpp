/*
 * Keeps a list of small image-and-name rows that callers reach by a text key. AddItem builds a row
 * for a new key or refreshes the row the key already has, and rows_ maps each key to a row control
 * held by the list. The map and the list must agree, so the removing methods here also take the
 * keys out of the map.
 */
#include "view/im_group_list_ui.h"

#include <new>

#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/paint_manager.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

CIMGroupListElementUI::CIMGroupListElementUI(int font) : image_(new pui::Label), text_(new pui::Label) {
  // Of the 24 pixels of height the inset takes 2 above and 2 below, which leaves 20, the same as
  // the image's fixed width, so the image is square.
  SetInset(pui::Rect{2, 2, 2, 2});
  SetFixedHeight(24);
  auto* line = new pui::HorizontalLayout;
  line->SetChildPadding(4);
  image_->SetFixedWidth(20);
  image_->SetAttribute("borderround", "2,2");
  if (font >= 0) text_->SetFont(font);
  line->Add(image_);
  line->Add(text_);
  Add(line);
}

void* CIMGroupListElementUI::GetInterface(std::string_view name) {
  return name == "IMGroupListElement" ? this : ListContainerElement::GetInterface(name);
}

void CIMGroupListElementUI::SetImage(const std::wstring& image) { image_->SetBkImage(platform::WideToUtf8(image)); }

void CIMGroupListElementUI::SetText(std::string text) { text_->SetText(std::move(text)); }

void CIMGroupListElementUI::DoEvent(pui::UIEvent& event) {
  if (event.type == pui::EventType::kRightButtonDown && IsMouseEnabled() && IsEnabled() && manager_) {
    manager_->SendNotify(this, "itemrclick");
    if (!manager_) return;  // taken out by the notification's handler
  }
  ListContainerElement::DoEvent(event);
}

void* CIMGroupListUI::GetInterface(std::string_view name) {
  return name == "IMGroupList" ? this : List::GetInterface(name);
}

CIMGroupListElementUI* CIMGroupListUI::FindItem(const std::wstring& key) const { return rows_.Find(key); }

bool CIMGroupListUI::AddItem(const std::wstring& key, const std::wstring& image, const std::wstring& name) {
  CIMGroupListElementUI* row = FindItem(key);
  if (!row) {
    row = new (std::nothrow) CIMGroupListElementUI(font_);
    if (!row) {
      pui::MessageBox(manager_ ? manager_->GetWindow() : 0, L"CIMListElement Create Failed !", L"",
                      pui::BoxIcon::kError, pui::BoxButtons::kOk);
      return false;
    }
    row->SetName("im_group_list_element");
    row->SetKey(key);
    // A row that the list refuses still belongs to this method, so it is deleted here, and its key
    // must not reach the map. Put therefore comes only after a successful Add.
    if (!Add(row)) {
      delete row;
      return false;
    }
    rows_.Put(key, row);
  }
  if (!image.empty()) row->SetImage(image);
  if (!name.empty()) row->SetText(platform::WideToUtf8(name));
  return true;
}

bool CIMGroupListUI::RemoveItem(const std::wstring& key) {
  CIMGroupListElementUI* row = FindItem(key);
  return row && Remove(row);
}

bool CIMGroupListUI::RemoveAllItems() {
  if (rows_.Empty()) return false;
  RemoveAll();
  // Keys left behind would make FindItem return rows that the list has already dropped.
  rows_.Clear();
  return true;
}

bool CIMGroupListUI::RemoveAt(int index) {
  pui::Control* child = GetItemAt(index);
  // The key is read while the row is still in the list, so this comes before the base call. An
  // index without a child, or a child of another kind, has no key here and goes straight to the
  // base class.
  if (auto* row = child ? static_cast<CIMGroupListElementUI*>(child->GetInterface("IMGroupListElement")) : nullptr)
    rows_.Forget(row->GetKey(), row);
  return List::RemoveAt(index);
}

void CIMGroupListUI::DoInit() {
  SetAttribute("header", "hidden");
  SetAttribute("vscrollbar", "true");
  SetAttribute("inset", "2,2,2,2");
  SetAttribute("itemshowhtml", "true");
  SetAttribute("itemalign", "left");
  SetAttribute("itemaltbk", "false");
  SetAttribute("menu", "true");
}

}  // namespace orv::winclient::ui::view
