/*
 * Keeps the open chat windows in a map by session key and carries calls from other threads to them
 * on the UI thread. A routed call looks its window up, calls it, and in several cases then brings
 * the session's stored data in line. Opening registers a window only after it is built and shown;
 * closing takes the entry out of the map first and then winds the window down. The lock covers map
 * access only, so loops over the windows work on a copied list and check again that an entry is
 * still current before using it.
 */
#include "control/ov_session_wnd_manager.h"

#include <glog/logging.h>

#include <exception>
#include <string>
#include <utility>

#include "common/interface_trace.h"
#include "control/delete_later.h"
#include "facade/session_data_store.h"
#include "facade/session_keys.h"
#include "facade/ui_runable_object.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/message_box.h"

namespace orv::winclient::ui::ctrl {

namespace {

std::wstring KeyOf(int64_t session_id, int session_type) { return SessionIdentity::MakeText(session_id, session_type); }

// The registry's reference goes after the UI thread's current message, so a
// controller whose own handler (or a call into it) is on the stack outlives
// it; other holders keep theirs.
void ReleaseLater(COvSessionWndManager::Controller controller) {
  // The heap copy of the shared pointer carries the reference: deleting it later is what drops it.
  // A null controller schedules nothing.
  if (!controller) return;
  DeleteAfterCurrentMessage(new COvSessionWndManager::Controller(std::move(controller)));
}

}  // namespace

COvSessionWndManager::COvSessionWndManager(SessionWndFactory* factory)
    : factory_(factory ? factory : &SessionWndFactory::GetInstance()) {}

COvSessionWndManager::~COvSessionWndManager() = default;

COvSessionWndManager& COvSessionWndManager::GetInstance() {
  static COvSessionWndManager* instance = new COvSessionWndManager;
  return *instance;
}

void COvSessionWndManager::SetSessionDataStore(SessionDataStore* store) { store_.store(store); }
SessionDataStore* COvSessionWndManager::GetSessionDataStore() const { return store_.load(); }

bool COvSessionWndManager::HasSessionWnd(int64_t session_id, int session_type) {
  // The key text is built before the lock is taken, which keeps the locked part down to the map
  // access.
  const std::wstring key = KeyOf(session_id, session_type);
  std::lock_guard<std::mutex> lock(mu_);
  return windows_.count(key) != 0;
}

COvSessionWndManager::Controller COvSessionWndManager::FindSessionWnd(int64_t session_id, int session_type) {
  const std::wstring key = KeyOf(session_id, session_type);
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(key);
  // The shared pointer is copied while the lock is held, so an entry removed right after still
  // leaves the caller a living controller.
  return it == windows_.end() ? nullptr : it->second.controller;
}

size_t COvSessionWndManager::GetCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return windows_.size();
}

bool COvSessionWndManager::OnUiThread(const char* what, const std::function<void()>& work) {
  // Callers pass lambdas that capture their locals by reference, which relies on this call
  // returning only once the work is done. A result of 0 means the work was not taken.
  CUIRunableObject handover;
  if (handover.RunOnUIThread(work) != 0) return true;
  LOG(WARNING) << "COvSessionWndManager::" << what << ": no UI thread took the call";
  return false;
}

std::vector<COvSessionWndManager::Entry> COvSessionWndManager::Snapshot() const {
  // The copied entries hold references of their own, so a window closed during the caller's loop
  // is not freed under it.
  std::vector<Entry> entries;
  std::lock_guard<std::mutex> lock(mu_);
  entries.reserve(windows_.size());
  for (const auto& [key, entry] : windows_) entries.push_back(entry);
  return entries;
}

bool COvSessionWndManager::StillOpen(const Entry& entry) {
  // Compares controllers, not just keys: a session closed and opened again has a new controller,
  // and the old entry counts as closed. The entry's own reference keeps the old object alive, so
  // its address cannot be reused by the new one.
  return FindSessionWnd(entry.session_id, entry.session_type) == entry.controller;
}

bool COvSessionWndManager::Take(int64_t session_id, int session_type, Entry& entry) {
  const std::wstring key = KeyOf(session_id, session_type);
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(key);
  if (it == windows_.end()) return false;
  // Moving out and erasing happen under one lock, so of two closes of the same session only one
  // gets the entry.
  entry = std::move(it->second);
  windows_.erase(it);
  return true;
}

void COvSessionWndManager::ResetSessionData(int64_t session_id, int session_type) {
  // The pointer is loaded once, so the null check and the use see the same store even when another
  // thread sets it in between.
  SessionDataStore* store = store_.load();
  std::shared_ptr<CSessionData> data;
  if (store && store->Find(session_id, session_type, data)) data->Reset();
}

// ---- opening and closing

bool COvSessionWndManager::CreateSessionWnd(int64_t session_id, int session_type, int64_t company_id) {
  // Stays false when no UI thread takes the work, so that case reads as a failed opening.
  bool created = false;
  OnUiThread("CreateSessionWnd", [&] { created = CreateOnUiThread(session_id, session_type, company_id); });
  return created;
}

bool COvSessionWndManager::CreateOnUiThread(int64_t session_id, int session_type, int64_t company_id) {
  // An open window is only shown again; its session data and company id stay as they are.
  if (Controller shown = FindSessionWnd(session_id, session_type)) {
    shown->ShowView(true);
    return true;
  }
  Controller controller = factory_->Make(session_type);
  if (!controller) {
    const wchar_t* failure = L"COvSessionManager pOvSessionWnd = new COvSessionWnd Failed!";
    LOG(ERROR) << platform::WideToUtf8(failure) << " (session type " << session_type << ")";
    (void)platform::ui::MessageBox(0, failure, L"Error", platform::ui::BoxIcon::kError,
                                   platform::ui::BoxButtons::kOk);
    return false;
  }
  // Checked before the view is built: on this failure the controller has no view to close and
  // simply goes with its last reference.
  SessionDataStore* store = store_.load();
  std::shared_ptr<CSessionData> data = store ? store->GetOrCreate(session_id, session_type) : nullptr;
  if (!data) {
    LOG(ERROR) << "COvSessionWndManager::CreateSessionWnd: no session data for "
               << platform::WideToUtf8(KeyOf(session_id, session_type));
    return false;
  }
  data->Reset();

  if (!controller->CreateView(0)) {
    LOG(ERROR) << "COvSessionWndManager::CreateSessionWnd: the window of "
               << platform::WideToUtf8(KeyOf(session_id, session_type)) << " could not build its view";
    // A failed build is still closed, and the release waits for the end of the current message.
    // The controller never entered the map, so there is no entry to remove.
    controller->CloseView();
    ReleaseLater(std::move(controller));
    return false;
  }
  // The ids are set before the size is loaded and the window is shown, so both steps already run
  // with the right session.
  controller->SetSessionID(session_id);
  controller->SetCompanyID(company_id);
  controller->LoadWindowSize();
  controller->CenterWindow();
  controller->ShowView(true);

  Controller existing;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Indexing makes an empty entry when the key is absent, so a null controller means the place
    // is free. Until it is filled here, calls routed to this session find no window and do
    // nothing.
    Entry& slot = windows_[KeyOf(session_id, session_type)];
    if (slot.controller) {
      existing = slot.controller;  // opened meanwhile, from a nested loop of the calls above
    } else {
      slot = Entry{session_id, session_type, controller};
    }
  }
  // The window registered first wins. This one is closed without storing its size or marking the
  // session inactive, since the session goes on in the other window, and the call still succeeds.
  if (existing) {
    controller->CloseView();
    ReleaseLater(std::move(controller));
    existing->ShowView(true);
  }
  return true;
}

void COvSessionWndManager::CloseEntry(Entry& entry, bool hide_first) {
  // The size and the inactive mark come before CloseView, while the view still exists. After the
  // move below the entry's controller is null, and only its ids may be used.
  entry.controller->SaveWindowSize();
  entry.controller->SetSessionInactive();
  if (hide_first) entry.controller->ShowView(false);
  entry.controller->CloseView();
  ReleaseLater(std::move(entry.controller));
  ResetSessionData(entry.session_id, entry.session_type);
}

void COvSessionWndManager::CloseSessionWnd(int64_t session_id, int session_type) {
  OnUiThread("CloseSessionWnd", [&] {
    Entry entry;
    // A second close of the same session finds no entry and does nothing, so the data is not
    // emptied twice.
    if (Take(session_id, session_type, entry)) CloseEntry(entry, false);
  });
}

void COvSessionWndManager::RemoveAll() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvSessionWndManager::RemoveAll");
  OnUiThread("RemoveAll", [&] {
    std::map<std::wstring, Entry> windows;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The swap empties the registry in one step: while the windows close, lookups no longer find
      // them, and a window opened meanwhile enters the new map and is not closed by this loop.
      windows.swap(windows_);
    }
    for (auto& [key, entry] : windows) CloseEntry(entry, true);
  });
}

// ---- what the facade routes

void COvSessionWndManager::AddMessages(int64_t session_id, int session_type,
                                       const std::vector<CSessionMessage>& messages, bool history) {
  // Makes a copy because the overload below moves the messages into the session data. The
  // temporary lives until the handed-over work has finished.
  AddMessages(session_id, session_type, std::vector<CSessionMessage>(messages), history);
}

void COvSessionWndManager::AddMessages(int64_t session_id, int session_type, std::vector<CSessionMessage>&& messages,
                                       bool history) {
  OnUiThread("AddMessages", [&] {
    Controller window = FindSessionWnd(session_id, session_type);
    if (!window) return;
    // The window comes first, while the messages are intact; the move into the session data below
    // empties the vector.
    window->AddMessages(messages, history);
    SessionDataStore* store = store_.load();
    std::shared_ptr<CSessionData> data;
    if (store && store->Find(session_id, session_type, data)) data->AddMessages(std::move(messages), history);
  });
}

void COvSessionWndManager::UpdateMessageState(int64_t session_id, int session_type, const std::wstring& local_id,
                                              int state) {
  OnUiThread("UpdateMessageState", [&] {
    Controller window = FindSessionWnd(session_id, session_type);
    if (!window) return;
    SessionDataStore* store = store_.load();
    std::shared_ptr<CSessionData> data;
    // The shown message's marks when the session's data has it, so that the
    // window and the data match it by its numbers. A message the data does
    // not hold is not recorded: its numbers (0, 0 when unknown) would name
    // another message there.
    CSessionMessage message;
    const bool recorded = store && store->Find(session_id, session_type, data) && data->FindMessage(local_id, message);
    if (!recorded) {
      // Starts from a blank message, so nothing a failed lookup may have written is kept. The
      // window then gets just the local id and the new state, with default marks otherwise.
      message = CSessionMessage();
      message.marks.local_id = local_id;
    }
    message.marks.status = state;
    window->UpdateMessageState(message);
    if (recorded) (void)data->UpdateMessageState(message.marks);
  });
}

void COvSessionWndManager::ModifyCardInfo(int64_t session_id, int session_type, const CSessionMessage& message) {
  OnUiThread("ModifyCardInfo", [&] {
    // Only the window is told; the session data is not changed here.
    if (Controller window = FindSessionWnd(session_id, session_type)) window->ModifyCardInfo(message);
  });
}

void COvSessionWndManager::RemoveMessage(int64_t session_id, int session_type, const std::wstring& local_id) {
  OnUiThread("RemoveMessage", [&] {
    Controller window = FindSessionWnd(session_id, session_type);
    if (!window) return;
    window->RemoveMessage(local_id);
    SessionDataStore* store = store_.load();
    std::shared_ptr<CSessionData> data;
    if (store && store->Find(session_id, session_type, data)) (void)data->RemoveMessage(local_id);
  });
}

void COvSessionWndManager::UpdateImage(int64_t session_id, int session_type, const ImageUpdateItem& image) {
  OnUiThread("UpdateImage", [&] {
    Controller window = FindSessionWnd(session_id, session_type);
    if (!window) return;
    window->UpdateImage(image.file_id, image.local_path, image.display_path);
    SessionDataStore* store = store_.load();
    std::shared_ptr<CSessionData> data;
    if (!store || !store->Find(session_id, session_type, data)) return;
    // The same three values the window got, as a message part: the link is the original's path,
    // the text the path shown.
    CSessionMessagePart part;
    part.kind = MESSAGE_PART_IMAGE;
    part.id = image.file_id;
    part.text = image.display_path;
    part.link = image.local_path;
    (void)data->UpdateImageItem(part);
  });
}

void COvSessionWndManager::UpdateTransferList(int64_t session_id, int session_type,
                                              const std::vector<FileTransferListItem>& rows) {
  OnUiThread("UpdateTransferList", [&] {
    Controller window = FindSessionWnd(session_id, session_type);
    // A controller without a view is skipped, and the rows are not kept for later.
    if (window && window->HasView()) window->UpdateFileTransferList(rows);
  });
}

void COvSessionWndManager::HideHistoryButton(int64_t session_id, int session_type) {
  OnUiThread("HideHistoryButton", [&] {
    if (Controller window = FindSessionWnd(session_id, session_type)) window->HideHistoryButton();
  });
}

void COvSessionWndManager::RestartWndInit(int64_t session_id, int session_type) {
  OnUiThread("RestartWndInit", [&] {
    if (Controller window = FindSessionWnd(session_id, session_type)) window->RestartWndInit();
  });
}

// ---- users

void COvSessionWndManager::UpdateUserStatus(const std::vector<UserInfoItem>& users) {
  OnUiThread("UpdateUserStatus", [&] {
    for (const Entry& entry : Snapshot()) {
      if (entry.session_type != SESSION_TYPE_TWO_PERSON || !StillOpen(entry)) continue;
      for (const UserInfoItem& user : users) {
        // In a one-to-one session the session id is the peer's user id. For session 7 and a batch
        // of users 5, 7, 7 the second record is passed on and the third is ignored.
        if (user.uid != entry.session_id) continue;
        entry.controller->UpdatePeerStatus(user);
        break;
      }
    }
  });
}

void COvSessionWndManager::RefreshUsersByHeadIcons(const std::vector<MessageContentInfo>& icons) {
  // The set drops repeated senders: 4, 4, 9 becomes 4 and 9.
  std::set<int64_t> uids;
  for (const MessageContentInfo& icon : icons) uids.insert(icon.sender_uid);
  RefreshUsers(uids);
}

void COvSessionWndManager::RefreshUsersByOrganization(const std::vector<OrgNodeItem>& nodes) {
  std::set<int64_t> uids;
  for (const OrgNodeItem& node : nodes) {
    if (node.type != ORG_NODE_PERSON) continue;
    // A person's id text as a 64-bit number; a text that is none names no user.
    try {
      // The whole text must be the number: "12a" parses as 12 with 2 of 3 characters used and is
      // left out. Empty text or a number out of range throws and is skipped too.
      size_t used = 0;
      const long long uid = std::stoll(node.id, &used, 10);
      if (used == node.id.size()) uids.insert(uid);
    } catch (const std::exception&) {
    }
  }
  RefreshUsers(uids);
}

void COvSessionWndManager::RefreshUsers(const std::set<int64_t>& uids) {
  // With no users named, the UI thread is not bothered.
  if (uids.empty()) return;
  OnUiThread("RefreshUsers", [&] {
    SessionDataStore* store = store_.load();
    for (const Entry& entry : Snapshot()) {
      if (!StillOpen(entry)) continue;  // closed by an earlier window's call
      if (entry.session_type == SESSION_TYPE_TWO_PERSON) {
        if (uids.count(entry.session_id)) entry.controller->LoadPeerInfo(1);
      } else if (entry.session_type == SESSION_TYPE_MULTI_PERSON) {
        std::shared_ptr<CSessionData> data;
        // Membership is known only from the session data, so without it a multi-person window is
        // not reloaded. One-to-one windows above need no store.
        if (!store || !store->Find(entry.session_id, entry.session_type, data)) continue;
        for (int64_t uid : uids) {
          // An index of 0 means the user is not a member. The first member found reloads the
          // window and ends the loop, so users 4 and 9 both being members still cause one reload.
          if (data->FindMemberIndex(uid, 0) == 0) continue;
          entry.controller->LoadSessionInfo(2);
          break;
        }
      }
    }
  });
}

}  // namespace orv::winclient::ui::ctrl
