// COvAPI's notification dispatch and worker loops. OnNotification runs on a
// business thread that may hold a business lock: it only copies and posts.
// Every slot call a notification causes runs on a loop of this object.
#include <glog/logging.h>

#include <memory>
#include <utility>

#include "common/interface_trace.h"
#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "facade/transfer_event_item.h"
#include "platform/clock.h"
#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"

namespace {

// What the event loop is given: a copy of a notification, or a change of the
// offline flag (the new value).
struct FacadeEvent {
  // Null for a connection change. HandleLoopMessage tests this first and looks at offline only
  // when it is null, so an event carries one or the other.
  std::unique_ptr<uiadaptor::NotificationBase> notification;
  // The default of -1 means no connection change, which is why the loop tests for >= 0 and not for
  // nonzero.
  int offline = -1;  // 0 or 1 for a connection change
};

// The cast is unchecked, so the caller must first have found the type with dynamic_cast. Naming
// the concrete type matters: copying through the base would drop the derived fields the loops
// read.
template <class T>
std::unique_ptr<T> CopyOf(const uiadaptor::NotificationBase& notification) {
  return std::make_unique<T>(static_cast<const T&>(notification));
}

// The thunk's target: a callback slot, so that clearing it waits for the
// calls in flight.
CallbackSlot<int(const uiadaptor::NotificationPtr&)>& ThunkTarget() {
  static auto* target = new CallbackSlot<int(const uiadaptor::NotificationPtr&)>();  // outlives every caller
  return *target;
}

// Spent message copies the receiving loop gathers before it hands them back
// in one hold of the stock's lock.
constexpr size_t kSpentCopiesBatch = 32;

// Indexed by the LOOP_ value, as is kLoopMessages, so both must keep the order of those constants:
// send, receive, session list, file transfer, event.
const char* const kLoopNames[] = {"COvAPI::SendSessionMsgProc", "COvAPI::RecvSessionMsgProc",
                                  "COvAPI::SessionListMsgProc", "COvAPI::FileTransferMsgProc",
                                  "COvAPI::FacadeEventProc"};
// The one message code each loop acts on. Whoever posts to a loop must use its code here, or
// RunLoop takes the message and drops it unhandled.
const uint32_t kLoopMessages[] = {IM_SEND_SESSION_MSG, IM_RECV_SESSION_MSG, IM_SESSION_LIST_CHANGED,
                                  IM_FILE_TRANSFER_NOTIFY, IM_FACADE_EVENT};

// The logout reason of a forced sign-out, from the status entry's reason.
int LogoutReasonOf(int reason) {
  // For example, 0 gives 1, -1003 gives 2, and a value not listed, such as 5, gives 3.
  if (reason == 0) return 1;
  if (reason == 1 || reason == -1003 || reason == -1001) return 2;
  return 3;
}

}  // namespace

// The lambda holds a bare pointer, so the object must stay alive until ClearThunkTarget has
// returned. There is one slot for the whole process, not one for each object.
void COvAPI::InstallThunkTarget(COvAPI* api) {
  ThunkTarget().Set([api](const uiadaptor::NotificationPtr& n) { return api->OnNotification(n); });
}

// The slot is cleared whichever object is passed.
void COvAPI::ClearThunkTarget(COvAPI* /*api*/) { ThunkTarget().Clear(); }

void COvAPI::NotificationThunk(uiadaptor::NotificationPtr notification) {
  if (!notification) return;
  (void)ThunkTarget().Call(notification);
}

// Takes the message by value, so its payload belongs to this call from here on and the caller has
// nothing to free when the result is false.
bool COvAPI::Post(int loop, platform::Message message) {
  const platform::ThreadId id = loop_threads_[loop].load();
  // An id of 0 means the loop has no thread to post to; the message is freed on return.
  if (id == 0) return false;
  // A refused post frees the copy with the message.
  return platform::PostThreadMessage(id, std::move(message));
}

// Returns 1 only when a copy was posted to a loop. A null pointer, an unhandled type, a class that
// doesn't fit the type code, an unchanged offline flag and a refused post all give 0.
int COvAPI::OnNotification(const uiadaptor::NotificationPtr& notification) {
  if (!notification) return 0;
  const uiadaptor::NotificationBase& n = *notification;
  switch (n.GetType()) {
    case uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY:
    case uiadaptor::CHATMESSAGETYPE_ORGNAZATION_FULL_CHANGE:
    case uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE: {
      // Status, organization and connection events share one loop, so their handlers run one after
      // another and never at the same time.
      auto event = std::make_unique<FacadeEvent>();
      if (auto* status = dynamic_cast<const uiadaptor::UserStatusChangeNotification*>(&n)) {
        event->notification = CopyOf<uiadaptor::UserStatusChangeNotification>(*status);
      } else if (auto* full = dynamic_cast<const uiadaptor::OrgnazationFullChangeNotification*>(&n)) {
        event->notification = CopyOf<uiadaptor::OrgnazationFullChangeNotification>(*full);
      } else if (auto* part = dynamic_cast<const uiadaptor::OrgnazationChangeNotification*>(&n)) {
        event->notification = CopyOf<uiadaptor::OrgnazationChangeNotification>(*part);
      } else {
        return 0;  // a request of the business layer's own queue
      }
      return Post(LOOP_EVENT, platform::Message(IM_FACADE_EVENT, std::move(event))) ? 1 : 0;
    }
    case uiadaptor::CHATMESSAGETYPE_SEND_MSG_REQ: {
      auto* message = dynamic_cast<const uiadaptor::MessageDataNotification*>(&n);
      if (!message) return 0;
      // The copy comes from recv_copies_, and the receiving loop gives it back there once the
      // message is handled.
      return Post(LOOP_RECV, platform::Message(IM_RECV_SESSION_MSG, recv_copies_.CopyOf(*message))) ? 1 : 0;
    }
    case uiadaptor::CHATMESSAGETYPE_SESSION_UPDATE_REQUEST: {
      auto* sessions = dynamic_cast<const uiadaptor::SessionDataNotification*>(&n);
      if (!sessions) return 0;
      return Post(LOOP_SESSION_LIST, platform::Message(IM_SESSION_LIST_CHANGED,
                                                       CopyOf<uiadaptor::SessionDataNotification>(*sessions)))
                 ? 1
                 : 0;
    }
    case uiadaptor::CHATMESSAGETYPE_FILE_TRANSFER_STATUS:
    case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ:
    case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ: {
      // The payload keeps the concrete type: the loop asks for it by that type.
      platform::Message message;
      if (auto* status = dynamic_cast<const uiadaptor::FileTransferStausNotification*>(&n))
        message = platform::Message(IM_FILE_TRANSFER_NOTIFY, CopyOf<uiadaptor::FileTransferStausNotification>(*status));
      else if (auto* offer = dynamic_cast<const uiadaptor::P2PDirectSendFileNotification*>(&n))
        message = platform::Message(IM_FILE_TRANSFER_NOTIFY, CopyOf<uiadaptor::P2PDirectSendFileNotification>(*offer));
      else if (auto* finish = dynamic_cast<const uiadaptor::FinishFileTransferNotification*>(&n))
        message = platform::Message(IM_FILE_TRANSFER_NOTIFY, CopyOf<uiadaptor::FinishFileTransferNotification>(*finish));
      // None of the casts matched, so the message is still the empty default and there is nothing
      // to post.
      if (!message.payload) return 0;
      message.wparam = static_cast<uint64_t>(n.GetType());
      return Post(LOOP_FILE_TRANSFER, std::move(message)) ? 1 : 0;
    }
    case uiadaptor::CHATMESSAGETYPE_CONNECTION_STATE_CHANGE: {
      auto* change = dynamic_cast<const uiadaptor::ConnectionStatusChangeNotification*>(&n);
      if (!change) return 0;
      LOG(INFO) << "uiadaptor::CHATMESSAGETYPE_CONNECTION_STATE_CHANGE connection_status="
                << change->connection_status;
      // Every nonzero status counts as offline, so a change from 1 to 2 leaves the flag at 1 and
      // posts nothing.
      const int offline = change->connection_status != 0 ? 1 : 0;
      // One exchange: of two racing reports only the one that changes the
      // flag posts, with the value it set.
      if (offline_.exchange(offline) == offline) return 0;
      auto event = std::make_unique<FacadeEvent>();
      // The notification stays null, which sends the loop to its connection branch.
      event->offline = offline;
      return Post(LOOP_EVENT, platform::Message(IM_FACADE_EVENT, std::move(event))) ? 1 : 0;
    }
    default:
      return 0;
  }
}

// The thread's entry point: object must be a COvAPI that outlives the loop, because RunLoop uses
// its members until the queue quits or closes.
int COvAPI::LoopProc(void* object, int which) {
  static_cast<COvAPI*>(object)->RunLoop(which);
  return 0;
}

void COvAPI::RunLoop(int which) {
  CInterfaceTrace trace(kLoopNames[which]);
  platform::MessageQueue* queue = platform::CurrentQueue();
  if (queue == nullptr) return;
  for (;;) {
    // Declared inside the loop so that each payload is freed before the next Get. Outside it, the
    // last payload would live on while the thread waits.
    platform::Message message;
    const platform::MessageQueue::GetResult got = queue->Get(&message);
    if (got != platform::MessageQueue::GetResult::kMessage) return;  // quit or closed
    // Not ours: left alone (freed with the message).
    if (message.code == kLoopMessages[which]) HandleLoopMessage(which, message);
    // Counts every message taken, also one with a foreign code, and only after its handler has
    // returned. The release order lets a thread that reads the count with acquire see what the
    // handler wrote. The payload itself is freed just after this.
    loop_taken_[which].fetch_add(1, std::memory_order_release);
  }
}

// Runs on the loop's own thread. The message is not const because some cases take the payload out
// or drop it early; a payload of an unexpected type is skipped.
void COvAPI::HandleLoopMessage(int which, platform::Message& message) {
  switch (which) {
    case LOOP_SEND:
      if (auto* m = message.payload.Get<CSessionMessage>()) (void)OnSendSessionMessage(*m);
      break;
    case LOOP_RECV:
      if (auto* m = message.payload.Get<uiadaptor::MessageDataNotification>()) {
        (void)OnRecvSessionMessage(*m);
        m->msg_data.contents.clear();  // the shared items go now, not with the batch
        // Ownership moves from the message to the batch, so m stays valid up to here. The batch
        // needs no lock, as only the receiving loop adds to it.
        recv_spent_.push_back(message.payload.Release<uiadaptor::MessageDataNotification>());
        // The first 31 copies wait here; the 32nd hands the batch back.
        if (recv_spent_.size() >= kSpentCopiesBatch) recv_copies_.GiveBack(recv_spent_);
      }
      break;
    case LOOP_SESSION_LIST:
      if (auto* m = message.payload.Get<uiadaptor::SessionDataNotification>()) (void)OnChangeSessionList(*m);
      break;
    case LOOP_FILE_TRANSFER: {
      // Points into the message's payload, so it may be used only until that payload is replaced
      // below.
      const uiadaptor::NotificationBase* n = nullptr;
      if (auto* a = message.payload.Get<uiadaptor::FileTransferStausNotification>()) n = a;
      else if (auto* b = message.payload.Get<uiadaptor::P2PDirectSendFileNotification>()) n = b;
      else if (auto* c = message.payload.Get<uiadaptor::FinishFileTransferNotification>()) n = c;
      if (n == nullptr) break;
      MessageDataItem item;
      // The item is filled from the notification, the current tick and the received-files folder.
      // On false nothing is routed.
      if (MakeTransferEventItem(*n, platform::TickMillis(), GetPath(PATH_RECEIVED_FILES), &item)) {
        message.payload = platform::Payload();  // the copy goes before the item is routed
        RouteTransferItem(item);
      }
      break;
    }
    case LOOP_EVENT:
      if (auto* event = message.payload.Get<FacadeEvent>()) {
        if (event->notification) {
          HandleEvent(*event->notification);
        } else if (event->offline >= 0) {
          (void)ConnectionStatusHandler.Call(event->offline != 0);
        }
      }
      break;
    default:
      break;
  }
}

// The type code alone picks the cast, so this relies on code and class agreeing.
void COvAPI::HandleEvent(const uiadaptor::NotificationBase& notification) {
  switch (notification.GetType()) {
    case uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY:
      HandleUserStatus(static_cast<const uiadaptor::UserStatusChangeNotification&>(notification));
      break;
    case uiadaptor::CHATMESSAGETYPE_ORGNAZATION_FULL_CHANGE:
      HandleOrganization(notification, true);
      break;
    case uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE:
      HandleOrganization(notification, false);
      break;
    default:
      break;
  }
}

void COvAPI::HandleUserStatus(const uiadaptor::UserStatusChangeNotification& notification) {
  // Read once, so the whole list is compared with the same uid even if it changes meanwhile.
  const int own = own_uid_.load();
  for (const uiadaptor::UserStatusData& entry : notification.user_status_list) {
    if (entry.uid != own) continue;  // others' statuses are polled
    LOG(INFO) << "uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY user_status=" << entry.status;
    // Only status 0 signs the user out. With no handler set, logout_reason_ keeps its old value.
    if (entry.status != 0 || !ForceLogoutHandler.IsSet()) continue;
    {
      // The reason is stored before the handler is called, so the handler can already read it. The
      // inner block frees the lock first, because a handler that comes back for state under
      // state_mu_ would otherwise deadlock.
      std::lock_guard<std::mutex> lock(state_mu_);
      logout_reason_ = LogoutReasonOf(entry.reason);
    }
    (void)ForceLogoutHandler.Call(COvUIEvent(L"quit_login", nullptr));
  }
}

// full must match the notification's class, since it decides the static_cast; HandleEvent sets it
// from the type code.
void COvAPI::HandleOrganization(const uiadaptor::NotificationBase& notification, bool full) {
  const uiadaptor::OrganizationNodeList& nodes =
      full ? static_cast<const uiadaptor::OrgnazationFullChangeNotification&>(notification).node_list
           : static_cast<const uiadaptor::OrgnazationChangeNotification&>(notification).node_list;
  // Without a handler the nodes are not converted and company_ids_ stays as it was.
  if (OrganizationChangeHandler.IsSet()) {
    OrganizationChange change;
    change.full = full;
    if (MakeOrgNodeItems(nodes, &change.nodes)) {
      if (full) {
        // Collected outside the lock, which is then held only for the move into company_ids_.
        std::vector<int> ids;
        for (const OrgNodeItem& item : change.nodes) {
          if (item.type != ORG_NODE_COMPANY) continue;
          try {
            // std::stoi throws on text without a leading number and on a value too large for int:
            // "12" gives 12, while "abc" lands in the catch.
            ids.push_back(std::stoi(item.id));
          } catch (const std::exception&) {
            // A 0 keeps one entry for each company node, in node order.
            ids.push_back(0);
          }
        }
        // Ends with this block, so the handler below runs without the lock and finds the new ids
        // in place.
        std::lock_guard<std::mutex> lock(state_mu_);
        company_ids_ = std::move(ids);
      }
      (void)OrganizationChangeHandler.Call(change, 0);
    }
  }
  // Done whether or not a handler was set or the nodes could be converted.
  if (full) {
    LOG(INFO) << "notifyType == uiadaptor::CHATMESSAGETYPE_ORGNAZATION_FULL_CHANGE";
    // Wakes the status thread with a forced poll instead of leaving it to its next tick; 0 means
    // there is no such thread.
    const platform::ThreadId status = status_thread_.load();
    if (status != 0) (void)platform::PostThreadMessage(status, platform::Message(IM_THREAD_TICK, 0, FORCE_STATUS_POLL));
  } else {
    LOG(INFO) << "notifyType == uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE";
  }
}

void COvAPI::RouteTransferItem(const MessageDataItem& item) {
  const std::wstring update_id = GetUpdateTransferId();
  // The empty test comes first so that, with no update under way, an item whose own file_id is
  // empty is not taken for the update's.
  if (update_id.empty() || update_id != item.content.file_id) {
    OnFileTransferEvent(item);
    return;
  }
  // The update package's download: only its window's slot, if any.
  (void)UpdateProgressHandler.Call(item);
}
