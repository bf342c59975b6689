// COvAPI's history pages: a chat window's request for older messages, read
// from the store (and the server), shown in front of the window's messages.
#include <glog/logging.h>

#include <memory>

#include "common/ov_utils.h"
#include "facade/ov_api.h"
#include "facade/session_data_store.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

// A failed file message shows as failed only while its file is here to send
// again.
int HistoryStateOf(const uiadaptor::MsgData& m) {
  // A failed file message whose file is gone ends as SESSION_MESSAGE_DONE, while a failed text
  // keeps SESSION_MESSAGE_FAILED.
  const int state = COvAPI::DisplayStateOf(m.sending_status);
  if (m.msg_type != uiadaptor::MSG_TYPE_FILE || state != SESSION_MESSAGE_FAILED) return state;
  // The type check is what makes the static_cast valid. No contents, a null first content or
  // another type give a null pointer, and the message then shows as done.
  const auto* file = m.contents.empty() || !m.contents.front() || m.contents.front()->GetType() != 5
                         ? nullptr
                         : static_cast<const uiadaptor::MessageContentFile*>(m.contents.front().get());
  if (file != nullptr && COvUtils::IsFileExist(platform::Utf8ToWide(file->file_full_path), true)) return state;
  return SESSION_MESSAGE_DONE;
}

// Fills only the position and time of a message. The local id and status stay at their defaults,
// so these marks can place a page but not name a row in the window.
SessionMessageMarks MarksOf(const uiadaptor::MsgData& m) {
  SessionMessageMarks marks;
  marks.msg_id = m.msg_id;
  marks.unsent_seq = m.msg_unsent_seq;
  marks.value = m.msg_update_time;
  return marks;
}

}  // namespace

int COvAPI::GetHistoryMessage(std::unique_ptr<HistoryRequest> request, int64_t /*unused*/) {
  // std::function needs a copyable target; the request goes with the job
  // and is freed with it on every path.
  std::shared_ptr<HistoryRequest> owned(std::move(request));
  // OnGetHistoryMessage takes sole ownership, so the job hands it a copy of the shared request.
  // The 0 returned below means only that the job started; a null request is turned down inside the
  // job.
  const bool started = StartJob([owned](COvAPI& api) {
    (void)api.OnGetHistoryMessage(std::unique_ptr<HistoryRequest>(
        owned ? new HistoryRequest(*owned) : nullptr));
  });
  return started ? 0 : -1;
}

// True means the load failed. False also covers an empty page and an unknown method, so a caller
// must look at the page itself. The marks are written only when the store returned messages.
bool COvAPI::LoadHistoryMessages(const HistoryRequest& request, std::vector<CSessionMessage>& out,
                                 SessionMessageMarks& first, SessionMessageMarks& last, int method) {
  const bool two_person = request.session_type == SESSION_TYPE_TWO_PERSON;
  const int id = static_cast<int>(request.session_id);
  const int session_id = two_person ? 0 : id;
  const int two_man_id = two_person ? id : 0;
  const int own = own_uid_.load();
  std::vector<uiadaptor::MsgData> page;
  if (method == HISTORY_OLDER_PAGE) {
    // Stays in place if the lambda does not run, so a missing adaptor is treated like a failed
    // call.
    int code = -1000;
    uiadaptor::GetSessionMsgListRsp reply;
    (void)WithAdaptor([&](uiadaptor::UIAdaptor& adaptor) {
      code = adaptor.GetMsgDataListByRefMsgIdFromDBAndNet(own, session_id, two_man_id, request.ref_msg_id,
                                                          request.ref_unsent_seq, request.count, reply);
    });
    if (code != 0) {
      LOG(ERROR) << "GetMsgDataListByRefMsgIdFromDBAndNet() Failed! code: " << code;
      return true;
    }
    page = std::move(reply.m_msg_list);
  } else if (method == HISTORY_NEWEST_PAGE) {
    // Same role as the preset code above: no call, no success.
    bool read = false;
    (void)WithAdaptor([&](uiadaptor::UIAdaptor& adaptor) {
      read = adaptor.GetMsgDataListByRefMsgIdFromDB(own, session_id, two_man_id, request.ref_msg_id,
                                                    request.ref_unsent_seq, request.count, page);
    });
    if (!read) {
      LOG(ERROR) << "GetMsgDataListByRefMsgIdFromDB() Failed! code: " << 0;
      return true;
    }
  } else {
    return false;
  }

  // The page comes newest first.
  uint64_t previous = 0;
  // Walking backwards puts the oldest message first in the output, the order in which the
  // separators have to be worked out.
  for (auto it = page.rbegin(); it != page.rend(); ++it) {
    const uiadaptor::MsgData& m = *it;
    const uint64_t time = static_cast<uint64_t>(m.msg_update_time);
    // No separator is tried where time runs backwards: after a message at 100, one at 90 gets
    // none. The first message is compared with 0 and so always reaches MakeTimeSeparator.
    if (time >= previous) {
      CSessionMessage separator;
      separator.id = request.session_id;
      separator.two_person = two_person ? 1 : 0;
      if (MakeTimeSeparator(separator, previous, time)) out.push_back(std::move(separator));
    }
    previous = time;
    CSessionMessage message;
    message.id = request.session_id;
    message.sender_uid = m.msg_from_uid;
    message.two_person = two_person ? 1 : 0;
    message.from_me = m.msg_from_uid == own ? 1 : 0;
    message.marks.msg_id = m.msg_id;
    message.marks.unsent_seq = m.msg_unsent_seq;
    // OnGetHistoryMessage counts messages by the prefix of this id, so a change of its form has to
    // be made there as well.
    message.marks.local_id = LocalIdOf(m.msg_id, m.msg_unsent_seq);
    message.marks.value = m.msg_update_time;
    message.marks.status = HistoryStateOf(m);
    (void)FillSender(m.msg_from_uid, message);
    // A message whose content can't be filled is left out, so the output may hold fewer messages
    // than the page.
    if (FillMessageContent(m, message)) out.push_back(std::move(message));
  }
  // Taken from the page as read, not from the output, so messages left out above still move the
  // marks. The back is the oldest message, the front the newest.
  if (!page.empty()) {
    first = MarksOf(page.back());
    last = MarksOf(page.front());
  }
  return false;
}

int COvAPI::OnGetHistoryMessage(std::unique_ptr<HistoryRequest> request) {
  if (!request) return -1;
  const HistoryRequest& q = *request;
  std::vector<CSessionMessage> page;
  SessionMessageMarks first, last;
  // A failed load shows nothing; it says nothing about older messages either.
  const bool failed = LoadHistoryMessages(q, page, first, last, q.method);
  size_t entries = 0;  // messages, not separators
  // The comparison adds 1 for each local id that starts with the prefix. A page of 20 messages and
  // 3 separators logs 23 entries but counts 20 here.
  for (const CSessionMessage& m : page) entries += m.marks.local_id.rfind(L"msg-", 0) == 0;
  LOG(INFO) << "COvAPI::OnGetHistoryMessage() stype=" << q.session_type << " sid=" << q.session_id
            << " count=" << q.count << " msgid=" << q.ref_msg_id << " seqid=" << q.ref_unsent_seq
            << " method=" << q.method << " retmsgs=" << page.size() << " firstid=" << first.msg_id
            << " frtseqid=" << first.unsent_seq << " lastid=" << last.msg_id << " lastseqid=" << last.unsent_seq;

  auto downloads = std::make_unique<std::vector<MessageContentInfo>>();
  // Runs before the window gets the page, because it works on the messages themselves while it
  // gathers the pictures still to be fetched.
  for (CSessionMessage& m : page) PrepareImageParts(m, *downloads);

  // The page's marks are the session's before the window shows the page: a
  // request for older messages made as soon as it shows starts before it.
  std::shared_ptr<CSessionData> data;
  SessionDataStore* store = GetSessionDataStore();
  if (!page.empty() && store != nullptr && store->Find(q.session_id, q.session_type, data)) {
    // The first marks are simply replaced, since this page is now the oldest part. The last mark
    // goes through AdvanceLastMark because OnRecvSessionMessage may have moved it during the load.
    data->SetFirstMarks(first);
    data->AdvanceLastMark(last.msg_id, last.unsent_seq);
  }
  ISessionWndManager* manager = GetSessionWndManager();
  if (manager != nullptr && manager->HasSessionWnd(q.session_id, q.session_type)) {
    // A window closed meanwhile is not found by the manager: nothing shows.
    if (!page.empty()) manager->AddMessages(q.session_id, q.session_type, page, true);
    // A short page means the history is used up: 12 messages for a count of 20 hide the button, a
    // full 20 keep it. A negative count is taken as 0, as the cast would otherwise make it huge
    // and hide the button after any page.
    if (!failed && q.method == HISTORY_OLDER_PAGE && entries < static_cast<size_t>(q.count < 0 ? 0 : q.count))
      manager->HideHistoryButton(q.session_id, q.session_type);
  }
  request.reset();

  // Fetched in a second job after the page is on show, so slow pictures don't delay the text.
  // RunDownloadJobs then passes each wanted picture to the window.
  if (!downloads->empty()) {
    std::shared_ptr<std::vector<MessageContentInfo>> list(std::move(downloads));
    (void)StartJob([list](COvAPI& api) {
      (void)api.RunDownloadJobs(std::make_unique<std::vector<MessageContentInfo>>(std::move(*list)));
    });
  }
  return 0;
}
