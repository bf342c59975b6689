#include "records/account_data.h"
#include "records/msg_data.h"

namespace util {

int CheckMessageType(int msg_type) {
  if ((msg_type >= 1 && msg_type <= 6) || (msg_type >= 10 && msg_type <= 13) || msg_type == 20 ||
      msg_type == 100) {
    return msg_type;
  }
  return uiadaptor::MSG_TYPE_UNKNOWN;
}

int CheckSendingStatus(int sending_status) {
  return (sending_status >= 1 && sending_status <= 6) ? sending_status
                                                      : uiadaptor::SENDING_STATUS_NONE;
}

int CheckSessionType(int session_type) {
  return (session_type >= 2 && session_type <= 4) ? session_type : 1;
}

namespace {

// Every entry of `a` has at least one entry in `b` with its cid, and all of
// b's entries with that cid carry equal fields.
bool CoveredBy(const std::vector<uiadaptor::LogonCompanyData>& a,
               const std::vector<uiadaptor::LogonCompanyData>& b) {
  for (const auto& x : a) {
    bool found = false;
    for (const auto& y : b) {
      if (y.cid != x.cid) continue;
      found = true;
      if (y.is_admin != x.is_admin || y.short_name != x.short_name || y.oa_url != x.oa_url) {
        return false;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool CompanyListEquals(const std::vector<uiadaptor::LogonCompanyData>& a,
                       const std::vector<uiadaptor::LogonCompanyData>& b) {
  return a.size() == b.size() && CoveredBy(a, b) && CoveredBy(b, a);
}

}  // namespace util
