/*
 * Keeps one process-wide list of allowed IP texts and narrows address lists to it. The setter
 * replaces the list as a whole and the filter works on a copy, both under one mutex, so a running
 * filter call sees either the old list or the new one.
 */
#include "bussiness/direct_address_filter.h"

#include <algorithm>
#include <mutex>

#include <boost/asio/ip/address.hpp>

namespace bussiness {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_allowed;  // guarded by g_mutex; empty: no limit

}  // namespace

bool IsIpLiteral(const std::string& text) {
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address(text, ec);
  return !ec && !text.empty();
}

bool SetDirectAddressFilter(const std::vector<std::string>& addresses) {
  for (const std::string& a : addresses)
    if (!IsIpLiteral(a)) return false;
  std::lock_guard<std::mutex> hold(g_mutex);
  g_allowed = addresses;
  return true;
}

std::vector<uiadaptor::HostAddressData> FilterDirectAddresses(const std::vector<uiadaptor::HostAddressData>& list) {
  std::vector<std::string> allowed;
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    allowed = g_allowed;
  }
  std::vector<uiadaptor::HostAddressData> out;
  for (const uiadaptor::HostAddressData& entry : list) {
    // Addresses are compared as text, so "::1" does not match "0:0:0:0:0:0:0:1".
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), entry.ip) == allowed.end()) continue;
    // A repeat is judged by address alone: a second entry with another port is dropped.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.ip == entry.ip; });
    if (!seen) out.push_back(entry);
  }
  return out;
}

}  // namespace bussiness
