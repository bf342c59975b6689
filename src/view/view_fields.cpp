/*
 * Shared helpers that convert between the controller's wide strings and the controls' UTF-8 text,
 * and decide when a hover timer is done.
 */
#include "view/view_fields.h"

#include <cstring>

#include "platform/codepage/utf8.h"
#include "platform/ui/window.h"

namespace orv::winclient::ui::view {

bool SetFieldText(CXMLWnd& view, std::initializer_list<const char*> fields, const std::string& name,
                  const std::wstring& text, bool with_tooltip) {
  bool known = false;
  for (const char* field : fields) known = known || name == field;
  // Leaving before Find keeps an unlisted name out of the missing-control log. A listed name that
  // the layout lacks is logged there and also gives false.
  if (!known) return false;
  pui::Control* control = view.Find(name);
  if (!control) return false;
  const std::string utf8 = platform::WideToUtf8(text);
  control->SetText(utf8);
  if (with_tooltip) control->SetToolTip(utf8);
  return true;
}

std::wstring WideText(const pui::Control& control) { return platform::Utf8ToWide(control.GetText()); }

std::wstring WideUserData(const pui::Control& control) { return platform::Utf8ToWide(control.GetUserData()); }

bool HoverTimerEnds(CXMLWnd& view, pui::Notify& msg, uint32_t id) {
  if (msg.type != "timer" || msg.wparam != id || !msg.sender) return false;
  const pui::Point cursor = pui::GetCursorPos();
  // The timer keeps running while the pointer is over the view, so the test repeats at the next
  // tick; it is stopped on the sender that received it, just before true is returned.
  if (pui::Window::WindowAtPoint(cursor.x, cursor.y) == &view) return false;
  view.GetPaintManager().KillTimer(msg.sender, id);
  return true;
}

}  // namespace orv::winclient::ui::view
