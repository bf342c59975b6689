/*
 * Shows one head image or a mosaic of member images, with a small badge floating on top. The
 * constructor makes two lasting children, picture_ and badge_; one image becomes the background of
 * picture_, while several become cells inside it. cells_ points at those cells in image order, and
 * its size tells which mosaic is up, so SetHeadImages can swap pictures without a rebuild. SetSize
 * should come before SetHeadImages, because the mosaics of two and three images take fixed sizes
 * from size_ at the moment they are built.
 */
#include "view/im_head_image_ui.h"

#include <algorithm>

#include "platform/codepage/utf8.h"
#include "platform/ui/paint_manager.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {
constexpr uint32_t kPictureColor = 0xFFD5E6EF;
}  // namespace

CIMHeadImageUI::CIMHeadImageUI() : picture_(new pui::VerticalLayout), badge_(new pui::Label) {
  SetInset(pui::Rect{});
  SetAttribute("borderround", "2,2");
  SetBkColor(kPictureColor);
  // With the children closed to the mouse, hovering the picture or the badge counts as hovering
  // this control, which DoEvent then reports as the sender.
  SetMouseChildEnabled(false);
  picture_->SetBkColor(kPictureColor);
  picture_->SetInset(pui::Rect{});
  picture_->SetAttribute("borderround", "2,2");
  picture_->SetChildPadding(1);
  Add(picture_);
  // Added after the picture so that it is drawn on top.
  badge_->SetFloat(true);
  badge_->SetFixedWidth(kBadgeSize);
  badge_->SetFixedHeight(kBadgeSize);
  badge_->SetFloatPos(pui::Rect{-kBadgeSize, -kBadgeSize, 0, 0});
  badge_->SetVisible(false);
  Add(badge_);
}

void* CIMHeadImageUI::GetInterface(std::string_view name) {
  return name == "CIMHeadImage" ? this : Container::GetInterface(name);
}

void CIMHeadImageUI::SetSize(int size) {
  size_ = size;
  SetFixedWidth(size);
  SetFixedHeight(size);
  // For a size of 42 the badge's rectangle is 22, 22, 42, 42.
  badge_->SetFloatPos(pui::Rect{size - kBadgeSize, size - kBadgeSize, size, size});
}

void CIMHeadImageUI::SetStatusImage(const std::wstring& image) {
  badge_->SetBkImage(platform::WideToUtf8(image));
  badge_->SetVisible(!image.empty());
}

pui::Control* CIMHeadImageUI::NewCell(const std::wstring& image) {
  auto* cell = new pui::Control;
  cell->SetBkImage(platform::WideToUtf8(image));
  cell->SetAttribute("borderround", "2,2");
  // The order of calls becomes the image order that a later update by index relies on. The caller
  // must add the returned cell to a row.
  cells_.push_back(cell);
  return cell;
}

pui::HorizontalLayout* CIMHeadImageUI::NewRow() {
  auto* row = new pui::HorizontalLayout;
  row->SetChildPadding(1);
  return row;
}

void CIMHeadImageUI::SetHeadImages(const std::vector<std::wstring>& images) {
  const size_t n = images.size();
  if (n == 0) return;
  // Five or more images share the layout of four: going from 4 images to 7 only changes pictures,
  // and the loop below stops at the fourth cell.
  if (n == cells_.size() || (n >= 5 && cells_.size() == 4)) {
    // The same mosaic: only the pictures change.
    if (n == 1) {
      picture_->SetBkImage(platform::WideToUtf8(images[0]));
      return;
    }
    picture_->SetBkImage("");
    for (size_t i = 0; i < std::min(n, cells_.size()); ++i) cells_[i]->SetBkImage(platform::WideToUtf8(images[i]));
    return;
  }
  picture_->SetBkImage("");
  picture_->RemoveAll();
  // The old cells have just left picture_, so their pointers must go too before NewCell records
  // the new ones.
  cells_.clear();
  if (n == 1) {
    picture_->SetBkImage(platform::WideToUtf8(images[0]));
  } else if (n == 2) {
    // One row centred between two empty controls.
    auto* row = NewRow();
    // A head of 42 gives a row 42 / 2 - 2 = 19 pixels high, so the two images come out about as
    // high as they are wide.
    row->SetFixedHeight(size_ / 2 - 2);
    row->Add(NewCell(images[0]));
    row->Add(NewCell(images[1]));
    picture_->Add(new pui::Control);
    picture_->Add(row);
    picture_->Add(new pui::Control);
  } else if (n == 3) {
    // The first image centred on top, the other two below.
    const int s = size_ < 1 ? GetPos().Width() : size_;
    auto* top = NewRow();
    top->Add(new pui::Control);
    pui::Control* first = NewCell(images[0]);
    // A head of 42 gives a cell 19 pixels wide, close to the width of the two cells below, and the
    // empty controls on both sides share the rest. While no size was set, the width comes from the
    // control's present position.
    first->SetFixedWidth(s / 2 - 2);
    top->Add(first);
    top->Add(new pui::Control);
    auto* bottom = NewRow();
    bottom->Add(NewCell(images[1]));
    bottom->Add(NewCell(images[2]));
    picture_->Add(top);
    picture_->Add(bottom);
  } else {
    // Four or more images make two rows of two; a fifth image is never read.
    auto* top = NewRow();
    top->Add(NewCell(images[0]));
    top->Add(NewCell(images[1]));
    auto* bottom = NewRow();
    bottom->Add(NewCell(images[2]));
    bottom->Add(NewCell(images[3]));
    picture_->Add(top);
    picture_->Add(bottom);
  }
  NeedUpdate();
}

void CIMHeadImageUI::DoEvent(pui::UIEvent& event) {
  const char* type = nullptr;
  if (event.type == pui::EventType::kMouseEnter) type = "mouseenter";
  else if (event.type == pui::EventType::kMouseLeave) type = "mouseleave";
  else if (event.type == pui::EventType::kMouseHover) type = "mousehover";
  if (type && IsEnabled() && manager_) manager_->SendNotify(this, type);
  Container::DoEvent(event);
}

}  // namespace orv::winclient::ui::view
