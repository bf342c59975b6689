// The task manager's arithmetic: list rows, time left, speed smoothing and
// the decay of a speed without progress.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/ov_utils.h"
#include "facade/file_transfer_task_manager.h"
#include "facade/session_keys.h"

namespace {

// Status texts for rows whose transfer has not begun to move bytes; a transferring row shows speed
// and time left instead.
const wchar_t kConnecting[] = L"传输连接中...";
const wchar_t kConnected[] = L"连接已建立...";

// Both separators are searched; a path that ends in one gives an empty name.
std::wstring LastComponent(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::wstring CFileTransferTaskManager::FormatTimeLeft(uint32_t seconds) {
  if (seconds == 4294967295u) return L"正在计算...";
  // 3725 seconds give 01:02:05. The cap at 99 keeps each field at two digits, so the text always
  // fits the buffer.
  unsigned hours = seconds / 3600, minutes = (seconds % 3600) / 60, rest = seconds % 60;
  if (hours >= 100) hours = minutes = rest = 99;
  wchar_t text[16];
  std::swprintf(text, sizeof text / sizeof text[0], L"%.2u:%.2u:%.2u", hours, minutes, rest);
  return text;
}

// Δt is a fraction of seconds; the instantaneous rate is truncated before it
// is weighed and the weighed sum truncated again.
uint64_t CFileTransferTaskManager::SmoothedSpeed(const MessageDataItem& old_data, const MessageDataItem& new_data) {
  // Signed differences let a counter or clock that stepped back come out negative instead of
  // wrapping to a huge value.
  const int64_t bytes = static_cast<int64_t>(new_data.done) - static_cast<int64_t>(old_data.done);
  const double seconds =
      static_cast<double>(static_cast<int64_t>(new_data.last_update) - static_cast<int64_t>(old_data.last_update)) /
      1000.0;
  // Without elapsed time there is no rate, so the old speed stays; this also keeps a zero divisor
  // out of the division below.
  if (seconds <= 0) return old_data.speed;
  if (bytes <= 0 || old_data.last_update == 0) return 0;
  // 2000 bytes in 500 ms make a rate of 4000; with an old speed of 1000 the result is about 2472 +
  // 382 = 2854.
  const double rate = static_cast<double>(static_cast<uint64_t>(static_cast<double>(bytes) / seconds));
  return static_cast<uint64_t>(0.618 * rate + 0.382 * static_cast<double>(old_data.speed));
}

// The faster a transfer went, the sooner a pause counts: it waits twice the
// time 200 MiB would take at that speed, at most 5 s.
uint64_t CFileTransferTaskManager::DecayedSpeed(uint64_t speed, uint64_t elapsed_ms) {
  // The 1 added avoids a division by zero at speed 0, and UINT64_MAX is exempt because it would
  // wrap to 0. A speed of 20971519 gives g = 10 and a limit of 20; after 500 ms m is 50 and about
  // 62.6 percent of the speed is left.
  const uint64_t g = std::max<uint64_t>(1, 209715200ull / (speed == UINT64_MAX ? speed : speed + 1));
  double m = static_cast<double>(std::max<uint64_t>(1, elapsed_ms / g));
  uint64_t limit = 2 * g;
  if (limit > 5000) {
    limit = 5000;
    if (elapsed_ms != 0) m += static_cast<double>(5000 / elapsed_ms) * 0.01;
  }
  if (elapsed_ms < limit) return speed;
  const double s = static_cast<double>(speed);
  return static_cast<uint64_t>(0.382 * s / m + 0.618 * s);
}

bool CFileTransferTaskManager::BuildListItem(const MessageDataItem& data, FileTransferListItem& item) const {
  // MakeRow takes the folder as an argument because UpdateTask and RunRefreshRound call it with
  // the mutex held, which GetImageFolder locks itself.
  MakeRow(data, GetImageFolder(), item);
  return true;
}

void CFileTransferTaskManager::MakeRow(const MessageDataItem& data, const std::wstring& image_folder,
                                       FileTransferListItem& item) {
  const bool ended = data.state == FILE_STATE_FINISHED || data.state == FILE_STATE_ENDED;
  // For an ended transfer this is the one field set; the rest of the row stays as the caller
  // passed it.
  item.operation = ended ? FILE_LIST_REMOVE : FILE_LIST_ADD_OR_UPDATE;
  if (data.state == FILE_STATE_WAITING || data.state == FILE_STATE_CONNECTED) {
    const std::wstring name = COvUtils::ShortenMiddle(LastComponent(data.content.local_path), 3, 10);
    item.title = name + L"(" + COvUtils::FormatFileSize(data.total_size) + L")";
    item.icon = image_folder + L"file_icon_common.png";
    const bool sending = data.direction == FILE_DIRECTION_SEND;
    item.direction_icon = sending ? L"file_send.png" : L"file_recv.png";
    item.local_path = data.content.local_path;
    item.progress = 0;
    item.buttons.clear();
    const bool direct = data.way == FILE_WAY_DIRECT;
    if (sending && direct && data.state == FILE_STATE_WAITING) {
      item.status = kConnecting;
      item.buttons.push_back({L"转离线发送", L"sendoffline"});
    } else if (sending && direct) {
      item.status = kConnected;
    } else if (sending) {
      item.status = kConnecting;
    } else if (direct && data.state == FILE_STATE_WAITING) {
      item.status.clear();
      item.buttons.push_back({L"接收", L"recvfile"});
      item.buttons.push_back({L"另存为", L"recvfileex"});
    } else {
      item.status = kConnecting;
    }
    // Added last, so it follows the other buttons in each waiting or connected row.
    item.buttons.push_back({L"取消", L"cancle"});
  } else if (data.state == FILE_STATE_TRANSFERRING) {
    // Guarded: an empty file, and done past the total, which the unsigned
    // difference would wrap.
    item.progress = data.total_size == 0
                        ? 0.0
                        : std::min(1.0, static_cast<double>(data.done) / static_cast<double>(data.total_size));
    const uint64_t left = data.done >= data.total_size ? 0 : data.total_size - data.done;
    // The 1 added keeps a stalled transfer from dividing by zero: 10000000 bytes left at speed
    // 999999 give 10 seconds.
    const uint64_t divisor = data.speed == UINT64_MAX ? data.speed : data.speed + 1;
    const uint32_t seconds = static_cast<uint32_t>(left / divisor);
    item.status = COvUtils::FormatFileSize(data.speed) + L"/S " + FormatTimeLeft(seconds);
    item.buttons.clear();
  }
}
