// The per-user key file behind data_protection.h (internal to platform/protect).
#pragma once

#include <string>

namespace platform {
namespace protect_detail {

constexpr size_t kKeyBytes = 32;

// Reads the key of `folder`, creating folder (0700) and key file (0600) when
// missing. A key written by a concurrent process wins over ours, so every caller
// ends with the same key. False, with the reason in `why`, when no key can be had
// or the key file or its folder is open to others (the key is then never read).
[[nodiscard]] bool LoadOrCreateUserKey(const std::string& folder, std::string* key, std::string* why);

}  // namespace protect_detail
}  // namespace platform
