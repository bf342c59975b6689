// The chat page's action arguments and the reduction of a peer's file name:
// any text parses or is refused without a fault; a parsed argument's values
// are pieces of the text, the last one cut to its limit; a reduced name is
// one safe component that stays inside the folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/safe_file_name.h"
#include "control/ov_session_file_rules.h"
#include "platform/codepage/utf8.h"

namespace ctrl = orv::winclient::ui::ctrl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  ctrl::DownloadArgument d;
  if (ctrl::ParseDownloadArgument(text, &d)) {
    if (d.message_id.empty() && text.rfind(L"?uid:", 0) == 0) std::abort();
    if (d.file_path.size() > ctrl::kMaxPageValueLength) std::abort();
    for (const std::wstring* v : {&d.message_id, &d.sender_id, &d.file_id, &d.file_name, &d.file_size})
      if (text.find(*v) == std::wstring::npos) std::abort();
  }
  ctrl::RedownloadArgument r;
  (void)ctrl::ParseRedownloadArgument(text, &r);
  ctrl::ReuploadArgument u;
  if (ctrl::ParseReuploadArgument(text, &u) && u.transfer_type.size() > ctrl::kMaxPageValueLength) std::abort();
  std::wstring key, cid, content;
  if (ctrl::ParseCancelArgument(text, &key) && key.size() > ctrl::kMaxPageValueLength) std::abort();
  if (ctrl::ParseNoticeArgument(text, &cid, &content) && text.find(L"?content=" + content) == std::wstring::npos)
    std::abort();

  const std::wstring name = ctrl::SafePeerFileName(text);
  if (!util::IsSafeFileName(platform::WideToUtf8(name))) std::abort();
  const std::wstring target =
      ctrl::UniqueTargetInFolder(L"/home/u/file", text, [](const std::wstring&) { return false; });
  if (target != L"/home/u/file/" + name) std::abort();
  int a = 0, b = 0;
  ctrl::ParseMessageMarks(text, &a, &b);
  return 0;
}
