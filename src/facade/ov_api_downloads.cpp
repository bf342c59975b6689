// COvAPI's fetches of head images and chat pictures that are not on disk
// yet: the download list of the users' missing head images, the downloads
// themselves with the files derived from them, and slot 6.
#include <glog/logging.h>

#include "common/image_file.h"
#include "common/interface_trace.h"
#include "common/ov_utils.h"
#include "common/safe_file_name.h"
#include "facade/contact_cache.h"
#include "facade/image_parts.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

// The object-store type of a content kind; 0 for none.
int StoreTypeOf(int kind) {
  // The number goes to AliyunDownloadFile as it is, and a kind without a case is passed on as 0
  // instead of being refused here.
  switch (kind) {
    case CONTENT_IMAGE: return 4;
    case CONTENT_VOICE: return 2;
    case CONTENT_OTHER: return 3;
    case CONTENT_FILE: return 5;
    case CONTENT_HEAD_ICON: return 6;
    default: return 0;
  }
}

}  // namespace

// Works on the caller's thread and returns when the downloads are over, which is why GetUserInfo
// starts it as a job. Only a null list gives -1; failed downloads still give 0.
int COvAPI::OnCheckHeadIconResource(std::unique_ptr<std::vector<UserInfoItem>> users) {
  CInterfaceTrace trace("COvAPI::OnCheckHeadIconResource");
  if (!users) return -1;
  auto downloads = std::make_unique<std::vector<MessageContentInfo>>();
  CollectMissingHeadIcons(*users, *downloads);
  if (!downloads->empty()) (void)RunDownloadJobs(std::move(downloads));
  return 0;
}

// The handler gets the whole list, failed entries included, and is called only when at least one
// entry counted as ready.
int COvAPI::RunDownloadJobs(std::unique_ptr<std::vector<MessageContentInfo>> downloads) {
  if (!downloads) return -1;
  if (DownloadResources(*downloads) > 0) (void)HeadIconHandler.Call(*downloads);
  return 0;
}

// Counts the entries that are ready to show, whether fetched now or found on disk. With one head
// image on disk, one fetched and one failed, the result is 2.
int COvAPI::DownloadResources(const std::vector<MessageContentInfo>& downloads) {
  const std::wstring base = GetPath(PATH_USER_BASE);
  const std::string base_utf8 = platform::WideToUtf8(base);
  const chat_content::ChatContentContext context = GetChatContentContext();
  ISessionWndManager* windows = session_wnd_manager_.load();
  int count = 0;
  for (const MessageContentInfo& e : downloads) {
    const bool file = e.content_kind == CONTENT_FILE;
    const std::wstring& target = e.local_path;
    const std::string target_utf8 = platform::WideToUtf8(target);
    // A file is asked for by its id and may go to any target. For the other kinds the last part of
    // the target path doubles as the object's name in the store.
    const std::wstring object = file ? e.file_id : COvUtils::GetFileName(target);
    bool done = false;
    bool explicit_target = true;
    if (!file) {
      // Names from others become these paths: only inside the user's folders.
      if (target.empty() || base.empty() || !util::IsPathInsideFolder(target_utf8, base_utf8)) {
        LOG(WARNING) << "COvAPI::DownloadResources: a target outside the user folder is refused";
      } else {
        explicit_target = false;  // the adaptor's folder of the file type
        // A picture already on disk is not fetched again but still goes through the steps below,
        // so missing derived files are made up for.
        done = COvUtils::IsFileExist(target, false);
      }
    }
    const bool allowed = file || !explicit_target;
    if (allowed && !done && !object.empty()) {
      // Exactly one side carries the id: a two-person entry with id 42 gives session 0 and peer
      // 42, a group entry gives session 42 and peer 0.
      const int two_person = e.session_type == SESSION_TYPE_TWO_PERSON;
      const int session_id = two_person ? 0 : static_cast<int>(e.id);
      const int peer = two_person ? static_cast<int>(e.id) : 0;
      std::string path = target_utf8;
      AdaptorUse adaptor(*this);
      const bool fetched = adaptor && adaptor->AliyunDownloadFile(StoreTypeOf(e.content_kind), session_id, peer,
                                                                  static_cast<int>(e.sender_uid),
                                                                  platform::WideToUtf8(object),
                                                                  explicit_target ? &path : nullptr);
      // Success of the call is not enough. Without an explicit target the adaptor picks the
      // folder, so the file must also turn up where the entry expects it.
      done = fetched && COvUtils::IsFileExist(target, false);
    }
    bool shown = done;
    if (done && e.content_kind == CONTENT_HEAD_ICON) {
      // The variants in the derived folder, under the name the store path has.
      HeadIconPaths paths = CContactCache::MakeHeadIconPaths(COvUtils::GetFileName(target), std::wstring(),
                                                             GetPath(PATH_TEMP_HEAD_ICON));
      paths.original = target;
      (void)CheckHeadIconFiles(paths);
    }
    std::wstring thumbnail;
    if (done && e.content_kind == CONTENT_IMAGE) {
      // A chat picture counts only once its thumbnail is written; the original alone on disk is
      // not enough.
      shown = false;
      CImageFile image;
      if (chat_content::ThumbnailPathOf(context, target, thumbnail) && image.Load(target))
        shown = image.SaveThumbnail(chat_content::kChatThumbnailMaxWidth, thumbnail, true, false);
    }
    if (shown) ++count;
    // The window hears of failures too, and then gets the failure picture in place of the
    // thumbnail.
    if (e.content_kind == CONTENT_IMAGE && e.thumbnail_wanted != 0 && windows != nullptr) {
      ImageUpdateItem update;
      update.kind = CONTENT_IMAGE;
      update.file_id = e.file_id;
      update.local_path = e.local_path;
      update.display_path = shown ? thumbnail : context.Resource(chat_content::kImageFailedName);
      windows->UpdateImage(e.id, e.session_type, update);
    }
  }
  return count;
}
