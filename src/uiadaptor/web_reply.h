// What the document tasks send: the result message to a company's page and
// the header lines of an edited document's upload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uiadaptor/web_request.h"

namespace uiadaptor {

// Sends {"rslt": rslt, "err": message} (no "err" for an empty message) as
// cmdid 12 to the company's latest page; a page that is not connected
// misses it. Does not block.
void MakeReplyMessage(int cid, int rslt, const std::string& message);

// The upload's header lines in their order, for the file size the request
// holds. "user:" and "password:" only when both are given (the upload goes
// to an origin that may receive them). False, with nothing appended, when a
// value holds CR, LF or NUL or a line would pass 4095 characters.
bool BuildUploadHeaders(const WebRequest& request, const std::string* user, const std::string* password,
                        std::vector<std::string>* lines);

}  // namespace uiadaptor
