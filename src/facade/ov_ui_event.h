// COvUIEvent: what a view reports to its controller, an event name and an
// untyped data pointer. The event never owns its data: what the pointer
// means (nothing, a small integer, a record valid during the call, or a new
// object the receiver frees) is fixed per event name by the view that fires it.
#pragma once

#include <string>

class COvUIEvent {
 public:
  // Copies the name; a null name gives an empty one. The data is only kept.
  COvUIEvent(const wchar_t* event_name, void* event_data);

  std::wstring name;
  void* data = nullptr;
};
