// The driver's output: one JSON object per line on standard output, written
// whole under one lock, and the record of notifications that `wait` reads.
// Nothing written here ever holds a password, digest, key or token.
#pragma once

#include <string>

#include <json/value.h>

#include "records/notifications.h"
#include "records/organization_node.h"

namespace cli {

// Writes the object as one line (thread-safe). Every text in it that is not
// valid UTF-8 is written with U+FFFD in place of each bad sequence.
void PrintJson(const Json::Value& object);
// {"event":"result","command":..,"code":..} plus the fields of `extra`.
void PrintResult(const std::string& command, int code, const Json::Value& extra = Json::Value());

// `text` with each invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);
// At most `count` characters of valid UTF-8 `text`.
std::string CutCharacters(const std::string& text, size_t count);

// {"kind":"company"|"department"|"person","id":..,"index":..,"parent":..,"name":..}.
Json::Value DescribeNode(const uiadaptor::BaseOrganizationNode& node);

// The notification callback: prints the notification and records its type.
void OnNotification(uiadaptor::NotificationPtr notification);
// Waits up to timeout_ms for a notification of `type` not yet taken by an
// earlier wait; true when one came. Returns false at once after StopWaits.
bool WaitForNotification(int type, long long timeout_ms);
void StopWaits();

}  // namespace cli
