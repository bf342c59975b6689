// The main panel under test: a CMainWnd built from the real skin folder,
// with a small test controller that records every event (name and what its
// data says) and frees the texts the panel hands over.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "view/main_wnd.h"

namespace orv::testing {

using orv::winclient::ui::view::CMainWnd;

struct SeenEvent {
  std::wstring name;
  std::wstring text;   // an identity's key, a handed-over text, a hover record "id_type@x,y+"
  intptr_t value = 0;  // a small integer or an id
  bool null_data = false;
};

class MainWndController {
 public:
  std::vector<SeenEvent> events;
  int answer = 0;

  void Attach(CMainWnd* wnd) {
    wnd->SetEventCallback([this](COvUIEvent& e) {
      events.push_back(Decode(e));
      return answer;
    });
  }
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> n;
    for (const auto& e : events) n.push_back(e.name);
    return n;
  }
  const SeenEvent* Last(const std::wstring& name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }
  int Count(const std::wstring& name) const {
    int n = 0;
    for (const auto& e : events) n += e.name == name;
    return n;
  }

 private:
  static SeenEvent Decode(COvUIEvent& e) {
    SeenEvent s;
    s.name = e.name;
    s.null_data = e.data == nullptr;
    const std::wstring& n = e.name;
    if (n == L"dbclk_session_item" || n == L"delete_session_item" || n == L"lookup_perinfo" ||
        n == L"stick_top" || n == L"unstick_top" || n == L"modify_name" || n == L"exit_session") {
      s.text = static_cast<SessionIdentity*>(e.data)->GetText();
    } else if (n == L"dbclk_org_item" || n == L"search_item" || n == L"modify_signature") {
      auto* text = static_cast<std::wstring*>(e.data);
      s.text = *text;
      delete text;  // the receiver frees it
    } else if (n == L"btn_oa_system") {
      s.value = *static_cast<int32_t*>(e.data);
    } else if (n == L"taskbar_created") {
      const auto* r = static_cast<CMainWnd::LoginRecord*>(e.data);
      s.value = static_cast<intptr_t>(r->signed_in);
      s.text = std::to_wstring(r->user_id);
    } else if (n == L"show_mini_perinfo_wnd") {
      if (const auto* r = static_cast<CMainWnd::HoverRecord*>(e.data))
        s.text = std::to_wstring(r->type) + L"_" + std::to_wstring(r->id) + L"@" + std::to_wstring(r->x) + L"," +
                 std::to_wstring(r->y) + (r->entered ? L"+" : L"");
    } else {
      s.value = reinterpret_cast<intptr_t>(e.data);
    }
    return s;
  }
};

inline CRecentSessionItem Session(const std::wstring& key, const std::wstring& title, uint64_t time, int unread = 0,
                                  int stuck = 0) {
  CRecentSessionItem item;
  item.key = key;
  item.title = title;
  item.preview = L"最近的消息";
  item.time_text = L"10:30";
  item.time = time;
  item.unread = unread;
  item.stay_on_top = stuck;
  item.icons = {L"headicon/default.png"};
  return item;
}

}  // namespace orv::testing
