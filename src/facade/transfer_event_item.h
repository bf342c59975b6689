// The conversion of the business layer's transfer notifications (progress,
// a direct offer, the end of a transfer) into the UI side's MessageDataItem.
#pragma once

#include <cstdint>
#include <string>

#include "facade/transfer_records.h"
#include "records/notifications.h"

// The item of a 50000, 50001 or 50005 notification; false for any other type.
// `now_tick` is the monotonic millisecond reading that stamps the item;
// `received_file_folder` is where an offered file would be stored: the
// offered name (a peer's text) as util::MakeSafeFileName maps it, joined to it.
bool MakeTransferEventItem(const uiadaptor::NotificationBase& notification, uint64_t now_tick,
                           const std::wstring& received_file_folder, MessageDataItem* item);
