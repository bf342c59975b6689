// orvane-cli --facade: the file-transfer commands (tasks, send-file,
// receive-file, accept, cancel, offline, close-all) and the printed form of
// a transfer-list row.
#pragma once

#include <vector>

#include <json/value.h>

#include "facade/transfer_records.h"
#include "facade_driver.h"

namespace cli {

Json::Value DescribeTransferRow(const FileTransferListItem& row);

std::vector<FacadeCommandSpec> FacadeTransferCommands();

}  // namespace cli
