// The client's private window and thread messages. The numbers are shared by
// the facade's worker threads, the windows and a second instance at start-up,
// so they are fixed here once for the whole client.
#pragma once

#include <cstdint>

// The first number of the client's range: WM_USER (0x400) + 0x1001.
constexpr uint32_t IM_MESSAGE_BASE = 0x0400 + 0x1001;

// Thread: a heap CSessionMessage for the sending thread, which frees it.
constexpr uint32_t IM_SEND_SESSION_MSG = IM_MESSAGE_BASE + 0x0;       // 0x1401
// Thread: a heap copy of a message notification for the receiving thread.
constexpr uint32_t IM_RECV_SESSION_MSG = IM_MESSAGE_BASE + 0x1;       // 0x1402
// Thread: a heap copy of a session-data notification for the session-list thread.
constexpr uint32_t IM_SESSION_LIST_CHANGED = IM_MESSAGE_BASE + 0x2;   // 0x1403
// Thread: wparam the type code, lparam a heap copy of that notification.
constexpr uint32_t IM_FILE_TRANSFER_NOTIFY = IM_MESSAGE_BASE + 0x3;   // 0x1404
// Window: the notification-area icon's callback (wparam icon id, lparam mouse message).
constexpr uint32_t IM_TRAY_ICON_NOTIFY = IM_MESSAGE_BASE + 0x4;       // 0x1405
// Thread: lparam the status poll period in milliseconds.
constexpr uint32_t IM_SET_STATUS_POLL_PERIOD = IM_MESSAGE_BASE + 0x5; // 0x1406
// Window, posted: a second instance asks the running one to show itself.
constexpr uint32_t IM_SHOW_MAIN_WND = IM_MESSAGE_BASE + 0x6;          // 0x1407
// Hot-key id of Ctrl+Alt+W on the main window.
constexpr uint32_t IM_HOTKEY_ID = IM_MESSAGE_BASE + 0x7;              // 0x1408
// Window, sent: the screenshot worker's result to the chat view.
constexpr uint32_t IM_SCREENSHOT_DONE = IM_MESSAGE_BASE + 0x8;        // 0x1409
// Window, sent: the login controller closes its window.
constexpr uint32_t IM_CLOSE_LOGIN_WND = IM_MESSAGE_BASE + 0x9;        // 0x140A
// Thread: a polling thread's own tick; lparam FORCE_STATUS_POLL polls at once.
constexpr uint32_t IM_THREAD_TICK = IM_MESSAGE_BASE + 0xA;            // 0x140B
// 0x140C and 0x140D are not used.
// Thread: a chat window's peer-status thread polls now (lparam the caller's value).
constexpr uint32_t IM_REFRESH_PEER_STATUS = IM_MESSAGE_BASE + 0xD;    // 0x140E

// The lparam of IM_THREAD_TICK that makes the status thread poll at once.
constexpr int64_t FORCE_STATUS_POLL = 241;
