// Running a piece of work on the UI thread from anywhere: at once on the UI
// thread itself (or where no UI thread is recorded yet), else handed over and
// waited for (CUIRunableObject). The caller must hold no lock the UI thread
// may take.
#pragma once

#include <functional>

namespace orv::winclient::ui::ctrl {

void RunOnUiThread(const std::function<void()>& work);

}  // namespace orv::winclient::ui::ctrl
