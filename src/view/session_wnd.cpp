/*
 * Runs a chat window: it passes session data to the chat and tab layouts and turns user actions
 * into events for the controller. Control notifications arrive in Notify and OnClick, window
 * messages in HandleCustomMessage and OnSysCommand. Dropped and pasted files meet in
 * DragDropHandle. Two timers on the chat layout move the keyboard focus, one after activation and
 * one after the wheel has rested, and share the saved focus state with OnWheel. InitWindow looks
 * up the controls, and most methods tolerate one that the layout lacks.
 */
#include "view/session_wnd.h"

#include <glog/logging.h>

#include <filesystem>
#include <system_error>

#include "platform/codepage/utf8.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/timers.h"
#include "view/custom_controls.h"
#include "view/file_transfer_list_ui.h"
#include "view/im_chat_layout_ui.h"
#include "view/im_head_image_ui.h"
#include "view/im_rich_edit.h"
#include "view/im_tab_layout_ui.h"
#include "view/menu.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {

// The icon height a window's title bar and task bar ask for.
constexpr unsigned kSystemIconHeight = 32;
constexpr int kHeadImageSize = 42;
constexpr size_t kMaxLinksShown = 3;

void SetTextAndTip(pui::Control* c, const std::wstring& text) {
  if (!c) return;
  std::string utf8 = platform::WideToUtf8(text);
  // The tooltip takes its text first, because the next call moves the string away.
  c->SetToolTip(utf8);
  c->SetText(std::move(utf8));
}

void* AsPointer(intptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

// ---- the drop target

pui::Control* CDropTargetEx::ControlAt(pui::Point screen, pui::Point* client) const {
  // Drag positions are screen coordinates, while controls are found relative to the window's
  // corner. With the window at (100, 50), the screen point (130, 90) becomes (30, 40). *client is
  // set only when the window exists.
  if (!view_->GetHWND()) return nullptr;
  const pui::Rect r = view_->GetWindowRect();
  *client = pui::Point{screen.x - r.left, screen.y - r.top};
  return view_->GetPaintManager().FindControlAt(client->x, client->y);
}

pui::Control* CDropTargetEx::LastControl() const {
  // The control is remembered by id and looked up at each use, so no pointer is held to a control
  // that may be removed during a drag. Id 0 means none.
  return last_control_ ? view_->GetPaintManager().FindById(last_control_) : nullptr;
}

uint32_t CDropTargetEx::DragEnter(const pui::DragData& data) {
  pui::Point at;
  pui::Control* c = ControlAt(data.point, &at);
  if (!c) return pui::DropEffect::kNone;
  last_control_ = c->Id();
  key_state_ = data.key_state;
  return accept_ ? pui::DropEffect::kCopy : pui::DropEffect::kNone;
}

uint32_t CDropTargetEx::DragOver(const pui::DragData& data) {
  pui::Point at;
  pui::Control* c = ControlAt(data.point, &at);
  if (!c) return pui::DropEffect::kNone;
  // The control under the pointer changed: the previous one is told that the drag left it, if it
  // can still be found.
  if (c->Id() != last_control_) {
    if (pui::Control* last = LastControl()) view_->GetPaintManager().SendNotify(last, "dragleave");
    last_control_ = c->Id();
  }
  return accept_ ? pui::DropEffect::kCopy : pui::DropEffect::kNone;
}

void CDropTargetEx::DragLeave() {
  pui::Point at;
  // No position comes with this call, so the control is looked up under the cursor.
  pui::Control* c = ControlAt(pui::GetCursorPos(), &at);
  last_control_ = 0;
  if (c) view_->GetPaintManager().SendNotify(c, "dragleave");
}

uint32_t CDropTargetEx::Drop(const pui::DragData& data) {
  pui::Point at;
  pui::Control* c = ControlAt(data.point, &at);
  // The drag ends here whether or not the files are taken.
  last_control_ = 0;
  if (!c || !accept_) return pui::DropEffect::kNone;
  SessionDropData drop;
  drop.files = &data.files;
  drop.key_state = data.key_state;
  drop.x = at.x;
  drop.y = at.y;
  drop.effect = pui::DropEffect::kCopy;
  // The record lives on the stack and points into the caller's data, so a handler may use it only
  // during the call. A handler that changes effect decides what the drag source is told.
  view_->GetPaintManager().SendNotify(c, "drop", 0, reinterpret_cast<intptr_t>(&drop));
  return drop.effect;
}

// ---- the view

CSessionWnd::CSessionWnd(int kind) : CXMLWnd("SessionWnd.xml"), kind_(kind), drop_target_(this) {}

CSessionWnd::~CSessionWnd() { LOG(INFO) << "orv::winclient::ui::view::CSessionWnd::~CSessionWnd" << " ON"; }

pui::Control* CSessionWnd::CreateControl(const std::string& class_name) {
  // Made here and not by the shared factory, because the chat layout needs its window when it is
  // constructed.
  if (ClassIs(class_name, "ChatLayout")) return new CIMChatLayoutUI(this);
  return CreateCustomControl(class_name, {"IMHeadImage", "IMTabLayout"});
}

// Fills the control pointers the other methods use; each stays null if the layout lacks the
// control. A derived window has to call this before it touches them.
void CSessionWnd::InitWindow() {
  InitViewWindow(L"");
  btn_max_ = Find("btn_max");
  btn_restore_ = Find("btn_restore");
  head_image_ = Find<CIMHeadImageUI>("im_headimg");
  lb_title_ = Find("lb_title");
  lb_describe_ = Find("lb_describe");
  chat_layout_ = Find<CIMChatLayoutUI>("im_chat_layout");
  tab_layout_ = Find<CIMTabLayoutUI>("im_tab_layout");
  hl_funbar_ = Find("hl_funbar");
  btn_send_file_ = Find("btn_send_file");
  btn_invite_ = Find("btn_invite");
  btn_exit_session_ = Find("btn_exit_session");
  btn_setting_ = Find("btn_setting");

  if (head_image_) head_image_->SetSize(kHeadImageSize);
  if (chat_layout_) chat_layout_->SetWindowKind(kind_);
  drop_target_.SetAccept(true);
  if (!pui::RegisterDropTarget(GetHWND(), &drop_target_))
    LOG(ERROR) << "orv::winclient::ui::view::CSessionWnd::InitWindow" << " RegisterDragDrop Failed! code: " << -1;
}

void CSessionWnd::OnFinalMessage(platform::WindowHandle window) {
  // The drop target is a member of this object, so the registration has to end before the base
  // call deletes it.
  pui::RevokeDropTarget(window);
  CXMLWnd::OnFinalMessage(window);  // deletes this
}

// ---- setters

void CSessionWnd::SetWindowIcon(const std::wstring& icon_file) {
  // Rounds the height up to a whole multiple of the step: a step of 20 would turn 32 into 40, and
  // a step of 16 would leave it at 32.
  const unsigned size = (kSystemIconHeight + kIconSizeStep - 1) / kIconSizeStep * kIconSizeStep;
  std::shared_ptr<const pui::Icon> icon = pui::LoadIconFile(platform::WideToUtf8(icon_file), size);
  // A file that cannot be loaded falls back to the built-in icon.
  if (!icon) icon = pui::LoadIconResource(kViewIconResource, size);
  icon_ = icon;
  pui::SetWindowIcons(GetHWND(), icon_, icon_);
}

void CSessionWnd::SetTitle(const std::wstring& title) {
  SetTextAndTip(lb_title_, title);
  SetWindowText(title);
}

void CSessionWnd::SetSelfAvatar(const std::wstring& avatar) {
  if (chat_layout_) chat_layout_->SetSelfAvatar(avatar);
}

void CSessionWnd::SetSelfName(const std::wstring& name) {
  if (chat_layout_) chat_layout_->SetSelfName(name);
}

void CSessionWnd::SetDescribe(const std::wstring& text) { SetTextAndTip(lb_describe_, text); }

void CSessionWnd::SetHeadImages(const std::vector<std::wstring>& images) {
  if (head_image_) head_image_->SetHeadImages(images);
}

void CSessionWnd::SetSendMode(int mode) {
  if (chat_layout_) chat_layout_->SetSendMode(mode);
}

void CSessionWnd::SetSessionId(int64_t id, int type) {
  // Without a chat layout the id and type are kept nowhere, and the close log then shows 0 for
  // both.
  if (!chat_layout_) return;
  chat_layout_->SetSessionId(id);
  chat_layout_->SetSessionType(type);
}

bool CSessionWnd::RemoveMessage(const std::wstring& message_id) {
  return chat_layout_ && chat_layout_->RemoveMessage(message_id);
}

bool CSessionWnd::UpdateImage(const std::wstring& image_id, const std::wstring& source, const std::wstring& link) {
  return chat_layout_ && chat_layout_->UpdateImage(image_id, source, link);
}

bool CSessionWnd::UpdateMsgState(const SessionMessageMarks& marks) {
  return chat_layout_ && chat_layout_->UpdateMsgState(marks);
}

// Applies the rows in order, creating the tab for the first row that needs it and removing it with
// the last. Rows before a removal in the same batch are therefore already in place when it runs.
void CSessionWnd::UpdateFileTransferList(const std::vector<FileTransferListItem>& rows, bool reset) {
  if (!tab_layout_) return;
  auto* list = dynamic_cast<CFileTransferListUI*>(tab_layout_->GetFileTransferList());
  if (reset && list) {
    tab_layout_->RemoveFileTransferTab();
    // The removed tab held this list, so the pointer must not be used again; the loop makes a new
    // list when needed.
    list = nullptr;
  }
  for (const FileTransferListItem& row : rows) {
    if (row.operation == FILE_LIST_REMOVE) {
      // Nothing to remove, and no tab is created just for that.
      if (!list) continue;
      list->RemoveRow(row.task_id);
      if (list->GetCount() == 0) {
        tab_layout_->RemoveFileTransferTab();
        list = nullptr;
      }
      continue;
    }
    if (!list) {
      // The tab comes with its first row, so an empty tab never shows.
      list = new CFileTransferListUI;
      list->SetFixedWidth(kFileTransferListWidth);
      if (!tab_layout_->AddTab(CIMTabLayoutUI::kFileTransferTab, L"文件传输", list, true)) return;
    }
    // A row with more than three buttons is shown with none at all, not with the first three. The
    // copy leaves the caller's row unchanged.
    if (row.buttons.size() <= kMaxLinksShown) {
      list->AddOrUpdateRow(row);
    } else {
      FileTransferListItem without_links = row;
      without_links.buttons.clear();
      list->AddOrUpdateRow(without_links);
    }
  }
}

// ---- notifications

void CSessionWnd::DragDropHandle(const std::vector<std::string>& files) {
  DropFileList list;
  for (const std::string& f : files) {
    // Empty names are skipped. The error code keeps is_directory from throwing, so a path that
    // cannot be examined counts as a file.
    if (f.empty()) continue;
    std::error_code ec;
    list.push_back(DropFileEntry{platform::Utf8ToWide(f), std::filesystem::is_directory(f, ec)});
  }
  // The list is local: the receiver may read it during the event but must not keep the pointer.
  if (!list.empty()) FireEvent(L"files_drag_drop", &list);
  LOG(INFO) << "orv::winclient::ui::view::CSessionWnd::DragDropHandle" << " objs=" << files.size()
            << " files=" << list.size();
}

// Handles the notifications this window knows and then passes them to the base class, except for a
// file row's command, which ends here.
void CSessionWnd::Notify(pui::Notify& msg) {
  if (msg.type == "windowinit") {
    initialised_ = true;
    // Posted, not fired directly, so the controller hears of it from the message loop after this
    // notification has returned. FocusInput does nothing until initialised_ is set.
    PostMessage(kWindowInitMessage);
  } else if (msg.type == "timer" && msg.sender && msg.sender == chat_layout_) {
    OnTimer(static_cast<uint32_t>(msg.wparam));
  } else if (msg.type == "tablayout_close" && msg.sender) {
    std::wstring name = platform::Utf8ToWide(msg.sender->GetName());
    FireEvent(L"tablayout_close", &name);
  } else if (msg.type == "drop") {
    LOG(INFO) << "orv::winclient::ui::view::CSessionWnd::Notify" << " msg.sType=DUI_MSGTYPE_DROP";
    const auto* drop = reinterpret_cast<const SessionDropData*>(msg.lparam);
    if (drop && drop->files) DragDropHandle(*drop->files);
  } else if (msg.type == "paste_hdrop") {
    const auto* files = reinterpret_cast<const std::vector<std::string>*>(msg.lparam);
    if (files) DragDropHandle(*files);
  } else if (msg.type == "element_cmd") {
    if (auto* row = dynamic_cast<CFileTransferListElementUI*>(msg.sender)) {
      // Copies: the controller's answer may take the row away.
      std::wstring id = row->GetId();
      // The row's user data completes the event name: "cancel" would give "file_opt_cancel".
      const std::wstring name = L"file_opt_" + platform::Utf8ToWide(row->GetUserData());
      FireEvent(name.c_str(), &id);
      // The base class must not see this message, since its sender may be gone after the event.
      return;
    }
  } else if (msg.type == "menu_click") {
    OnMenuClick(msg);
  }
  CXMLWnd::Notify(msg);
}

void CSessionWnd::OnMenuClick(pui::Notify& msg) {
  if (!msg.sender || kind_ != kChatWindowSingle) return;
  const std::string& name = msg.sender->GetName();
  // The event's data is a number carried in the pointer, not an address: 0 for this item, 1 for
  // the offline one.
  if (name == "menu_sendfile_p2p") FireEvent(L"btn_send_file", AsPointer(0));
  else if (name == "menu_sendfile_offline") FireEvent(L"btn_send_file", AsPointer(1));
}

bool CSessionWnd::OnClick(pui::Notify& msg) {
  if (!msg.sender) return false;
  const std::string& name = msg.sender->GetName();
  uint32_t command = 0;
  if (name == "btn_min") command = pui::SC_MINIMIZE;
  else if (name == "btn_max") command = pui::SC_MAXIMIZE;
  else if (name == "btn_restore") command = pui::SC_RESTORE;
  else if (name == "btn_close") command = pui::SC_CLOSE;
  if (command) {
    // The title bar buttons go through WM_SYSCOMMAND, so they share the path of the system's own
    // commands, including the switch between the maximise and restore buttons.
    SendMessage(pui::WM_SYSCOMMAND, command, 0);
    return true;
  }
  if (name == "btn_send_file") {
    // Only a single chat offers the menu; other kinds send the value of the offline item at once.
    if (kind_ != kChatWindowSingle) {
      FireEvent(L"btn_send_file", AsPointer(1));
      return true;
    }
    const pui::Rect w = GetWindowRect(), b = msg.sender->GetPos();
    auto* menu = new DuiLib::CMenu;
    // Control positions are relative to the window, so its corner is added. With the window at
    // (100, 50) and a button whose left is 20 and bottom 60, the menu opens at (125, 111).
    menu->Init(msg.sender, w.left + b.left + 5, w.top + b.bottom + 1);
    menu->AddItem("menu_sendfile_p2p", L"发送文件");
    menu->AddItem("menu_sendfile_offline", L"发送离线文件");
    menu->Show();
    return true;
  }
  if (name == "btn_invite" || name == "btn_exit_session") {
    FireEvent(platform::Utf8ToWide(name).c_str());
    return true;
  }
  if (name == "btn_setting") {
    // The title is read from the label, so the event carries what is displayed at that moment, or
    // an empty text without a label.
    std::wstring title = lb_title_ ? platform::Utf8ToWide(lb_title_->GetText()) : std::wstring();
    FireEvent(L"btn_setting", &title);
    return true;
  }
  return CXMLWnd::OnClick(msg);
}

// ---- focus

bool CSessionWnd::InputIsEmpty() const {
  const CIMRichEditUI* input = chat_layout_ ? chat_layout_->GetInput() : nullptr;
  // A missing input box counts as empty, so Escape then closes without asking.
  return !input || input->IsEmpty();
}

void CSessionWnd::FocusInput() {
  // Focus is taken only when the window is set up, open and the active one; otherwise typing
  // elsewhere could be disturbed.
  if (!chat_layout_ || !initialised_ || IsClosed() || pui::Window::GetActiveWindow() != GetHWND()) return;
  const pui::Control* input = chat_layout_->GetInput();
  // Leaves an input box that already has the focus alone.
  if (input && GetPaintManager().GetFocus() == input) return;
  chat_layout_->SetFocus();
}

// Activation only starts a timer, and OnTimer sets the focus when it fires. Deactivation stops a
// timer still pending, so the focus is not set in a window already left. The controller is told in
// both cases, with 1 or 0.
void CSessionWnd::OnWindowActive(bool active) {
  if (chat_layout_) {
    if (active) {
      GetPaintManager().SetTimer(chat_layout_, kActiveFocusTimer, kActiveFocusDelayMs);
    } else {
      GetPaintManager().KillTimer(chat_layout_, kActiveFocusTimer);
      GetPaintManager().SetFocus(nullptr);
    }
  }
  FireEvent(L"window_active", AsPointer(active ? 1 : 0));
}

void CSessionWnd::OnTimer(uint32_t id) {
  pui::PaintManager& pm = GetPaintManager();
  if (id == kActiveFocusTimer) {
    // Stopped at the first tick, so the focus is set once per activation.
    pm.KillTimer(chat_layout_, kActiveFocusTimer);
    chat_layout_->SetFocus();
  } else if (id == kWheelFocusTimer) {
    // Wheel turns move last_wheel_ forward, so the timer keeps ticking until the wheel has rested
    // for the full idle time.
    if (pui::ClockNow() - last_wheel_ < kWheelFocusIdleMs) return;
    pm.KillTimer(chat_layout_, kWheelFocusTimer);
    if (focus_saved_) {
      focus_saved_ = false;
      // Returns the focus to the control that had it before the wheel turned; a saved id of 0
      // means that none had it.
      pm.SetFocus(saved_focus_ ? pm.FindById(saved_focus_) : nullptr);
      saved_focus_ = 0;
    }
  }
}

bool CSessionWnd::IsOverDisplay(pui::Point screen) const {
  const CIMDisplayUI* display = chat_layout_ ? chat_layout_->GetDisplay() : nullptr;
  if (!display || !display->IsVisible()) return false;
  const pui::Rect w = GetWindowRect(), d = display->GetPos();
  const int x = screen.x - w.left, y = screen.y - w.top;
  // The right and bottom edges lie outside: a display from 0 to 200 covers x from 0 to 199.
  return x >= d.left && x < d.right && y >= d.top && y < d.bottom;
}

void CSessionWnd::OnWheel(int64_t lparam) {
  // The coordinates are signed because a monitor left of or above the main one has negative ones.
  // Passing this test also proves that the chat layout and its display exist, which the code below
  // relies on.
  if (!IsOverDisplay(pui::Point{pui::LowWordSigned(lparam), pui::HighWordSigned(lparam)})) return;
  last_wheel_ = pui::ClockNow();
  // The focus is saved once per run of wheel turns. Saving again would record the display itself
  // and lose the original control.
  if (focus_saved_) return;
  pui::PaintManager& pm = GetPaintManager();
  const pui::Control* focus = pm.GetFocus();
  saved_focus_ = focus ? focus->Id() : 0;
  focus_saved_ = true;
  pm.SetTimer(chat_layout_, kWheelFocusTimer, kWheelFocusTickMs);
  chat_layout_->GetDisplay()->SetFocus();
}

// ---- window messages

void CSessionWnd::OnSizeMessage(uint64_t kind, int64_t lparam) {
  // Maximised and minimised sizes are ignored, so restored_size_ keeps the last normal size, and
  // its time changes only when that size does.
  if (kind != pui::kSizeRestored) return;
  const pui::Size s{pui::LowWordSigned(lparam), pui::HighWordSigned(lparam)};
  if (s.cx == restored_size_.cx && s.cy == restored_size_.cy) return;
  restored_size_ = s;
  restored_size_time_ = pui::ClockNow();
}

// Lets the user start typing wherever the focus is in the window: keys that produce text move it
// to the input box first.
bool CSessionWnd::OnKeyMessage(uint32_t code, uint64_t key) {
  if (code == pui::WM_IME_CHAR) {
    FocusInput();
    return false;
  }
  // For WM_KEYDOWN these are virtual key codes, the same for a letter with or without Shift, so
  // one range covers both cases.
  const bool letter = key >= 'A' && key <= 'Z';
  const bool digit = key >= '0' && key <= '9';
  const bool pad = key >= pui::VK_NUMPAD0 && key <= pui::VK_NUMPAD0 + 9;
  // VK_PROCESSKEY stands for a key an input method is handling, so composing text also starts in
  // the input box.
  if (letter || digit || pad || key == pui::VK_PROCESSKEY) FocusInput();
  return false;  // the key goes on, to the input box once it has the focus
}

int64_t CSessionWnd::HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled) {
  // Messages that are only observed leave this false and go on to normal processing; the cases
  // that answer a message themselves set it to true.
  handled = false;
  switch (code) {
    case pui::WM_SIZE:
      OnSizeMessage(wparam, lparam);
      break;
    case pui::WM_NCACTIVATE:
      OnWindowActive(wparam != 0);
      break;
    case pui::WM_KEYDOWN:
    case pui::WM_IME_CHAR:
      OnKeyMessage(code, wparam);
      break;
    case pui::WM_SYSKEYDOWN:
      if (wparam == pui::VK_F4) {
        // Alt+F4 is answered here, so the default procedure does not turn it into a second close
        // command.
        handled = true;
        SendClose();
        return 0;
      }
      break;
    case pui::WM_MOUSEWHEEL:
      OnWheel(lparam);
      break;
    case kWindowInitMessage:
      handled = true;
      // Second half of the "windowinit" notification, which posted this message.
      FireEvent(L"window_init");
      return 0;
    case kScreenshotDoneMessage:
      handled = true;
      if (chat_layout_) chat_layout_->OnScreenshotDone(lparam == 1);
      return 0;
    default:
      return CXMLWnd::HandleCustomMessage(code, wparam, lparam, handled);
  }
  return 0;
}

// Shows exactly one of the two buttons, according to the window's present state.
void CSessionWnd::UpdateMaxButtons() {
  const bool zoomed = IsZoomed();
  if (btn_max_) btn_max_->SetVisible(!zoomed);
  if (btn_restore_) btn_restore_->SetVisible(zoomed);
}

int64_t CSessionWnd::OnSysCommand(uint64_t wparam, int64_t lparam, bool& handled) {
  handled = true;
  // Windows uses the low four bits of the command itself, so they are masked off: 0xF063 still
  // counts as SC_CLOSE, 0xF060.
  if ((wparam & 0xFFF0) == pui::SC_CLOSE) {
    LOG(INFO) << "Close SessionWnd" << " sid=" << (chat_layout_ ? chat_layout_->GetSessionId() : 0)
              << " stype=" << (chat_layout_ ? chat_layout_->GetSessionType() : 0) << " bclose=" << IsClosed();
    OnCloseRequest();
    return 0;
  }
  const bool was_zoomed = IsZoomed();
  const int64_t r = DefWindowProc(pui::WM_SYSCOMMAND, wparam, lparam);
  // The default procedure changes the window state, so the comparison comes after it. The handle
  // is checked again because the window may be gone by then.
  if (GetHWND() && IsZoomed() != was_zoomed) UpdateMaxButtons();
  return r;
}

int64_t CSessionWnd::ResponseDefaultKeyEvent(uint64_t key) {
  if (key != pui::VK_ESCAPE) return CXMLWnd::ResponseDefaultKeyEvent(key);
  LOG(INFO) << "orv::winclient::ui::view::CSessionWnd::ResponseDefaultKeyEvent" << " wParam = VK_ESCAPE";
  // Asks only when there is typed text to lose. Any answer but OK keeps the window open, and the
  // key counts as handled either way.
  if (!InputIsEmpty() &&
      pui::MessageBox(GetHWND(), L"您按下ESC键，确认关闭聊天窗口吗？", L"关闭提示", pui::BoxIcon::kInformation,
                      pui::BoxButtons::kOkCancel) != pui::BoxAnswer::kOk)
    return 1;
  SendClose();
  return 1;
}

}  // namespace orv::winclient::ui::view
