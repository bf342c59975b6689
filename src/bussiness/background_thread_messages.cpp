// Sending chat messages: the synchronous half on the caller's thread (checks,
// the local key and time, the row stored as sending, the draft cleared, the
// request queued), drafts, and the thread half on the message-post thread
// (the two-person session found or created, media uploaded or copied, command
// 1101, the final state stored and reported).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "bussiness/fixed_texts.h"
#include "common/log_manager.h"
#include "common/safe_file_name.h"
#include "common/time_text.h"
#include "store/aliyun_oss_util.h"
#include "store/database_util.h"

namespace bussiness {
namespace {

constexpr int kTwoManSession = 1;
constexpr int kMultiPersonSession = 2;
// The largest 32-bit signed int; adding 1 to it would overflow, so ComposeAndQueueMessage refuses
// it as a key part.
constexpr int kLargestKeyPart = 0x7fffffff;
constexpr int kMediaFailed = -993;
constexpr int kNotStored = -994;
constexpr int kBadArgument = -995;
constexpr int kNoTarget = -996;
// This code and the next select the fixed "not a session member" text. kNotMember also stands in
// when no usable session id came back and there is no other code to report.
constexpr int kNotMember = -2005;
constexpr int kSessionInvalid = -2021;

// create_directories returns false for a folder that already exists, so the answer comes from
// is_directory instead. The error_code overloads keep file-system errors from throwing.
bool EnsureFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

// ---- the synchronous half ----

int BackgroundThreadUtil::SendMessageToUid(int uid, int peer_uid, int msg_id, int msg_unsent_seq,
                                           const uiadaptor::MessageContentList& contents,
                                           uiadaptor::MsgDataRsp& reply) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::SendMessageToUid";
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s :  touid = %u, msg_id = %u, msg_unsent_seq = %u", kFun,
                static_cast<unsigned>(peer_uid), static_cast<unsigned>(msg_id), static_cast<unsigned>(msg_unsent_seq));
  // Only the peer is known here, so the session id goes in as 0; SendPostedMessage finds or
  // creates the session later.
  return ComposeAndQueueMessage(uid, kTwoManSession, 0, peer_uid, msg_id, msg_unsent_seq, contents, reply);
}

int BackgroundThreadUtil::SendMessageToMutiPersonSession(int uid, int session_id, int msg_id, int msg_unsent_seq,
                                                         const uiadaptor::MessageContentList& contents,
                                                         uiadaptor::MsgDataRsp& reply) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::SendMessageToMutiPersonSession";
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s :  session_id = %u, msg_id = %u, msg_unsent_seq = %u", kFun,
                static_cast<unsigned>(session_id), static_cast<unsigned>(msg_id),
                static_cast<unsigned>(msg_unsent_seq));
  return ComposeAndQueueMessage(uid, kMultiPersonSession, session_id, 0, msg_id, msg_unsent_seq, contents, reply);
}

// Returns 0 once the message is stored and queued, which says nothing about delivery; that result
// arrives later from SendPostedMessage. The row is stored before the request is queued because the
// posting thread updates that same row. Arguments that fail the checks return a code and leave
// reply untouched, while a failed store also sets reply.m_rcode.
int BackgroundThreadUtil::ComposeAndQueueMessage(int uid, int session_type, int session_id, int peer_uid, int msg_id,
                                                 int msg_unsent_seq, const uiadaptor::MessageContentList& contents,
                                                 uiadaptor::MsgDataRsp& reply) {
  // The new key must stay positive after adding 1 to the sequence number.
  if (msg_id < 0 || msg_id == kLargestKeyPart || msg_unsent_seq < 0 || msg_unsent_seq == kLargestKeyPart)
    return kBadArgument;
  // The id that counts depends on the session type: the peer for two persons, the session
  // otherwise. It must be at least 1.
  if ((session_type == kTwoManSession ? peer_uid : session_id) < 1) return kNoTarget;
  // A message without content has no type; nothing is stored for it.
  if (contents.empty()) return kBadArgument;
  for (const auto& item : contents)
    if (!item) return kBadArgument;
  if (!m_ptr_cache) return kNotStored;

  uiadaptor::MsgData m;
  m.session_type = session_type;
  // Just one of the two ids is set. For a two-person chat two_man_session_id holds the peer's uid,
  // and session_id stays 0 until the posting thread resolves it.
  m.session_id = session_type == kTwoManSession ? 0 : session_id;
  m.two_man_session_id = session_type == kTwoManSession ? peer_uid : 0;
  // A single item lends the message its own type; two or more make it MSG_TYPE_MULTIPLE, whatever
  // their kinds.
  m.msg_type = contents.size() == 1 ? contents.front()->GetType() : uiadaptor::MSG_TYPE_MULTIPLE;
  m.msg_from_uid = uid;
  m.contents = contents;
  m.msg_may_has_miss_msg_before = true;
  m.operation_type = util::OPERATION_TYPE_INSERT;
  m.sending_status = uiadaptor::SENDING_STATUS_SENDING;
  m.msg_id = m.pre_msg_id = msg_id;
  // A local key is the id of the message it follows plus a raised sequence number: after (120, 0)
  // comes (120, 1), and after that (120, 2). The pre_ fields repeat the key because msg_id and
  // msg_unsent_seq are overwritten once the server has numbered the message.
  m.msg_unsent_seq = m.pre_msg_unsent_seq = msg_unsent_seq + 1;

  // Right after the message it follows, whatever the clocks say.
  const int64_t now = GetCurrentTimeMillis();
  m.msg_update_time = now;
  // The pair (0, 0) means there is no message to follow, so the local clock stands. Otherwise the
  // followed message's time plus one wins: if that was 5000, this one gets 5001 even when the
  // clock reads 4000. When the followed message is not found, the clock is used too.
  if ((msg_id != 0 || msg_unsent_seq != 0) && m_sptr_database_util) {
    uiadaptor::MsgData followed;
    if (m_sptr_database_util->GetMessageCache(uid, m.session_id, m.two_man_session_id, msg_id, msg_unsent_seq,
                                              &followed)) {
      m.msg_update_time = followed.msg_update_time + 1;
    }
  }
  m.msg_time_text = TimeText(m.msg_update_time);

  reply.session_id = m.session_id;
  reply.msg_id = m.msg_id;
  reply.msg_unsent_seq = m.msg_unsent_seq;
  reply.creat_time = now;
  // A failed store returns before the draft is cleared and before anything is queued, so the
  // user's text is not lost and no request runs without its row.
  if (m_ptr_cache->StoreMessageData(uid, m) != util::CacheWriteResult::kStored) {
    reply.m_rcode = kNotStored;
    return kNotStored;
  }
  (void)UpdateSessionDraft(uid, m.session_id, m.two_man_session_id, "");
  reply.m_rcode = 0;
  PostSendMessageRequest(m);
  return 0;
}

// The message is wrapped in a fresh notification object, and the posting thread later fills in the
// result on that same object before handing it to the UI.
void BackgroundThreadUtil::PostSendMessageRequest(const uiadaptor::MsgData& message) {
  auto request = std::make_shared<uiadaptor::MessageDataNotification>();
  request->msg_data = message;
  PostMessageRequest(request);
}

// An empty text clears the draft. With session_id 0 the chat is found by peer_uid; both being 0 is
// refused. False means the draft was not saved.
bool BackgroundThreadUtil::UpdateSessionDraft(int uid, int session_id, int peer_uid, const std::string& text) {
  if (!m_ptr_cache) return false;
  if (session_id == 0) {
    if (peer_uid == 0) return false;
    if (!m_ptr_cache->FindTwoManSessionIdByUid(peer_uid, session_id)) {
      if (text.empty()) return true;  // nothing to keep
      uiadaptor::SessionCreateRsp created;
      // A draft is kept on a session record, so a non-empty one for a peer without a session has
      // to create that session first. The call result, the server's code and the new id must all
      // be good.
      if (!m_ptr_chat_message_routines ||
          m_ptr_chat_message_routines->CreateSession(uid, {peer_uid}, created) != 0 || created.m_rcode != 0 ||
          created.session_id <= 0) {
        return false;
      }
      session_id = created.session_id;
    }
  }
  uiadaptor::SessionData session;
  if (!m_ptr_cache->FindSessionById(session_id, session)) return false;
  const int64_t old_time = session.drafts_time_stamp;
  session.draft_content_text = text;
  // A time stamp of 0 marks a session without a draft; the test below relies on that.
  session.drafts_time_stamp = text.empty() ? 0 : GetCurrentTimeMillis();
  // No draft before and none now: nothing is written and the UI is not told. Sending a message
  // that had no saved draft ends here.
  if (old_time == 0 && session.drafts_time_stamp == 0) return true;
  session.operation_type = util::OPERATION_TYPE_UPDATE;
  // The store is written before the cache and the UI, so a failed write leaves the cache with the
  // old draft and the UI hears nothing.
  if (!m_sptr_database_util ||
      m_sptr_database_util->UpdateSessionCache(uid, {session}) == util::CacheWriteResult::kFailed) {
    return false;
  }
  m_ptr_cache->UpdateSessionInCache(session_id, session);
  std::vector<uiadaptor::SessionData> list{session};
  SendSessionDataListUpdateMessageToUI(list);
  return true;
}

// ---- the message-post thread's half ----

void BackgroundThreadUtil::SendPostedMessage(const std::shared_ptr<uiadaptor::MessageDataNotification>& request) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::MessagePostCatchThread";
  // m refers into the shared request, so each change made to it below also shows in the
  // notification that goes to the UI. The steps depend on each other: the session id must be
  // settled before media is uploaded under it, and the media must be in place before the message
  // is sent.
  uiadaptor::MsgData& m = request->msg_data;
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s :processing CHATMESSAGETYPE_SEND_MSG_REQ, msg_id = %u, unsent seq = %u,session_id = %u", kFun,
                static_cast<unsigned>(m.msg_id), static_cast<unsigned>(m.msg_unsent_seq),
                static_cast<unsigned>(m.session_id));
  const int uid = OwnUid();
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  if (!m_ptr_cache || !r) return;
  // The UI is told about a message only while its session is the active one; the stored row
  // carries the state otherwise.
  auto report = [&] {
    if (m_ptr_cache->IfMessageDataInActiveSession(m)) SendMessageDataUpdateMessageToUI(request);
  };
  // A file message whose upload is done ends its transfer instead (one 50005).
  std::shared_ptr<uiadaptor::MessageContentFile> file;
  // file stays null for other message types, and also when the first item is not really a file.
  // end_file dereferences it, so each call to end_file stands behind a check of file.
  if (m.msg_type == uiadaptor::MSG_TYPE_FILE && !m.contents.empty())
    file = std::dynamic_pointer_cast<uiadaptor::MessageContentFile>(m.contents.front());
  // Reads the code and the status at the moment it is called, so both have to be set on the
  // request beforehand.
  auto end_file = [&] {
    PostFileTransferFinishedMessageToUi(uid, 1, request->result_code, m.sending_status, 1, 0, file->file_url,
                                        file->file_full_path, request);
  };
  // A send that fails before 1101 is stored failed, so it does not wait as
  // "sending" for the next start of the store.
  auto fail = [&](int code, bool direct) {
    // The status is changed before the row is written, so that the stored state is already the
    // failed one when the UI is told.
    m.sending_status = uiadaptor::SENDING_STATUS_SEND_FAILED;
    request->result_code = code;
    if (code == kNotMember || code == kSessionInvalid) request->result_text = texts::kNotSessionMember;
    if (m_ptr_cache->UpdateMessageData(uid, m) == util::CacheWriteResult::kFailed)
      WriteLevelLog(LOG_LEVEL_ERROR, "%s : failed message %d/%d not stored", kFun, m.pre_msg_id, m.pre_msg_unsent_seq);
    // direct picks the route to the UI: false goes through report, true calls the notification
    // callback straight from this thread. Both are limited to the active session.
    if (!direct) {
      report();
    } else if (m_notification_callback && m_ptr_cache->IfMessageDataInActiveSession(m)) {
      m_notification_callback(request);
    }
  };

  if (m.session_type == kTwoManSession) {
    const int peer = m.two_man_session_id;
    int session_id = 0;
    // A known session is reused; one is created only when the cache has none for this peer, as on
    // the first message to somebody.
    if (m_ptr_cache->FindTwoManSessionIdByUid(peer, session_id)) {
      m.session_id = session_id;
    } else {
      uiadaptor::SessionCreateRsp created;
      const int result = r->CreateSession(uid, {peer}, created);
      if (result != 0 || created.m_rcode != 0 || created.session_id <= 0) {
        // The first code that says something wins: the call's own result, then the server's. If
        // both are 0 but the new session id is not positive, the code becomes -2005, so a failure
        // is not reported as 0.
        const int code = result != 0 ? result : created.m_rcode != 0 ? created.m_rcode : kNotMember;
        WriteLevelLog(LOG_LEVEL_WARNING, "%s : no session with %d for message %d/%d: %d", kFun, peer, m.pre_msg_id,
                      m.pre_msg_unsent_seq, code);
        // File messages leave through end_file, not fail, so the UI gets a finished transfer with
        // a failure status.
        if (file) {
          m.sending_status = uiadaptor::SENDING_STATUS_SEND_FAILED;
          request->result_code = code;
          end_file();
          return;
        }
        fail(code, false);
        return;
      }
      m.session_id = created.session_id;
      (void)SetActiveTwoManSession(peer);
    }
  }
  // Nothing can be sent without a session id, so a value of 0 or less ends here whichever way the
  // session was looked up.
  if (m.session_id <= 0) {
    if (file) {
      m.sending_status = uiadaptor::SENDING_STATUS_SEND_FAILED;
      request->result_code = kNotMember;
      request->result_text = texts::kNotSessionMember;
      end_file();
      return;
    }
    fail(kNotMember, false);
    return;
  }

  if (m.msg_type == uiadaptor::MSG_TYPE_VOICE || m.msg_type == uiadaptor::MSG_TYPE_VIDEO ||
      m.msg_type == uiadaptor::MSG_TYPE_IMAGE || m.msg_type == uiadaptor::MSG_TYPE_MULTIPLE) {
    // Runs after the session id is settled, since the token and the place of each object depend on
    // it. A failure here stops the send, so no message goes out pointing at media that was not
    // uploaded.
    const int code = UploadMessageMedia(uid, m);
    if (code != 0) {
      fail(code, true);
      return;
    }
  }

  // Failure is the starting assumption; just the success branch below turns it into sent, so each
  // kind of refusal ends as failed without further code.
  m.sending_status = uiadaptor::SENDING_STATUS_SEND_FAILED;
  uiadaptor::MsgDataRsp sent;
  const int result = r->SendMessageToSession(uid, m, sent);
  if (result == 0 && sent.m_rcode == 0) {
    // The server's number replaces the local key: (120, 1) becomes, say, (135, 0), while the pre_
    // fields still hold (120, 1).
    m.msg_unsent_seq = 0;
    m.msg_id = sent.msg_id;
    // The server's time replaces the local one only when it is given, and the display text is then
    // rebuilt from whichever time was kept.
    if (sent.creat_time > 0) m.msg_update_time = sent.creat_time;
    m.previous_msg_id_of_this_session_in_server = sent.preMsgId > 0 ? sent.preMsgId : 0;
    m.sending_status = uiadaptor::SENDING_STATUS_SENT;
    m.msg_time_text = TimeText(m.msg_update_time);
    request->result_code = 0;
    // Done only after a successful send, when the message has its final id and session.
    if (m.msg_type == uiadaptor::MSG_TYPE_FILE) (void)StoreFileMessagePathMapping(uid, m);
  } else {
    // A failed call reports its own result; when the call worked but the server refused, the
    // server's code is reported.
    request->result_code = result != 0 ? result : sent.m_rcode;
    // The fixed text is used just for a refusal from the server with one of the two membership
    // codes. Otherwise the server's own words are passed on, if it sent some.
    if (result == 0 && (sent.m_rcode == kNotMember || sent.m_rcode == kSessionInvalid)) {
      request->result_text = texts::kNotSessionMember;
    } else if (!sent.m_rmsg.empty()) {
      request->result_text = sent.m_rmsg;
    }
  }
  if (file) {
    end_file();
    return;
  }
  if (m.msg_type == uiadaptor::MSG_TYPE_FILE) return;  // no file item: nothing more
  uiadaptor::SessionData session;
  // Applies the final message to its session. When that works, the read state is reported and the
  // UI gets the changed session before the message itself.
  if (m_ptr_cache->UpdateSessionByMessageData(uid, m, session, true, true, false)) {
    (void)ReportSessionReadToLatest(uid, session);
    std::vector<uiadaptor::SessionData> list{session};
    SendSessionDataListUpdateMessageToUI(list);
  } else if (m.sending_status != uiadaptor::SENDING_STATUS_SENT) {
    // Not applied to the session (an older failure): the row still ends failed.
    (void)m_ptr_cache->UpdateMessageData(uid, m);
  }
  // Comes last, after the session and row updates, so the UI hears of the message when its final
  // state has been written.
  report();
}

// Returns 0 when each image and voice item is in place, or kMediaFailed at the first one that is
// not; items uploaded before it are not taken back. All names are checked first, then one token is
// fetched for the whole message, then the items go up in order. m.session_id must already be set,
// and the caller has checked the cache and the message routines for null.
int BackgroundThreadUtil::UploadMessageMedia(int uid, uiadaptor::MsgData& m) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::UploadMessageMedia";
  // A media name that is no safe file name fails the message as three failed
  // uploads would, before any request.
  for (const auto& item : m.contents) {
    const std::string* name = nullptr;
    if (item && item->GetType() == uiadaptor::MSG_TYPE_IMAGE)
      name = &static_cast<const uiadaptor::MessageContentImage&>(*item).image_url;
    if (item && item->GetType() == uiadaptor::MSG_TYPE_VOICE)
      name = &static_cast<const uiadaptor::MessageContentAudio&>(*item).audio_url;
    // An empty name passes here because the upload loop skips such an item.
    if (name && !name->empty() && !util::IsSafeFileName(*name)) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s : media name refused: %s", kFun, name->c_str());
      return kMediaFailed;
    }
  }
  uiadaptor::OssTokenData token;
  // One token serves the whole message, voice clips included; it belongs to the target session.
  if (!m_ptr_cache->GetAliyunOssTokenByToUid(uid, util::kOssStoreImage, m.session_id, token)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : no object-store token for session %d", kFun, m.session_id);
    return kMediaFailed;
  }
  util::AliyunOssUtil* oss = m_ptr_oss_util;
  // An image or a voice clip from the user's folder of its kind, into the
  // session's store; its size is the uploaded one.
  auto upload = [&](int store_type, const std::string& folder, const std::string& name, int64_t& file_size) {
    EnsureFolder(folder);
    // The size goes into a local first, so the item's file_size changes only after a successful
    // upload.
    int64_t size = 0;
    if (!TryMediaStep([&] { return oss->AliyunUploadfile(store_type, m.session_id, uid, token, folder, name, &size); }))
      return false;
    file_size = size;
    m.media_transfer_progress = 100;
    return true;
  };
  for (const auto& item : m.contents) {
    if (!item) continue;
    if (item->GetType() == uiadaptor::MSG_TYPE_IMAGE) {
      auto& image = static_cast<uiadaptor::MessageContentImage&>(*item);
      if (image.image_url.empty()) continue;
      // An image counts as forwarded only if its sender, its source session in either form and its
      // size are all known. Anything less is treated as a local file in the user's image folder.
      const bool forwarded = image.source_uid > 0 &&
                             (image.source_session_id > 0 || image.source_two_man_session_id > 0) &&
                             image.file_size > 0;
      if (forwarded) {
        int source_session = image.source_session_id;
        // The source may be named by session id or, for a two-person chat, by the peer's uid. In
        // the second case the uid has to be translated, because the token and the copy both need a
        // session id.
        if (source_session == 0 &&
            !m_ptr_cache->FindTwoManSessionIdByUid(image.source_two_man_session_id, source_session)) {
          WriteLevelLog(LOG_LEVEL_WARNING, "%s : forwarded image %s: its session is not known", kFun,
                        image.image_url.c_str());
          return kMediaFailed;
        }
        // The match is tried by session id and by peer, so it also holds when the two messages
        // name the same chat in different ways.
        const bool same_session =
            source_session == m.session_id ||
            (image.source_two_man_session_id > 0 && image.source_two_man_session_id == m.two_man_session_id);
        // An object is located by session, uploader and name, so both session and uploader must
        // match to skip the copy. User 7 forwarding an own image within session 40 skips it; an
        // image from user 9 in session 40 is still copied, under user 7.
        if (same_session && image.source_uid == uid) continue;  // the object is there already
        uiadaptor::GetAliyunOssTokenRsp source;
        // The token fetched above is for the target session; copying from another one needs a
        // token for the source.
        if (m_ptr_chat_message_routines->GetAliyunOssToken(util::kOssStoreImage, uid, source_session, source) != 0 ||
            source.m_rcode != 0) {
          WriteLevelLog(LOG_LEVEL_WARNING, "%s : forwarded image %s: no token of its session", kFun,
                        image.image_url.c_str());
          return kMediaFailed;
        }
        const bool copied = TryMediaStep([&] {
          // The copy keeps its name, so image_url in the message needs no change.
          return oss->AliyunForwardUploadfile(util::kOssStoreImage, source_session, image.source_uid,
                                              image.image_url, m.session_id, uid, image.image_url, source.oss_token);
        });
        if (!copied) return kMediaFailed;
        m.media_transfer_progress = 100;
        continue;
      }
      if (!upload(util::kOssStoreImage, GetImageStorePath(uid), image.image_url, image.file_size)) return kMediaFailed;
    } else if (item->GetType() == uiadaptor::MSG_TYPE_VOICE) {
      auto& audio = static_cast<uiadaptor::MessageContentAudio&>(*item);
      if (audio.audio_url.empty()) continue;
      if (!upload(util::kOssStoreVoice, GetAudioStorePath(uid), audio.audio_url, audio.file_size)) return kMediaFailed;
    }
  }
  // Also reached when there was nothing to upload, such as a message whose items are all of other
  // kinds or have empty names.
  return 0;
}

// Makes up to three attempts with a pause before the second and the third, so a step that keeps
// failing costs two pauses. A stop request during a pause gives up at once and counts as a
// failure.
bool BackgroundThreadUtil::TryMediaStep(const std::function<bool()>& attempt) {
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && !PauseUnlessStopped(m_timings.media_retry_pause_ms)) return false;
    if (attempt()) return true;
  }
  return false;
}

bool BackgroundThreadUtil::PauseUnlessStopped(int64_t ms) {
  std::unique_lock<std::mutex> lock(m_stop_flag_mutex);
  // wait_for returns the stop flag's value, so the negation gives true when the whole time passed
  // and false when a stop was asked for. A flag that is already set returns without waiting, and a
  // spurious wake-up just goes on waiting.
  return !m_stop_condition.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stop_flag; });
}

// ---- the asynchronous sign-in ----

void BackgroundThreadUtil::AsyncLogin(const uiadaptor::AsyncLoginRequest& request) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::MessagePostCatchThread";
  WriteLevelLog(LOG_LEVEL_INFO, "goto CHATMESSAGETYPE_ASYNC_LOGIN,fun:%s", kFun);
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  if (!r || !m_ptr_cache) return;
  uiadaptor::LoginRsp reply;
  // A nonzero result means the sign-in call itself failed, not that the server refused it. The
  // status is set to offline before the reconnect is woken, so the retry starts from the right
  // state.
  if (r->SystemLogin(m_ptr_cache->GetClientInfo(), reply, request.account, request.password) != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "goto async loging,fun:%s", kFun);
    r->SetLoginConnectionStatus(CONNECTION_STATUS_OFFLINE);
    WakeUpAutoReConnect();
    return;
  }
  // -1004 is let through along with 0 and handled as an accepted sign-in; any other code is a
  // refusal and ends the session.
  if (reply.m_rcode != 0 && reply.m_rcode != -1004) {
    auto n = std::make_shared<uiadaptor::UserStatusChangeNotification>();
    n->user_status_list.push_back({request.uid, 0, 0, reply.m_rcode});
    // The logout runs before the UI is told, so the UI learns of the refusal, with the server's
    // code, once the logout call has returned.
    ForceLogout();
    NotifyUI(n);
    return;
  }
  WriteLevelLog(LOG_LEVEL_INFO, "syslogin suscess  boardingcast unlock all locked msg,fun:%s", kFun);
  ApplyAcceptedSignIn(reply, true);
}

}  // namespace bussiness
