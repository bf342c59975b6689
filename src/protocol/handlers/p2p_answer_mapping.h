// The one mapping of a peer's answer (an offer's verdict, a finish notice's
// acknowledgement) into its result record, shared by the direct and the
// relayed requests.
#pragma once

#include "protocol/chat_msg_filter.h"
#include "records/responses.h"

namespace util {

// `result` is the transport's (or the relay's) code. Non-zero: m_rmsg is
// emptied, m_rcode kept, the code returned. Zero: m_rcode from ret_code and
// m_rmsg from ret_message when it is not 0; an answer without ret_code gives
// "Response message has no code element" and -996.
template <class Answer>
int MapRelayedAnswer(int result, const Answer& answer, uiadaptor::MessageResponseBase* out) {
  if (result != 0) {
    out->m_rmsg.clear();
    return result;
  }
  if (!answer.has_ret_code()) {
    out->m_rmsg = "Response message has no code element";
    return kReplyNotParsed;
  }
  out->m_rcode = answer.ret_code();
  if (out->m_rcode != 0) out->m_rmsg = answer.ret_message();
  return 0;
}

}  // namespace util
