// CIMListUI: the list of recent sessions (main window, search results, the
// message preview). Rows are found by the session's key text; a batch of
// changes adds, updates and removes rows and then puts them in order:
// stuck rows first, then the newest first, rows that compare equal keeping
// their order. The wheel glides (WheelGlide's session-list rule).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "facade/session_records.h"
#include "platform/ui/list.h"
#include "view/keyed_rows.h"
#include "view/wheel_glide.h"

namespace platform::ui {
class Label;
}

namespace orv::winclient::ui::view {

class CIMHeadImageUI;
class CIMListUI;

class CIMListElementUI : public platform::ui::ListContainerElement {
 public:
  static constexpr int kHeadSize = 42;
  static constexpr size_t kTooltipChars = 128;

  CIMListElementUI();

  std::string GetClass() const override { return "IMListElementUI"; }
  void* GetInterface(std::string_view name) override;

  const std::wstring& GetKey() const { return key_; }
  void SetKey(std::wstring key) { key_ = std::move(key); }
  uint64_t GetTimeValue() const { return time_; }
  void SetTimeValue(uint64_t t) { time_ = t; }
  bool IsStuck() const { return stuck_; }
  // The flag and the stuck rows' background.
  void SetStuck(bool stuck);

  void SetHeadImages(const std::vector<std::wstring>& images);
  void SetStatusImage(const std::wstring& image);
  void SetTitle(const std::wstring& title);
  // Shown whole (cut by the ellipsis); the tooltip is the text, or its first
  // 128 characters and "..." when it is longer than 127.
  void SetLastMessage(const std::wstring& text);
  // The time label shows only while its text is not empty.
  void SetTime(const std::wstring& text);
  // Below 0: unchanged; 0 hides the badge; " n " up to 99, " 99+ " above.
  void SetUnreadCount(int count);

  CIMHeadImageUI* GetHeadImage() const { return head_; }
  platform::ui::Label* GetTitleLabel() const { return title_; }
  platform::ui::Label* GetTimeLabel() const { return time_label_; }
  platform::ui::Label* GetMessageLabel() const { return message_; }
  platform::ui::Label* GetUnreadLabel() const { return unread_; }

  // The list's order: true when `a` goes before `b` (strict).
  static bool CompareRows(const CIMListElementUI& a, const CIMListElementUI& b);

  // "itemrclick" after the standard handling of a right press.
  void DoEvent(platform::ui::UIEvent& event) override;

 private:
  std::wstring key_;
  uint64_t time_ = 0;
  bool stuck_ = false;
  CIMHeadImageUI* head_;
  platform::ui::Label *title_, *time_label_, *message_, *unread_;
};

class CIMListUI : public platform::ui::List {
 public:
  CIMListUI() : glide_(WheelGlide::Rule::kSessionList) {}

  std::string GetClass() const override { return "IMListUI"; }
  void* GetInterface(std::string_view name) override;

  // A new row for the item, appended (no sort); the key must be new.
  CIMListElementUI* AddItem(const CRecentSessionItem& item);
  // Only what the item gives: head images when it has any, unread from 0,
  // a time value other than 0, a stick value other than -1. False (nothing
  // added) for an unknown key.
  bool UpdateItem(const CRecentSessionItem& item);
  void AddOrUpdateItem(const CRecentSessionItem& item);
  bool RemoveItem(const std::wstring& key);
  // With `clear`, every row goes first; then each item in turn (state 3
  // removes its key), then one sort.
  void UpdateItems(const std::vector<CRecentSessionItem>& items, bool clear);
  void SortRows();

  CIMListElementUI* FindItem(const std::wstring& key) const;
  size_t ItemCount() const { return rows_.Size(); }
  const WheelGlide& Glide() const { return glide_; }

  // A row taken out by any means also leaves the key map.
  bool RemoveAt(int index) override;
  void RemoveAll() override;
  void DoEvent(platform::ui::UIEvent& event) override;

 private:
  KeyedRows<CIMListElementUI> rows_;
  WheelGlide glide_;
};

}  // namespace orv::winclient::ui::view
