/*
 * Hands out numbers in order of first registration and remembers them in a map under one mutex.
 */
#include "platform/uithread/register_message.h"

#include <map>
#include <mutex>

namespace platform {

uint32_t RegisterMessage(const std::wstring& name) {
  if (name.empty()) return 0;
  static std::mutex mu;
  static auto* numbers = new std::map<std::wstring, uint32_t>;  // lives to the process end
  static uint32_t next = kFirstRegisteredMessage;
  std::lock_guard<std::mutex> lock(mu);
  auto it = numbers->find(name);
  if (it != numbers->end()) return it->second;
  // Checked after the lookup, so names already known keep their number when the range is full.
  if (next > kLastRegisteredMessage) return 0;
  const uint32_t number = next++;
  numbers->emplace(name, number);
  return number;
}

}  // namespace platform
