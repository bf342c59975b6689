// CFileTransferListUI: the files being sent or received in a session, in
// the "tab_file_transfer" page of a chat window's side pane. Rows are found
// by the transfer's id; each shows the file's icon, a status picture, the
// name, a progress bar (0 to 1000), an information text and up to three
// command links. Releasing a link puts its command into the row's user data
// and sends "element_cmd" with the row as sender. The wheel glides
// (WheelGlide's transfer-list rule).
//
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "facade/transfer_records.h"
#include "platform/ui/list.h"
#include "view/keyed_rows.h"
#include "view/wheel_glide.h"

namespace platform::ui {
class Button;
class Label;
class Progress;
}  // namespace platform::ui

namespace orv::winclient::ui::view {

class CFileTransferListElementUI : public platform::ui::ListContainerElement {
 public:
  static constexpr int kLinks = 3;
  static constexpr int kProgressMax = 1000;

  CFileTransferListElementUI();

  std::string GetClass() const override { return "DownloadListElementUI"; }
  void* GetInterface(std::string_view name) override;

  const std::wstring& GetId() const { return id_; }
  void SetId(std::wstring id) { id_ = std::move(id); }
  void SetIcon(const std::wstring& image);
  void SetStatusImage(const std::wstring& image);
  void SetFileName(const std::wstring& name);
  void SetFileToolTip(const std::wstring& tooltip);
  void SetInformation(const std::wstring& text);
  // The fraction done (0 to 1) as 0 to 1000, truncated.
  void SetProgress(double fraction);
  // All three hidden, then the first three entries shown with their text
  // and command, each 5 pixels wider than its text.
  void SetLinks(const std::vector<FileTransferListButton>& links);

  platform::ui::Control* GetIcon() const { return icon_; }
  platform::ui::Control* GetStatus() const { return status_; }
  platform::ui::Label* GetNameLabel() const { return name_; }
  platform::ui::Progress* GetProgress() const { return progress_; }
  platform::ui::Label* GetInformation() const { return info_; }
  platform::ui::Button* GetLink(int i) const { return links_[i]; }

  // A link's release: its command becomes the row's user data, "element_cmd".
  void OnLinkReleased(platform::ui::Button* link);
  // "itemrclick" before the standard handling of a right press.
  void DoEvent(platform::ui::UIEvent& event) override;

 private:
  std::wstring id_;
  platform::ui::Control *icon_, *status_;
  platform::ui::Label *name_, *info_;
  platform::ui::Progress* progress_;
  platform::ui::Button* links_[kLinks];
};

class CFileTransferListUI : public platform::ui::List {
 public:
  CFileTransferListUI() : glide_(WheelGlide::Rule::kTransferList) {}

  std::string GetClass() const override { return "DownloadListUI"; }
  void* GetInterface(std::string_view name) override;

  // A new row with every part of the record; false when it cannot be made.
  bool AddRow(const FileTransferListItem& row);
  // The parts the record gives (texts not empty, progress not negative;
  // the links always). False for an unknown id.
  bool UpdateRow(const FileTransferListItem& row);
  // An update, or a new row when the record has both an icon and a status
  // picture; otherwise nothing.
  bool AddOrUpdateRow(const FileTransferListItem& row);
  bool RemoveRow(const std::wstring& id);
  CFileTransferListElementUI* FindRow(const std::wstring& id) const;

  const WheelGlide& Glide() const { return glide_; }

  void DoInit() override;
  // A row taken out by any means also leaves the id map.
  bool RemoveAt(int index) override;
  void DoEvent(platform::ui::UIEvent& event) override;

 private:
  KeyedRows<CFileTransferListElementUI> rows_;
  WheelGlide glide_;
};

}  // namespace orv::winclient::ui::view
