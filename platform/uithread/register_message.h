// Process-wide message numbers by name, for messages that several parts of
// the client agree on only by their name ("UIRunableObjectMessage").
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// One number in [0xC000, 0xFFFF] per name for the life of the process: the
// same name (compared exactly) always gives the same number, also when two
// threads register it at once. 0 for an empty name or when the range is used up.
uint32_t RegisterMessage(const std::wstring& name);

}  // namespace platform
