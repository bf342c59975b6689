// The driver's output: one JSON object per line on standard output, written
// whole under one lock, and the record of notifications that `wait` reads.
// Nothing written here ever holds a password, digest, key or token.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "records/notifications.h"
#include "records/organization_node.h"

namespace cli {

// Writes the object as one line (thread-safe). Every text in it that is not
// valid UTF-8 is written with U+FFFD in place of each bad sequence.
void PrintJson(const Json::Value& object);
// True once a line could not be written for another reason than a closed
// pipe (a full disk); the program then ends with 1 in place of 0.
bool OutputFailed();
// {"event":"result","command":..,"code":..} plus the fields of `extra`.
void PrintResult(const std::string& command, int code, const Json::Value& extra = Json::Value());

// `text` with each invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);
// At most `count` characters of valid UTF-8 `text`.
std::string CutCharacters(const std::string& text, size_t count);

// {"kind":"company"|"department"|"person","id":..,"index":..,"parent":..,"name":..}.
Json::Value DescribeNode(const uiadaptor::BaseOrganizationNode& node);

// A session record as printed (ids, operation, unread count, read ids, name,
// summary, ordering time) and a message (ids, sender, type, contents,
// sending status, progress word).
Json::Value DescribeSession(const uiadaptor::SessionData& session);
Json::Value DescribeMessage(const uiadaptor::MsgData& message);

// The notification callback: prints the notification and keeps it for `wait`.
void OnNotification(uiadaptor::NotificationPtr notification);
// Keeps an offer (50001) by its URL for `p2p accept` (cli_p2p_commands.cpp).
void RememberDirectOffer(const uiadaptor::P2PDirectSendFileNotification& offer);
// One KEY=VALUE of `wait --field`: matches a notification whose printed form
// has that member, or one of whose listed records (such as its sessions) has
// it, with that value as text.
struct FieldMatch {
  std::string key;
  std::string value;
};
// Waits up to timeout_ms for a notification of `type`, not yet taken by an
// earlier wait, in which one object (the notification or one of its listed
// records) has every field; true when one came. False at once after StopWaits.
bool WaitForNotification(int type, long long timeout_ms, const std::vector<FieldMatch>& fields = {});
void StopWaits();

}  // namespace cli
