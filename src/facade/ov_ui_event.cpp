/*
 * Copies the event name, replacing null by an empty text because std::wstring cannot be built from
 * null.
 */
#include "facade/ov_ui_event.h"

COvUIEvent::COvUIEvent(const wchar_t* event_name, void* event_data)
    : name(event_name ? event_name : L""), data(event_data) {}
