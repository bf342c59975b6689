// What several small views do alike with their named controls: texts set by
// the controller through a view's own list of field names, and the hide
// timers that end once the pointer has left the window.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {

// Sets the text of `name` when it is one of `fields` (and the view has it);
// its tooltip too with `with_tooltip`. False for any other name.
bool SetFieldText(CXMLWnd& view, std::initializer_list<const char*> fields, const std::string& name,
                  const std::wstring& text, bool with_tooltip = false);

// A control's text and user data as the wide texts events carry.
std::wstring WideText(const pui::Control& control);
std::wstring WideUserData(const pui::Control& control);

// For a "timer" notification of timer `id`: true when the window under the
// pointer is not `view`; the timer is then stopped. False for every other
// notification and while the pointer is over the view.
bool HoverTimerEnds(CXMLWnd& view, pui::Notify& msg, uint32_t id);

}  // namespace orv::winclient::ui::view
