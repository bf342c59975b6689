// MAIN_WND_RECT as the settings file holds it, then the panel's placement:
// any text gives either the stored rectangle (with a size, inside the work
// area) or the default place, never a computation that overflows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/main_wnd_placement.h"
#include "control/ov_setting_manager.h"
#include "platform/codepage/utf8.h"

namespace ctrl = orv::winclient::ui::ctrl;
namespace pui = platform::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  int rect[4] = {0, 0, 0, 0};
  const bool parsed = ctrl::COvSettingManager::ParseMainWndRect(text, rect);
  const pui::Rect work{0, 0, 1920, 1040};
  const pui::Rect panel{0, 0, 300, 600};
  const pui::Rect placed = ctrl::ChoosePanelRect(parsed ? rect : nullptr, work, panel);
  const pui::Rect fallback{1920 - 300 - 100, 2, 1920 - 100, 602};
  const bool stored = parsed && placed == pui::Rect{rect[0], rect[1], rect[2], rect[3]};
  if (!stored && !(placed == fallback)) std::abort();
  if (stored && (placed.right > work.right || placed.bottom > work.bottom || placed.Width() <= 0)) std::abort();
  return 0;
}
