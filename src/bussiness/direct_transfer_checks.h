// The checks a direct transfer makes of what a peer sends: the addresses of
// an offer, its sizes, and a block request against the transfer it names.
// Pure functions, so that they can be tested and fuzzed alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/account_data.h"

namespace bussiness {

// The result codes of the direct transfers.
namespace direct_codes {
constexpr int kNoFile = -101;        // not measurable, or no state file
constexpr int kNotRenamed = -105;
constexpr int kBusy = -106;
constexpr int kCancelled = -107;
constexpr int kNothing = -108;       // no offer, nothing to turn or cancel
constexpr int kFailed = -109;        // told to the peer
constexpr int kNotAllowed = -111;
constexpr int kWrongMd5 = -112;
constexpr int kClosedLink = -113;
constexpr int kSenderCancelled = -114;
constexpr int kPeerFailed = -115;
constexpr int kSessionsNotLoaded = -983;
constexpr int kNotStored = -994;
constexpr int kBadArgument = -995;
constexpr int kUnreached = -999;
}  // namespace direct_codes

// Files below this size go through the object store.
constexpr int64_t kDirectTransferMinSize = 1048576;

// The entries that are an IPv4 or IPv6 literal with a decimal port 1 to
// 65535, in order; each other entry is described in `skipped`.
std::vector<uiadaptor::HostAddressData> UsableDirectAddresses(const std::vector<uiadaptor::HostAddressData>& list,
                                                              std::vector<std::string>* skipped);

// The largest file a peer may offer: its block list is held in memory and in
// the state file, so a size from a peer is bounded before anything is made.
constexpr int64_t kDirectTransferMaxSize = 64LL * 1024 * 1024 * 1024;

// Empty when an offer's sizes are ones this client would send (a size above
// 0 and at most the bound, blocks of 200,000 bytes, the count that covers the
// size); else why not.
std::string CheckOfferSizes(int64_t file_size, int block_size, int64_t block_count);

// The verdict on a block request, before any status changes: 0 serve it,
// -107 the requester is not the transfer's peer, -102 the index is outside
// the file.
int CheckBlockRequest(int requester_uid, int peer_uid, int64_t block_index, int64_t block_count);

}  // namespace bussiness
