// CIMHeadImageUI: a person's head image with a status badge in its
// bottom-right corner, or a group's picture built from up to four member
// images. Views hover it to show a person's card: it sends "mouseenter",
// "mouseleave" and "mousehover" (itself the sender) while enabled.
//
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/containers.h"
#include "platform/ui/controls.h"

namespace orv::winclient::ui::view {

class CIMHeadImageUI : public platform::ui::Container {
 public:
  static constexpr int kBadgeSize = 20;

  CIMHeadImageUI();

  std::string GetClass() const override { return "CIMHeadImageUI"; }
  void* GetInterface(std::string_view name) override;

  // Fixed width and height S; the badge moves to (S - 20, S - 20).
  void SetSize(int size);
  int GetSize() const { return size_; }
  // One image: the picture's background. Two to four (more are ignored): a
  // mosaic of cells; the same number again only changes the cells' images.
  // An empty list changes nothing.
  void SetHeadImages(const std::vector<std::wstring>& images);
  void SetHeadImage(const std::wstring& image) { SetHeadImages({image}); }
  // The badge's image (a status mark); empty hides the badge.
  void SetStatusImage(const std::wstring& image);

  platform::ui::VerticalLayout* GetPicture() const { return picture_; }
  platform::ui::Label* GetBadge() const { return badge_; }
  // The cells showing member images, in image order (empty for one image).
  const std::vector<platform::ui::Control*>& GetCells() const { return cells_; }

  void DoEvent(platform::ui::UIEvent& event) override;

 private:
  platform::ui::Control* NewCell(const std::wstring& image);
  platform::ui::HorizontalLayout* NewRow();

  int size_ = 0;
  platform::ui::VerticalLayout* picture_;
  platform::ui::Label* badge_;
  std::vector<platform::ui::Control*> cells_;
};

}  // namespace orv::winclient::ui::view
