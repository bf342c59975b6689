// The business layer's fixed texts, shown as they stand (UTF-8).
#pragma once

namespace bussiness {
namespace texts {

// These are char arrays, so sizeof counts UTF-8 bytes and the closing NUL, not characters: 7 for
// these two characters.
inline constexpr char kUnknown[] = "未知";
inline constexpr char kJoined[] = "已加入";
inline constexpr char kListSeparator[] = "、";
inline constexpr char kLeft[] = "已离开";
inline constexpr char kVoice[] = "[语音]";
inline constexpr char kVideo[] = "[视频]";
inline constexpr char kLocation[] = "[位置]";
inline constexpr char kImage[] = "[图片]";
inline constexpr char kFile[] = "[文件]";
inline constexpr char kOther[] = "其他";
inline constexpr char kUnknownMessageType[] = "[未知的消息类型]";
inline constexpr char kNotice[] = "[公告]";
inline constexpr char kUnsupportedMessage[] = "[当前版本不支持该消息,请升级版本]";
// Ends in an opening quotation mark, so the group name and then kCloseQuote have to follow.
inline constexpr char kYouRenamedGroup[] = "你修改群名为\"";
// Has no subject, unlike the text above, which starts with "you".
inline constexpr char kRenamedGroup[] = "修改群名为\"";
inline constexpr char kCloseQuote[] = "\"";
inline constexpr char kYesterday[] = "昨天";
inline constexpr char kNotSessionMember[] = "你不是会话成员或者会话已失效";
inline constexpr char kFriend[] = "好友";

}  // namespace texts
}  // namespace bussiness
