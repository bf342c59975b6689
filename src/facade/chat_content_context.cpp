/*
 * Finds emotion codes and image paths in one fixed table and joins folder and file names. The
 * table's index holds views and pointers into its own map, so it is built once the map is
 * complete, and Find tries two cheap tests before it hashes.
 */
#include "facade/chat_content_context.h"

#include <utility>

namespace chat_content {

const wchar_t kImageLoadingName[] = L"image_loading.gif";
const wchar_t kImageFailedName[] = L"image_failed.png";
const wchar_t kEmotionLink[] = L"[emoj]";

EmotionTable::EmotionTable(std::map<std::wstring, std::wstring> entries) : entries_(std::move(entries)) {
  index_.reserve(entries_.size());
  for (const auto& [key, value] : entries_) {
    index_.emplace(std::wstring_view(key), &value);
    filter_.set(FilterBit(key));
    if (key.size() > longest_key_) longest_key_ = key.size();
  }
}

std::shared_ptr<const EmotionTable> EmotionTable::BothWays(
    const std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
  std::map<std::wstring, std::wstring> entries;
  for (const auto& [code, image] : pairs) {
    entries[code] = image;
    // A later pair overwrites an earlier one: with ([a], x.png) and ([b], x.png) both codes find
    // x.png, but x.png finds [b].
    entries[image] = code;
  }
  return std::make_shared<const EmotionTable>(std::move(entries));
}

// For "ab" this is 2*131 + 97*31 + 98 = 3367. Keys may share a bit: a set bit only means the index
// must be asked.
size_t EmotionTable::FilterBit(std::wstring_view key) {
  size_t bit = key.size() * 131;
  if (key.size() > 0) bit += static_cast<size_t>(key[0]) * 31;
  if (key.size() > 1) bit += static_cast<size_t>(key[1]);
  return bit % 4096;
}

const std::wstring* EmotionTable::Find(std::wstring_view key) const {
  // A default-made table has no bit set, so even the empty key ends here.
  if (key.size() > longest_key_ || !filter_.test(FilterBit(key))) return nullptr;
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : it->second;
}

const std::wstring* ChatContentContext::FindEmotion(std::wstring_view key) const {
  return emotions ? emotions->Find(key) : nullptr;
}

std::wstring ChatContentContext::Resource(const std::wstring& name) const {
  return JoinFolder(resources, name);
}

std::wstring JoinFolder(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  if (folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

}  // namespace chat_content
