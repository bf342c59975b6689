/*
 * Pins two small contracts of the facade: the numeric values of its message constants, and who
 * owns what in a UI event, where the name is copied and the data pointer is merely carried.
 */
#include <gtest/gtest.h>

#include <memory>

#include "facade/ov_messages.h"
#include "facade/ov_ui_event.h"

namespace {

// The values run from 0x1401 to 0x140E, with 0x140C and 0x140D absent from the table.
TEST(FacadeMessages, NumbersAreTheClientsFixedRange) {
  const struct { uint32_t value, expected; } table[] = {
      {IM_SEND_SESSION_MSG, 0x1401},    {IM_RECV_SESSION_MSG, 0x1402},
      {IM_SESSION_LIST_CHANGED, 0x1403}, {IM_FILE_TRANSFER_NOTIFY, 0x1404},
      {IM_TRAY_ICON_NOTIFY, 0x1405},    {IM_SET_STATUS_POLL_PERIOD, 0x1406},
      {IM_SHOW_MAIN_WND, 0x1407},       {IM_HOTKEY_ID, 0x1408},
      {IM_SCREENSHOT_DONE, 0x1409},     {IM_CLOSE_LOGIN_WND, 0x140A},
      {IM_THREAD_TICK, 0x140B},         {IM_REFRESH_PEER_STATUS, 0x140E},
  };
  for (const auto& row : table) EXPECT_EQ(row.value, row.expected);
  EXPECT_EQ(FORCE_STATUS_POLL, 241);
}

TEST(FacadeUiEvent, CopiesTheNameAndOnlyKeepsTheData) {
  auto data = std::make_unique<int>(7);
  std::wstring name = L"btn_sendmsg";
  COvUIEvent event(name.c_str(), data.get());
  name[0] = L'X';  // the event holds its own copy
  EXPECT_EQ(event.name, L"btn_sendmsg");
  EXPECT_EQ(event.data, data.get());

  // A null name has to become an empty text, as building a std::wstring from null is undefined.
  COvUIEvent unnamed(nullptr, data.get());
  EXPECT_EQ(unnamed.name, L"");
  EXPECT_EQ(unnamed.data, data.get());
  EXPECT_EQ(*data, 7);  // never freed by the events
}

}  // namespace
