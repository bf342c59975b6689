/*
 * The map is filled from two sources in turn: the picker's layout, scanned as plain text, and then
 * the skin's emoji table. Both go through AddPair, which writes the two directions together. Only
 * the layout is required: without it the build stops before the map is touched, while a missing
 * emoji table leaves the classic emotions in place.
 */
#include "control/emotion_map.h"

#include <glog/logging.h>

#include "common/interface_trace.h"
#include "platform/codepage/utf8.h"
#include "platform/fs/whole_file.h"
#include "platform/ui/message_box.h"
#include "platform/ui/skin_window.h"

namespace orv::winclient::ui::ctrl {

namespace {

constexpr const char* kTraceName = "orv::winclient::ui::ctrl::COvUIMain::InitEmotionMap";
constexpr size_t kMaxLayoutBytes = 16u << 20;
constexpr const wchar_t kButton[] = L"<Button";
constexpr const wchar_t kTooltip[] = L"tooltip=\"";
constexpr const wchar_t kBkimage[] = L"bkimage=\"";
// These lengths are counted by hand from the texts above and must change with them.
constexpr size_t kButtonLength = 7;
constexpr size_t kAttributeLength = 9;  // both attribute names with "=\""

// When two images share a key, both lead back to it, but the key leads to the later image.
void AddPair(const std::wstring& key, const std::wstring& image, EmotionMap* map) {
  (*map)[image] = key;
  (*map)[key] = image;
}

}  // namespace

// Attribute order matters, as bkimage is sought only after the tooltip's closing quote. With the
// resource path "/r/", tooltip="smile" and bkimage="a.png" give "[smile]" and "/r/a.png".
int ScanEmotionLayout(const std::wstring& layout, const std::wstring& resource_path, EmotionMap* map) {
  int added = 0;
  size_t pos = 0;
  for (;;) {
    const size_t button = layout.find(kButton, pos);
    if (button == std::wstring::npos) break;
    const size_t tooltip = layout.find(kTooltip, button + kButtonLength);
    if (tooltip == std::wstring::npos) break;
    const size_t tip_start = tooltip + kAttributeLength;
    const size_t tip_end = layout.find(L'"', tip_start);
    if (tip_end == std::wstring::npos) break;
    const size_t image = layout.find(kBkimage, tip_end + 1);
    if (image == std::wstring::npos) break;
    const size_t image_start = image + kAttributeLength;
    const size_t image_end = layout.find(L'"', image_start);
    if (image_end == std::wstring::npos) break;
    AddPair(L"[" + layout.substr(tip_start, tip_end - tip_start) + L"]",
            resource_path + layout.substr(image_start, image_end - image_start), map);
    // Counts pairs, not map entries, so a pair that replaces an earlier one counts again.
    ++added;
    // Lies beyond this button's start, so the next search cannot find the same button again.
    pos = image;
  }
  return added;
}

void AddEmojiRows(const std::vector<EmojiRow>& rows, const std::wstring& resource_path, EmotionMap* map) {
  const std::wstring folder = resource_path + L"emoj/mobile_emoji/";
  for (const EmojiRow& row : rows) {
    // The code stays hexadecimal text and is not turned into the character: F09F9880 gives the key
    // "[&F09F9880]".
    AddPair(L"[&" + platform::Utf8ToWide(row.code) + L"]", folder + platform::Utf8ToWide(row.file), map);
  }
}

bool InitEmotionMap(const std::wstring& layout_path, EmotionMap& map) {
  CInterfaceTrace trace(kTraceName);
  std::string bytes;
  if (platform::ReadWholeFile(platform::WideToUtf8(layout_path), &bytes, kMaxLayoutBytes) != 0) {
    LOG(ERROR) << kTraceName << ":Open EmotionXML File Failed！";
    platform::ui::MessageBox(0, L"Open EmotionXML File Failed！", L"Error", platform::ui::BoxIcon::kError,
                             platform::ui::BoxButtons::kOk);
    return false;
  }
  const std::wstring layout = platform::Utf8ToWide(bytes);
  LOG(INFO) << kTraceName << ":read emotion xml finished, start to parse emotion XML!";

  // Kept in both forms: narrow to open the table file, wide for the texts in the map.
  const std::string resource = platform::ui::GetResourcePath();
  const std::wstring resource_path = platform::Utf8ToWide(resource);
  ScanEmotionLayout(layout, resource_path, &map);

  std::vector<EmojiRow> rows;
  std::string error;
  // The rows are gathered apart from the map, so a table refused halfway adds none of its emoji.
  if (LoadEmojiTable(resource + kEmojiTableFile, &rows, &error)) {
    AddEmojiRows(rows, resource_path, &map);
  } else {
    LOG(ERROR) << kTraceName << ": the emoji table is left out: " << error;
  }
  LOG(INFO) << kTraceName << ":parse emotion XML end!";
  return true;
}

}  // namespace orv::winclient::ui::ctrl
