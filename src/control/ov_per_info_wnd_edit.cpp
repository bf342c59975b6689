// The own window's editing (the head image and the signature) and the full
// head image of another user.
#include <glog/logging.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "common/image_file.h"
#include "common/ov_utils.h"
#include "control/ov_per_info_wnd.h"
#include "control/ov_session_file_actions.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "platform/shell/desktop_files.h"
#include "platform/ui/file_dialog.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {

// One head image upload at a time in the whole process.
std::atomic<bool> g_uploading{false};

// Clears the upload mark however the upload ends.
struct UploadMark {
  ~UploadMark() { Clear(); }
  void Clear() { g_uploading.store(false); }
};

constexpr int kStoredJpegQuality = 80;

// Copies the file unchanged; false when the target exists or the copy fails.
bool CopyNew(const std::wstring& from, const std::wstring& to) {
  std::error_code ec;
  const std::filesystem::path target(platform::WideToUtf8(to));
  std::filesystem::create_directories(target.parent_path(), ec);
  return std::filesystem::copy_file(platform::WideToUtf8(from), target, std::filesystem::copy_options::none, ec);
}

}  // namespace

bool COvPerInfoWnd::IsUploading() { return g_uploading.load(); }

std::optional<std::wstring> COvPerInfoWnd::ChooseImageFile() {
  std::optional<std::wstring> chosen;
  OnUiThread([&] {
    if (!View()) return;
    pui::FileDialogRequest request;
    request.owner = GetHWND();
    request.filter_name = L"图像文件(*.bmp;*.jpg;*.jpeg;*.gif;*.png)";
    request.patterns = pui::SplitPatterns(L"*.bmp;*.jpg;*.jpeg;*.gif;*.png");
    request.start_folder = L"";  // the home folder
    request.must_exist = true;
    chosen = pui::ShowFileDialog(request);
  });
  return chosen;
}

void COvPerInfoWnd::UploadHeadImage(const std::wstring& path) {
  bool idle = false;
  if (!g_uploading.compare_exchange_strong(idle, true)) {
    InfoBox(kUploadBusyText);
    return;
  }
  UploadMark mark;
  if (path.empty()) return;
  std::wstring file_id;
  if (!COvUtils::GetFileUuid(path, file_id)) {
    InfoBox(kUploadFailedText);
    return;
  }
  COvAPI& api = COvAPI::GetInstance();
  const std::wstring extension = COvUtils::GetFileExtension(path);
  const std::wstring new_name = file_id + extension;
  // The picture that is the user's head image already. The profile names
  // the head image with its extension, so the id alone never matched it.
  UserInfoItem own;
  if (api.GetUserInfo(api.GetOwnUid(), GetCompanyId(), own, 2) &&
      (own.head_icon.file_name == file_id || own.head_icon.file_name == new_name)) {
    LOG(INFO) << "COvPerInfoWnd: the chosen picture is the head image already";
    return;
  }

  // Files from the user's disk pass the image layer's decoder limits before
  // anything is made of them; one that does not load is refused whole.
  CImageFile image;
  if (!image.Load(path)) {
    LOG(WARNING) << "COvPerInfoWnd: the chosen file is no picture this client can read";
    InfoBox(kUploadFailedText);
    return;
  }
  const std::wstring stored = api.GetPath(COvAPI::PATH_HEAD_ICON_STORE) + L"/" + new_name;
  std::wstring shown = stored;
  image.image().SetJpegQuality(kStoredJpegQuality);
  if (!image.SaveThumbnail(kStoredWidth, stored, true, false) && !COvUtils::IsFileExist(stored, false)) {
    // The reduced copy failed: the file goes as it is.
    if (!CopyNew(path, stored)) {
      LOG(WARNING) << "COvPerInfoWnd: the head image could not be stored";
      InfoBox(kUploadFailedText);
      return;
    }
  }
  image.CropToSquare();
  const std::wstring cache = api.GetPath(COvAPI::PATH_TEMP_HEAD_ICON);
  const std::wstring large = cache + L"/large_" + new_name;
  if (image.SaveThumbnail(kLargeWidth, large, false, false)) shown = large;
  (void)image.SaveThumbnail(kSmallWidth, cache + L"/small_" + new_name, false, false);

  if (!api.UpdateUserInfo({{COvAPI::PROFILE_HEAD_IMAGE, new_name}})) {
    InfoBox(kUploadFailedText);
    return;
  }
  mark.Clear();
  SetHeadImage(shown);
}

void COvPerInfoWnd::SaveSignature(const std::wstring& text) {
  if (text.empty()) return;
  COvAPI& api = COvAPI::GetInstance();
  UserInfoItem cached;
  if (api.ContactCache().GetUserInfo(api.GetOwnUid(), GetCompanyId(), &cached))
    (void)api.CheckHeadIconFiles(cached.head_icon);
  if (text == cached.signature) return;
  if (!api.UpdateUserInfo({{COvAPI::PROFILE_SIGNATURE, text}})) {
    SetSignature(cached.signature);
    InfoBox(kUpdateFailedText);
  }
}

void COvPerInfoWnd::OpenHeadImage() {
  COvAPI& api = COvAPI::GetInstance();
  HeadIconPaths paths;
  if (!api.ContactCache().GetHeadIconPaths(GetUserId(), &paths)) return;
  (void)api.CheckHeadIconFiles(paths);
  // Only a picture is handed to the desktop, as one argument; nothing is run.
  if (paths.original.empty() || !IsPictureFile(paths.original)) {
    LOG(WARNING) << "COvPerInfoWnd: the head image of " << GetUserId() << " is no picture; not opened";
    return;
  }
  if (platform::OpenFileWithDesktop(platform::WideToUtf8(paths.original)) != platform::DesktopOpenResult::kOpened)
    LOG(WARNING) << "COvPerInfoWnd: the head image of " << GetUserId() << " did not open";
}

}  // namespace orv::winclient::ui::ctrl
