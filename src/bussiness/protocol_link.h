// The main link and the short connections over the client protocol: a
// util::ChatMsgFilter owned by the routines, with the sign-in, keep-alive and
// push handlers registered on the first connection.
#pragma once

#include "bussiness/main_link.h"

namespace bussiness {

// The protocol's 10 s request figure is scaled to timings.request_timeout_ms.
LinkFactory ProtocolLinkFactory();

}  // namespace bussiness
