#include "view/menu.h"

#include <memory>

#include "platform/ui/messages.h"
#include "platform/ui/popup_menu.h"

namespace DuiLib {

namespace pui = platform::ui;

namespace {
constexpr const char* kTrackNotification = "__TRACK_POP_MENU__";
}  // namespace

CMenu::CMenu() {
  Create(0, "CMenuWnd", pui::WindowStyle::kPopup | pui::WindowStyle::kTool | pui::WindowStyle::kNoActivate,
         pui::Rect{0, 0, 1, 1});
}

CMenu::~CMenu() = default;

void CMenu::Init(pui::Control* owner, int x, int y, bool no_foreground) {
  if (!owner) return;
  pui::PaintManager* pm = owner->GetManager();
  has_owner_ = true;
  owner_manager_ = pm ? pm->Id() : 0;
  owner_id_ = owner->Id();
  no_foreground_ = no_foreground;
  x_ = x;
  y_ = y;
  items_.clear();
  chosen_ = -1;
}

void CMenu::AddItem(const std::string& name, const std::wstring& text, bool checked, bool disabled) {
  items_.push_back(Item{name, text, checked, disabled});
}

int CMenu::FindItem(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].name == name) return static_cast<int>(i);
  return -1;
}

void CMenu::Show() {
  if (!GetHWND()) return;
  if (!has_owner_) {
    // Nothing to show for; the menu owns itself from here, so it goes.
    Close();
    return;
  }
  if (pui::Control* root = pm_.GetRoot()) pm_.SendNotify(root, kTrackNotification, 0, 0, true);
  PostMessage(kTrackMessage);
}

pui::Control* CMenu::Owner() const {
  if (!has_owner_) return nullptr;
  pui::PaintManager* pm = pui::PaintManager::FromId(owner_manager_);
  // A closed owner window counts as gone even while its view object lives on.
  if (!pm || (pm->GetWindow() != 0 && !pui::Window::FromHandle(pm->GetWindow()))) return nullptr;
  return pm->FindById(owner_id_);
}

void CMenu::OnNotify(pui::Notify& msg) {
  if (msg.type == kTrackNotification) Track();
}

void CMenu::Track() {
  // no_foreground_ == false would bring the menu window to the front first
  // (a menu opened from the tray icon); on X the popup grabs the pointer itself.
  std::vector<pui::MenuItem> items;
  items.reserve(items_.size());
  for (const Item& it : items_) {
    pui::MenuItem m;
    m.text = it.text;
    m.checked = it.checked;
    m.disabled = it.disabled;
    items.push_back(std::move(m));
  }
  const platform::WindowHandle self = GetHWND();
  pui::ShowPopupMenu(self, pui::Point{x_, y_}, std::move(items), [self](int index) {
    pui::Window* w = pui::Window::FromHandle(self);
    if (!w) return;
    // The choice arrives as the menu's WM_COMMAND; the window closes either way.
    if (index >= 0) w->SendMessage(pui::WM_COMMAND, static_cast<uint64_t>(index), 0);
    w->Close();
  });
}

int64_t CMenu::HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam) {
  pui::PaintManager::Scope scope(&pm_);
  switch (code) {
    case pui::WM_CREATE:
      pm_.SetWindow(GetHWND());
      pm_.SetMessageRunner([this](const std::function<void()>& f) { RunInMessage(f); });
      pm_.AddNotifier([this](pui::Notify& n) { OnNotify(n); });
      pm_.AttachRoot(new pui::Control());
      return 0;
    case pui::WM_COMMAND:
      chosen_ = static_cast<int>(wparam & 0xFFFF);
      return 0;
    case kTrackMessage:
      return 0;  // the popup starts from the notification delivered after this message
    default:
      break;
  }
  int64_t r = 0;
  if (pm_.MessageHandler(code, wparam, lparam, &r)) return r;
  return Window::HandleMessage(code, wparam, lparam);
}

void CMenu::AfterMessage() {
  if (!GetHWND() || IsDestroying()) return;
  pm_.DeliverAsyncNotifications();
}

void CMenu::OnFinalMessage(platform::WindowHandle) {
  if (chosen_ >= 0 && chosen_ < static_cast<int>(items_.size())) {
    pui::Control* owner = Owner();
    pui::PaintManager* pm = owner ? owner->GetManager() : nullptr;
    if (owner && pm) {
      auto sender = std::make_unique<pui::Control>();
      sender->SetName(items_[static_cast<size_t>(chosen_)].name);
      sender->SetTag(reinterpret_cast<uintptr_t>(owner));
      pm->RunInMessage([&] { pm->SendNotify(sender.get(), "menu_click"); });
    }
  }
  delete this;
}

}  // namespace DuiLib
