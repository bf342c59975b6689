// CIMTabLayoutUI: the right-hand pane of a chat window: a header row of tabs
// above a line and the pages (person card, members, file transfers). The
// header hides while one page is there (unless told otherwise), a tab may
// carry a close button, and the pane widens its window to its widest page.
//
// Releasing a tab's title selects its page; releasing its close button sends
// "tablayout_close" with the tab element as sender (the window decides what
// closing means). Both releases are consumed.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/containers.h"
#include "platform/ui/controls.h"

namespace orv::winclient::ui::view {

class CIMTabLayoutUI;

class CIMTabElementUI : public platform::ui::HorizontalLayout {
 public:
  // What a release of the title or of the close button becomes.
  static constexpr int kTitleEvent = 252;
  static constexpr int kCloseEvent = 253;
  static constexpr int kCloseWidth = 14;

  CIMTabElementUI();

  std::string GetClass() const override { return "IMTabElementUI"; }
  void* GetInterface(std::string_view name) override;

  platform::ui::Option* GetTitle() const { return title_; }
  platform::ui::Button* GetCloseButton() const { return close_; }
  platform::ui::Control* GetSeparator() const { return separator_; }
  // The widest the tab gets: its title's text, the close button and 20.
  int MeasureWidth() const;
  // A release of one of its parts: the pane gets the event.
  void OnPartReleased(int event);

 private:
  platform::ui::Option* title_;
  platform::ui::Button* close_;
  platform::ui::Control* separator_;
};

class CIMTabLayoutUI : public platform::ui::VerticalLayout {
 public:
  static constexpr const char* kFileTransferTab = "tab_file_transfer";

  CIMTabLayoutUI();

  std::string GetClass() const override { return "IMTabLayoutUI"; }
  void* GetInterface(std::string_view name) override;

  // 1, with the new tab selected; the pane takes `content`. 0 when the tab
  // cannot be made (the content is then freed).
  int AddTab(const std::string& name, const std::wstring& title, platform::ui::Control* content, bool closable,
             bool always_show_header = false);
  // 0 when no tab has the name.
  int SelectTab(const std::string& name);
  // 0 when there is no file-transfer tab; removing the shown one shows the
  // last remaining tab.
  int RemoveFileTransferTab();
  // The file-transfer tab's page, or null.
  platform::ui::Control* GetFileTransferList() const;

  // 0: the header is always shown.
  void SetAutoHideHeader(bool auto_hide);
  int GetCurrentIndex() const { return current_; }
  int GetTabCount() const { return static_cast<int>(tabs_.size()); }
  int GetStoredWidth() const { return stored_width_; }
  platform::ui::HorizontalLayout* GetHeader() const { return header_; }
  platform::ui::Container* GetContentArea() const { return content_; }

  // What a tab element's release becomes (kTitleEvent, kCloseEvent).
  void OnTabEvent(int event, CIMTabElementUI* tab);

  bool SetAttribute(std::string_view name, std::string_view value) override;

 private:
  struct Tab {
    std::string name;
    CIMTabElementUI* element;
    platform::ui::Control* content;
    bool always_show_header;
  };
  int IndexOf(const std::string& name) const;
  void UpdateHeader();
  void UpdateWidth();

  platform::ui::HorizontalLayout* header_;
  platform::ui::Control* line_;
  platform::ui::Container* content_;
  bool auto_hide_ = true;
  uint32_t line_color_ = 0xFFD3D3D3;
  int current_ = -1;
  int stored_width_ = 0;
  std::vector<Tab> tabs_;
};

}  // namespace orv::winclient::ui::view
