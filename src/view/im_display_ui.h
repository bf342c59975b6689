// CIMDisplayUI: the chat display control. It hosts the chat page in a
// CefBrowserUI, turns display messages into calls of the page's eight
// functions, and turns what the page asks for (action links, drops, keys,
// copies, its first load) into notifications of the control, which the chat
// pane passes on. Layout class "IMDisplay"; UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "facade/session_message.h"
#include "platform/ui/containers.h"
#include "platform/ui/paint_manager.h"
#include "view/cef_browser_ui.h"
#include "view/display_message.h"

namespace orv::winclient::ui::view {

// The notification of the page's first load.
inline constexpr const char* DUI_MSGTYPE_IMDISPLAY_INITE = "im_display_init";
// The timer that rewrites the clipboard after a copy of an address.
inline constexpr uint32_t kFixClipboardTimer = 301;
inline constexpr uint32_t kFixClipboardDelayMs = 500;

// One entry of the "dis_drag_drop" notification's list (its lParam).
struct DropFileEntry {
  std::wstring path;
  bool is_folder = false;
};
using DropFileList = std::vector<DropFileEntry>;

// The page file: "<install>/module/module-display.html", the module folder
// beside the skin folder (the toolkit's resource path), made canonical.
std::string DisplayPagePath();

class CIMDisplayUI : public platform::ui::HorizontalLayout {
 public:
  CIMDisplayUI();
  ~CIMDisplayUI() override;

  std::string GetClass() const override { return "IMDisplayUI"; }
  void* GetInterface(std::string_view name) override;
  void DoInit() override;
  void SetPos(const platform::ui::Rect& r) override;
  // Takes the focus (when it lacks it) and gives the keyboard to the page.
  void SetFocus();

  // The page calls; each returns true when its script was handed to the browser.
  bool AddMessage(const DisplayMessagePtr& message);
  bool AddHistoryMessages(const DisplayMessageList& messages);
  bool RemoveMessage(const std::wstring& message_id);
  bool UpdateImage(const std::wstring& image_id, const std::wstring& source, const std::wstring& link);
  bool UpdateMsgState(const std::wstring& message_id, int status);
  bool ModifyCardInfo(const CSessionMessage& change);
  bool ShowHistoryButton(bool show);

  // "%s(%s);" through the browser; false without one.
  bool CallJSFunction(const std::wstring& function, const std::wstring& argument);
  // The styled text of the value when it parses back to a non-null value;
  // else "[]" and false.
  static bool JsonToText(const Json::Value& value, std::wstring& text);
  // The message object of one display message (null value for no message).
  static Json::Value MessagesToJson(const CMessageBase& message);

  // What the browser reports (public for the page's events only).
  void OnLoadEnd(const std::wstring& address);
  void OnActionLink(const std::wstring& address);
  void FilesDragDrop(const std::vector<std::wstring>& files);
  int OnKeyDown(uint32_t message, uint64_t key, int64_t key_data);
  int OnMenuCopy(const std::wstring& name, const std::wstring& text, bool is_text);
  // Timer 301: the page's copied HTML as plain items.
  void FixClipboardHtml();

  CefBrowserUI* GetBrowser() const { return browser_.get(); }
  bool IsPageReady() const { return page_ready_; }

 private:
  void OnNotify(platform::ui::Notify& msg);
  bool PageWindowAlive() const;

  std::unique_ptr<CefBrowserUI> browser_;
  std::wstring start_address_;
  bool page_ready_ = false;
  bool browser_made_ = false;
  // Cleared at destruction: the manager's notifier then does nothing.
  std::shared_ptr<bool> alive_;
};

}  // namespace orv::winclient::ui::view
