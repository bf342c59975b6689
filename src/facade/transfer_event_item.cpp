/*
 * Turns a file-transfer notification into one flat item that describes the session, direction,
 * way, state and file. MakeTransferEventItem resets the item, then picks a branch by the
 * notification's type code; small helpers translate the wire numbers into the item's own codes.
 * Progress, finish and incoming-offer notifications each fill a different subset of fields, and
 * the rest keep their fresh values. Nothing is kept between calls.
 */
#include "facade/transfer_event_item.h"

#include "common/safe_file_name.h"
#include "platform/codepage/utf8.h"

namespace {

using uiadaptor::NotificationBase;

void SetSession(int two_man_session_id, int session_id, MessageDataItem* item) {
  // A positive two-person id wins even when session_id is set as well: (7, 9) gives id 7 with type
  // 1, (0, 9) gives id 9 with type 2.
  if (two_man_session_id > 0) {
    item->content.id = two_man_session_id;
    item->content.session_type = 1;
  } else {
    item->content.id = session_id;
    item->content.session_type = 2;
  }
}

int DirectionOf(int transfer_direction) {
  if (transfer_direction == 0) return 1;
  if (transfer_direction == 1) return 2;
  return 3;
}

int WayOf(int transfer_type) {
  if (transfer_type == 2) return FILE_WAY_DIRECT;
  if (transfer_type == 1) return FILE_WAY_OBJECT_STORE;
  return FILE_WAY_OTHER;
}

std::wstring JoinFolder(const std::wstring& folder, const std::wstring& name) {
  // An empty name stays empty instead of turning into the bare folder path.
  if (folder.empty() || name.empty()) return name;
  if (folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

}  // namespace

bool MakeTransferEventItem(const NotificationBase& notification, uint64_t now_tick,
                           const std::wstring& received_file_folder, MessageDataItem* item) {
  *item = MessageDataItem();
  item->content.content_kind = CONTENT_FILE;
  item->last_update = now_tick;
  switch (notification.GetType()) {
    case uiadaptor::CHATMESSAGETYPE_FILE_TRANSFER_STATUS: {
      // The cast is unchecked: it relies on the type code matching the notification's real class,
      // as in the other branches.
      const auto& n = static_cast<const uiadaptor::FileTransferStausNotification&>(notification);
      SetSession(n.two_man_session_id, n.session_id, item);
      // A negative size becomes 0 here; cast directly to unsigned it would turn into a huge
      // number.
      item->total_size = n.file_size > 0 ? static_cast<uint64_t>(n.file_size) : 0;
      item->done = n.transferred_size > 0 ? static_cast<uint64_t>(n.transferred_size) : 0;
      item->direction = DirectionOf(n.transfer_direction);
      item->way = WayOf(n.transfer_type);
      // Only transfer type 2 can be in the connected state: its first report counts as such even
      // with bytes already moved, while type 1 at 0 bytes is already transferring.
      item->state = (n.transfer_type == 2 && (n.is_first_report || n.transferred_size == 0))
                        ? FILE_STATE_CONNECTED
                        : FILE_STATE_TRANSFERRING;
      item->content.file_id = platform::Utf8ToWide(n.file_url);
      item->msg_id = n.msg_id;
      item->unsent_seq = n.msg_unsent_seq;
      // Plain progress is the one state not marked for immediate reporting.
      item->report_now = item->state != FILE_STATE_TRANSFERRING;
      return true;
    }
    case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ: {
      const auto& n = static_cast<const uiadaptor::FinishFileTransferNotification&>(notification);
      SetSession(n.two_man_session_id, n.session_id, item);
      item->direction = DirectionOf(n.transfer_direction);
      item->way = WayOf(n.transfer_type);
      item->state = n.result_code != 0 ? FILE_STATE_ENDED : FILE_STATE_FINISHED;
      item->content.file_id = platform::Utf8ToWide(n.file_url);
      item->content.local_path = platform::Utf8ToWide(n.file_full_path);
      item->msg_id = n.msg_id;
      item->unsent_seq = n.msg_unsent_seq;
      item->report_now = true;
      return true;
    }
    case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ: {
      const auto& n = static_cast<const uiadaptor::P2PDirectSendFileNotification&>(notification);
      // An offer carries no session of its own here, so the sender's id names the two-person
      // session too.
      item->content.id = n.source_id;
      item->content.session_type = 1;
      item->content.sender_uid = n.source_id;
      item->total_size = n.file_size > 0 ? static_cast<uint64_t>(n.file_size) : 0;
      item->direction = 2;
      item->way = FILE_WAY_DIRECT;
      item->state = FILE_STATE_WAITING;
      item->content.file_id = platform::Utf8ToWide(n.file_url);
      // The offered name comes from a peer: mapped to a usable last
      // component, inside the received-file folder.
      item->content.local_path =
          JoinFolder(received_file_folder, platform::Utf8ToWide(util::MakeSafeFileName(n.original_file_name)));
      item->content.file_name = platform::Utf8ToWide(n.md5);
      for (const auto& address : n.service_addr_list) {
        item->peer_addresses.push_back(
            {platform::Utf8ToWide(address.ip), platform::Utf8ToWide(address.port)});
      }
      item->report_now = true;
      return true;
    }
    default:
      // The item has already been reset by now, so a false return does not preserve the caller's
      // earlier contents.
      return false;
  }
}
