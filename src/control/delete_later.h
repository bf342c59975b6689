// Deleting a controller that closes itself from its own event handler: the
// view that called the handler is still on the stack, so the controller goes
// after the current message, when the UI thread takes the message that owns it.
#pragma once

#include <glog/logging.h>

#include <memory>

#include "platform/threads/message.h"
#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"

namespace orv::winclient::ui::ctrl {

// A thread message no handler serves: dropping it frees what it carries.
inline constexpr uint32_t kDeleteLaterMessage = 0x10F01;

// Calling (UI) thread only. Where the thread's queue takes nothing any more
// (the process is ending) the object is left alive rather than freed under
// its caller.
template <class T>
void DeleteAfterCurrentMessage(T* object) {
  platform::MessageQueue* queue = platform::CurrentQueue();
  platform::Message message(kDeleteLaterMessage, std::unique_ptr<T>(object));
  if (queue && queue->TryPost(message, false)) return;
  (void)message.payload.Release<T>().release();
  LOG(ERROR) << "DeleteAfterCurrentMessage: the thread's queue is closed; the object stays";
}

}  // namespace orv::winclient::ui::ctrl
