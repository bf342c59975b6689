// COvAPI's chat messages: the sending, receiving and session-list loops'
// work, and the active session.
#include <glog/logging.h>

#include <cwchar>
#include <memory>

#include "common/decimal_text.h"
#include "common/interface_trace.h"
#include "common/ui_log_manager.h"
#include "facade/file_card.h"
#include "facade/ov_api.h"
#include "facade/send_contents.h"
#include "facade/session_data_store.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

// The window key of a received message: the peer of a two-person session,
// the session itself for types 2 to 4; false for any other type.
bool WindowKeyOf(const uiadaptor::MsgData& r, int64_t* id, int* type) {
  if (r.session_type == SESSION_TYPE_TWO_PERSON) {
    *id = r.two_man_session_id;
    *type = SESSION_TYPE_TWO_PERSON;
    return true;
  }
  if (r.session_type >= 2 && r.session_type <= 4) {
    *id = r.session_id;
    *type = r.session_type;
    return true;
  }
  // The outputs are left as they were, so they may be used only after true.
  return false;
}

// Null stands for both a missing store and an unknown session. Nothing is created here, unlike in
// OnChangeSessionList, which uses GetOrCreate.
std::shared_ptr<CSessionData> FindData(SessionDataStore* store, int64_t id, int type) {
  std::shared_ptr<CSessionData> data;
  if (store != nullptr) (void)store->Find(id, type, data);
  return data;
}

}  // namespace

// Both directions share one set of states, and a status without a case counts as done. The history
// pages use this mapping too.
int COvAPI::DisplayStateOf(int sending_status) {
  switch (sending_status) {
    case uiadaptor::SENDING_STATUS_SENDING:
    case uiadaptor::SENDING_STATUS_RECEIVING:
      return SESSION_MESSAGE_SENDING;
    case uiadaptor::SENDING_STATUS_SEND_FAILED:
    case uiadaptor::SENDING_STATUS_RECEIVE_FAILED:
      return SESSION_MESSAGE_FAILED;
    default:
      return SESSION_MESSAGE_DONE;
  }
}

std::wstring COvAPI::LocalIdOf(int msg_id, int unsent_seq) {
  // "msg-<id>-<seq>", written from the back into one buffer, so that the
  // string is allocated once: every shown message needs one.
  static constexpr wchar_t kPrefix[] = L"msg-";
  // The array counts its closing null, so 5 elements less 1 give 4.
  constexpr int kPrefixLength = sizeof kPrefix / sizeof kPrefix[0] - 1;
  // Room for the prefix, two numbers of the greatest length and the dash. No closing null is
  // needed, because the string is made from a pair of pointers.
  wchar_t text[kPrefixLength + 2 * kDecimalTextMax + 1];
  wchar_t* const end = text + sizeof text / sizeof text[0];
  // For message 12 and sequence 3 the buffer grows as "3", "-3", "12-3" and "msg-12-3", with the
  // pointer moving towards the front each time.
  wchar_t* at = WriteDecimalBefore(end, unsent_seq);
  *--at = L'-';
  at = WriteDecimalBefore(at, msg_id);
  at -= kPrefixLength;
  std::wmemcpy(at, kPrefix, kPrefixLength);
  return std::wstring(at, end);
}

// Shows and queues the message first, then hands it to the adaptor; the outcome comes back through
// OnRecvSessionMessage. A local id marks a message that is sent again. The result 0 doesn't mean
// that it was sent.
int COvAPI::OnSendSessionMessage(CSessionMessage& m) {
  CInterfaceTrace trace("COvAPI::OnSendSessionMessage");
  // Checked before anything is shown or queued, so an offline attempt leaves no trace in the
  // window.
  if (offline_.load() == 1) {
    LOG(WARNING) << "SendSessionMessage Failed! Network is Offline.";
    return 0;
  }
  ISessionWndManager* manager = GetSessionWndManager();
  if (manager == nullptr) return 0;
  const int type = m.two_person != 0 ? SESSION_TYPE_TWO_PERSON : SESSION_TYPE_MULTI_PERSON;
  const std::shared_ptr<CSessionData> data = FindData(GetSessionDataStore(), m.id, type);
  if (!data) return -2;

  const bool resend = !m.marks.local_id.empty();
  SessionMessageMarks last;
  // Read once, so that the marks shown in the window and those given to the adaptor come from the
  // same position.
  data->GetLastMarks(last);
  if (m.kind == SESSION_MESSAGE_RICH_TEXT) {
    if (resend) {
      // Keeps its old marks and is not added to the window again; the next report finds it by
      // them.
      data->AddSendingMessage(m);
    } else {
      CSessionMessage shown = m;
      std::vector<MessageContentInfo> dropped;  // a composed message's pictures are all here
      PrepareImageParts(shown, dropped);
      shown.marks.msg_id = last.msg_id;
      // A new message takes the place after the last one: last marks 500 and 2 give 500 and 3,
      // with the local id "msg-500-3". These are the previous marks that the report must carry for
      // the message to be found.
      shown.marks.unsent_seq = last.unsent_seq + 1;
      shown.marks.local_id = LocalIdOf(shown.marks.msg_id, shown.marks.unsent_seq);
      shown.marks.status = SESSION_MESSAGE_DONE;
      shown.from_me = 1;
      manager->AddMessages(m.id, type, {shown}, false);
      // Queued before the adaptor is called, since a report may arrive while that call is still
      // running.
      data->AddSendingMessage(std::move(shown));
    }
  } else if (m.kind == SESSION_MESSAGE_FILE_CARD) {
    // A file card is only queued here, not added to the window.
    CSessionMessage queued = m;
    if (!resend) {
      queued.marks.msg_id = last.msg_id;
      queued.marks.unsent_seq = last.unsent_seq + 1;
    }
    data->AddSendingMessage(std::move(queued));
  }

  // Built from the caller's message, not from the copy that PrepareImageParts worked on for
  // display.
  const uiadaptor::MessageContentList contents = chat_content::BuildSendContents(GetChatContentContext(), m);
  const int msg_id = resend ? m.marks.msg_id : last.msg_id;
  // The adaptor expects the position before the message. A new one passes the last sequence as it
  // is; one sent again with sequence 3 passes 2, the same value as the first time.
  const int unsent_seq = resend ? m.marks.unsent_seq - 1 : last.unsent_seq;
  const int own = own_uid_.load();
  const int target = static_cast<int>(m.id);
  uiadaptor::MsgDataRsp reply;
  (void)WithAdaptor([&](uiadaptor::UIAdaptor& adaptor) {
    // The result arrives as a message notification; a failed store or send
    // reaches the window that way too.
    if (type == SESSION_TYPE_TWO_PERSON) {
      (void)adaptor.SendMessageToUid(own, target, msg_id, unsent_seq, contents, reply);
    } else {
      (void)adaptor.SendMessageToMutiPersonSession(own, target, msg_id, unsent_seq, contents, reply);
    }
  });
  // The next message is numbered from the position the adaptor gave this one, so sending two in a
  // row doesn't reuse marks.
  data->AdvanceLastMark(reply.msg_id, reply.msg_unsent_seq);
  return 0;
}

// Sorts a notification into three paths: a change to an existing file card, a report on a message
// sent from here, or a new row at the end of the window. It returns -1 without a window and -2
// without session data.
int COvAPI::OnRecvSessionMessage(const uiadaptor::MessageDataNotification& notification) {
  const uiadaptor::MsgData& r = notification.msg_data;
  // One line per received message: formatted only when the log writes it.
  LOG_IF(INFO, CLogManager::InfoLinesAreWritten()) << "COvAPI::OnRecvSessionMessage(): stype=" << r.session_type << " sid=" << r.two_man_session_id << ","
            << r.session_id << " msgtype=" << r.msg_type << " msgid=" << r.msg_id << " musid=" << r.msg_unsent_seq
            << " from_uid=" << r.msg_from_uid << " contents=" << r.contents.size()
            << " msg_status=" << r.sending_status << " timestamp=" << r.msg_update_time;
  const bool mine = r.msg_from_uid == own_uid_.load();
  const int state = DisplayStateOf(r.sending_status);
  ISessionWndManager* manager = GetSessionWndManager();
  if (manager == nullptr) return 0;
  int64_t id = 0;
  int type = 0;
  // Without an open window the session's marks stay where they are too, as this comes before they
  // are moved.
  if (!WindowKeyOf(r, &id, &type) || !manager->HasSessionWnd(id, type)) return -1;
  const std::shared_ptr<CSessionData> data = FindData(GetSessionDataStore(), id, type);
  if (!data) return -2;
  // Every message moves the last marks; all but a file's take the last time
  // too (a file's below, when it is shown), in the same hold of the lock.
  const bool file = r.msg_type == uiadaptor::MSG_TYPE_FILE;
  int64_t last_time = 0;
  if (file) {
    data->AdvanceLastMark(r.msg_id, r.msg_unsent_seq);
  } else {
    last_time = data->AdvanceLastMarkAndTime(r.msg_id, r.msg_unsent_seq, r.msg_update_time);
  }

  if (file) {
    // A file still on its way adds no row, though its mark has already been moved above.
    if (state == SESSION_MESSAGE_SENDING) return 0;
    MessageDataItem item;
    SessionMessageMarks marks;
    marks.msg_id = r.msg_id;
    marks.unsent_seq = r.msg_unsent_seq;
    marks.local_id = LocalIdOf(r.msg_id, r.msg_unsent_seq);
    marks.status = state;
    if (!MakeFileTaskData(r, item, id, type, marks)) return 0;
    // In these cases the file has a card already, which is changed in place. All other files go on
    // to the end of the method and get a new row.
    const bool replace = (item.direction == FILE_DIRECTION_RECEIVE && r.sending_status != 0) ||
                         (item.direction == FILE_DIRECTION_SEND && r.if_file_continues_upload);
    if (replace) {
      CSessionMessage card;
      card.id = id;
      card.two_person = type == SESSION_TYPE_TWO_PERSON ? 1 : 0;
      card.kind = SESSION_MESSAGE_FILE_CARD;
      card.sender_uid = r.msg_from_uid;
      card.from_me = mine ? 1 : 0;
      card.marks = marks;
      // The marks carry the new position, but the local id has to name the row as it stands. If
      // 500 and 3 became 501 and 0, the card is looked up as "msg-500-3".
      card.marks.local_id = LocalIdOf(r.pre_msg_id, r.pre_msg_unsent_seq);
      (void)BuildFileCardMessage(L"", L"", L"", L"", true, card, item);
      manager->ModifyCardInfo(id, type, card);
      return 0;
    }
  } else if (mine && r.msg_type != uiadaptor::MSG_TYPE_DIRECT_FILE && r.sending_status != 0) {
    // The business layer's report on a message sent from here (its time
    // was taken above).
    CSessionMessage sent;
    // A report that matches no queued message is dropped and adds no row.
    if (!data->FindSendingMessage(r.pre_msg_id, r.pre_msg_unsent_seq, sent)) return 0;
    if (sent.kind != SESSION_MESSAGE_RICH_TEXT) return 0;  // a file's card follows its transfer
    const int was = sent.marks.status;
    // Only a message sent again enters the queue as failed. If success is its first report, the
    // old row is taken out and added at the end under its new marks. After a report of sending it
    // is no longer failed, and the branch below just updates it.
    if (was == SESSION_MESSAGE_FAILED && state == SESSION_MESSAGE_DONE) {
      manager->RemoveMessage(id, type, sent.marks.local_id);
      CSessionMessage again = sent;
      again.marks.msg_id = r.msg_id;
      again.marks.unsent_seq = r.msg_unsent_seq;
      again.marks.local_id = LocalIdOf(r.msg_id, r.msg_unsent_seq);
      again.marks.value = r.msg_update_time;
      again.marks.status = SESSION_MESSAGE_DONE;
      manager->AddMessages(id, type, {again}, false);
    } else if (was == SESSION_MESSAGE_FAILED || was != state) {
      // The row is still known by its old local id, so that one is used and not the id from the
      // report. A failed row is refreshed even when the state is the same.
      manager->UpdateMessageState(id, type, sent.marks.local_id, state);
    }
    (void)data->RemoveSendingMessage(r.pre_msg_id, r.pre_msg_unsent_seq);
    // Only this state needs another report. Done and failed messages stay out of the queue, and a
    // failed one returns when it is sent again.
    if (state == SESSION_MESSAGE_SENDING) {
      // Still on its way: kept, with the state now shown, for the next report.
      sent.marks.status = state;
      data->AddSendingMessage(std::move(sent));
    }
    return 0;
  }

  // The separator (when due) and the message are made in place in the list
  // the manager takes.
  std::vector<CSessionMessage> shown;
  const int64_t time = r.msg_update_time;
  // Swaps in the new time and gives back the one before, in one step. For other messages this
  // happened along with the mark above; doing it for files only now keeps unshown ones from moving
  // the time.
  if (file) last_time = data->ExchangeLastTime(time);
  // Messages that arrive out of order get no separator. The test is made on the signed values,
  // before they are cast.
  if (time >= last_time) {
    CSessionMessage& separator = shown.emplace_back();
    separator.id = id;
    separator.two_person = type == SESSION_TYPE_TWO_PERSON ? 1 : 0;
    if (!MakeTimeSeparator(separator, static_cast<uint64_t>(last_time), static_cast<uint64_t>(time)))
      shown.pop_back();
  }
  // This may move the list's storage and leave the separator's reference dangling, so that
  // reference must not be used from here on.
  CSessionMessage& message = shown.emplace_back();
  message.id = id;
  message.two_person = type == SESSION_TYPE_TWO_PERSON ? 1 : 0;
  message.sender_uid = r.msg_from_uid;
  message.marks.msg_id = r.msg_id;
  message.marks.unsent_seq = r.msg_unsent_seq;
  message.marks.local_id = LocalIdOf(r.msg_id, r.msg_unsent_seq);
  message.marks.value = time;
  message.marks.status = state;
  // The state of another user's message is of no interest to the reader, except for files, where
  // it tells how the transfer stands.
  if (!mine && r.msg_type != uiadaptor::MSG_TYPE_FILE && r.msg_type != uiadaptor::MSG_TYPE_DIRECT_FILE)
    message.marks.status = SESSION_MESSAGE_DONE;
  // Nothing is shown in this case, not even the separator, but the session's marks and time have
  // moved on.
  if (!FillMessageContent(r, message) || message.parts.empty()) return 0;
  message.from_me = mine ? 1 : 0;
  (void)FillSender(r.msg_from_uid, message);
  // The false puts the rows behind the existing ones; history pages pass true to go in front.
  manager->AddMessages(id, type, std::move(shown), false);
  return 0;
}

// An unknown sender gives false and leaves the message as it was. The callers ignore that and show
// the message without name and picture.
bool COvAPI::FillSender(int64_t uid, CSessionMessage& message) const {
  std::wstring name;
  HeadIconPaths head_icon;
  if (!contact_cache_.GetNameAndHeadIcon(uid, &name, &head_icon)) return false;
  (void)CheckHeadIconFiles(head_icon);
  // Copied over only after the files are checked, as the move below empties the small path.
  message.name = std::move(name);
  message.avatar = std::move(head_icon.small);
  return true;
}

int COvAPI::OnChangeSessionList(const uiadaptor::SessionDataNotification& notification) {
  std::vector<CRecentSessionItem> items;
  // Points into the notification, so the list must not outlive this call.
  std::vector<const uiadaptor::SessionData*> changed;
  for (size_t i = 0; i < notification.session_list.size(); ++i) {
    const uiadaptor::SessionData& s = notification.session_list[i];
    LOG(INFO) << "COvAPI::OnChangeSessionList() OriginSessionData[" << i << "]: "
              << " stype=" << s.session_type << " sid=" << s.two_man_session_id << "," << s.session_id
              << " title=" << s.name << " content=" << s.latest_message_text << " unreads=" << s.unread_message_count
              << " time=" << s.latest_message_time_text;
    CRecentSessionItem item;
    if (MakeRecentSessionItem(s, item)) items.push_back(std::move(item));
    // Tested apart from the row above, so a session that yields no row still has its members and
    // window brought up to date.
    if (s.session_type == SESSION_TYPE_MULTI_PERSON &&
        (s.message_type == uiadaptor::MSG_TYPE_MEMBERS_JOINED || s.message_type == uiadaptor::MSG_TYPE_MEMBERS_LEFT ||
         s.message_type == uiadaptor::MSG_TYPE_SESSION_RENAMED))
      changed.push_back(&s);
  }
  // Comes before the test for a manager, so the session list is updated even when there are no
  // chat windows.
  if (!items.empty()) (void)SessionListHandler.Call(items, 0);

  ISessionWndManager* manager = GetSessionWndManager();
  if (manager == nullptr) return 0;
  SessionDataStore* store = GetSessionDataStore();
  for (const uiadaptor::SessionData* s : changed) {
    // A rename leaves the members alone. For joins and leaves the list is replaced as a whole,
    // even without a window, and before the restart below so that the window starts from the new
    // members.
    if (s->message_type != uiadaptor::MSG_TYPE_SESSION_RENAMED && store != nullptr) {
      const std::shared_ptr<CSessionData> data = store->GetOrCreate(s->session_id, SESSION_TYPE_MULTI_PERSON);
      if (data) data->SetMembers(std::vector<int64_t>(s->muti_persion_session_uid_list.begin(),
                                                      s->muti_persion_session_uid_list.end()));
    }
    if (manager->HasSessionWnd(s->session_id, SESSION_TYPE_MULTI_PERSON))
      manager->RestartWndInit(s->session_id, SESSION_TYPE_MULTI_PERSON);
  }
  return 0;
}

// Tells the adaptor which session the user is in. Nothing is returned, so a caller doesn't learn
// whether the adaptor took it.
void COvAPI::SetSessionIsActive(int64_t session_id, int session_type, bool active) {
  LOG(INFO) << "COvAPI::SetSessionIsActive nSessionID=" << session_id << " nSessionType=" << session_type
            << " bIsActive=" << active;
  const int id = static_cast<int>(session_id);
  (void)WithAdaptor([&](uiadaptor::UIAdaptor& adaptor) {
    // Two-person sessions have calls of their own, because their id is the peer's and could equal
    // the id of a group session.
    if (session_type == SESSION_TYPE_TWO_PERSON) {
      (void)(active ? adaptor.SetActiveTwoManSession(id) : adaptor.RemoveActiveTwoManSession(id));
    } else {
      (void)(active ? adaptor.SetActiveSession(id) : adaptor.RemoveActiveSession(id));
    }
  });
}
