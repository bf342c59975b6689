// The debugger-output line sink: where text meant for a debug viewer goes.
// Standard error by default; tests may install their own sink.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Sends the text as it is (the caller adds its own line end). Thread-safe;
// concurrent texts are not interleaved inside one call.
void DebugOutput(std::string_view text);

// Replaces the sink (tests only); an empty function restores standard error.
// Not to be called while other threads write.
void SetDebugOutputSinkForTesting(std::function<void(std::string_view)> sink);

}  // namespace platform
