// The push thread's chat pushes: a message from another user or another
// device (1101), acknowledged with 1102 before it is stored, merged into its
// session, its thumbnails and voice clips fetched, and reported; and a read
// report of the user's other client (1107, handled as 1108), acknowledged
// first and applied when it moves the read position on.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "common/safe_file_name.h"
#include "records/id_list.h"
#include "store/aliyun_oss_util.h"
#include "store/database_util.h"

namespace bussiness {
namespace {

constexpr int kTwoManSession = 1;
constexpr int kTextItem = 1;
constexpr int kDownloadingStatus = 19;  // the registry's status of a message's media download
const char kPushFun[] = "bussiness::BackgroundThreadUtil::NotificationCatchThread";

// create_directories gives false for a folder that already exists, so its result is passed over
// and the is_directory test decides. The error_code overloads keep a file system failure from
// throwing.
bool EnsureFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

// The media item's object name and what it needs, or null for another item.
struct MediaItem {
  // Points into the message's own content item, so it is valid just as long as the message keeps
  // that item.
  const std::string* name = nullptr;
  int64_t size = 0;
  bool image = false;
};

// The casts rest on GetType alone. A null item or one of another type leaves name null, which the
// caller tests first.
MediaItem MediaOf(const uiadaptor::MessageContentPtr& item) {
  MediaItem media;
  if (!item) return media;
  if (item->GetType() == uiadaptor::MSG_TYPE_IMAGE) {
    const auto& image = static_cast<const uiadaptor::MessageContentImage&>(*item);
    media.name = &image.image_url;
    media.size = image.file_size;
    media.image = true;
  } else if (item->GetType() == uiadaptor::MSG_TYPE_VOICE) {
    const auto& audio = static_cast<const uiadaptor::MessageContentAudio&>(*item);
    media.name = &audio.audio_url;
    media.size = audio.file_size;
  }
  return media;
}

}  // namespace

// Holds for a members-left message whose single item is a text listing ids, when uid is among
// them. A second item, a null item or another message type gives false. The caller then counts the
// message as read.
bool BackgroundThreadUtil::NamesOwnUid(const uiadaptor::MsgData& m, int uid) {
  if (m.msg_type != uiadaptor::MSG_TYPE_MEMBERS_LEFT || m.contents.size() != 1 || !m.contents.front() ||
      m.contents.front()->GetType() != kTextItem) {
    return false;
  }
  for (int id : util::ParseIdList(m.contents.front()->text, "message type 12"))
    if (id == uid) return true;
  return false;
}

void BackgroundThreadUtil::HandleMessagePush(const std::shared_ptr<uiadaptor::MessageDataNotification>& push) {
  // A reference into the push, not a copy: the peer id, the stored form and the media progress set
  // below all travel with the notification sent at the end.
  uiadaptor::MsgData& m = push->msg_data;
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s :processing CHATMESSAGETYPE_SEND_MSG_REQ, msg_id = %u, unsent seq = %u,session_id = %u",
                kPushFun, static_cast<unsigned>(m.msg_id), static_cast<unsigned>(m.msg_unsent_seq),
                static_cast<unsigned>(m.session_id));
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  if (!m_ptr_cache || !r) return;
  const int uid = OwnUid();
  const bool system = m.msg_type == uiadaptor::MSG_TYPE_MEMBERS_JOINED || m.msg_type == uiadaptor::MSG_TYPE_MEMBERS_LEFT;
  const bool named = NamesOwnUid(m, uid);
  uiadaptor::SessionData session;
  // The lookup comes before the acknowledgement, so a message whose session can't be found is left
  // unacknowledged and nothing is stored.
  if (!m_ptr_cache->GetOrLoadSessionForMessage(uid, m.session_id, system, session, named)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : session %d of message %d not found; not acknowledged", kPushFun,
                  m.session_id, m.msg_id);
    return;
  }
  if (m.session_type == kTwoManSession) m.two_man_session_id = session.two_man_session_id;
  const bool active = m_ptr_cache->IfMessageDataInActiveSession(m);
  // One value serves both the acknowledgement and the session merge, so the server and the cached
  // session are told the same about this message.
  const bool read = active || named;
  if (r->AcknowledgeMessage(uid, push->source_id, m.session_id, m.msg_id, read, push->seq) != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : acknowledgement of message %d/%d not sent", kPushFun, m.session_id,
                  m.msg_id);
  }
  // Taken before the merge is handed the record and put back before the report, so the UI side
  // gets the operation set by the lookup whatever the merge leaves there.
  const int row_operation = session.operation_type;

  std::vector<uiadaptor::MsgData> list{m};
  const util::CacheWriteResult stored = m_ptr_cache->StoreMessageDataList(uid, list);
  if (stored == util::CacheWriteResult::kStored && !list.empty()) m = list.front();
  if (stored == util::CacheWriteResult::kFailed) {
    // Shown and counted all the same: a store failure must not hide a message.
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : message %d of session %d not stored", kPushFun, m.msg_id, m.session_id);
  }
  // A new message, or one whose store failed, is merged into the session. A repeated system
  // message skips the merge and the download but still has its session reported. A repeated
  // ordinary message ends here.
  if (stored != util::CacheWriteResult::kNothingNew || system) {
    bool changed = false;
    if (stored != util::CacheWriteResult::kNothingNew) {
      changed = m_ptr_cache->UpdateSessionByMessageData(uid, m, session, read, false, system);
      if (m.msg_type == uiadaptor::MSG_TYPE_VOICE || m.msg_type == uiadaptor::MSG_TYPE_IMAGE ||
          m.msg_type == uiadaptor::MSG_TYPE_MULTIPLE) {
        // Runs before the message notification, so that one carries the final media progress. The
        // push waits for the downloads.
        DownloadMessageMedia(uid, m);
      }
    }
    if (changed || system) {
      session.operation_type = row_operation;
      std::vector<uiadaptor::SessionData> sessions{session};
      SendSessionDataListUpdateMessageToUI(sessions);
    }
  } else {
    return;  // a message stored before: nothing new to report
  }
  if (active && m_notification_callback) {
    m_ptr_cache->FillSystemMessageText(m);
    (void)FillLocalFilePath(uid, m);
    SendMessageDataUpdateMessageToUI(push);
  }
}

// Fetches the image and voice items one after another under a single token. An item that can't be
// claimed or fetched ends the loop with progress 0, so 100 remains only when every wanted item
// came through. With two images, progress is 100 after the first and falls back to 0 if the second
// fails.
void BackgroundThreadUtil::DownloadMessageMedia(int uid, uiadaptor::MsgData& m) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::DownloadMessageMedia";
  // Names from outside that are no safe file name are passed over before
  // anything is asked of the server.
  std::vector<MediaItem> wanted;
  for (const auto& item : m.contents) {
    const MediaItem media = MediaOf(item);
    if (!media.name || media.name->empty()) continue;
    if (!util::IsSafeFileName(*media.name)) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s : media name of message %d/%d skipped: %s", kFun, m.session_id, m.msg_id,
                    media.name->c_str());
      continue;
    }
    wanted.push_back(media);
  }
  if (wanted.empty()) return;
  uiadaptor::OssTokenData token;
  if (!m_ptr_cache->GetAliyunOssTokenByToUid(uid, util::kOssStoreImage, m.session_id, token)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : no object-store token for session %d; media not fetched", kFun,
                  m.session_id);
    return;
  }
  for (const MediaItem& media : wanted) {
    const std::string& url = *media.name;
    // The registry entry is the claim on the object name: whoever adds it first does the download.
    if (!m_file_transfer_manager.AddTransferMessageIfAbsent(url, kDownloadingStatus, m)) {
      m.media_transfer_progress = 0;  // another transfer holds the object already
      return;
    }
    const std::string folder = media.image ? GetImageStorePath(uid) : GetAudioStorePath(uid);
    EnsureFolder(folder);
    const int store_type = media.image ? util::kOssStoreImage : util::kOssStoreVoice;
    const int kind = media.image ? util::kOssImageOriginal : util::kOssImageSmall;
    const bool fetched = TryMediaStep([&] {
      return m_ptr_oss_util->AliyunDownloadFile(store_type, kind, m.session_id, m.msg_from_uid, token, folder, url,
                                                media.size, 0, 0);
    });
    // Released before the outcome is looked at, since an entry left behind by a failed fetch would
    // make later attempts believe a transfer is still running.
    m_file_transfer_manager.EraseTransferEntry(url);
    if (!fetched) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s : %s of message %d/%d not fetched", kFun, url.c_str(), m.session_id,
                    m.msg_id);
      m.media_transfer_progress = 0;
      return;
    }
    m.media_transfer_progress = 100;
  }
}

void BackgroundThreadUtil::HandleReadReportPush(const uiadaptor::MessageReadedReportNotification& push) {
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s :processing CHATMESSAGETYPE_REPORT_READED_MSG_REQ, latest_readed_message_id = %u, "
                "unreadmsg_cnt = %u,session_id = %u",
                kPushFun, static_cast<unsigned>(push.latest_readed_message_id),
                static_cast<unsigned>(push.unreadmsg_cnt), static_cast<unsigned>(push.session_id));
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  if (!m_ptr_cache || !r) return;
  const int uid = OwnUid();
  // Sent before any test, so a report that changes nothing here is acknowledged too. A failed send
  // is logged and the report still applied.
  if (r->AcknowledgeReadReport(uid, push.seq) != 0)
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : acknowledgement of a read report not sent", kPushFun);
  uiadaptor::SessionData session;
  if (!m_ptr_cache->FindSessionById(push.session_id, session)) return;
  const int reported = push.latest_readed_message_id;
  // With 50 reported, a session read locally to 40 and ending at message 50 is updated. One
  // already read to 50, or one holding message 52, is left alone, so an old report can't move the
  // position back or clear newer messages.
  if (session.local_last_read_message_id >= reported || session.last_message_id > reported) return;
  session.unread_message_count = push.unreadmsg_cnt;
  session.local_last_read_message_id = reported;
  session.last_message_id = reported;
  // The new values are still in the local copy only. If the newest-page check fails, the cached
  // and stored read positions stay as they were.
  if (!CheckAndDownLoadIfHasLatestMessageForOneSession(uid, session)) return;
  m_ptr_cache->UpdateSessionInCache(session.session_id, session);
  session.operation_type = util::OPERATION_TYPE_UPDATE;
  if (m_sptr_database_util &&
      m_sptr_database_util->UpdateSessionCache(uid, {session}) == util::CacheWriteResult::kFailed) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : session %d not stored after a read report", kPushFun, session.session_id);
  }
  std::vector<uiadaptor::SessionData> list{session};
  SendSessionDataListUpdateMessageToUI(list);
}

}  // namespace bussiness
