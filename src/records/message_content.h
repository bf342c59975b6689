// The parts of a chat message: a text item (the base class itself), voice
// clips, images and files. Items are created by the content codec or by the UI
// side and shared between copies of a message through std::shared_ptr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace uiadaptor {

// A text item; the derived items keep `text` empty.
class MessageContentBase {
 public:
  MessageContentBase() = default;
  MessageContentBase(const MessageContentBase&) = default;
  MessageContentBase& operator=(const MessageContentBase&) = default;
  virtual ~MessageContentBase() = default;

  // The item's type code: 1 text, 2 voice clip, 4 image, 5 file.
  virtual int GetType() const { return 1; }

  std::string text;  // UTF-8
};

class MessageContentAudio : public MessageContentBase {
 public:
  int GetType() const override { return 2; }

  std::string audio_url;  // object name in the object store
  int64_t file_size = 0;  // bytes
  int voice_length = 0;
};

class MessageContentImage : public MessageContentBase {
 public:
  int GetType() const override { return 4; }

  std::string image_url;  // object name in the object store
  int64_t file_size = 0;  // bytes
  // Ids a forwarded image may carry; passed through unchanged, 0 on own images.
  int source_session_id = 0;
  int source_two_man_session_id = 0;
  int source_uid = 0;
};

class MessageContentFile : public MessageContentBase {
 public:
  int GetType() const override { return 5; }

  // Object name in the object store, or the transfer key of a direct transfer.
  std::string file_url;
  std::string original_file_name;
  std::string file_full_path;  // local path; never written to the message text
  int64_t file_size = 0;       // bytes
  int transfer_failed_reason = 0;  // 0, or the negative code of a failed transfer
};

using MessageContentPtr = std::shared_ptr<MessageContentBase>;
using MessageContentList = std::vector<MessageContentPtr>;

}  // namespace uiadaptor
