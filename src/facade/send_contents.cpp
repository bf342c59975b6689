/*
 * Converts a composed message into the items that are sent and adjusts the message's own parts to
 * match. BuildSendContents walks the parts in order: text and emotion codes go through AddText,
 * while other pictures go through AddPicture, which has StoreSentPicture put the file into the
 * image store. Storing either re-encodes a large picture or copies it through CopyWhole. A file
 * card takes a separate early path and leaves the message unchanged.
 */
#include "facade/send_contents.h"

#include <glog/logging.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "common/image_file.h"
#include "common/ov_utils.h"
#include "common/text_case.h"
#include "facade/emotion_codes.h"
#include "facade/file_card.h"
#include "facade/message_content_fill.h"
#include "platform/codepage/utf8.h"

namespace chat_content {
namespace {

namespace fs = std::filesystem;

fs::path PathOf(const std::wstring& path) { return fs::u8path(platform::WideToUtf8(path)); }

// A byte copy through a temporary file beside the destination and a rename,
// so that a crash or a full disk never leaves a half picture under the name.
bool CopyWhole(const std::wstring& source, const std::wstring& destination) {
  const fs::path target = PathOf(destination);
  // Placed in the destination's own folder so that the rename stays within one file system. In
  // process 4321 "ab.png" is first written as "ab.png.part4321"; a leftover of that name is
  // overwritten.
  const fs::path temporary =
      target.parent_path() / (target.filename().string() + ".part" + std::to_string(::getpid()));
  std::error_code ec;
  if (!fs::copy_file(PathOf(source), temporary, fs::copy_options::overwrite_existing, ec)) {
    // Logged before the removal, which reuses `ec` and would replace the reason.
    LOG(WARNING) << "StoreSentPicture: copy failed: " << ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    LOG(WARNING) << "StoreSentPicture: rename failed: " << ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

void AddText(uiadaptor::MessageContentList& contents, const CSessionMessagePart& part) {
  // A new item is made only when the text could not join the last one.
  if (AppendTextToLastContent(contents, part)) return;
  auto item = std::make_shared<uiadaptor::MessageContentBase>();
  item->text = platform::WideToUtf8(part.text);
  contents.push_back(std::move(item));
}

// A picture part: stored under its identifier and named by it, or left out.
bool AddPicture(const ChatContentContext& context, CSessionMessagePart& part,
                uiadaptor::MessageContentList& contents) {
  std::wstring id;
  if (!COvUtils::GetFileUuid(part.text, id)) return false;
  // The name that travels is the one on disk: on a case-sensitive file
  // system the receiver of "x.PNG" as "x.png" would find nothing.
  const std::wstring name = CStringMakeLower(id + COvUtils::GetFileExtension(part.text));
  // The full path is for this side's message; the item carries the bare name.
  const std::wstring destination = JoinFolder(context.image_store, name);
  if (!StoreSentPicture(part.text, destination)) LOG(WARNING) << "BuildSendContents: a picture was not stored";
  // The source path is lost here, so the identifier, the extension and the copy must all be taken
  // from it earlier.
  part.text = destination;
  part.link = destination;
  auto item = std::make_shared<uiadaptor::MessageContentImage>();
  item->image_url = platform::WideToUtf8(name);
  contents.push_back(std::move(item));
  return true;
}

}  // namespace

bool StoreSentPicture(const std::wstring& source, const std::wstring& destination) {
  if (COvUtils::IsFileExist(destination, false)) return true;  // an earlier send stored it
  (void)COvUtils::CreateFolder(COvUtils::GetParentPath(destination));
  uint64_t size = 0;
  if (!COvUtils::GetFileSize(source, size)) return false;
  // Strictly larger: a picture of exactly 1048576 bytes is copied unchanged, one of 1048577 is
  // re-encoded.
  if (size > kSendReencodeAbove) {
    CImageFile image;
    // A failed load or save falls through to the byte copy below.
    if (image.Load(source)) {
      image.image().SetJpegQuality(kSendReencodeQuality);
      if (image.SaveThumbnail(0, destination, true, false)) return true;
    }
  }
  return CopyWhole(source, destination);
}

uiadaptor::MessageContentList BuildSendContents(const ChatContentContext& context, CSessionMessage& message) {
  uiadaptor::MessageContentList contents;
  if (message.kind == SESSION_MESSAGE_FILE_CARD) {
    // The local path is part 12, so a card needs at least 13 parts; a shorter one gives an empty
    // list.
    if (message.parts.size() <= CARD_LOCAL_PATH) return contents;
    auto item = std::make_shared<uiadaptor::MessageContentFile>();
    const std::wstring& path = message.parts[CARD_LOCAL_PATH].text;
    item->file_url = platform::WideToUtf8(message.parts[CARD_DESCRIPTION].id);
    item->original_file_name = platform::WideToUtf8(COvUtils::GetFileName(path));
    item->file_full_path = platform::WideToUtf8(path);
    item->file_size = message.marks.value;
    contents.push_back(std::move(item));
    return contents;
  }
  // Rebuilds the part list without the pictures left out: text, a picture with no identifier, text
  // ends as two parts. Parts of other kinds stay in the message but produce no item.
  std::vector<CSessionMessagePart> kept;
  kept.reserve(message.parts.size());
  for (CSessionMessagePart& part : message.parts) {
    if (part.kind == MESSAGE_PART_TEXT) {
      AddText(contents, part);
    } else if (part.kind == MESSAGE_PART_IMAGE) {
      std::vector<CSessionMessagePart> code;
      if (SplitEmotionParts(context, part, code) && !code.empty()) {
        // Only the code travels, as text; the emotion's picture is not stored, and its part keeps
        // its path.
        AddText(contents, code.front());
        part.link = kEmotionLink;
      } else if (!AddPicture(context, part, contents)) {
        // Skips the push below, so the picture is missing from the message as well as from the
        // items.
        continue;
      }
    }
    kept.push_back(part);
  }
  message.parts = std::move(kept);
  return contents;
}

}  // namespace chat_content
