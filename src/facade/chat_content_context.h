// What the chat-content builders read of the facade: four folders and the
// emotion map. COvAPI makes one per call from its own state; tests make their
// own. Read-only while a builder runs, so any thread may use one.
#pragma once

#include <bitset>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace chat_content {

// Emotion codes ("[smile]", "[&F09F9880]") to image paths and image paths to
// codes, in one table; made once at start-up, never changed afterwards.
// Looked up by views through a hash index, so a candidate code is neither
// copied nor compared along a tree.
class EmotionTable {
 public:
  EmotionTable() = default;
  explicit EmotionTable(std::map<std::wstring, std::wstring> entries);
  // A table of (code, image) pairs, each entered both ways.
  static std::shared_ptr<const EmotionTable> BothWays(
      const std::vector<std::pair<std::wstring, std::wstring>>& pairs);
  // The index points into the entries: neither copied nor moved.
  EmotionTable(const EmotionTable&) = delete;
  EmotionTable& operator=(const EmotionTable&) = delete;

  // The value for key, or null. Never adds an entry; safe from any thread.
  const std::wstring* Find(std::wstring_view key) const;
  const std::map<std::wstring, std::wstring>& entries() const { return entries_; }

 private:
  // A key's filter bit: of its length and its first two characters.
  static size_t FilterBit(std::wstring_view key);

  std::map<std::wstring, std::wstring> entries_;
  std::unordered_map<std::wstring_view, const std::wstring*> index_;
  // Set for every key, so that most texts that are no key skip the hash.
  std::bitset<4096> filter_;
  // No longer text is a key: a long candidate is never hashed.
  size_t longest_key_ = 0;
};

struct ChatContentContext {
  std::wstring image_store;         // folder 3: the originals of chat images
  std::wstring resources;           // folder 5: the UI resource folder
  std::wstring image_cache;         // folder 10: thumbnails
  std::wstring default_head_image;  // folder 11
  std::shared_ptr<const EmotionTable> emotions;  // null reads as an empty table

  // The value the table holds for key, or null. Never adds an entry.
  const std::wstring* FindEmotion(std::wstring_view key) const;
  // A file of the resource folder ("image_failed.png", "file_icon/x.png").
  std::wstring Resource(const std::wstring& name) const;
};

// The resource placeholders of an image part.
extern const wchar_t kImageLoadingName[];  // "image_loading.gif"
extern const wchar_t kImageFailedName[];   // "image_failed.png"
// The link text of an emotion image part.
extern const wchar_t kEmotionLink[];       // "[emoj]"

// folder + "/" + name ("/" not doubled; an empty folder gives the name).
std::wstring JoinFolder(const std::wstring& folder, const std::wstring& name);

}  // namespace chat_content
