/*
 * Readies the pictures of a rich text message for display. A picture whose file exists is shown by
 * its cached thumbnail, made when missing, with the original as the link; one whose file is absent
 * becomes a loading placeholder and a download request under the same new id. Where the original
 * lies decides the thumbnail's name.
 */
#include "facade/image_parts.h"

#include <glog/logging.h>

#include "common/image_file.h"
#include "common/ov_utils.h"
#include "facade/session_keys.h"

namespace chat_content {

namespace {

// Dropping trailing slashes makes "/a/b/" and "/a/b" compare equal, while the root stays "/". A
// path that cannot be resolved gives an empty text.
std::wstring Canonical(std::wstring path) {
  if (!COvUtils::CanonicalizePath(path)) return std::wstring();
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}

bool InImageStore(const ChatContentContext& context, const std::wstring& path) {
  if (context.image_store.empty()) return false;
  const std::wstring folder = Canonical(COvUtils::GetParentPath(path));
  // The empty test matters: two paths that both fail to resolve would otherwise count as the same
  // folder.
  return !folder.empty() && folder == Canonical(context.image_store);
}

bool MakeThumbnail(const std::wstring& original, const std::wstring& thumbnail) {
  CImageFile image;
  if (!image.Load(original)) return false;
  // The picture is turned by its EXIF orientation, and an existing thumbnail file is kept.
  return image.SaveThumbnail(kChatThumbnailMaxWidth, thumbnail, true, false);
}

}  // namespace

bool ThumbnailPathOf(const ChatContentContext& context, const std::wstring& path, std::wstring& thumbnail) {
  if (InImageStore(context, path)) {
    // A picture a.png in the store gets small_a.png; one from elsewhere is named by its file's
    // UUID, since equal names may occur in different folders.
    thumbnail = JoinFolder(context.image_cache, L"small_" + COvUtils::GetFileName(path));
    return true;
  }
  std::wstring id;
  if (!COvUtils::GetFileUuid(path, id)) return false;
  thumbnail = JoinFolder(context.image_cache, id + COvUtils::GetFileExtension(path));
  return true;
}

void PrepareImageParts(const ChatContentContext& context, CSessionMessage& message,
                       std::vector<MessageContentInfo>& downloads) {
  if (message.kind != SESSION_MESSAGE_RICH_TEXT) return;
  const std::wstring loading = context.Resource(kImageLoadingName);
  const std::wstring failed = context.Resource(kImageFailedName);
  for (CSessionMessagePart& part : message.parts) {
    if (part.kind != MESSAGE_PART_IMAGE || part.link == kEmotionLink) continue;
    if (part.text == loading || part.text == failed) continue;  // never a thumbnail of a placeholder
    part.id = COvUtils::CreateUuid(L"", true);
    if (COvUtils::IsFileExist(part.text, false)) {
      std::wstring thumbnail;
      if (ThumbnailPathOf(context, part.text, thumbnail) &&
          (COvUtils::IsFileExist(thumbnail, false) || MakeThumbnail(part.text, thumbnail))) {
        // The link must take the original path before the text is overwritten.
        part.link = part.text;
        part.text = thumbnail;
      } else {
        LOG(WARNING) << "PrepareImageParts: no thumbnail of a chat picture";
        part.text = failed;
        part.link = failed;
      }
      continue;
    }
    MessageContentInfo download;
    download.id = message.id;
    download.session_type = message.two_person ? SESSION_TYPE_TWO_PERSON : SESSION_TYPE_MULTI_PERSON;
    download.thumbnail_wanted = 1;
    download.sender_uid = message.sender_uid;
    download.content_kind = CONTENT_IMAGE;
    download.file_id = part.id;
    // Read before the placeholder replaces the text. That placeholder also makes a second pass
    // skip the part, so it is not requested twice.
    download.local_path = part.text;
    downloads.push_back(std::move(download));
    part.text = loading;
    part.link = loading;
  }
}

}  // namespace chat_content
