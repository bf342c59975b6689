// Blocking cross-thread send, in the manner of a window message sent to a
// thread: the message reaches the target ahead of its posted messages, the
// caller waits for the answer with a time limit, and while it waits it keeps
// serving messages sent to its own queue, so two threads sending to each
// other cannot deadlock.
//
// Receiver side: a thread's message loop gets sent messages from its queue
// like any other (IsSentMessage tells them apart) and answers them with
// ReplyToMessage. A sent message dropped unanswered (the loop ignores it, or
// the thread ends with it still queued) releases the sender with kSendNoReply.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/threads/message.h"
#include "platform/threads/thread.h"

namespace platform {

enum SendResult : int {
  kSendOk = 0,
  kSendNoThread = -1,  // the target has ended or never existed
  kSendTimeout = -2,   // no answer within the limit
  kSendNoReply = -3,   // the target dropped the message without answering
};

// Blocks the calling thread up to timeout_ms (negative: no limit). serve is
// called on the calling thread for every message sent to it meanwhile (it may
// be empty: such messages are then dropped unanswered). When the target is
// the calling thread itself, serve handles the message directly.
[[nodiscard]] int SendThreadMessage(ThreadId target, Message message, int timeout_ms,
                                    int64_t* result,
                                    const std::function<void(Message&)>& serve);

bool IsSentMessage(const Message& message);
// Answers a sent message (once; later answers are ignored). Nothing for a posted one.
void ReplyToMessage(Message& message, int64_t result);

}  // namespace platform
