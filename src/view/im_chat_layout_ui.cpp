/*
 * Runs the chat pane: it builds the message page and the input box from a layout file, shows
 * session messages on the page and composes outgoing ones from the box. User actions come in
 * through one notifier, OnNotify, and those the pane does not settle itself go out as named events
 * to the owner window. A send has two halves: SendMessage fires the composed message and marks it
 * pending, and the next AppendMessages empties the box. DoInit has to run with a manager set
 * before the controls exist, so the methods test their control pointers before use.
 */
#include "view/im_chat_layout_ui.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/builder.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/window.h"
#include "view/convert_message.h"
#include "view/custom_controls.h"
#include "view/emotion_wnd.h"
#include "view/im_display_ui.h"
#include "view/im_rich_edit.h"
#include "view/menu.h"
#include "view/skin_resource.h"
#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {
namespace pui = platform::ui;

namespace {

constexpr const char* kLayoutFile = "ChatLayout.xml";
constexpr const wchar_t* kBoxCaption = L"提示";

// The image chooser, one for the process: the folder it starts in next and
// whether one is open now.
std::wstring g_chooser_folder = L"C:\\";
bool g_chooser_open = false;

// The page's notifications and the events the pane fires for them. The
// download notification tells a new download (0) from a repeated one (1).
struct DisplayEvent {
  const char* notification;
  intptr_t lparam;  // -1: any
  const wchar_t* event;
};
// OnDisplayNotify takes the first row whose name and lparam both fit. A "dis_download_click" with
// lparam 0 passes over the row asking for 1 and fires "display_download_click"; with lparam 2 it
// fits no row and fires nothing.
const DisplayEvent kDisplayEvents[] = {
    {"dis_image_dbclick", -1, L"disimage_dbclick"},
    {"dis_open_file_click", -1, L"display_openfile_click"},
    {"dis_open_folder_click", -1, L"display_openfolder_click"},
    {"dis_upload_click", -1, L"display_reupload_click"},
    {"dis_download_click", 1, L"display_redownload_click"},
    {"dis_download_click", 0, L"display_download_click"},
    {"dis_cancle_transfer_click", -1, L"display_cancle_transfer_click"},
    {"dis_url_link_click", -1, L"display_url_link_click"},
    {"dis_open_notice_click", -1, L"display_open_notice_click"},
    {"dis_resend_msg_click", -1, L"display_resend_msg_click"},
};

// True for an empty text too, so the caller tests for that first. A tab is not in the set and
// counts as content.
bool OnlyBlanks(const std::wstring& text) {
  return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c == L' ' || c == L'\r' || c == L'\n'; });
}

std::wstring WithoutPlaceholders(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text)
    if (c != pui::kObjectChar) out += c;
  return out;
}

}  // namespace

CIMChatLayoutUI::CIMChatLayoutUI(CXMLWnd* owner) : owner_(owner), alive_(std::make_shared<bool>(true)) {}

// The flag is cleared as well as released: a caller that has locked its weak pointer still holds
// the bool and must read false from it.
CIMChatLayoutUI::~CIMChatLayoutUI() {
  *alive_ = false;
  if (input_) input_->StopImages();
}

void* CIMChatLayoutUI::GetInterface(std::string_view name) {
  if (name == "IMChatLayout") return this;
  return VerticalLayout::GetInterface(name);
}

pui::Control* CIMChatLayoutUI::CreateControl(const std::string& class_name) {
  return CreateCustomControl(class_name, {"IMRichEdit", "IMDisplay"});
}

void CIMChatLayoutUI::DoInit() {
  VerticalLayout::DoInit();
  // The pane is built once. The flag is set before the build, so a layout that fails to load is
  // logged and not tried again by a later DoInit, which would also register a second notifier.
  if (built_ || !manager_) return;
  built_ = true;
  // The notifier stays with the manager and may be called after the pane is gone. It holds only a
  // weak pointer to the flag and touches the pane after the flag reads true.
  std::weak_ptr<bool> alive = alive_;
  manager_->AddNotifier([this, alive](pui::Notify& msg) {
    auto live = alive.lock();
    if (live && *live) OnNotify(msg);
  });
  pui::Builder builder(pui::GetResourcePath());
  if (!builder.CreateInto(kLayoutFile, this, [](const std::string& cls) { return CreateControl(cls); })) {
    pui::Log(pui::LogLevel::kError, std::string("CIMChatLayoutUI: cannot build ") + kLayoutFile);
    return;
  }
  auto find = [this](const char* name) {
    return FindInTree([name](pui::Control* c) { return c->GetName() == name; });
  };
  // The void pointer may be cast only because the control is asked for exactly the interface
  // named. A control that is missing leaves its member as it was; this is logged below, and the
  // pane goes on with what it has.
  if (pui::Control* c = find("im_msg_display")) display_ = static_cast<CIMDisplayUI*>(c->GetInterface("IMDisplay"));
  if (pui::Control* c = find("rcedt_msg_input")) input_ = static_cast<CIMRichEditUI*>(c->GetInterface("IMRichEdit"));
  send_button_ = find("btn_sendmsg");
  if (!display_ || !input_ || !send_button_)
    pui::Log(pui::LogLevel::kError, std::string("CIMChatLayoutUI: ") + kLayoutFile + " lacks one of im_msg_display, "
                                    "rcedt_msg_input, btn_sendmsg");
  if (input_) input_->SetLimitText(kInputBoxLimit);
}

void CIMChatLayoutUI::SetFocus() {
  if (input_) input_->SetFocus();
}

// Mode 1 means that Enter sends; the tip treats every other value as Ctrl+Enter. This applies the
// mode without asking the owner, which AskSendMode does.
void CIMChatLayoutUI::SetSendMode(int mode) {
  if (input_) input_->SetSendMode(mode);
  if (send_button_) send_button_->SetToolTip(platform::WideToUtf8(mode == 1 ? kTipEnterSends : kTipCtrlEnterSends));
}

int CIMChatLayoutUI::GetSendMode() const { return input_ ? input_->GetSendMode() : 0; }

// ---- messages to the page ----

DisplayMessagePtr CIMChatLayoutUI::ConvertMessage(const CSessionMessage& message) {
  return view::ConvertMessage(message);
}

bool CIMChatLayoutUI::AddMessage(const CSessionMessage& message) {
  DisplayMessagePtr shown = ConvertMessage(message);
  return shown && display_ && display_->AddMessage(shown);
}

// True only when history was handed to the page, so at least one message could be converted. Live
// messages are added one by one and give false even when they were shown. History goes over as a
// single list, without the messages that gave no display form.
bool CIMChatLayoutUI::AddMessages(const std::vector<CSessionMessage>& messages, bool history) {
  if (!history) {
    for (const CSessionMessage& m : messages) AddMessage(m);
    return false;
  }
  DisplayMessageList shown;
  for (const CSessionMessage& m : messages)
    if (DisplayMessagePtr d = ConvertMessage(m)) shown.push_back(std::move(d));
  if (shown.empty() || !display_) return false;
  display_->AddHistoryMessages(shown);
  return true;
}

void CIMChatLayoutUI::AppendMessages(const std::vector<CSessionMessage>& messages) {
  AddMessages(messages, false);
  // The text stays in the box after a send until messages are appended here, so a message that
  // never gets this far is not lost to the user. Without a pending send the box is left alone, and
  // what is being typed survives.
  if (!message_pending_) return;
  message_pending_ = false;
  if (!input_) return;
  // The picture playback is stopped before Clear removes the content it belongs to.
  input_->StopImages();
  input_->Clear();
  SetFocus();
}

bool CIMChatLayoutUI::ShowHistoryButton(bool show) { return display_ && display_->ShowHistoryButton(show); }

bool CIMChatLayoutUI::RemoveMessage(const std::wstring& message_id) {
  return display_ && display_->RemoveMessage(message_id);
}

bool CIMChatLayoutUI::UpdateImage(const std::wstring& image_id, const std::wstring& source, const std::wstring& link) {
  return display_ && display_->UpdateImage(image_id, source, link);
}

bool CIMChatLayoutUI::UpdateMsgState(const SessionMessageMarks& marks) {
  return display_ && display_->UpdateMsgState(marks.local_id, marks.status);
}

// ---- composing ----

bool CIMChatLayoutUI::GetInputMessage(CSessionMessage& message) {
  // These fields are filled before the content is checked, so after a false return the message is
  // partly set and should be dropped, as SendMessage does.
  message.from_me = 1;
  message.kind = SESSION_MESSAGE_RICH_TEXT;
  message.avatar = self_avatar_;
  message.name = self_name_;
  RichEditContent content;
  const std::wstring line_break = L"\n";
  if (!input_ || !input_->GetContent(content, false, &line_break)) return false;
  // Placeholders of pictures that are no longer known do not count as text.
  const std::wstring visible = WithoutPlaceholders(content.text);
  // Only a message without pictures can be refused as blank. An empty box or a single space is
  // refused silently; two spaces or a lone line break bring up the notice. With one picture, blank
  // text is accepted.
  if (content.objects.empty()) {
    if (visible.empty() || visible == L" ") return false;
    if (OnlyBlanks(visible)) {
      Box(L"您发送了无效的聊天内容！");
      return false;
    }
  }
  // The length leaves out the picture placeholders: "ab" with three pictures counts as 2
  // characters and 3 pictures, each held against its own limit. A value equal to its limit still
  // passes.
  const int length = static_cast<int>(visible.size());
  if (length > kInputMaxChars || static_cast<int>(content.objects.size()) > kInputMaxPictures) {
    Box(L"您输入的内容长度超过了限制！ 当前长度：" + std::to_wstring(length) + L" 字符");
    return false;
  }
  // The parts are made from the whole content, not from the filtered text, which serves the checks
  // alone.
  CIMRichEditUI::ContentToParts(content, message.parts);
  return true;
}

void CIMChatLayoutUI::SendMessage() {
  // Cleared first, so that a refused message does not leave an earlier send pending and let the
  // next AppendMessages wipe the box.
  message_pending_ = false;
  auto message = std::make_unique<CSessionMessage>();
  if (!GetInputMessage(*message)) return;
  // Set before the event is fired: a handler that appends the message at once, inside Fire, must
  // already find it pending, or the box would keep the sent text.
  message_pending_ = true;
  message->two_person = window_kind_ == kChatWindowSingle ? 1 : 0;
  message->id = session_id_;
  // The controller takes the message over; with no controller it stays ours.
  if (!owner_ || !owner_->HasEventCallback()) return;
  // release() hands the raw pointer to the handler, which has to free it.
  Fire(L"btn_sendmsg", message.release());
}

// ---- notifications ----

bool CIMChatLayoutUI::Mine(const pui::Control* control) const {
  // Walks up the parents, the control itself included. A null control gives false, so code behind
  // this test may use the sender without a null check.
  for (const pui::Control* c = control; c; c = c->GetParent())
    if (c == this) return true;
  return false;
}

// Notifications of the whole manager arrive here, not just the pane's own. The order of the tests
// matters: emotion and menu clicks are told apart by the control they were opened for, since their
// sender need not lie in this pane, so they come before the Mine test that drops foreign senders.
void CIMChatLayoutUI::OnNotify(pui::Notify& msg) {
  if (msg.type == "emotion_click") {
    OnEmotionClick(msg);
    return;
  }
  if (msg.type == "menu_click") {
    // The item's tag is read as the control the menu was opened for, so a menu of another pane in
    // the same window is ignored.
    if (msg.sender && Mine(reinterpret_cast<const pui::Control*>(msg.sender->GetTag())))
      OnMenuClick(msg.sender->GetName());
    return;
  }
  if (msg.type == "timer" && msg.sender == this) {
    if (msg.wparam != kScreenshotTimer && msg.wparam != kFocusInputTimer) return;
    // Both timers serve as one-shot delays, so the timer is stopped before its action runs;
    // otherwise it would fire again and repeat the capture or the focus change.
    if (manager_) manager_->KillTimer(this, static_cast<uint32_t>(msg.wparam));
    if (msg.wparam == kScreenshotTimer) TakeScreenshot();
    else SetFocus();
    return;
  }
  if (!Mine(msg.sender)) return;
  if (msg.type == "click") {
    OnClick(msg);
  } else if (msg.type == "rbtn_richedit") {
    ShowEditMenu();
  } else if (msg.type == "im_display_keydown" || msg.type == "im_display_char") {
    // Posted in the order they came, so the window moves the focus on the
    // key before the character arrives.
    const uint32_t code = msg.type == "im_display_char" ? pui::WM_CHAR : pui::WM_KEYDOWN;
    if (pui::Window* w = pui::Window::FromHandle(Window()))
      w->PostMessage(code, msg.wparam, static_cast<int64_t>(msg.lparam));
  } else if (msg.type == DUI_MSGTYPE_IMDISPLAY_INITE) {
    pui::Log(pui::LogLevel::kInfo,
             "CIMChatLayoutUI::OnIMDisplayInit() msg.stype = DUI_MSGTYPE_IMDISPLAY_INITE");
    Fire(L"im_display_init");
    SetFocus();
  } else if (msg.type.compare(0, 4, "dis_") == 0) {
    OnDisplayNotify(msg);
  }
}

void CIMChatLayoutUI::OnDisplayNotify(pui::Notify& msg) {
  if (msg.type == "dis_history_click") {
    Fire(L"btn_dishistory");
    return;
  }
  if (msg.type == "dis_drag_drop") {
    // The pointer in lparam is passed on unread; its meaning is between the page and the event's
    // handler.
    Fire(L"files_drag_drop", reinterpret_cast<void*>(msg.lparam));
    return;
  }
  for (const DisplayEvent& e : kDisplayEvents) {
    if (msg.type != e.notification || (e.lparam >= 0 && e.lparam != msg.lparam)) continue;
    // A copy: the handler may well start another page call meanwhile.
    std::wstring argument = platform::Utf8ToWide(msg.sender->GetUserData());
    // The handler gets the address of this local string, valid only until Fire returns; it must
    // copy the text to keep it.
    Fire(e.event, &argument);
    return;
  }
}

void CIMChatLayoutUI::OnEmotionClick(pui::Notify& msg) {
  // The lparam names the input box the picture is meant for. Every pane in the window may see the
  // click, and only the one owning that box inserts.
  if (!input_ || !msg.sender || msg.lparam != reinterpret_cast<intptr_t>(input_)) return;
  const std::string& image = msg.sender->GetBkImage().file;
  if (image.empty()) return;
  SetFocus();
  input_->InsertImage(platform::Utf8ToWide(SkinPath(image)));
}

void CIMChatLayoutUI::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  pui::Rect at;
  if (name == "btn_sendmsg") {
    SendMessage();
  } else if (name == "btn_insert_emotion") {
    if (input_ && ButtonOnScreen("btn_insert_emotion", &at)) CEmotionWnd::ShowAt(input_, at.left + 5, at.top - 3);
  } else if (name == "btn_insert_image") {
    OpenImageChooser();
  } else if (name == "btn_screen_shot") {
    if (!ButtonOnScreen("btn_screen_shot", &at)) return;
    // The button has two zones, compared in screen coordinates. If the strip were 12 wide and the
    // right edge at 300, a cursor at 287 would capture and one at 288 would open the menu.
    if (pui::GetCursorPos().x < at.right - kScreenshotMenuStrip) TakeScreenshot();
    else ShowScreenshotMenu();
  } else if (name == "btn_sendmode") {
    ShowSendModeMenu();
  }
}

// ---- menus ----

namespace {

// A menu of the pane at a screen point, its items (name, text, checked,
// disabled) in order; the menu frees itself.
struct MenuItem {
  const char* name;
  const wchar_t* text;
  bool checked;
  bool disabled;
};
void ShowMenu(pui::Control* owner, int x, int y, std::initializer_list<MenuItem> items) {
  auto* menu = new DuiLib::CMenu;
  menu->Init(owner, x, y);
  for (const MenuItem& i : items) menu->AddItem(i.name, i.text, i.checked, i.disabled);
  menu->Show();
}

}  // namespace

void CIMChatLayoutUI::ShowEditMenu() {
  if (!input_) return;
  const bool selection = input_->SelStart() != input_->SelEnd();
  bool clipboard_has_data = false;
  // The clipboard is held only for this statement and let go before the menu shows. When it cannot
  // be opened, paste is greyed out.
  if (auto clip = pui::OpenClipboard()) clipboard_has_data = clip->AnyFormat();
  const pui::Point at = pui::GetCursorPos();
  ShowMenu(input_, at.x, at.y,
           {{"menu_undo", L"撤销(&R)", false, false},
            {"menu_cut", L"剪切(&T)", false, !selection},
            {"menu_copy", L"复制(&C)", false, !selection},
            {"menu_paste", L"粘贴(&P)", false, !clipboard_has_data},
            {"menu_selall", L"全部选择(&A)", false, false}});
}

// Adds the window's origin to the button's position: a button at left 20, top 400 in a window at
// 100, 50 gives 120, 450. On null the rectangle is not written, so callers must test the result
// first. The search covers this pane only, so an equal name elsewhere does not interfere.
pui::Control* CIMChatLayoutUI::ButtonOnScreen(const char* name, pui::Rect* rect) {
  pui::Control* button = FindInTree([name](pui::Control* c) { return c->GetName() == name; });
  pui::Window* w = pui::Window::FromHandle(Window());
  if (!button || !w) return nullptr;
  const pui::Rect at = button->GetPos(), window = w->GetWindowRect();
  *rect = pui::Rect{window.left + at.left, window.top + at.top, window.left + at.right, window.top + at.bottom};
  return button;
}

void CIMChatLayoutUI::ShowScreenshotMenu() {
  pui::Rect at;
  pui::Control* button = ButtonOnScreen("btn_screen_shot", &at);
  if (!button) return;
  ShowMenu(button, at.left + 3, at.bottom + 5,
           {{"menu_screen_shot", L"屏幕截图Ctrl+Alt+W", false, false},
            {"menu_hidewnd_shot", L"截图时隐藏当前窗口", hide_on_screenshot_, false}});
}

void CIMChatLayoutUI::ShowSendModeMenu() {
  pui::Rect at;
  pui::Control* button = ButtonOnScreen("btn_sendmode", &at);
  if (!button) return;
  const int mode = GetSendMode();
  ShowMenu(button, at.left, at.bottom + 5,
           {{"menu_sendmsg_enter", L"按Enter键发送消息", mode == 1, false},
            {"menu_sendmsg_ctrl_enter", L"按Ctrl+Enter键发送消息", mode == 0, false}});
}

void CIMChatLayoutUI::AskSendMode(int mode) {
  if (GetSendMode() == mode) return;
  // The mode travels as the pointer's value, not as an address. The owner must answer with
  // something other than 0 before the mode changes; with no owner Fire gives 0 and the old mode
  // stays.
  if (Fire(L"sendmsg_enter", reinterpret_cast<void*>(static_cast<intptr_t>(mode))) != 0) SetSendMode(mode);
}

void CIMChatLayoutUI::OnMenuClick(const std::string& command) {
  if (command == "menu_sendmsg_enter") {
    AskSendMode(1);
  } else if (command == "menu_sendmsg_ctrl_enter") {
    AskSendMode(0);
  } else if (command == "menu_screen_shot") {
    // The menu is gone from the screen before the capture starts.
    if (manager_) manager_->SetTimer(this, kScreenshotTimer, kScreenshotDelayMs);
  } else if (command == "menu_hidewnd_shot") {
    const bool wanted = !hide_on_screenshot_;
    // Same agreement as in AskSendMode: the wanted value is sent, and the member follows only when
    // the owner accepts.
    if (Fire(L"hidewnd_shot", reinterpret_cast<void*>(static_cast<intptr_t>(wanted))) != 0)
      hide_on_screenshot_ = wanted;
  } else if (input_) {
    if (command == "menu_copy") {
      // The box's own copy, which knows about its pictures, is tried first; when it reports false,
      // the base class's plain version runs. Paste works the same way.
      if (!input_->Copy()) input_->RichEdit::Copy();
    } else if (command == "menu_paste") {
      if (!input_->Paste()) input_->RichEdit::Paste();
    } else if (command == "menu_cut") {
      input_->Cut();
    } else if (command == "menu_undo") {
      input_->Undo();
    } else if (command == "menu_selall") {
      input_->SelectAll();
    }
  }
}

// ---- pictures ----

std::wstring CIMChatLayoutUI::ChooserFolder() { return g_chooser_folder; }

bool CIMChatLayoutUI::InsertChosenImage(const std::wstring& path) {
  struct stat st {};
  // A file that cannot be examined skips the size test and is left to InsertImage, whose failure
  // brings up the second notice. A file of exactly the limit is accepted.
  if (::stat(platform::WideToUtf8(path).c_str(), &st) == 0 &&
      static_cast<uint64_t>(st.st_size) > kImageChooserMaxBytes) {
    Box(L"您选择的图片大小超过10M限制！");
    return false;
  }
  SetFocus();
  if (input_ && input_->InsertImage(path)) return true;
  Box(L"载入图像文件失败！");
  return false;
}

void CIMChatLayoutUI::OpenImageChooser() {
  if (g_chooser_open) return;
  g_chooser_open = true;
  pui::FileDialogRequest request;
  request.owner = Window();
  request.filter_name = L"图像文件(*.bmp;*.jpg;*.jpeg;*.gif;*.png)";
  request.patterns = pui::SplitPatterns(L"*.bmp;*.jpg;*.jpeg;*.gif;*.png");
  request.start_folder = g_chooser_folder;
  request.must_exist = true;
  // Copied to a local because the pane may be destroyed while the dialog is open; until the flag
  // has been checked afterwards, no member may be touched.
  std::weak_ptr<bool> alive = alive_;
  const std::optional<std::wstring> chosen = pui::ShowFileDialog(request);
  // Reset before the check for a vanished pane, since the flag belongs to the process: left set,
  // it would block the chooser in every other chat.
  g_chooser_open = false;
  auto live = alive.lock();
  if (!chosen || !live || !*live) return;  // cancelled, or the pane went meanwhile
  const std::wstring folder = COvUtils::GetParentPath(*chosen);
  if (!folder.empty()) g_chooser_folder = folder;
  InsertChosenImage(*chosen);
}

// ---- screenshots ----

void CIMChatLayoutUI::TakeScreenshot() {
  const platform::WindowHandle handle = Window();
  // The window is minimized before the event is fired, so the request is already out when the
  // window has been told to hide. OnScreenshotDone is the counterpart that brings it back.
  if (hide_on_screenshot_)
    if (pui::Window* w = pui::Window::FromHandle(handle)) w->ShowWindow(pui::ShowCommand::kMinimize);
  Fire(L"btn_screen_shot", reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
}

void CIMChatLayoutUI::OnScreenshotDone(bool paste) {
  // The window is restored and activated before the paste and the focus change, so both act on a
  // visible window.
  if (hide_on_screenshot_) {
    if (pui::Window* w = pui::Window::FromHandle(Window())) {
      w->ShowWindow(pui::ShowCommand::kRestore);
      w->Activate();
    }
  }
  // The fallback runs only when a paste was wanted, the box exists and its own Paste returned
  // false.
  if (paste && input_ && !input_->Paste()) input_->RichEdit::Paste();
  SetFocus();
}

// ---- helpers ----

int CIMChatLayoutUI::Fire(const wchar_t* name, void* data) { return owner_ ? owner_->FireEvent(name, data) : 0; }

void CIMChatLayoutUI::Box(const std::wstring& text) {
  pui::MessageBox(Window(), text, kBoxCaption, pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
}

platform::WindowHandle CIMChatLayoutUI::Window() const { return manager_ ? manager_->GetWindow() : 0; }

}  // namespace orv::winclient::ui::view
