// Key texts of sessions, file-transfer tasks and organisation nodes.
#include "facade/session_keys.h"

#include <cinttypes>
#include <cstdint>
#include <cwchar>

#include "common/ov_utils.h"

namespace {

// At most this many characters after the "_" are read as the session id.
constexpr size_t kMaxIdDigits = 64;

// Appends the decimal form of a 32-bit value ("%d"). The keys are made for
// every row the lists touch, so they avoid the cost of a formatted print.
void AppendInt32(std::wstring& text, int32_t value) {
  wchar_t digits[12];
  wchar_t* p = digits + sizeof(digits) / sizeof(digits[0]);
  // Work in unsigned so that INT32_MIN negates without overflow.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--p = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = L'-';
  text.append(p, digits + sizeof(digits) / sizeof(digits[0]));
}

// "%d_%d" of two 32-bit values.
std::wstring PairText(int32_t first, int32_t second) {
  std::wstring text;
  text.reserve(24);
  AppendInt32(text, first);
  text.push_back(L'_');
  AppendInt32(text, second);
  return text;
}

// The low 32 bits of an id, read as signed.
int32_t Low32(int64_t id) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id))); }

}  // namespace

SessionIdentity::SessionIdentity(int64_t id, int type)
    : m_id(id), m_type(type), m_text(MakeText(id, type)) {}

SessionIdentity::SessionIdentity(const wchar_t* text) {
  if (text != nullptr) Parse(text, text + std::wcslen(text));
}

SessionIdentity::SessionIdentity(const std::wstring& text) {
  Parse(text.data(), text.data() + text.size());
}

void SessionIdentity::Parse(const wchar_t* begin, const wchar_t* end) {
  const wchar_t* separator = begin;
  while (separator != end && *separator != L'_') ++separator;
  if (separator == end) return;  // no "_": the empty identity
  // The type is read as 64 bits and cut to int, as the keys were always read.
  m_type = static_cast<int>(static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint64_t>(COvUtils::ParseInt64Range(begin, separator)))));
  const wchar_t* id_begin = separator + 1;
  const size_t available = static_cast<size_t>(end - id_begin);
  const wchar_t* id_end = id_begin + (available < kMaxIdDigits ? available : kMaxIdDigits);
  m_id = COvUtils::ParseInt64Range(id_begin, id_end);
  m_text.assign(begin, end);
}

std::wstring SessionIdentity::MakeText(int64_t id, int type) {
  return PairText(static_cast<int32_t>(type), Low32(id));
}

FileTaskKey::FileTaskKey(int64_t session_id, int session_type, int direction,
                         const std::wstring& file_id) {
  // The file id is appended, never printed through the format: it is outside text.
  wchar_t head[64];
  const int length = std::swprintf(head, sizeof(head) / sizeof(head[0]), L"%" PRId64 L"_%d_%d_",
                                   session_id, session_type, direction);
  if (length > 0) m_text.assign(head, static_cast<size_t>(length));
  m_text += file_id;
}

OrgNodeKey::OrgNodeKey(int64_t node_id, int64_t parent_id)
    : m_node_id(node_id), m_parent_id(parent_id), m_text(PairText(Low32(node_id), Low32(parent_id))) {}
