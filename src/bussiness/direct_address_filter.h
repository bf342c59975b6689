// The process-wide limit on the addresses a direct file offer advertises: when
// set (the program option --direct-address), only these IP literals are sent
// to a peer, so that a machine with several networks (or a test) keeps its
// listener reachable only where it means to.
#pragma once

#include <string>
#include <vector>

#include "records/account_data.h"

namespace bussiness {

// True when every entry is an IPv4 or IPv6 literal (then the filter is set);
// false changes nothing. An empty list lifts the filter.
bool SetDirectAddressFilter(const std::vector<std::string>& addresses);
// The entries of `list` the filter lets through, without repeats, in order.
std::vector<uiadaptor::HostAddressData> FilterDirectAddresses(const std::vector<uiadaptor::HostAddressData>& list);
// Whether `text` is an IPv4 or IPv6 literal.
bool IsIpLiteral(const std::string& text);

}  // namespace bussiness
